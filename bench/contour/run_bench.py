#!/usr/bin/env python3
"""Contour extraction: velmora's contour engine against contourpy.

On an analytic field of NX x NY points (HRRR size by default) with LEVELS isoline levels and
LEVELS + 1 fill thresholds, velmora (bench/contour/contour_bench.cpp, target contour_bench)
extracts isoline segments and filled-band polygons on one thread and on all threads;
contourpy's serial algorithm computes the same lines (quad_as_tri=False) and fills
(quad_as_tri=True, the same triangle split) on one thread. Prints milliseconds and ratios
(wall time, best of three), the same in process CPU time for the one-thread runs (on a loaded
machine the wall time includes waiting for a core), and whether the band goals are met.
The two results differ in form: velmora returns per-cell pieces, contourpy joined lines and
polygons, so the ratio compares the whole job, not identical outputs.

    python3 bench/contour/run_bench.py [--nx 1799] [--ny 1059] [--levels 20] [--bench PATH]
"""
import argparse
import json
import subprocess
import sys
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "bench"))
import bench_support  # noqa: E402


def velmora(bench, nx, ny, levels, threads):
    out = subprocess.run([str(bench), str(nx), str(ny), str(levels), str(threads)], capture_output=True, text=True,
                         check=True)
    return json.loads(out.stdout)


def contourpy_ms(nx, ny, nlev):
    import numpy as np
    import contourpy

    c, r = np.meshgrid(np.arange(nx, dtype=float), np.arange(ny, dtype=float))
    x, y = c + 0.3 * r, r
    z = 3.0 * np.sin(0.031 * c) * np.cos(0.047 * r) + 0.5 * np.sin(0.0961 * c + 0.0799 * r)
    step = 7.0 / nlev
    levels = [-3.5 + step * (i + 0.5) for i in range(nlev)]
    thresholds = [-3.5 + step * i for i in range(nlev + 1)]
    thresholds[0], thresholds[-1] = float(z.min()) - 1.0, float(z.max()) + 1.0

    def best(run):
        """Best of three in wall and in process CPU milliseconds."""
        wall, cpu = [], []
        for _ in range(3):
            t0, c0 = time.perf_counter(), time.process_time()
            run()
            wall.append((time.perf_counter() - t0) * 1000.0)
            cpu.append((time.process_time() - c0) * 1000.0)
        return min(wall), min(cpu)

    lines = contourpy.contour_generator(x, y, z, name="serial", quad_as_tri=False)
    fills = contourpy.contour_generator(x, y, z, name="serial", quad_as_tri=True)
    iso = best(lambda: [lines.lines(level) for level in levels])
    band = best(lambda: [fills.filled(lo, hi) for lo, hi in zip(thresholds[:-1], thresholds[1:])])
    return iso, band


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--nx", type=int, default=1799)
    ap.add_argument("--ny", type=int, default=1059)
    ap.add_argument("--levels", type=int, default=20)
    ap.add_argument("--bench")
    a = ap.parse_args()
    bench = bench_support.find_bench(a.bench, "contour", "contour_bench", ("contour", "dev"))
    one = velmora(bench, a.nx, a.ny, a.levels, 1)
    pool = velmora(bench, a.nx, a.ny, a.levels, 0)
    (iso, iso_cpu), (band, band_cpu) = contourpy_ms(a.nx, a.ny, a.levels)
    print(f"grid {a.nx} x {a.ny}, {a.levels} levels, {a.levels + 1} thresholds (extend Both)")
    print(f"isolines: velmora {one['isolines_ms']:.1f} ms (1 thread), {pool['isolines_ms']:.1f} ms (pool); "
          f"contourpy {iso:.1f} ms; ratio contourpy/velmora(1 thread) {iso / one['isolines_ms']:.2f}")
    print(f"bands:    velmora {one['bands_ms']:.1f} ms (1 thread), {pool['bands_ms']:.1f} ms (pool); "
          f"contourpy {band:.1f} ms; ratio contourpy/velmora(1 thread) {band / one['bands_ms']:.2f}, "
          f"contourpy/velmora(pool) {band / pool['bands_ms']:.2f}")
    print(f"CPU time, 1 thread (the work itself on a loaded machine): isolines velmora {one['isolines_cpu_ms']:.1f} ms, "
          f"contourpy {iso_cpu:.1f} ms ({iso_cpu / one['isolines_cpu_ms']:.2f}x); bands velmora "
          f"{one['bands_cpu_ms']:.1f} ms, contourpy {band_cpu:.1f} ms ({band_cpu / one['bands_cpu_ms']:.2f}x)")
    goals = [("bands, 1 thread, at least contourpy's speed", band / one['bands_ms'] >= 1.0),
             ("bands, pool, at least 4x contourpy", band / pool['bands_ms'] >= 4.0)]
    print("goals: " + "; ".join(f"{name}: {'met' if ok else 'NOT met'}" for name, ok in goals))
    print(f"velmora output: {one['segments']} segments, {one['polygons']} band polygons")


if __name__ == "__main__":
    main()
