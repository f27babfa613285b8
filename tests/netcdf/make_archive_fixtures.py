#!/usr/bin/env python3
"""Makes small forecast-archive files (netCDF4 and classic) and the values NumPy
derives from them: selector mappings, ensemble statistics and volume decodes.

usage: make_archive_fixtures.py OUT_DIR [SHARED_DATA_DIR (unused)]
Writes OUT_DIR/archive_manifest.json and raw little-endian float64 files.
"""
import json
import os
import sys
import warnings

import netCDF4
import numpy as np

warnings.simplefilter("ignore")
OUT = sys.argv[1]
os.makedirs(OUT, exist_ok=True)
manifest = {"files": {}, "expected": {}}
counter = [0]

NY, NX = 3, 4
LAT = np.array([10.0, 0.0, -10.0])
LON = np.array([0.0, 90.0, 180.0, 270.0])
WRAPPED = np.where(LON > 180.0, LON - 360.0, LON)
ORDER = np.argsort(WRAPPED, kind="stable")
LEVELS = [1000, 925, 850, 700, 600, 500, 400, 300, 250, 200, 150, 100, 50]


def dump(key, arr):
    counter[0] += 1
    name = "arch_expected_%04d.f64" % counter[0]
    np.ascontiguousarray(np.asarray(arr, dtype="<f8")).tofile(os.path.join(OUT, name))
    manifest["expected"][key] = name


def grid_order(a):
    """A field in file column order put into grid (ascending longitude) order."""
    return np.asarray(a, dtype="f8")[..., ORDER]


rng = np.random.default_rng(2024)


def field(lo, hi):
    return rng.uniform(lo, hi, size=(NY, NX))


def create(name, fmt="NETCDF4"):
    path = os.path.join(OUT, name)
    ds = netCDF4.Dataset(path, "w", format=fmt)
    ds.createDimension("lat", NY)
    ds.createDimension("lon", NX)
    ds.createVariable("lat", "f8", ("lat",))[:] = LAT
    ds.createVariable("lon", "f8", ("lon",))[:] = LON
    manifest["files"][name] = name
    return ds


def put(ds, name, values, dtype="f4", dims=("lat", "lon")):
    v = ds.createVariable(name, dtype, dims)
    v[:] = values
    return np.asarray(values, dtype=dtype).astype("f8")


# ---- A deterministic file with every mapped variable -------------------------
fields = {}
for fmt, fname in [("NETCDF4", "det.nc"), ("NETCDF3_64BIT_OFFSET", "det_classic.nc")]:
    rng = np.random.default_rng(5)
    ds = create(fname, fmt)
    f = {}
    f["sp"] = put(ds, "sp", field(50000, 103000))
    f["msl"] = put(ds, "msl", field(98000, 104000))
    t2m = field(250, 310)
    t2m[2, 3] = np.nan
    f["t2m"] = put(ds, "t2m", t2m)
    d2m = t2m - field(0, 15)
    d2m[0, 1] = np.nan
    d2m[1, 2] = t2m[1, 2] + 3.0  # supersaturated: capped at 100 %
    f["d2m"] = put(ds, "d2m", d2m)
    sp = f["sp"].copy()
    f["u10m"] = put(ds, "u10m", field(-20, 20))
    f["v10m"] = put(ds, "v10m", field(-20, 20))
    for c in ["tcc", "lcc", "mcc", "hcc"]:
        f[c] = put(ds, c, field(0, 1))
    f["tcw"] = put(ds, "tcw", field(0, 60))
    f["tp"] = put(ds, "tp", field(0, 0.01))
    for lev in [850, 500, 700]:
        t = field(200, 300)
        q = field(0, 0.02)
        if lev == 850:
            q[0, 0] = np.nan
            q[1, 1] = -0.001
            q[2, 2] = 0.5
        f["t%d" % lev] = put(ds, "t%d" % lev, t)
        f["q%d" % lev] = put(ds, "q%d" % lev, q)
        f["u%d" % lev] = put(ds, "u%d" % lev, field(-40, 40))
        f["v%d" % lev] = put(ds, "v%d" % lev, field(-40, 40))
        if lev != 700:
            f["z%d" % lev] = put(ds, "z%d" % lev, field(1000, 60000), "f8")
        if lev == 850:
            f["w850"] = put(ds, "w850", field(-1, 1))
    ds.close()
    fields[fname] = f

f = fields["det.nc"]


def es(x):
    return 611.2 * np.exp(17.67 * x / (x + 243.5))


