#!/usr/bin/env python3
"""Decode speed of the GRIB2 decoder against ecCodes, one thread each, same run.

Decodes every message of the sample GRIB2 files (../shared/data/grib2), grouped by data
representation template, with velmora's decoder (the kelvor_dump tool in bench mode) and
with ecCodes (codes_get_values), and prints messages and values per second for each and the
ratio velmora / ecCodes.

    python3 bench/grib/bench_grib.py [--repeat N] [--tool build/<dir>/tests/grib/kelvor_dump]
"""
import argparse
import glob
import json
import os
import subprocess
import sys
import time
from pathlib import Path

os.environ.setdefault("OMP_NUM_THREADS", "1")
os.environ.setdefault("ECCODES_GRIB_DATA_THREADS", "1")
import eccodes  # noqa: E402

ROOT = Path(__file__).resolve().parents[2]
DATA = ROOT.parent / "shared" / "data" / "grib2"
GROUPS = {0: "simple (5.0)", 2: "complex (5.2)", 3: "complex + spatial differencing (5.3)",
          40: "JPEG 2000 (5.40)", 41: "PNG (5.41)", 42: "CCSDS (5.42)"}


def find_tool(given):
    if given:
        return Path(given)
    found = sorted(glob.glob(str(ROOT / "build" / "*" / "tests" / "grib" / "kelvor_dump")),
                   key=os.path.getmtime, reverse=True)
    if not found:
        sys.exit("kelvor_dump not found: build it with -DVELMORA_BUILD_TESTS=ON")
    return Path(found[0])


def grouped_files():
    groups = {}
    for path in sorted(DATA.glob("*/*")):
        if path.suffix == ".idx" or not path.is_file():
            continue
        with open(path, "rb") as f:
            h = eccodes.codes_new_from_file(f, eccodes.CODES_PRODUCT_ANY)
            if h is None:
                continue
            try:
                if eccodes.codes_get(h, "edition") != 2:
                    continue
                drt = eccodes.codes_get(h, "dataRepresentationTemplateNumber")
                eccodes.codes_get_values(h)  # files ecCodes cannot decode are left out
            except eccodes.CodesInternalError:
                continue
            finally:
                eccodes.codes_release(h)
        if drt in GROUPS:
            groups.setdefault(drt, []).append(path)
    return groups


def eccodes_decode(paths, repeat):
    contents = [p.read_bytes() for p in paths]
    messages = values = 0
    start = time.perf_counter()
    for _ in range(repeat):
        for data in contents:
            offset = 0
            while True:
                start_at = data.find(b"GRIB", offset)
                if start_at < 0:
                    break
                length = int.from_bytes(data[start_at + 8:start_at + 16], "big")
                h = eccodes.codes_new_from_message(data[start_at:start_at + length])
                try:
                    v = eccodes.codes_get_values(h)
                finally:
                    eccodes.codes_release(h)
                messages += 1
                values += len(v)
                offset = start_at + length
    return messages, values, time.perf_counter() - start


def velmora_decode(tool, paths, repeat):
    out = subprocess.run([str(tool), "--bench", str(repeat)] + [str(p) for p in paths],
                         check=True, capture_output=True, text=True).stdout
    r = json.loads(out)
    return r["messages"], r["values"], r["seconds"]


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--repeat", type=int, default=3)
    ap.add_argument("--tool")
    args = ap.parse_args()
    tool = find_tool(args.tool)
    print(f"velmora: {tool}")
    print(f"ecCodes: {eccodes.codes_get_api_version()}")
    print(f"{'packing':40s} {'msgs':>5s} {'velmora msg/s':>14s} {'velmora Mval/s':>15s} "
          f"{'ecCodes msg/s':>14s} {'ecCodes Mval/s':>15s} {'ratio':>6s}")
    for drt, paths in sorted(grouped_files().items()):
        vm, vv, vs = velmora_decode(tool, paths, args.repeat)
        em, ev, es = eccodes_decode(paths, args.repeat)
        ratio = (vv / vs) / (ev / es) if vs > 0 and es > 0 and ev > 0 else float("nan")
        print(f"{GROUPS[drt]:40s} {vm // args.repeat:5d} {vm / vs:14.1f} {vv / vs / 1e6:15.2f} "
              f"{em / es:14.1f} {ev / es / 1e6:15.2f} {ratio:6.2f}")


if __name__ == "__main__":
    main()
