#!/usr/bin/env python3
"""Native GeoColor frame benchmark: one command, velmora's figures beside the peer's from the same run.

A native GeoColor frame of a 1,500 km box near the sub-satellite point, cut from synthetic
full-disk CMIP bands (C02 21696 x 21696 at 0.5 km, C01 and C03 10848 x 10848 at 1 km; int16 with
_Unsigned, scale, fill and valid range, 226-square deflated chunks; made once in a temporary
folder, or kept with --keep), at downsample 1 and 4, with render_workers 1 and 8 (imagery_tool
native-frame: inverse navigation, window reads, bracketing, bilinear sampling, the recipe, the
PNG). Beside it netCDF4-python + NumPy doing the same: the outline projected, the same windows
read, the same sampling and recipe, the PNG written by Pillow. Seconds and peak resident memory of
each process, and whether the two PNGs hold the same pixels. Goal: memory in proportion to the
window, frames faster than the NumPy peer.

Usage: python3 bench/satellite/bench_native.py [--tool build/dev/tests/satellite/imagery_tool] [--keep DIR]
"""
import argparse
import datetime as dt
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "bench"))
sys.path.insert(0, str(ROOT / "tests" / "python"))
from bench_support import find_bench, measured  # noqa: E402
from goes_support import goes_name  # noqa: E402

HALF_KM = 21696
ONE_KM = 10848
START = dt.datetime(2024, 5, 1, 18, 0, 20, 500000)
# About 1,500 km on a side around 11 N 75 W (GOES-East sub-satellite longitude).
BOX = (-81.9, -68.1, 4.25, 17.75)

