#!/usr/bin/env python3
"""Pressure-volume decode at HRRR's native size, velmora against ecCodes, same run.

Writes (once, into a temporary folder) an HRRR-sized pressure file with ecCodes: the
1799 x 1059 Lambert conformal 3 km grid, rows south to north (scanning mode 0x40), complex
packing with spatial differencing as NCEP packs it, 25 isobaric levels of height,
temperature, specific humidity, winds and the seven optional fields. Then:
  velmora: volume_tool decodes the file into one pressure volume (no decode cache);
  ecCodes: a Python process reads every message's values into NumPy arrays.
Each runs in its own process, --repeats times (default 3) in turn; the figures are the best
wall seconds (on a shared machine the run least slowed by other work) and the largest peak
resident memory, beside the bytes of the volume itself (goals: at least 4x ecCodes' speed, a
peak of at most 1.1x the volume).

    python3 bench/volumes/bench_volumes.py [--levels N] [--tool PATH] [--dir FOLDER] [--repeats N]
"""
import argparse
import glob
import os
import subprocess
import sys
import tempfile
import time
from pathlib import Path

import numpy as np

ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "bench"))
sys.path.insert(0, str(ROOT / "tools"))
import bench_support  # noqa: E402
from samplerun.gribwrite import Cycle, Encoder, Level, Param  # noqa: E402

LEVELS = [1000, 975, 950, 925, 900, 875, 850, 825, 800, 775, 750, 725, 700, 650, 600, 550, 500, 450,
          400, 350, 300, 250, 200, 150, 100]
FIELDS = [Param("HGT", 0, 3, 5, 16), Param("TMP", 0, 0, 0, 12), Param("SPFH", 0, 1, 0, 14),
          Param("UGRD", 0, 2, 2, 12), Param("VGRD", 0, 2, 3, 12), Param("VVEL", 0, 2, 8, 12),
          Param("ABSV", 0, 2, 10, 12), Param("CLMR", 0, 1, 22, 12), Param("CIMIXR", 0, 1, 82, 12),
          Param("RWMR", 0, 1, 24, 12), Param("SNMR", 0, 1, 25, 12), Param("GRLE", 0, 1, 32, 12)]
NX, NY = bench_support.HRRR_NX, bench_support.HRRR_NY
native_grid = bench_support.hrrr_native_grid


def field_values(k: int, lv: int) -> np.ndarray:
    y, x = np.mgrid[0:NY, 0:NX].astype(np.float64)
    wave = np.sin(x / 97.0 + k) * np.cos(y / 61.0 - lv / 100.0)
    base = {0: 10000.0 * (1 - lv / 1013.0) + 50 * wave, 1: 230 + 60 * lv / 1000.0 + 5 * wave,
            2: 1e-3 * (1.5 + wave) * lv / 1000.0}.get(k, 10 * wave)
    return np.asarray(base, dtype=np.float64).ravel()


def make_file(folder: Path, levels: int) -> Path:
    path = folder / f"hrrr_native_prs_{levels}.grib2"
    if path.exists():
        return path
    enc = Encoder(native_grid(), Cycle(2026, 6, 15, 18))
    tmp = path.with_suffix(".part")
    t0 = time.time()
    with open(tmp, "wb") as f:
        for lv in LEVELS[:levels]:
            for k, p in enumerate(FIELDS):
                f.write(enc.encode(p, Level(100, lv * 100.0), 0, field_values(k, lv)))
    tmp.rename(path)
    print(f"wrote {path} ({path.stat().st_size / 1e6:.0f} MB) in {time.time() - t0:.0f} s", file=sys.stderr)
    return path


def measured(cmd):
    """Runs a command; returns (wall seconds, peak resident MB, stdout)."""
    t0 = time.perf_counter()
    proc = subprocess.Popen(cmd, stdout=subprocess.PIPE, text=True)
    out = proc.stdout.read()
    _, status, usage = os.wait4(proc.pid, 0)
    wall = time.perf_counter() - t0
    proc.returncode = os.waitstatus_to_exitcode(status)
    if proc.returncode != 0:
        sys.exit(f"{cmd[0]} failed with {proc.returncode}")
    return wall, usage.ru_maxrss / 1024.0, out


ECCODES_READER = """
import sys, eccodes, numpy as np
arrays = []
with open(sys.argv[1], "rb") as f:
    while True:
        h = eccodes.codes_grib_new_from_file(f)
        if h is None:
            break
        arrays.append(eccodes.codes_get_values(h))
        eccodes.codes_release(h)
print(len(arrays), sum(a.size for a in arrays))
"""


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--levels", type=int, default=25)
    ap.add_argument("--tool")
    ap.add_argument("--dir", type=Path, default=Path(tempfile.gettempdir()) / "velmora_bench_volumes")
    ap.add_argument("--repeats", type=int, default=3)
    args = ap.parse_args()
    tool = args.tool or next(iter(sorted(glob.glob(str(ROOT / "build" / "*" / "tests" / "volumes" / "volume_tool")),
                                         key=os.path.getmtime, reverse=True)), None)
    if not tool:
        sys.exit("volume_tool not found: build it with -DVELMORA_BUILD_TESTS=ON")
    args.dir.mkdir(parents=True, exist_ok=True)
    grib = make_file(args.dir, args.levels)
    messages = args.levels * len(FIELDS)

    v_wall = e_wall = float("inf")
    v_mem = e_mem = 0.0
    for _ in range(max(1, args.repeats)):
        wall, mem, v_out = measured([tool, "pressure", str(grib), str(args.dir / "unused.bin"), "nocache"])
        v_wall, v_mem = min(v_wall, wall), max(v_mem, mem)
        wall, mem, e_out = measured([sys.executable, "-c", ECCODES_READER, str(grib)])
        e_wall, e_mem = min(e_wall, wall), max(e_mem, mem)
    volume_mb = messages * NX * NY * 8 / 2**20
    print(f"file: {grib.name}, {messages} messages of {NX} x {NY} points, {grib.stat().st_size / 1e6:.0f} MB; "
          f"volume {volume_mb:.0f} MB of doubles")
    print(f"best of {max(1, args.repeats)} runs each; load average at the end {os.getloadavg()[0]:.1f} on "
          f"{os.cpu_count()} CPUs")
    print(f"velmora pressure volume: {v_wall:8.2f} s  peak {v_mem:8.0f} MB   {v_out.strip()}")
    print(f"ecCodes into NumPy:      {e_wall:8.2f} s  peak {e_mem:8.0f} MB   ({e_out.strip()} values)")
    print(f"ecCodes time / velmora time: {e_wall / v_wall:.2f}x (goal: at least 4x); velmora peak / volume: "
          f"{v_mem / volume_mb:.2f} (goal: at most 1.1); memory velmora / ecCodes {v_mem / e_mem:.2f}")


if __name__ == "__main__":
    main()
