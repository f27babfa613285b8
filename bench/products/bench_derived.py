#!/usr/bin/env python3
"""The derived map products of one sample-run hour, by stage, and the ECAPE triplet at HRRR size.

1. Batch: derived_tool (tests/products/derived, built with the C++ tests; this command builds
   nothing) runs run_derived_batch for every HRRR derived recipe (45) of the sample run's f006 on
   a CONUS domain, from the loopback mirror, twice: with the default render workers and with one
   (VELMORA_RENDER_THREADS=1). Stages from the report: load (surface and pressure fetch and
   decode), compute (the light derived fields), ECAPE (the triplet and composites of the heavy
   maps), render (the sum of the maps' render times) and the batch's wall time.

2. ECAPE triplet on a native-size HRRR grid (1799 x 1059 by default; --nx/--ny): the sample's
   columns tiled over the grid (derived_tool ecape-tiled), on one thread and on all threads:
   seconds and cells per second. The peer: MetPy + ecape (ecape.calc.calc_ecape, the three
   parcels) on 16 of the same columns, its per-column time scaled to the grid's cells (the peer
   is run on a sample, not on the whole grid). Goal: the full grid's triplet in under 30 s on 8
   cores.

    python3 bench/products/bench_derived.py [--nx 1799 --ny 1059] [--skip-one-thread] [--bench PATH]

The peer's ECAPE is the package's own (its psi), so only its time is compared.

Needs the test peers (metpy, ecape) for the peer column; the batch part needs only the tool.
"""
import argparse
import json
import subprocess
import sys
import tempfile
import time
import warnings
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "bench"))
import bench_support  # noqa: E402

DATE = "20260615"
CYCLE = 18
HOUR = 6
CONUS = "conus,-127,-66,23,51.5"
GOAL_SECONDS = 30.0


def run_tool(tool, args, env):
    out = subprocess.run([str(tool), *map(str, args)], capture_output=True, text=True, env=env, check=True)
    return json.loads(out.stdout)


def batch_stages(tool, work, recipes, env, threads):
    run_env = dict(env)
    if threads is not None:
        run_env["VELMORA_RENDER_THREADS"] = str(threads)
    start = time.perf_counter()
    out = run_tool(tool, ["batch", work, "hrrr", DATE, CYCLE, HOUR, "nomads", ",".join(recipes), "--domain", CONUS,
                          "--no-cache"], run_env)
    wall = time.perf_counter() - start
    if "error" in out:
        raise SystemExit(f"batch failed: {out['error']}")
    report = json.loads(Path(out["report"]).read_text())
    timing = report["shared_timing"]
    fd = timing.get("fetch_decode", {})
    heavy = timing.get("heavy_timing", {})
    return {
        "maps": len(report["recipes"]),
        "load_ms": sum(fd.get(k, 0) for k in ("fetch_surface_ms", "fetch_pressure_ms", "decode_surface_ms",
                                               "decode_pressure_ms")),
        "compute_ms": timing["compute_ms"],
        "ecape_ms": heavy.get("ecape_triplet_ms", 0),
        "render_ms": sum(r["timing"]["render_ms"] for r in report["recipes"]),
        "batch_ms": report["total_ms"],
        "process_s": wall,
    }