def rh_from_td(t, td):
    with np.errstate(invalid="ignore"):
        rh = np.minimum(100.0, 100.0 * es(td - 273.15) / np.maximum(es(t - 273.15), 1.0))
    rh[np.isnan(t) | np.isnan(td)] = np.nan
    return rh


def td_from_q(q, p):
    qc = np.clip(q, 0.0, 0.1)
    e = (p * 100.0) * qc / (0.378 * qc + 0.622) / 100.0
    x = np.log(np.maximum(e, 0.001) / 6.112)
    td = 243.5 * x / (17.67 - x) + 273.15
    td[np.isnan(q)] = np.nan
    return td


for key in ["sp", "msl", "t2m", "d2m", "u10m", "v10m", "tcw", "t850", "u850", "v850", "t500"]:
    dump("plain_" + key, grid_order(f[key]))
for c in ["tcc", "lcc", "mcc", "hcc"]:
    dump("pct_" + c, grid_order(f[c] * 100.0))
dump("tp_mm", grid_order(f["tp"] * 1000.0))
dump("gpm_z500", grid_order(f["z500"] * 0.10197162129779283))
dump("rh2m", grid_order(rh_from_td(f["t2m"], f["d2m"])))
dump("td850", grid_order(td_from_q(f["q850"], 850)))
dump("rh850", grid_order(rh_from_td(f["t850"], td_from_q(f["q850"], 850))))
dump("grid_lat", np.repeat(LAT, NX))
dump("grid_lon", np.tile(np.sort(WRAPPED), NY))

# Surface and pressure decodes.
p = f["sp"]
td = f["d2m"] - 273.15
e = np.minimum(es(td), 0.99 * p)
q2 = np.clip(0.622 * e / (p - 0.378 * e), 0.0, 0.1)
q2[np.isnan(p) | np.isnan(f["d2m"])] = np.nan
dump("surface_q2m", grid_order(q2))
levels = [lev for lev in LEVELS if lev in (850, 500)]
dump("pressure_t", np.concatenate([grid_order(f["t%d" % l] - 273.15).ravel() for l in levels]))
dump("pressure_q", np.concatenate([grid_order(f["q%d" % l]).ravel() for l in levels]))
dump("pressure_z", np.concatenate([grid_order(f["z%d" % l] * 0.10197162129779283).ravel() for l in levels]))

# ---- tp06 beside tp ---------------------------------------------------------------
ds = create("tp06.nc")
tp06 = put(ds, "tp06", field(0, 30))
put(ds, "tp", field(0, 0.01))
ds.close()
dump("tp06", grid_order(tp06))

# ---- An ensemble along a member dimension ----------------------------------------
M = 10
ds = create("ens.nc")
ds.createDimension("member", M)
ds.createVariable("member", "i4", ("member",))[:] = np.arange(M)
members = rng.uniform(250, 300, size=(M, NY, NX))
members[3, 0, 0] = np.nan
members[7, 0, 0] = np.inf
members[:, 1, 1] = np.nan            # a cell without any member value
members[:, 2, 2] = np.nan
members[4, 2, 2] = 271.5             # a cell with one finite member
ens = put(ds, "t2m", members, "f8", ("member", "lat", "lon"))
put(ds, "u10m", rng.uniform(-5, 5, size=(M, NY, NX)), "f4", ("member", "lat", "lon"))
put(ds, "v10m", rng.uniform(-5, 5, size=(M, NY, NX)), "f4", ("member", "lat", "lon"))
put(ds, "d2m", members - 2.0, "f8", ("member", "lat", "lon"))
put(ds, "sp", rng.uniform(90000, 101000, size=(M, NY, NX)), "f8", ("member", "lat", "lon"))
ds.close()


def stat(arr, name):
    out = np.full(arr.shape[1:], np.nan)
    for j in range(arr.shape[1]):
        for i in range(arr.shape[2]):
            v = arr[:, j, i]
            v = v[np.isfinite(v)]
            if v.size == 0:
                continue
            if name == "mean":
                out[j, i] = np.mean(v)
            elif name == "std":
                out[j, i] = np.std(v)
            elif name == "min":
                out[j, i] = np.min(v)
            elif name == "max":
                out[j, i] = np.max(v)
            else:
                q = {"p10": 0.1, "p50": 0.5, "p90": 0.9}[name]
                k = q * (v.size - 1)
                idx = int(np.floor(k + 0.5))
                out[j, i] = np.sort(v, kind="stable")[min(idx, v.size - 1)]
    return out


