#!/usr/bin/env python3
"""GOES fetch and read benchmark: one command, velmora's figures beside the peers' from the same run.

1. The 16-band G17 M1 scan served by the loopback mirror, fetched by goes_tool's parallel download
   with 1, 4 and 16 workers, cold and warm (seconds, requests, bytes), beside boto3 fetching the
   same keys with as many threads. Goal: no download when warm.
2. A 1000 x 1000 and a 4000 x 4000 window of a synthetic 21696 x 21696 C02 channel (int16 with
   _Unsigned, fill and valid range, 226-square deflated chunks; made once in a temporary folder),
   read and unpacked by goes_tool and by netCDF4-python + NumPy (seconds, peak memory of the
   process). Goal: memory scales with the window.
3. 90 GLM files (re-stamped copies of the real LCFA files) collected into flashes by goes_tool and
   by netCDF4-python + NumPy.

Usage: python3 bench/satellite/bench_fetch.py [--tool build/dev/tests/satellite/goes_tool] [--keep DIR]
"""
import argparse
import datetime as dt
import json
import os
import subprocess
import sys
import tempfile
import time
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "bench"))
sys.path.insert(0, str(ROOT / "tests" / "python"))
from bench_support import find_bench, measured  # noqa: E402
from goes_support import GLM, GOES, Mirror, goes_name, hour_folder, place  # noqa: E402

SIZE = 21696


def fetch_part(tool, work):
    root = work / "root"
    files = sorted(GOES.glob("wildfire-L1b-RadM1/OR_ABI-L1b-RadM1-M6C*_G17_*.nc"))
    keys = []
    for f in files:
        key = f"ABI-L1b-RadM/2019/335/10/{f.name}"
        place(f, root / "noaa-goes17" / key)
        keys.append(key)
    total = sum(f.stat().st_size for f in files)
    mirror = Mirror(root, work)
    channels = ",".join(str(c) for c in range(1, 17))
    print(f"\nG17 M1 scan, 16 files, {total / 1e6:.1f} MB from the loopback mirror")
    print(f"{'workers':>7} {'run':>5} {'velmora s':>10} {'requests':>8} {'MB':>6} {'boto3 s':>8}")
    try:
        import boto3
        from botocore import UNSIGNED
        from botocore.config import Config
        s3 = boto3.client("s3", endpoint_url=mirror.base, region_name="us-east-1",
                          config=Config(signature_version=UNSIGNED, s3={"addressing_style": "path"}))
        for workers in (1, 4, 16):
            cache = work / f"cache{workers}"
            for run in ("cold", "warm"):
                mirror.clear_log()
                seconds, _, _ = measured([str(tool), "download-scan", "noaa-goes17", str(cache), "ABI-L1b-RadM1",
                                          channels, "2019-12-01T10:27:00Z", "2019-12-01T10:28:00Z", str(workers), "1"],
                                         env=mirror.env())
                log = mirror.requests()
                gets = [r for r in log if "list-type" not in r["query"]]
                peer = ""
                if run == "cold":
                    dest = work / f"boto{workers}"
                    dest.mkdir()
                    t0 = time.perf_counter()
                    with ThreadPoolExecutor(workers) as pool:
                        list(pool.map(lambda k: s3.download_file("noaa-goes17", k, str(dest / k.rsplit("/", 1)[1])),
                                      keys))
                    peer = f"{time.perf_counter() - t0:8.3f}"
                print(f"{workers:>7} {run:>5} {seconds:10.3f} {len(log):>8} "
                      f"{sum(r['bytes'] or 0 for r in gets) / 1e6:6.1f} {peer:>8}")
    finally:
        mirror.stop()


