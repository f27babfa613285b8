#!/usr/bin/env python3
"""Extraction of many fields from one HRRR-sized file: velmora on one thread and on all
threads against ecCodes on one thread, same run.

Writes (once, into a temporary folder) a GRIB2 file on HRRR's native 1799 x 1059 Lambert
conformal grid with 40 fields packed as NCEP packs them (complex packing with spatial
differencing): height, temperature, relative humidity, winds and absolute vorticity at 850,
700, 500, 300, 250 and 200 hPa, the 2 m temperature and dewpoint and the 10 m winds. Then:
  velmora: extract_bench extracts the 40 fields by selector (decoded values and north-up
           coordinates), on one thread and on all threads; both runs must give the same bits;
  ecCodes: codes_get_values of the same 40 messages, one after the other on one thread.
Each side is run --repeats times (default 5) and its best time is printed: on a shared
machine the best run is the one least slowed by other work.

    python3 bench/grib/bench_extract.py [--tool PATH] [--dir FOLDER] [--repeats N]
"""
import argparse
import json
import os
import subprocess
import sys
import tempfile
import time
from pathlib import Path

os.environ.setdefault("OMP_NUM_THREADS", "1")
os.environ.setdefault("ECCODES_GRIB_DATA_THREADS", "1")
import eccodes  # noqa: E402

ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "bench"))
sys.path.insert(0, str(ROOT / "bench" / "volumes"))
sys.path.insert(0, str(ROOT / "tools"))
import bench_support  # noqa: E402
from bench_volumes import field_values, native_grid  # noqa: E402
from samplerun.gribwrite import Cycle, Encoder, Level, Param  # noqa: E402

LEVELS_HPA = [850, 700, 500, 300, 250, 200]
ISOBARIC = [Param("HGT", 0, 3, 5, 16), Param("TMP", 0, 0, 0, 12), Param("RH", 0, 1, 1, 10),
            Param("UGRD", 0, 2, 2, 12), Param("VGRD", 0, 2, 3, 12), Param("ABSV", 0, 2, 10, 12)]
NEAR_SURFACE = [(Param("TMP", 0, 0, 0, 12), Level(103, 2)), (Param("DPT", 0, 0, 6, 12), Level(103, 2)),
                (Param("UGRD", 0, 2, 2, 12), Level(103, 10)), (Param("VGRD", 0, 2, 3, 12), Level(103, 10))]


def make_file(folder: Path) -> Path:
    path = folder / "hrrr_native_40_fields.grib2"
    if path.exists():
        return path
    enc = Encoder(native_grid(), Cycle(2026, 6, 15, 18))
    tmp = path.with_suffix(".part")
    with open(tmp, "wb") as f:
        for lv in LEVELS_HPA:
            for k, p in enumerate(ISOBARIC):
                values = field_values(k, lv)
                if p.name == "RH":
                    values = 50.0 + 4.0 * field_values(3, lv)
                f.write(enc.encode(p, Level(100, lv * 100.0), 0, values))
        for k, (p, level) in enumerate(NEAR_SURFACE):
            f.write(enc.encode(p, level, 0, field_values(1 if k < 2 else 3 + k, 1000) - (3.0 if k == 1 else 0.0)))
    tmp.rename(path)
    return path


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--tool", default=None)
    ap.add_argument("--dir", type=Path, default=Path(tempfile.gettempdir()) / "velmora_bench_extract")
    ap.add_argument("--repeats", type=int, default=5)
    args = ap.parse_args()
    repeats = max(1, args.repeats)
    tool = bench_support.find_bench(args.tool, "grib", "extract_bench", ("dev",))
    args.dir.mkdir(parents=True, exist_ok=True)
    grib = make_file(args.dir)
    r = json.loads(subprocess.run([str(tool), str(grib), str(repeats)], capture_output=True, text=True,
                                  check=True).stdout)
    peer = None
    for _ in range(repeats):
        start = time.perf_counter()
        count = 0
        with open(grib, "rb") as f:
            while (h := eccodes.codes_grib_new_from_file(f)) is not None:
                eccodes.codes_get_values(h)
                eccodes.codes_release(h)
                count += 1
        seconds = time.perf_counter() - start
        peer = seconds if peer is None else min(peer, seconds)
    print(f"file: {grib.name}, {count} messages of 1799 x 1059 points; {r['fields']} fields extracted "
          f"({r['missing']} missing)")
    print(f"best of {repeats} runs each; load average at the end {os.getloadavg()[0]:.1f} on {os.cpu_count()} CPUs")
    print(f"velmora, 1 thread:          {r['seconds_one_thread']:8.3f} s  (values and north-up coordinates)")
    print(f"velmora, {r['threads']:2d} threads:        {r['seconds_all_threads']:8.3f} s")
    print(f"ecCodes, 1 thread:          {peer:8.3f} s  (values only)")
    print(f"ratio ecCodes 1 thread / velmora {r['threads']} threads: {peer / r['seconds_all_threads']:.2f}x "
          f"(goal: at least 6x); 1 thread each: {peer / r['seconds_one_thread']:.2f}x")
    same = r["digest_one_thread"] == r["digest_all_threads"]
    print(f"digest {r['digest_all_threads']} ({'same' if same else 'DIFFERENT'} on one thread)")
    if not same:
        sys.exit(1)


if __name__ == "__main__":
    main()
