#!/usr/bin/env python3
"""The sounding parameter set: velmora against SHARPlib and MetPy, one thread each.

The soundings are the Omaha SPC sounding (14061619.OAX), the two MetPy soundings
(may4_sounding.txt, 20110522_OUN_12Z.txt) and --copies perturbed copies of them
(temperature and dewpoint +-0.5 degC, winds +-1 kt, seeded). velmora times
compute_all_params over all of them (bench/sounding/sounding_bench.cpp, target
sounding_bench; profiles built before timing). SHARPlib (Wobus lifter, arrays prepared before
timing; bench/sounding/sharplib_set.py) computes its part of the set on the same soundings;
MetPy its part (SB/ML/MU CAPE and CIN, Bunkers, 0-1/0-3 km SRH, 0-6 km shear, PW) on a
sample. Prints sets per second, the ratios, and checks the benchmark's numbers against the
probe's (tests/sounding/sounding_probe) for the three real soundings.

    python3 bench/sounding/run_bench.py [--copies 3000] [--metpy-sample 3] [--bench PATH]
                                        [--probe PATH]
"""
import argparse
import json
import math
import subprocess
import sys
import time
import warnings
from pathlib import Path

import numpy as np

ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "bench"))
sys.path.insert(0, str(ROOT / "bench" / "sounding"))
sys.path.insert(0, str(ROOT / "tests" / "python"))
import bench_support  # noqa: E402
import sharplib_set  # noqa: E402
from calc_support import SOUNDINGS, read_wyoming  # noqa: E402


def clean(x):
    return [None if not math.isfinite(v) else float(v) for v in x]


def real_soundings(probe):
    """The three soundings as arrays (hPa, m, degC, kt), OAX as the profile reads it."""
    oax = json.loads(subprocess.run([str(probe)], input=json.dumps(
        [{"op": "params", "spc_path": str(SOUNDINGS / "sharppy" / "14061619.OAX")}]), capture_output=True,
        text=True, check=True).stdout)[0]["profile"]
    out = [{k: np.array([math.nan if v is None else v for v in oax[k]]) for k in
            ("pres", "hght", "tmpc", "dwpc", "u", "v")}]
    for name in ("may4_sounding.txt", "20110522_OUN_12Z.txt"):
        s = read_wyoming(SOUNDINGS / "metpy" / name)
        out.append({"pres": s.p, "hght": s.h, "tmpc": s.t, "dwpc": s.td, "u": s.u, "v": s.v})
    return out


def perturbed(base, copies, seed=0):
    rng = np.random.default_rng(seed)
    out = []
    for i in range(copies):
        s = base[i % len(base)]
        t = s["tmpc"] + rng.normal(0.0, 0.5, s["tmpc"].shape)
        td = np.minimum(t, s["dwpc"] + rng.normal(0.0, 0.5, s["dwpc"].shape))
        out.append({"pres": s["pres"], "hght": s["hght"], "tmpc": t, "dwpc": td,
                    "u": s["u"] + rng.normal(0.0, 1.0, s["u"].shape), "v": s["v"] + rng.normal(0.0, 1.0, s["v"].shape)})
    return out


def metpy_set(s):
    import metpy.calc as mp
    from metpy.units import units
    keep = np.isfinite(s["pres"]) & np.isfinite(s["tmpc"]) & np.isfinite(s["dwpc"]) & np.isfinite(s["hght"])
    wind = keep & np.isfinite(s["u"]) & np.isfinite(s["v"])
    p, t, td = s["pres"][keep] * units.hPa, s["tmpc"][keep] * units.degC, s["dwpc"][keep] * units.degC
    mp.surface_based_cape_cin(p, t, td)
    mp.mixed_layer_cape_cin(p, t, td, depth=100 * units.hPa)
    mp.most_unstable_cape_cin(p, t, td, depth=300 * units.hPa)
    pw, h = s["pres"][wind] * units.hPa, (s["hght"][wind] - s["hght"][wind][0]) * units.m
    u, v = s["u"][wind] * units.knot, s["v"][wind] * units.knot
    rm, _, _ = mp.bunkers_storm_motion(pw, u, v, h)
    for depth in (1000, 3000):
        mp.storm_relative_helicity(h, u, v, depth * units.m, storm_u=rm[0], storm_v=rm[1])
    mp.bulk_shear(pw, u, v, height=h, depth=6000 * units.m)
    mp.precipitable_water(p, td)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--copies", type=int, default=3000)
    ap.add_argument("--metpy-sample", type=int, default=3)
    ap.add_argument("--bench", default=None)
    ap.add_argument("--probe", default=None)
    args = ap.parse_args()
    bench = bench_support.find_bench(args.bench, "sounding", "sounding_bench", ("dev",))
    probe = bench_support.find_bench(args.probe, "sounding", "sounding_probe", ("dev",))

    base = real_soundings(probe)
    soundings = base + perturbed(base, args.copies)
    payload = {"soundings": [{k: clean(s[k]) for k in s} for s in soundings], "repeat": 1}
    ours = json.loads(subprocess.run([str(bench)], input=json.dumps(payload), capture_output=True, text=True,
                                     check=True).stdout)

    # The benchmark's numbers for the real soundings against the probe's.
    probed = json.loads(subprocess.run([str(probe)], input=json.dumps(
        [{"op": "params", **{k: clean(s[k]) for k in s}} for s in base]), capture_output=True, text=True,
        check=True).stdout)
    mismatches = 0
    for got, ref in zip(ours["results"][:len(base)], probed):
        p = ref["params"]
        want = {"sb_cape": p["sb_parcel"]["cape"], "ml_cape": p["ml_parcel"]["cape"],
                "mu_cape": p["mu_parcel"]["cape"], "dcape": p["downdraft"]["dcape"],
                "srh_0_1km": p["srh_0_1km"][0], "stp_cin": p["stp_cin"]}
        mismatches += sum(1 for k in want if got[k] != want[k])

    # SHARPlib: arrays prepared first, then timed.
    try:
        prepared = [sharplib_set.prepare(s) for s in soundings]
        start = time.perf_counter()
        for a in prepared:
            sharplib_set.compute(a)
        sharp_rate = len(prepared) / (time.perf_counter() - start)
    except ImportError:
        sharp_rate = None

    # MetPy on a sample.
    warnings.filterwarnings("ignore")
    sample = soundings[:max(1, args.metpy_sample)]
    start = time.perf_counter()
    for s in sample:
        metpy_set(s)
    metpy_rate = len(sample) / (time.perf_counter() - start)

    rate = ours["sets_per_second"]
    print(f"soundings: {len(soundings)} (3 real + {args.copies} perturbed copies)")
    print(f"velmora compute_all_params, 1 thread: {rate:10.1f} sets/s  (full set)")
    if sharp_rate is None:
        print("SHARPlib: not installed (pip install -r bench/requirements-bench.txt)")
    else:
        print(f"SHARPlib, Wobus lifter, 1 thread:     {sharp_rate:10.1f} sets/s  (its part of the set)")
        ratio = rate / sharp_rate
        print(f"ratio velmora / SHARPlib:              {ratio:10.2f}x  (goal: at least 1.5x: "
              f"{'met' if ratio >= 1.5 else 'not met'})")
    print(f"MetPy, 1 thread:                       {metpy_rate:10.3f} sets/s  ({len(sample)} sampled, its part)")
    print(f"ratio velmora / MetPy:                 {rate / metpy_rate:10.0f}x")
    print(f"check against the probe: {'ok' if mismatches == 0 else f'{mismatches} values differ'}")
    return 0 if mismatches == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