def make_c02(path):
    import netCDF4
    import numpy as np
    print(f"\nwriting the synthetic {SIZE} x {SIZE} C02 channel once ...", flush=True)
    t0 = time.perf_counter()
    with netCDF4.Dataset(path, "w") as ds:
        ds.createDimension("y", SIZE)
        ds.createDimension("x", SIZE)
        v = ds.createVariable("Rad", "i2", ("y", "x"), zlib=True, complevel=1, chunksizes=(226, 226),
                              fill_value=np.int16(4095))
        v.set_auto_maskandscale(False)
        v.setncattr("_Unsigned", "true")
        v.valid_range = np.array([0, 4094], "i2")
        v.scale_factor = np.float32(0.15859237)
        v.add_offset = np.float32(-20.289911)
        v.units = "W m-2 sr-1 um-1"
        cols = np.arange(SIZE, dtype=np.int64)
        for r0 in range(0, SIZE, 1356):
            rows = np.arange(r0, min(r0 + 1356, SIZE), dtype=np.int64)[:, None]
            block = ((rows * 7 + cols[None, :] * 3) % 4000).astype(np.int16)
            block[(rows - SIZE // 2) ** 2 + (cols[None, :] - SIZE // 2) ** 2 > (SIZE // 2) ** 2] = 4095
            v[r0:r0 + rows.shape[0], :] = block
    print(f"  {path.stat().st_size / 1e6:.0f} MB in {time.perf_counter() - t0:.0f} s")


PEER_WINDOW = r"""
import sys, netCDF4, numpy as np
path, y0, n = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
with netCDF4.Dataset(path) as ds:
    v = ds.variables["Rad"]
    out = v[y0:y0 + n, y0:y0 + n]  # netCDF4 unpacks and masks (_Unsigned, fill, valid range)
    values = np.ma.filled(out.astype(np.float32), np.nan)
print(int(np.isnan(values).sum()))
"""


def window_part(tool, work, keep):
    c02 = (keep or work) / "synthetic_c02.nc"
    if not c02.exists():
        subprocess.run([sys.executable, __file__, "--make-c02", str(c02)], check=True)
    print(f"\nwindow of the {SIZE}^2 C02 channel")
    print(f"{'window':>9} {'velmora s':>10} {'velmora MiB':>12} {'netCDF4 s':>10} {'netCDF4 MiB':>12}")
    for n in (1000, 4000):
        y0 = SIZE // 2 - n // 2
        ours = measured([str(tool), "read", str(c02), "Rad", str(work / "w.f32"), "--window", str(y0), str(n),
                         str(y0), str(n)])
        peer = measured([sys.executable, "-c", PEER_WINDOW, str(c02), str(y0), str(n)])
        print(f"{n:>4} x {n:<4} {ours[0]:10.3f} {ours[1]:12.1f} {peer[0]:10.3f} {peer[1]:12.1f}")


PEER_GLM = r"""
import sys, glob, math, datetime as dt, netCDF4, numpy as np
count = 0
for path in sorted(glob.glob(sys.argv[1] + "/*.nc")):
    with netCDF4.Dataset(path) as ds:
        lat = ds["flash_lat"][:]; lon = ds["flash_lon"][:]
        off = ds["flash_frame_time_offset_of_first_event"][:].astype(np.float64)
        energy = ds["flash_energy"][:]; area = ds["flash_area"][:]
    start = dt.datetime.strptime(path.rsplit("/", 1)[1].split("_")[3][1:14], "%Y%j%H%M%S")
    ns = np.round(off * 1e9).astype(np.int64) + int(start.replace(tzinfo=dt.timezone.utc).timestamp()) * 10**9
    lon = (np.fmod(lon + 180.0, 360.0) + 360.0) % 360.0 - 180.0
    count += int(np.isfinite(lat).sum())
print(count)
"""


def glm_part(tool, work):
    import netCDF4
    sources = []
    for f in sorted(GLM.glob("*/*.nc")):
        with netCDF4.Dataset(f) as ds:
            if "flash_frame_time_offset_of_first_event" in ds.variables and len(ds["flash_lat"]) > 0:
                sources.append(f)
    folder = work / "glm90"
    start = dt.datetime(2024, 5, 1, 18, 0, tzinfo=dt.timezone.utc)
    for i in range(90):
        t = start + dt.timedelta(seconds=20 * i)
        place(sources[i % len(sources)], folder / goes_name("GLM-L2-LCFA", "G19", t))
    ours = measured([str(tool), "glm-collect", str(folder)])
    flashes = len(json.loads(ours[2])["flashes"])
    peer = measured([sys.executable, "-c", PEER_GLM, str(folder)])
    print(f"\n90 GLM files, {flashes} flashes")
    print(f"{'':>9} {'velmora s':>10} {'velmora MiB':>12} {'netCDF4 s':>10} {'netCDF4 MiB':>12}")
    print(f"{'collect':>9} {ours[0]:10.3f} {ours[1]:12.1f} {peer[0]:10.3f} {peer[1]:12.1f}")


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--tool", help="goes_tool program (default: the one built with the C++ tests)")
    ap.add_argument("--keep", help="folder that keeps the synthetic C02 file between runs")
    ap.add_argument("--make-c02", help=argparse.SUPPRESS)
    args = ap.parse_args()
    if args.make_c02:
        return make_c02(Path(args.make_c02))
    tool = find_bench(args.tool, "satellite", "goes_tool", ["dev", "release"])
    keep = Path(args.keep) if args.keep else None
    if keep:
        keep.mkdir(parents=True, exist_ok=True)
    with tempfile.TemporaryDirectory(prefix="velmora_goes_bench_") as tmp:
        work = Path(tmp)
        fetch_part(tool, work)
        glm_part(tool, work)
        window_part(tool, work, keep)


if __name__ == "__main__":
    main()