def peer_columns(columns):
    """Seconds per column of MetPy + ecape's ECAPE of the three parcels and the count of failed
    parcel runs, or None without the peers."""
    try:
        from ecape.calc import calc_ecape
        from metpy.units import units
        import numpy as np
    except ImportError:
        return None
    warnings.filterwarnings("ignore")
    times = []
    failures = 0
    for c in columns:
        # Surface first, then the isobaric levels above the ground, bottom up.
        p = [c["psfc_pa"]] + [p for p, h in zip(c["pressure_pa"], c["height_agl_m"]) if p < c["psfc_pa"]]
        above = [i for i, p in enumerate(c["pressure_pa"]) if p < c["psfc_pa"]]
        h = [0.0] + [c["height_agl_m"][i] for i in above]
        t = [c["t2_k"] - 273.15] + [c["temperature_c"][i] for i in above]
        q = [c["q2_kgkg"]] + [c["qvapor_kgkg"][i] for i in above]
        u = [c["u10_ms"]] + [c["u_ms"][i] for i in above]
        v = [c["v10_ms"]] + [c["v_ms"][i] for i in above]
        q = [x / (1.0 + x) for x in q]  # mixing ratio to specific humidity
        args = (np.array(h) * units.m, np.array(p) * units.Pa, np.array(t) * units.degC,
                np.array(q) * units("kg/kg"), np.array(u) * units("m/s"), np.array(v) * units("m/s"))
        start = time.perf_counter()
        for kind in ("surface_based", "mixed_layer", "most_unstable"):  # the triplet's three parcels
            try:
                calc_ecape(*args, kind)
            except Exception:  # noqa: BLE001 - a column the package cannot lift still costs its time
                failures += 1
        times.append(time.perf_counter() - start)
    return (sum(times) / len(times), failures) if times else None


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--bench", help="derived_tool path")
    ap.add_argument("--nx", type=int, default=1799)
    ap.add_argument("--ny", type=int, default=1059)
    ap.add_argument("--skip-one-thread", action="store_true", help="time the triplet on all threads only")
    args = ap.parse_args()
    tool = bench_support.find_bench(args.bench, "products/derived", "derived_tool", ["dev", "release"])
    run_dir = bench_support.make_sample_run(capture_output=True)

    with tempfile.TemporaryDirectory() as tmp:
        proc, env = bench_support.start_mirror(run_dir / "mirror", tmp, lifetime=3600)
        try:
            recipes = run_tool(tool, ["supported", "hrrr"], env)
            print(f"derived batch: {len(recipes)} HRRR recipes, sample run f{HOUR:03d}, CONUS")
            print(f"{'workers':>10} {'maps':>5} {'load ms':>8} {'compute':>8} {'ECAPE':>8} {'render':>8} {'batch':>8}")
            for label, threads in (("default", None), ("1", 1)):
                s = batch_stages(tool, Path(tmp) / f"b{label}", recipes, env, threads)
                print(f"{label:>10} {s['maps']:>5} {s['load_ms']:>8} {s['compute_ms']:>8} {s['ecape_ms']:>8} "
                      f"{s['render_ms']:>8} {s['batch_ms']:>8}")

            cells = args.nx * args.ny
            print(f"\nECAPE triplet on {args.nx} x {args.ny} = {cells} cells (sample columns tiled)")
            rows = []
            for label, threads in ((("1", 1),) if not args.skip_one_thread else ()) + (("all", 0),):
                out = run_tool(tool, ["ecape-tiled", Path(tmp) / f"e{label}", "hrrr", DATE, CYCLE, HOUR, "nomads",
                                      args.nx, args.ny, threads], env)
                rows.append((label, out))
                print(f"  threads {label:>4}: {out['seconds']:8.2f} s  {cells / out['seconds']:12.0f} cells/s  "
                      f"({out['failures']} failed parcels)")
            columns = json.loads(Path(rows[-1][1]["columns"]).read_text())
            peer = peer_columns(columns)
            if peer is None:
                print("  MetPy + ecape: not installed")
            else:
                per_column, failed = peer
                print(f"  MetPy + ecape (three parcels, {len(columns)} columns, {failed} failed runs): "
                      f"{per_column * 1e3:.1f} ms per column, {per_column * cells:.0f} s for the grid's cells "
                      f"(scaled, one thread)")
            best = rows[-1][1]["seconds"]
            verdict = "meets" if best < GOAL_SECONDS else "misses"
            print(f"  goal: under {GOAL_SECONDS:.0f} s for the full grid on 8 cores; all threads took {best:.1f} s "
                  f"({verdict} it at this size)")
        finally:
            bench_support.stop_mirror(proc)


if __name__ == "__main__":
    main()