for s in ["mean", "std", "min", "max", "p10", "p50", "p90"]:
    dump("ens_" + s, grid_order(stat(ens, s)))
for m in [0, 3, 9]:
    dump("ens_member_%d" % m, grid_order(ens[m]))

# ---- Aggregates --------------------------------------------------------------------
ds = create("agg.nc")
agg = put(ds, "t2m_mean", field(260, 280))
ds.close()
ds = create("agg_and_plain.nc")
agg2 = put(ds, "t2m_mean", field(260, 280))
put(ds, "t2m", field(260, 280))
ds.close()
dump("agg_t2m_mean", grid_order(agg2))

# ---- Shapes, types and coordinates the readers refuse ------------------------------
ds = create("shapes.nc")
ds.createDimension("four", 4)
ds.createDimension("one", 1)
ds.createDimension("two", 2)
ds.createDimension("three", 3)
ds.createDimension("empty", 0)
ds.createDimension("twelve", 12)
put(ds, "sq", np.arange(16).reshape(4, 4), "f4", ("four", "four"))
put(ds, "swapped", np.arange(12).reshape(4, 3), "f4", ("four", "three"))
put(ds, "flat", np.arange(12), "f4", ("twelve",))
put(ds, "rec", np.arange(12).reshape(1, 3, 4), "f4", ("one", "lat", "lon"))
put(ds, "r4", np.arange(24).reshape(1, 2, 3, 4), "f4", ("one", "two", "lat", "lon"))
put(ds, "i2", np.arange(12).reshape(3, 4), "i2")
cube = put(ds, "cube", np.arange(36).reshape(3, 3, 4), "f4", ("three", "lat", "lon"))
ds.createVariable("hollow", "f4", ("empty", "lat", "lon"))
ds.close()
dump("cube_plane2", grid_order(cube[2]))

ds = create("badlon.nc")
ds["lon"][:] = np.array([0.0, np.inf, 180.0, 270.0])
put(ds, "t2m", field(250, 300))
ds.close()
ds = create("hugelon.nc")
ds["lon"][:] = np.array([0.0, 1e300, 360.0, -540.0])
put(ds, "t2m", field(250, 300))
ds.close()

ds = create("zerolon.nc")
ds["lon"][:] = np.array([0.0, 360.0, -0.0, 90.0])
put(ds, "t2m", field(250, 300))
ds.close()

# A classic file that carries its member count as an attribute.
path = os.path.join(OUT, "ens_attr_classic.nc")
with netCDF4.Dataset(path, "w", format="NETCDF3_CLASSIC") as ds:
    ds.createDimension("lat", NY)
    ds.createDimension("lon", NX)
    ds.createVariable("lat", "f8", ("lat",))[:] = LAT
    ds.createVariable("lon", "f8", ("lon",))[:] = LON
    ds.ensemble_size = 51.0
manifest["files"]["ens_attr_classic.nc"] = "ens_attr_classic.nc"

# Member counts: an empty "member" dataset beside a 3-D t2m; counts carried by the
# ensemble_size attribute (rounded, or refused) and by a classic "member" dimension.
ds = create("count_member0.nc")
ds.createDimension("member", None)
ds.createDimension("ens", 5)
ds.createVariable("member", "i4", ("member",))
put(ds, "t2m", rng.uniform(250, 300, size=(5, NY, NX)), "f4", ("ens", "lat", "lon"))
ds.close()
for name, value in [("count_attr25.nc", 2.5), ("count_attr03.nc", 0.3), ("count_attr0.nc", 0.0),
                    ("count_attrnan.nc", np.nan), ("count_attrtext.nc", "51")]:
    ds = create(name)
    put(ds, "t2m", field(250, 300))
    ds.ensemble_size = value
    ds.close()
path = os.path.join(OUT, "count_dim_classic.nc")
with netCDF4.Dataset(path, "w", format="NETCDF3_CLASSIC") as ds:
    ds.createDimension("member", 4)
    ds.createDimension("lat", NY)
    ds.createDimension("lon", NX)
    ds.createVariable("lat", "f8", ("lat",))[:] = LAT
    ds.createVariable("lon", "f8", ("lon",))[:] = LON
    ds.ensemble_size = 51.0
manifest["files"]["count_dim_classic.nc"] = "count_dim_classic.nc"

with open(os.path.join(OUT, "archive_manifest.json"), "w") as fh:
    json.dump(manifest, fh)
