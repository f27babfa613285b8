#!/usr/bin/env python3
"""Makes the netCDF/HDF5 fixtures of the netcdf tests in a folder, with the values
netCDF4-python, h5py and NumPy read from them.

usage: make_fixtures.py OUT_DIR SHARED_DATA_DIR

Writes OUT_DIR/manifest.json:
  {"files": {name: {"path": ..., "dimensions": [...], "attributes": {...},
                    "variables": {var: {"shape": [...], "data": "file.f64"}}}}}
Paths of generated files are relative to OUT_DIR. Expected arrays are raw
little-endian float64 files next to the manifest, or for large arrays the SHA-256
("sha256") of those bytes.
"""
import hashlib
import json
import os
import sys
import warnings

import h5py
import netCDF4
import numpy as np

warnings.simplefilter("ignore")
OUT = os.path.abspath(sys.argv[1])
SHARED = sys.argv[2]
os.makedirs(OUT, exist_ok=True)
manifest = {"files": {}}
counter = [0]


def dump(arr):
    """Small arrays as raw float64 files; large ones by the SHA-256 of those bytes."""
    data = np.ascontiguousarray(np.asarray(arr, dtype="<f8"))
    if data.size > 100000:
        return {"sha256": hashlib.sha256(data.tobytes()).hexdigest()}
    counter[0] += 1
    name = "expected_%04d.f64" % counter[0]
    data.tofile(os.path.join(OUT, name))
    return {"data": name}


def attr_json(value):
    if isinstance(value, str):
        return {"text": value}
    arr = np.atleast_1d(np.asarray(value))
    if arr.dtype.kind in "US" or arr.dtype == object:
        return {"strings": [str(v) for v in arr]}
    vals = arr.astype("f8")
    if not np.all(np.isfinite(vals)):
        return None
    return {"numbers": [float(v) for v in vals]}


def describe(path, key, variables=None):
    """Raw (unscaled, unmasked) reads of every numeric variable through netCDF4."""
    rel = os.path.relpath(path, OUT) if path.startswith(OUT) else path
    entry = {"path": rel, "dimensions": [], "attributes": {}, "variables": {}}
    with netCDF4.Dataset(path) as ds:
        ds.set_auto_maskandscale(False)
        for name, dim in ds.dimensions.items():
            entry["dimensions"].append(
                {"name": name, "size": len(dim), "unlimited": dim.isunlimited()})
        for name in ds.ncattrs():
            j = attr_json(ds.getncattr(name))
            if j is not None:
                entry["attributes"][name] = j
        for name, var in ds.variables.items():
            if variables is not None and name not in variables:
                continue
            if var.dtype == str or np.dtype(var.dtype).kind in "SU":
                continue
            var.set_auto_maskandscale(False)
            data = np.asarray(var[...])
            entry["variables"][name] = dict(shape=list(data.shape), **dump(data))
    manifest["files"][key] = entry


def classic(fmt, key, extra_types):
    path = os.path.join(OUT, key + ".nc")
    with netCDF4.Dataset(path, "w", format=fmt) as ds:
        ds.createDimension("time", None)
        ds.createDimension("y", 3)
        ds.createDimension("x", 4)
        ds.createDimension("strlen", 5)
        ds.title = "classic fixture"
        ds.setncattr("scale", np.float32(0.5))
        ds.setncattr("levels", np.array([1000, 850, 500], dtype="i4"))
        ds.setncattr("tiny", np.int8(-1))
        x = ds.createVariable("x", "f8", ("x",))
        x[:] = [0.0, 90.0, 180.0, 270.0]
        x.units = "degrees_east"
        types = ["i1", "i2", "i4", "f4", "f8"] + extra_types
        rng = np.random.default_rng(7)
        for t in types:
            v = ds.createVariable("v_" + t, t, ("y", "x"))
            info = np.iinfo(t) if np.dtype(t).kind in "iu" else None
            if info is not None:
                lo, hi = max(info.min, -100000), min(info.max, 100000)
                vals = rng.integers(lo, hi, size=(3, 4)).astype(t)
                vals[0, 0] = info.min
                vals[0, 1] = info.max
            else:
                vals = rng.standard_normal((3, 4)).astype(t)
                vals[1, 1] = np.nan
            v[:] = vals
        rec = ds.createVariable("rec", "f4", ("time", "y", "x"))
        rec[0:2] = np.arange(24, dtype="f4").reshape(2, 3, 4)
        ds.createVariable("empty_rec", "f4", ("time", "y", "x"))
        c = ds.createVariable("label", "S1", ("strlen",))
        c[:] = netCDF4.stringtochar(np.array(["abcde"], dtype="S5"))[0]
    describe(path, key)


