#!/usr/bin/env python3
"""Severe-weather column diagnostics: velmora against SHARPlib, MetPy and ecape.

For N columns of 40 levels, velmora computes SB/ML/MU CAPE and CIN, 0-1 and 0-3 km
storm-relative helicity, 0-6 km shear, the fixed-layer STP and the ECAPE triplet
(bench/calc/calc_bench.cpp, built as target calc_bench), on one thread and on all
threads, the severe set and the ECAPE triplet also timed apart. SHARPlib (its classic
Wobus lifter) computes the severe set for a sample of the same columns on one thread, and
MetPy (with the ecape package for ECAPE) the whole set for a smaller sample. Prints columns
per second and the ratios.

The native-grid case times the ECAPE triplet on all threads over HRRR's full grid
(1799 x 1059 columns, 40 pressure levels), the columns tiled from the profiles of the
sample run's HRRR analysis (tools/make_sample_run.py; its 25 levels interpolated to 40), and
on one thread over the first --grid-sample of those columns for the scaling.

Goals (printed met or not): the severe set at least 1.5x SHARPlib on one thread; the ECAPE
triplet over the native grid under 30 s on 8 cores with a scaling of at least 7x. On a
machine shared with other work the all-thread figures fall short of what the cores give;
the one-thread ratios of one run compare like with like.

Every run prints a digest of the bits of every output; --save-digests FILE keeps them and
--check-digests FILE reports whether a build's outputs are the same to the bit (results are
held to their stated accuracy by the frozen-results tests, not to their bits).

    python3 bench/calc/run_bench.py [--columns 100000] [--single-thread-columns 10000]
                                    [--metpy-sample 5] [--sharplib-sample 2000]
                                    [--grid-columns 1905141] [--grid-sample 40000] [--sample-run DIR]
                                    [--save-digests FILE] [--check-digests FILE] [--bench PATH]
"""
import argparse
import json
import os
import struct
import subprocess
import tempfile
import sys
import time
import warnings
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "bench"))
import bench_support  # noqa: E402


def find_bench(explicit):
    return bench_support.find_bench(explicit, "calc", "calc_bench", ("calc", "dev"))


def metpy_column(col):
    import numpy as np
    import metpy.calc as mp
    from metpy.units import units
    import ecape.calc as ec

    # Surface first, then the model levels, as velmora sees the column.
    p = np.concatenate([[col["psfc_pa"]], col["p_pa"]]) / 100.0 * units.hPa
    t = (np.concatenate([[col["t2_k"] - 273.15], col["t_c"]])) * units.degC
    w = np.concatenate([[col["q2_kgkg"]], col["q_kgkg"]]) * units("kg/kg")
    h = np.concatenate([[0.0], col["h_m"]]) * units.m
    u = np.concatenate([[col["u10"]], col["u_ms"]]) * units("m/s")
    v = np.concatenate([[col["v10"]], col["v_ms"]]) * units("m/s")
    td = mp.dewpoint(mp.vapor_pressure(p, w))
    sb = mp.surface_based_cape_cin(p, t, td)
    ml = mp.mixed_layer_cape_cin(p, t, td, depth=100 * units.hPa)
    mu = mp.most_unstable_cape_cin(p, t, td, depth=300 * units.hPa)
    right, _, _ = mp.bunkers_storm_motion(p, u, v, h)
    srh1 = mp.storm_relative_helicity(h, u, v, 1000 * units.m, storm_u=right[0], storm_v=right[1])[2]
    mp.storm_relative_helicity(h, u, v, 3000 * units.m, storm_u=right[0], storm_v=right[1])
    du, dv = mp.bulk_shear(p, u, v, height=h, depth=6000 * units.m)
    lcl_p, _ = mp.lcl(p[0], t[0], td[0])
    lcl_h = np.interp(-lcl_p.m, -p.m, h.m) * units.m
    mp.significant_tornado(sb[0], lcl_h, srh1, mp.wind_speed(du, dv))
    q = mp.specific_humidity_from_mixing_ratio(w)
    for kind in ("surface_based", "mixed_layer", "most_unstable"):
        try:
            ec.calc_ecape(h, p, t, q, u, v, kind)
        except Exception:  # the package fails on some columns; the time still counts
            pass
    return sb[0].m, ml[0].m, mu[0].m


