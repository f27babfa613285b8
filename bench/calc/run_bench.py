#!/usr/bin/env python3
"""Severe-weather column diagnostics: velmora against MetPy and ecape.

For N columns of 40 levels, velmora computes SB/ML/MU CAPE and CIN, 0-1 and 0-3 km
storm-relative helicity, 0-6 km shear, the fixed-layer STP and the ECAPE triplet
(bench/calc/calc_bench.cpp, built as target calc_bench), on one thread and on all
threads. MetPy (with the ecape package for ECAPE) computes the same set for a sample
of the same columns. Prints columns per second and the ratio per column.

    python3 bench/calc/run_bench.py [--columns 100000] [--single-thread-columns 10000]
                                    [--metpy-sample 5] [--bench PATH]
"""
import argparse
import json
import subprocess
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


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--columns", type=int, default=100000)
    ap.add_argument("--single-thread-columns", type=int, default=None,
                    help="columns timed on one thread (default: a tenth of --columns, at least 1000)")
    ap.add_argument("--metpy-sample", type=int, default=5)
    ap.add_argument("--bench", default=None)
    args = ap.parse_args()
    single = args.single_thread_columns or max(min(args.columns, 1000), args.columns // 10)
    bench = find_bench(args.bench)
    done = subprocess.run([str(bench), str(args.columns), str(single), str(args.metpy_sample)],
                          capture_output=True, text=True, check=True)
    result = json.loads(done.stdout)
    samples = result.pop("sample_columns")

    warnings.filterwarnings("ignore")
    start = time.perf_counter()
    for col in samples:
        metpy_column(col)
    metpy_seconds = (time.perf_counter() - start) / max(len(samples), 1)

    one = result["columns_per_second_one_thread"]
    many = result["columns_per_second_all_threads"]
    peer = 1.0 / metpy_seconds
    print(f"columns: {result['columns']} x {result['levels']} levels "
          f"(one-thread run: {result['single_thread_columns']} columns)")
    print("diagnostics: SB/ML/MU CAPE+CIN, SRH 0-1/0-3 km, 0-6 km shear, STP, ECAPE SB/ML/MU")
    print(f"velmora, 1 thread:        {one:12.1f} columns/s")
    print(f"velmora, {result['threads']:2d} threads:      {many:12.1f} columns/s  "
          f"(scaling {many / one:.2f}x)")
    print(f"MetPy + ecape, 1 thread:  {peer:12.3f} columns/s  ({len(samples)} sampled columns)")
    print(f"ratio per column, 1 thread: {one / peer:10.0f}x  (goal: at least 300x)")


if __name__ == "__main__":
    main()