def make_band(path, channel, n):
    """One synthetic full-disk CMIP file of n x n on the GOES-East fixed grid."""
    import netCDF4
    import numpy as np
    step = {HALF_KM: 14e-6, ONE_KM: 28e-6}[n]  # scan-angle spacing of the 0.5 km and 1 km grids
    axis = (np.arange(n) - (n - 1) / 2.0) * step
    with netCDF4.Dataset(path, "w") as ds:
        ds.createDimension("y", n)
        ds.createDimension("x", n)
        ds.createVariable("x", "f4", ("x",))[:] = axis
        ds.createVariable("y", "f4", ("y",))[:] = axis[::-1]
        v = ds.createVariable("CMI", "i2", ("y", "x"), zlib=True, complevel=1, chunksizes=(226, 226),
                              fill_value=np.int16(-1))
        v.set_auto_maskandscale(False)
        v.setncattr("_Unsigned", "true")
        v.valid_range = np.array([0, 4095], "i2")
        v.scale_factor = np.float32(1.0 / 4095.0 * 1.2)
        v.add_offset = np.float32(0.0)
        v.units = "1"
        cols = np.arange(n, dtype=np.int64)
        for r0 in range(0, n, 1356):
            rows = np.arange(r0, min(r0 + 1356, n), dtype=np.int64)[:, None]
            block = ((rows * (3 + channel) + cols[None, :] * 7) % 3400).astype(np.int16)
            block[(rows - n // 2) ** 2 + (cols[None, :] - n // 2) ** 2 > (n // 2) ** 2] = -1
            v[r0:r0 + rows.shape[0], :] = block
        p = ds.createVariable("goes_imager_projection", "i4", ())
        p.perspective_point_height = 35786023.0
        p.semi_major_axis = 6378137.0
        p.semi_minor_axis = 6356752.31414
        p.longitude_of_projection_origin = -75.0
        p.sweep_angle_axis = "x"


def make_bands(folder):
    paths = {}
    for channel, n in ((1, ONE_KM), (2, HALF_KM), (3, ONE_KM)):
        path = folder / goes_name(f"ABI-L2-CMIPF-M6C{channel:02d}", "G16", START)
        paths[channel] = path
        if not path.exists():
            print(f"writing the synthetic {n} x {n} C{channel:02d} band once ...", flush=True)
            t0 = time.perf_counter()
            subprocess.run([sys.executable, __file__, "--make-band", str(path), str(channel), str(n)], check=True)
            print(f"  {path.stat().st_size / 1e6:.0f} MB in {time.perf_counter() - t0:.0f} s", flush=True)
    return paths


PEER = r"""
import sys, json, math
sys.path.insert(0, sys.argv[1])
import netCDF4, numpy as np
from PIL import Image
from goes_oracles import bilinear_oracle, crop_range, oracle_box, oracle_pixels, output_axis
box = json.loads(sys.argv[2]); downsample = float(sys.argv[3]); out = sys.argv[4]
paths = {int(k): v for k, v in json.loads(sys.argv[5]).items()}

def axes(path):
    with netCDF4.Dataset(path) as ds:
        p = ds["goes_imager_projection"]
        g = {"h": float(p.perspective_point_height), "a": float(p.semi_major_axis),
             "b": float(p.semi_minor_axis), "lon_0": float(p.longitude_of_projection_origin)}
        return (np.asarray(ds["x"][:], np.float32).astype(np.float64),
                np.asarray(ds["y"][:], np.float32).astype(np.float64), g)

bx, by, g = axes(paths[2])
x_min, x_max, y_min, y_max = oracle_box(g, box)
x0, x1 = crop_range(bx, x_min, x_max); y0, y1 = crop_range(by, y_min, y_max)
width = max(math.ceil((x1 - x0 + 1) / downsample), 1); height = max(math.ceil((y1 - y0 + 1) / downsample), 1)
ox = output_axis(bx, x0, x1, width); oy = output_axis(by, y0, y1, height)
planes = {}
for c in (1, 2, 3):
    sx, sy, _ = axes(paths[c])
    cx0, cx1 = crop_range(sx, ox.min(), ox.max()); cy0, cy1 = crop_range(sy, oy.min(), oy.max())
    with netCDF4.Dataset(paths[c]) as ds:
        window = np.ma.filled(ds["CMI"][cy0:cy1 + 1, cx0:cx1 + 1].astype(np.float32), np.nan)
    planes[c] = bilinear_oracle(window, sx[cx0:cx1 + 1], sy[cy0:cy1 + 1], ox, oy)
Image.fromarray(oracle_pixels("geocolor", planes), "RGBA").save(out)
print(width, height)
"""


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--tool", help="imagery_tool program (default: the one built with the C++ tests)")
    ap.add_argument("--keep", help="folder that keeps the synthetic bands between runs")
    ap.add_argument("--make-band", nargs=3, help=argparse.SUPPRESS)
    args = ap.parse_args()
    if args.make_band:
        path, channel, n = args.make_band
        return make_band(Path(path), int(channel), int(n))
    tool = find_bench(args.tool, "satellite", "imagery_tool", ["dev", "release"])
    import json

    import numpy as np
    from PIL import Image
    with tempfile.TemporaryDirectory(prefix="velmora_native_bench_") as tmp:
        work = Path(tmp)
        folder = Path(args.keep) if args.keep else work
        folder.mkdir(parents=True, exist_ok=True)
        paths = make_bands(folder)
        print(f"\nnative GeoColor frame of the box {BOX} (machine shared with other jobs)")
        print(f"{'downsample':>10} {'workers':>7} {'size':>11} {'velmora s':>10} {'velmora MiB':>12} "
              f"{'NumPy s':>9} {'NumPy MiB':>10} {'ratio s':>8} {'same pixels':>12}")
        channel_args = [f"{c}={p}" for c, p in paths.items()]
        for downsample in (1, 4):
            peer = measured([sys.executable, "-c", PEER, str(ROOT / "tests" / "python"), json.dumps(BOX),
                             str(downsample), str(work / f"peer_{downsample}.png"),
                             json.dumps({str(c): str(p) for c, p in paths.items()})])
            for workers in (1, 8):
                out = work / f"ours_{downsample}_{workers}"
                out.mkdir(exist_ok=True)
                ours = measured([str(tool), "native-frame", "geocolor", *map(str, BOX), str(downsample), str(workers),
                                 str(out), *channel_args])
                frame = json.loads(ours[2])
                if "error" in frame:
                    sys.exit(frame["error"])
                size = f"{frame['width']}x{frame['height']}"
                same = np.array_equal(np.asarray(Image.open(frame["png_path"]).convert("RGBA")),
                                      np.asarray(Image.open(work / f"peer_{downsample}.png").convert("RGBA")))
                print(f"{downsample:>10} {workers:>7} {size:>11} {ours[0]:10.2f} {ours[1]:12.1f} {peer[0]:9.2f} "
                      f"{peer[1]:10.1f} {peer[0] / ours[0]:8.2f} {'yes' if same else 'NO':>12}", flush=True)


if __name__ == "__main__":
    main()