def sharplib_columns(samples):
    """The severe set with SHARPlib for each sample column; returns the seconds per column.
    Inputs are converted to SHARPlib's float32 arrays (Pa, K, kg/kg, m) before the clock."""
    import numpy as np
    from nwsspc.sharp.calc import layer, params, parcel, thermo, winds

    cols = []
    for col in samples:
        f32 = lambda a: np.ascontiguousarray(a, dtype=np.float32)  # noqa: E731
        cols.append(dict(
            p=f32(np.concatenate([[col["psfc_pa"]], col["p_pa"]])),
            t=f32(np.concatenate([[col["t2_k"]], np.asarray(col["t_c"]) + 273.15])),
            w=f32(np.concatenate([[col["q2_kgkg"]], col["q_kgkg"]])),
            h=f32(np.concatenate([[0.0], col["h_m"]])),
            u=f32(np.concatenate([[col["u10"]], col["u_ms"]])),
            v=f32(np.concatenate([[col["v10"]], col["v_ms"]]))))
    lifter = parcel.lifter_wobus()
    srh1, srh3 = layer.HeightLayer(0.0, 1000.0), layer.HeightLayer(0.0, 3000.0)
    deep = layer.HeightLayer(0.0, 6000.0)
    mean_layer, shear_layer = layer.HeightLayer(0.0, 6000.0), layer.HeightLayer(0.0, 6000.0)
    start = time.perf_counter()
    for c in cols:
        p, t, w, h, u, v = c["p"], c["t"], c["w"], c["h"], c["u"], c["v"]
        td = thermo.temperature_at_mixratio(w, p)
        tv = thermo.virtual_temperature(t, w)
        sb = parcel.Parcel.surface_parcel(float(p[0]), float(t[0]), float(td[0]))
        ml = parcel.Parcel.mixed_layer_parcel(layer.PressureLayer(float(p[0]), float(p[0]) - 10000.0),
                                              p, thermo.theta(p, t), w)
        # Most unstable: the greatest theta-e within the lowest 300 hPa, as velmora picks it
        # (SHARPlib's own most_unstable_parcel lifts every candidate and keeps the most CAPE).
        k = int(np.argmax(np.where(p >= p[0] - 30000.0, thermo.thetae(p, t, td), -np.inf)))
        mu = parcel.Parcel(float(p[k]), float(t[k]), float(td[k]), parcel.LPL.MU)
        for pcl in (sb, ml, mu):
            b = thermo.buoyancy(pcl.lift_parcel(lifter, p), tv)
            pcl.find_lfc_el(p, h, b)
            pcl.cape_cinh(p, h, b)
        motion = params.storm_motion_bunkers(p, h, u, v, mean_layer, shear_layer, False, False)
        srh_1km = winds.helicity(srh1, motion, h, u, v)
        winds.helicity(srh3, motion, h, u, v)
        shear = winds.wind_shear(deep, h, u, v)
        lcl_h = float(np.interp(-sb.lcl_pressure, -p, h))
        params.significant_tornado_parameter(sb, lcl_h, srh_1km, winds.vector_magnitude(shear.u, shear.v))
    return (time.perf_counter() - start) / max(len(cols), 1)


# HRRR's pressure levels for the native-grid case (hPa): 1025 to 50 every 25.
GRID_LEVELS_HPA = [1025.0 - 25.0 * k for k in range(40)]