classic("NETCDF3_CLASSIC", "cdf1", [])
classic("NETCDF3_64BIT_OFFSET", "cdf2", [])
classic("NETCDF3_64BIT_DATA", "cdf5", ["u1", "u2", "u4", "i8", "u8"])

# A classic file whose record dimension holds no records yet.
path = os.path.join(OUT, "empty_records.nc")
with netCDF4.Dataset(path, "w", format="NETCDF3_CLASSIC") as ds:
    ds.createDimension("time", None)
    ds.createDimension("y", 3)
    ds.createDimension("x", 4)
    ds.createVariable("time", "f8", ("time",))
    ds.createVariable("v", "f4", ("time", "y", "x"))
describe(path, "empty_records")

# netCDF-4: every numeric type, a record variable, groups, a dimension without a
# variable (an HDF5-only dataset), text and string attributes.
path = os.path.join(OUT, "nc4.nc")
with netCDF4.Dataset(path, "w", format="NETCDF4") as ds:
    ds.createDimension("t", None)
    ds.createDimension("lat", 181)
    ds.createDimension("lon", 360)
    ds.createDimension("bare", 5)
    ds.createDimension("strlen", 4)
    ds.setncattr_string("names", ["alpha"])
    ds.setncattr_string("pair", ["a", "b"])
    ds.title = "netcdf4 fixture"
    ds.setncattr("big", np.uint64(2**64 - 1))
    ds.setncattr("neg", np.int64(-5))
    ds.setncattr("empty", np.array([], dtype="f8"))
    t = ds.createVariable("t", "f8", ("t",))
    t[:] = [0.0, 6.0, 12.0, 18.0]
    lat = ds.createVariable("lat", "f4", ("lat",))
    lat[:] = np.linspace(90, -90, 181)
    lon = ds.createVariable("lon", "f4", ("lon",))
    lon[:] = np.arange(360, dtype="f4")
    field = ds.createVariable("field", "f4", ("t", "lat", "lon"), zlib=True, chunksizes=(1, 91, 180))
    field[:] = (np.arange(4 * 181 * 360, dtype="f4") * 0.25).reshape(4, 181, 360)
    two = ds.createVariable("two", "f8", ("lat", "lon"))
    two[:] = np.arange(181 * 360, dtype="f8").reshape(181, 360) / 7.0
    rng = np.random.default_rng(11)
    for tname in ["i1", "i2", "i4", "f4", "f8", "u1", "u2", "u4", "i8", "u8"]:
        dt = np.dtype(tname)
        v = ds.createVariable("n_" + tname, tname, ("bare",), endian="big" if tname == "i2" else "little")
        if dt.kind in "iu":
            info = np.iinfo(dt)
            vals = rng.integers(max(info.min, -1000), min(info.max, 1000), size=5).astype(dt)
            vals[0] = info.min
            vals[1] = info.max
        else:
            vals = rng.standard_normal(5).astype(dt)
            vals[2] = np.nan
        v[:] = vals
        v.long_name = "type " + tname
    c = ds.createVariable("label", "S1", ("strlen",))
    c[:] = netCDF4.stringtochar(np.array(["wxyz"], dtype="S4"))[0]
    g = ds.createGroup("grp")
    g.note = "inner group"
    g.createDimension("gd", 2)
    g.createDimension("gu", None)
    g.createVariable("gv", "f4", ("gu",))[:] = np.array([1.0, 2.0, 3.0], dtype="f4")
    inner = g.createVariable("inner", "i4", ("bare",))
    inner[:] = np.arange(5, dtype="i4") * 3
