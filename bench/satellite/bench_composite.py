#!/usr/bin/env python3
"""GOES composite benchmark: one command, velmora's figures beside the peer's from the same run.

GeoColor and AirMass of a synthetic CONUS-size scan (CMIPC files made once in a temporary
folder: C02 6000 x 10000 at 0.5 km, C01 and C03 3000 x 5000 at 1 km, C08, C10, C12 and C13
1500 x 2500 at 2 km, on the real CONUS axis scales of GOES-East at -75.2 degrees, CMI packed as
unsigned 16-bit with scale, offset, fill and valid range, as the real files are) drawn on a
CONUS Lambert map at 1400 x 1100: the imagery tool builds the composite request and renders the
PNG, cold (first run after the files were written) and warm (the same again). Beside it, satpy
with pyresample reads the same files and makes "airmass" and the uncorrected true colour
("true_color_raw") resampled onto the same Lambert area (nearest neighbour) and saved as PNG.
Figures: seconds and peak resident memory of each command. Goal: seconds, under 2 GB.

Usage: python3 bench/satellite/bench_composite.py [--tool build/dev/tests/satellite/imagery_tool] [--keep DIR]
"""
import argparse
import datetime as dt
import os
import sys
import tempfile
import time
from pathlib import Path

import netCDF4
import numpy as np

ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "bench"))
sys.path.insert(0, str(ROOT / "tests" / "python"))
from bench_support import find_bench, launched  # noqa: E402
from goes_support import goes_name  # noqa: E402

START = dt.datetime(2024, 5, 1, 18, 1, 17)
# The CONUS sector of GOES-East: first x and y (radians) and the 2 km step; finer bands halve it.
X0, Y0, STEP_2KM = -0.101332, 0.128212, 5.6e-05
SHAPES = {2: (6000, 10000), 1: (3000, 5000), 3: (3000, 5000), 8: (1500, 2500), 10: (1500, 2500),
          12: (1500, 2500), 13: (1500, 2500)}
# The CONUS Lambert map: the box and the canvas.
BOX = (-127.0, -65.0, 22.0, 52.0)
WIDTH, HEIGHT = 1400, 1100


def measured(cmd):
    """(seconds, peak resident MiB, ok, stderr tail) of one command."""
    seconds, peak, out = launched(cmd)
    lines = out.stderr.decode().strip().splitlines()
    tail = "" if out.returncode == 0 else " ".join(lines[-4:-1])[-300:]
    return seconds, peak, out.returncode == 0 and b'"error"' not in out.stdout, tail or out.stdout.decode()[-300:]


def make_band(path, channel):
    ny, nx = SHAPES[channel]
    step = STEP_2KM * 2500 / nx
    x = (X0 + step * (np.arange(nx) + 0.5)).astype(np.float64)
    y = (Y0 - step * (np.arange(ny) + 0.5)).astype(np.float64)
    xx = np.linspace(0, 6 * np.pi, nx, dtype=np.float32)[None, :]
    yy = np.linspace(0, 4 * np.pi, ny, dtype=np.float32)[:, None]
    if channel <= 6:
        values = 0.35 + 0.3 * np.sin(xx + channel) * np.cos(yy)
        scale, offset, units = 0.0002442, 0.0, "1"
    else:
        values = 255 + 25 * np.sin(xx * 0.7 + channel) * np.cos(yy * 1.3) - (channel - 8) * 3
        scale, offset, units = 0.0227, 160.0, "K"
    stored = np.clip(np.round((values - offset) / scale), 0, 4094).astype(np.uint16).view(np.int16)
    with netCDF4.Dataset(path, "w", format="NETCDF4") as ds:
        ds.createDimension("y", ny)
        ds.createDimension("x", nx)
        ds.platform_ID = "G16"
        ds.scene_id = "CONUS"
        ds.instrument_type = "GOES R Series Advanced Baseline Imager"
        ds.spatial_resolution = f"{step / STEP_2KM * 2:g}km at nadir"
        ds.time_coverage_start = START.strftime("%Y-%m-%dT%H:%M:%S.0Z")
        ds.time_coverage_end = (START + dt.timedelta(minutes=2)).strftime("%Y-%m-%dT%H:%M:%S.0Z")
        for name, axis in (("x", x), ("y", y)):
            v = ds.createVariable(name, "i2", (name,))
            v.scale_factor = np.float32(step)
            v.add_offset = np.float32(axis[0])
            v.units = "rad"
            v.axis = name.upper()
            v.standard_name = "projection_x_coordinate" if name == "x" else "projection_y_coordinate"
            v[:] = axis
        cmi = ds.createVariable("CMI", "i2", ("y", "x"), zlib=True, complevel=1, fill_value=np.int16(-1),
                                chunksizes=(min(ny, 226), min(nx, 226)))
        cmi.set_auto_maskandscale(False)
        cmi.setncattr("_Unsigned", "true")
        cmi.scale_factor = np.float32(scale)
        cmi.add_offset = np.float32(offset)
        cmi.valid_range = np.array([0, 4095], dtype=np.int16)
        cmi.units = units
        cmi.grid_mapping = "goes_imager_projection"
        cmi.coordinates = "band_id band_wavelength t y x"
        cmi[:] = stored
        proj = ds.createVariable("goes_imager_projection", "i4", ())
        for k, v in dict(long_name="GOES-R ABI fixed grid projection", grid_mapping_name="geostationary",
                         perspective_point_height=35786023.0, semi_major_axis=6378137.0,
                         semi_minor_axis=6356752.31414, inverse_flattening=298.2572221,
                         latitude_of_projection_origin=0.0, longitude_of_projection_origin=-75.2,
                         sweep_angle_axis="x").items():
            proj.setncattr(k, v)
        for name, value, units in (("nominal_satellite_subpoint_lat", 0.0, "degrees_north"),
                                   ("nominal_satellite_subpoint_lon", -75.2, "degrees_east"),
                                   ("nominal_satellite_height", 35786.023, "km")):
            v = ds.createVariable(name, "f4", ())
            v.units = units
            v[...] = value
        ds.createDimension("band", 1)
        band = ds.createVariable("band_id", "i1", ("band",))
        band[:] = channel
        wl = ds.createVariable("band_wavelength", "f4", ("band",))
        wl.units = "um"
        wl[:] = {1: 0.47, 2: 0.64, 3: 0.865, 8: 6.19, 10: 7.34, 12: 9.61, 13: 10.35}[channel]
        t = ds.createVariable("t", "f8", ())
        t.units = "seconds since 2000-01-01 12:00:00"
        t[...] = (START - dt.datetime(2000, 1, 1, 12)).total_seconds()