def sample_run_profiles(folder, out_path):
    """Writes the profiles of the sample run's HRRR analysis (every grid column) in the form
    calc_bench --grid reads; returns their count."""
    import eccodes
    import numpy as np

    conus = Path(folder) / "mirror/pub/data/nccf/com/hrrr/prod/hrrr.20260615/conus"
    prs, sfc = conus / "hrrr.t18z.wrfprsf00.grib2", conus / "hrrr.t18z.wrfsfcf00.grib2"
    if not prs.is_file():
        sys.exit(f"sample run not found under {folder}: run tools/make_sample_run.py {folder}")

    def read(path, want):
        got = {}
        with open(path, "rb") as f:
            while (h := eccodes.codes_grib_new_from_file(f)) is not None:
                key = (eccodes.codes_get(h, "shortName"), eccodes.codes_get(h, "typeOfLevel"),
                       eccodes.codes_get(h, "level"))
                if want(key):
                    got[key] = eccodes.codes_get_values(h).astype(np.float64)
                eccodes.codes_release(h)
        return got

    iso = read(prs, lambda k: k[1] == "isobaricInhPa" and k[0] in ("t", "q", "gh", "u", "v"))
    surf = read(sfc, lambda k: k in {("sp", "surface", 0), ("orog", "surface", 0), ("2t", "heightAboveGround", 2),
                                      ("2sh", "heightAboveGround", 2), ("10u", "heightAboveGround", 10),
                                      ("10v", "heightAboveGround", 10)})
    levels = sorted({k[2] for k in iso}, reverse=True)
    stack = lambda name: np.stack([iso[(name, "isobaricInhPa", lv)] for lv in levels])  # noqa: E731
    t, q, z, u, v = (stack(n) for n in ("t", "q", "gh", "u", "v"))
    zs = surf[("orog", "surface", 0)]
    lnp = np.log(np.asarray(levels, dtype=np.float64))
    target = np.log(np.asarray(GRID_LEVELS_HPA))
    npts, nz = t.shape[1], len(GRID_LEVELS_HPA)
    rd_over_g = 287.04 / 9.80665
    out = np.empty((npts, 5 + 6 * nz))
    out[:, 0] = surf[("sp", "surface", 0)]
    out[:, 1] = surf[("2t", "heightAboveGround", 2)]
    q2 = surf[("2sh", "heightAboveGround", 2)]
    out[:, 2] = q2 / (1.0 - q2)
    out[:, 3] = surf[("10u", "heightAboveGround", 10)]
    out[:, 4] = surf[("10v", "heightAboveGround", 10)]
    for c in range(npts):
        # Linear in ln p inside the file's levels; above its top an isothermal layer, below its
        # bottom the lowest level continued (such levels lie under ground and are left out).
        at = lambda a: np.interp(-target, -lnp, a[:, c])  # noqa: E731
        tc = at(t)
        zc = at(z)
        above = target < lnp[-1]
        zc[above] = z[-1, c] + rd_over_g * t[-1, c] * (lnp[-1] - target[above])
        below = target > lnp[0]
        zc[below] = z[0, c] - rd_over_g * t[0, c] * (target[below] - lnp[0])
        qc = at(q)
        block = [np.exp(target) * 100.0, tc - 273.15, qc / (1.0 - qc), zc - zs[c], at(u), at(v)]
        out[c, 5:] = np.concatenate(block)
    with open(out_path, "wb") as f:
        f.write(struct.pack("<QQ", npts, nz))
        f.write(out.astype("<f8").tobytes())
    return npts