describe(path, "nc4")
# The HDF5 view of the dimension without a variable, as h5py reads it.
with h5py.File(path, "r") as f:
    manifest["files"]["nc4"]["hdf5_only"] = {
        "bare": dict(shape=list(f["bare"].shape), **dump(f["bare"][...]))}

# Plain HDF5 datasets for the type ladder.
path = os.path.join(OUT, "ladder.h5")
ladder = {}
with h5py.File(path, "w") as f:
    def add(name, data, dtype):
        ds = f.create_dataset(name, data=np.asarray(data, dtype=dtype))
        ladder[name] = dict(shape=list(ds.shape), **dump(ds[...]))
    add("f8", [1.5, -2.25, 1e300], "<f8")
    add("f4_nan", [1.0, np.nan, np.inf, -3.5], "<f4")
    add("i4", [-2147483648, 2147483647, 0], "<i4")
    add("i2_be", [-32768, 32767, 12], ">i2")
    add("u4", [4294967295, 0, 7], "<u4")
    add("u2", [65535, 1], "<u2")
    add("u1", [255, 0], "u1")
    add("i1", [-128, 127], "i1")
    add("scalar", 42.5, "<f8")
    add("zero_axis", np.zeros((0, 3)), "<f4")
    add("cube", np.arange(4 * 181 * 360, dtype="f4").reshape(4, 181, 360), "<f4")
    f.create_dataset("i8", data=np.array([1, 2, 3], dtype="<i8"))
    f.create_dataset("u8", data=np.array([1, 2, 3], dtype="<u8"))
    f.create_dataset("f2", data=np.array([1, 2], dtype="<f2"))
    f.create_dataset("text", data=np.array([b"ab", b"cd"]))
    # Extents whose element count wraps around a 64-bit word (never written, so tiny).
    f.create_dataset("wrap4", shape=(2**62 + 1, 4), dtype="<f8", chunks=(1, 4))
    f.create_dataset("huge", shape=(2**40, 2**40), dtype="<f4", chunks=(1, 16))
manifest["files"]["ladder"] = {"path": "ladder.h5", "variables": ladder}

# The same wrapping extents in a netCDF-4 file (netCDF-C sees phony dimensions).
path = os.path.join(OUT, "huge.nc")
with netCDF4.Dataset(path, "w", format="NETCDF4") as ds:
    ds.createDimension("x", 3)
    ds.createVariable("x", "f8", ("x",))[:] = [1.0, 2.0, 3.0]
with h5py.File(path, "a") as f:
    f.create_dataset("wrap4", shape=(2**62 + 1, 4), dtype="<f8", chunks=(1, 4))
manifest["huge_nc"] = "huge.nc"

# Real GOES ABI and GLM files.
real = [
    "goes/goes16-jupyter/OR_ABI-L2-CMIPM1-M3C01_G16_s20171931811268_e20171931811326_c20171931811382.nc",
    "goes/goes16-jupyter/OR_ABI-L2-CMIPM2-M3C03_G16_s20172661340312_e20172661340369_c20172661340429.nc",
    "goes/goes16-jupyter/OR_ABI-L1b-RadC-M3C08_G16_s20171921817189_e20171921819562_c20171921820002.nc",
    "goes/wildfire-L1b-RadM1/OR_ABI-L1b-RadM1-M6C01_G16_s20200010001262_e20200010001320_c20200010001364.nc",
    "goes/wildfire-L1b-RadM1/OR_ABI-L1b-RadM1-M6C13_G17_s20193351027275_e20193351027344_c20193351027405.nc",
]
for sub in ["glm/glmtools", "glm/stactools-goes-glm"]:
    for name in sorted(os.listdir(os.path.join(SHARED, sub))):
        if name.endswith(".nc"):
            real.append(sub + "/" + name)
for rel in real:
    describe(os.path.join(SHARED, rel), "real:" + rel)

with open(os.path.join(OUT, "manifest.json"), "w") as fh:
    json.dump(manifest, fh)