def make_scan(folder):
    paths = {}
    for channel in SHAPES:
        path = folder / goes_name(f"ABI-L2-CMIPC-M6C{channel:02d}", "G16", START)
        if not path.exists():
            make_band(path, channel)
        paths[channel] = path
    return paths


SATPY_SCRIPT = r"""
import sys, warnings
warnings.filterwarnings("ignore")
from pyresample import create_area_def
from satpy import Scene
from satpy.readers import abi_l2_nc

# satpy's Level-2 reader computes each band's resolution but yields the dataset description
# without it, so the sharpened true colour cannot pair its bands; yield it with the resolution.
def available_datasets(self, configured_datasets=None):
    for is_avail, ds_info in (configured_datasets or []):
        if is_avail is not None:
            yield is_avail, ds_info
        elif self.file_type_matches(ds_info["file_type"]):
            yield True, dict(ds_info, resolution=self.spatial_resolution_to_number())
        else:
            yield is_avail, ds_info
abi_l2_nc.NC_ABI_L2.available_datasets = available_datasets
composite, out, *files = sys.argv[1:]
area = create_area_def("conus_lcc", {"proj": "lcc", "lat_1": 30, "lat_2": 60, "lat_0": 37, "lon_0": -96,
                                     "R": 6370000}, width=1400, height=1100,
                       area_extent=(-2900000, -1750000, 2900000, 1750000))
scn = Scene(reader="abi_l2_nc", filenames=files)
scn.load([composite])
local = scn.resample(area, resampler="nearest")
local.save_dataset(composite, filename=out)
"""


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--tool", help="the imagery_tool program")
    parser.add_argument("--keep", help="make (or reuse) the files in this folder")
    args = parser.parse_args()
    tool = find_bench(args.tool, "satellite", "imagery_tool", ["dev", "release"])
    work = Path(args.keep) if args.keep else Path(tempfile.mkdtemp(prefix="velmora_bench_composite_"))
    work.mkdir(parents=True, exist_ok=True)
    t0 = time.perf_counter()
    paths = make_scan(work)
    print(f"files: {len(paths)} CMIPC bands in {work} ({time.perf_counter() - t0:.1f} s to make)")
    recipes = {"geocolor": (1, 2, 3), "airmass": (8, 10, 12, 13)}
    peer_names = {"geocolor": "true_color_raw", "airmass": "airmass"}
    try:
        import satpy  # noqa: F401
        have_peer = True
    except ImportError:
        have_peer = False
    script = work / "satpy_composite.py"
    script.write_text(SATPY_SCRIPT)
    print(f"{'composite':10} {'run':5} {'velmora s':>10} {'velmora MiB':>12} {'satpy s':>9} {'satpy MiB':>10} {'ratio':>6}")
    for name, channels in recipes.items():
        for run in ("cold", "warm"):
            png = work / f"velmora_{name}_{run}.png"
            s, mib, ok, tail = measured([tool, "composite", name, *BOX, WIDTH, HEIGHT, png,
                                         *[f"{c}={paths[c]}" for c in channels]])
            if not ok:
                print(f"velmora {name} failed: {tail}")
            ps, pmib, pok = float("nan"), float("nan"), False
            if have_peer:
                ps, pmib, pok, ptail = measured([sys.executable, script, peer_names[name],
                                                 work / f"satpy_{name}_{run}.png", *[paths[c] for c in channels]])
                if not pok:
                    print(f"satpy {peer_names[name]} failed: {ptail}")
            peer = f"{ps:9.2f} {pmib:10.0f} {ps / s:6.2f}" if pok else f"{'-':>9} {'-':>10} {'-':>6}"
            print(f"{name:10} {run:5} {s:10.2f} {mib:12.0f} {peer}")
    if not have_peer:
        print("satpy is not installed: pip install -r bench/requirements-bench.txt")
    print(f"images in {work}")


if __name__ == "__main__":
    main()