def check_digests(path, digests, save):
    if save:
        Path(path).write_text(json.dumps(digests, indent=1, sort_keys=True) + "\n")
        print(f"digests saved to {path}")
        return True
    saved = json.loads(Path(path).read_text())
    bad = [k for k in digests if k in saved and saved[k] != digests[k]]
    for k in bad:
        print(f"OUTPUT CHANGED: {k}: {digests[k]} (saved {saved[k]})")
    if not bad:
        print(f"outputs bit-identical to {path} ({len([k for k in digests if k in saved])} digests)")
    return not bad


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--columns", type=int, default=100000)
    ap.add_argument("--single-thread-columns", type=int, default=None,
                    help="columns timed on one thread (default: a tenth of --columns, at least 1000)")
    ap.add_argument("--metpy-sample", type=int, default=5)
    ap.add_argument("--sharplib-sample", type=int, default=2000)
    ap.add_argument("--grid-columns", type=int, default=1799 * 1059,
                    help="columns of the native-grid ECAPE case (0 leaves it out)")
    ap.add_argument("--grid-sample", type=int, default=40000,
                    help="native-grid columns timed on one thread for the scaling (0 leaves it out)")
    ap.add_argument("--sample-run", default=os.environ.get("VELMORA_SAMPLE_RUN_DIR", str(ROOT / "build/sample_run")))
    ap.add_argument("--save-digests", default=None)
    ap.add_argument("--check-digests", default=None)
    ap.add_argument("--bench", default=None)
    args = ap.parse_args()
    single = args.single_thread_columns or max(min(args.columns, 1000), args.columns // 10)
    bench = find_bench(args.bench)
    n_samples = max(args.metpy_sample, args.sharplib_sample)
    done = subprocess.run([str(bench), str(args.columns), str(single), str(n_samples)],
                          capture_output=True, text=True, check=True)
    result = json.loads(done.stdout)
    samples = result.pop("sample_columns")

    sharp_seconds = sharplib_columns(samples[:args.sharplib_sample])
    warnings.filterwarnings("ignore")
    metpy_samples = samples[:args.metpy_sample]
    start = time.perf_counter()
    for col in metpy_samples:
        metpy_column(col)
    metpy_seconds = (time.perf_counter() - start) / max(len(metpy_samples), 1)

    one = result["columns_per_second_one_thread"]
    many = result["columns_per_second_all_threads"]
    peer = 1.0 / metpy_seconds
    print(f"columns: {result['columns']} x {result['levels']} levels "
          f"(one-thread run: {result['single_thread_columns']} columns)")
    print("diagnostics: SB/ML/MU CAPE+CIN, SRH 0-1/0-3 km, 0-6 km shear, STP, ECAPE SB/ML/MU")
    print(f"velmora, 1 thread:        {one:12.1f} columns/s")
    print(f"velmora, {result['threads']:2d} threads:      {many:12.1f} columns/s  "
          f"(scaling {many / one:.2f}x)")
    print(f"MetPy + ecape, 1 thread:  {peer:12.3f} columns/s  ({len(metpy_samples)} sampled columns)")
    print(f"ratio per column, 1 thread: {one / peer:10.0f}x  (goal: at least 300x)")
    severe_one = result["severe_columns_per_second_one_thread"]
    sharp = 1.0 / sharp_seconds
    print("severe set without ECAPE (SB/ML/MU CAPE+CIN, SRH, shear, STP), 1 thread:")
    print(f"  velmora:                {severe_one:12.1f} columns/s")
    print(f"  SHARPlib (Wobus lifter):{sharp:12.1f} columns/s  ({args.sharplib_sample} sampled columns, "
          "called from Python)")
    severe_ratio = severe_one / sharp
    print(f"  ratio velmora/SHARPlib: {severe_ratio:12.2f}x  (goal: at least 1.5x: "
          f"{'met' if severe_ratio >= 1.5 else 'not met'})")
    print(f"ECAPE triplet, 1 thread:  {result['ecape_columns_per_second_one_thread']:12.1f} columns/s  "
          f"({1e6 / result['ecape_columns_per_second_one_thread']:.0f} us a column)")
    digests = {k: v for k, v in result.items() if "digest" in k}
    if result["columns"] == result["single_thread_columns"] and (
            result["severe_digest_one_thread"] != result["severe_digest_all_threads"]
            or result["ecape_digest_one_thread"] != result["ecape_digest_all_threads"]):
        print("OUTPUTS DIFFER BETWEEN ONE THREAD AND ALL THREADS")
    ok = True
    if args.grid_columns > 0:
        with tempfile.TemporaryDirectory() as tmp:
            prof = Path(tmp) / "profiles.bin"
            count = sample_run_profiles(args.sample_run, prof)
            one_grid = None
            if args.grid_sample > 0:
                one_grid = json.loads(subprocess.run(
                    [str(bench), "--grid", str(prof), str(min(args.grid_sample, args.grid_columns)), "200000", "1"],
                    capture_output=True, text=True, check=True).stdout)
            grid = json.loads(subprocess.run([str(bench), "--grid", str(prof), str(args.grid_columns)],
                                             capture_output=True, text=True, check=True).stdout)
        print(f"ECAPE triplet, native grid: {grid['grid_columns']} columns x {grid['levels']} levels "
              f"(tiled from {count} sample-run profiles), {grid['threads']} threads: {grid['seconds']:.1f} s "
              f"({grid['columns_per_second']:.0f} columns/s)")
        met = grid["seconds"] < 30.0
        if one_grid is not None:
            scaling = grid["columns_per_second"] / one_grid["columns_per_second"]
            print(f"  1 thread: {one_grid['columns_per_second']:.0f} columns/s ({one_grid['grid_columns']} columns, "
                  f"{grid['grid_columns'] / one_grid['columns_per_second']:.0f} s for the grid on one thread); "
                  f"scaling on {grid['threads']} threads: {scaling:.2f}x")
            met = met and scaling >= 7.0
        print(f"  goal: under 30 s on 8 cores with a scaling of at least 7x: {'met' if met else 'not met'}")
        if "cpu_seconds" in grid:
            # On a shared machine the threads wait for cores: the processor time shows the work
            # done, and the cores the run had on average.
            cpu = grid["cpu_seconds"]
            print(f"  processor time on {grid['threads']} threads: {cpu:.1f} s "
                  f"({1e6 * cpu / grid['grid_columns']:.1f} us a column), {cpu / grid['seconds']:.2f} cores "
                  f"busy on average; on {grid['threads']} idle cores about {cpu / grid['threads']:.1f} s")
            if one_grid is not None and "cpu_seconds" in one_grid:
                one_col = one_grid["cpu_seconds"] / one_grid["grid_columns"]
                many_col = cpu / grid["grid_columns"]
                # Work that running in parallel adds (spinning, waits for memory) shows as more
                # processor time a column; none means the scaling is the cores the machine gives.
                print(f"  processor time a column: {1e6 * one_col:.1f} us on 1 thread, {1e6 * many_col:.1f} us on "
                      f"{grid['threads']} ({many_col / one_col:.2f}x): scaling on {grid['threads']} idle cores "
                      f"about {grid['threads'] * min(1.0, one_col / many_col):.1f}x")
        digests["grid_digest"] = grid["digest"]
    print("digests: " + " ".join(f"{k}={v}" for k, v in sorted(digests.items())))
    if args.save_digests or args.check_digests:
        ok = check_digests(args.save_digests or args.check_digests, digests, bool(args.save_digests))
    if not ok:
        sys.exit(1)


if __name__ == "__main__":
    main()
