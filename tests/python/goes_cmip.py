"""Level-2 CMIP files made at test time from the 16 real GOES-17 Level-1b mesoscale bands in
../shared/data/goes/wildfire-L1b-RadM1, and the NumPy reading of a CMIP file's CMI.

CMI from each file's own calibration (GOES-R Product User's Guide, vol. 3, sections 5.1.3.6.4
and 5.1.3.6.5):
    reflectance factor  C01-C06: kappa0 x Rad, clipped to [0, 1.2]
    brightness temp.    C07-C16: (fk2 / ln(fk1 / Rad + 1) - bc1) / bc2, NaN where Rad <= 0

Written as real CMIP files are: CMI short with _Unsigned "true", scale_factor / add_offset,
_FillValue -1 (65535 read unsigned) and valid_range; x and y copied (float32 radians);
goes_imager_projection with the source's attributes. The names follow the object-name form
OR_{product}-M6C{nn}_G17_s..._e..._c....nc with the scan start of the caller's choice, so the
files can be re-stamped to now for a mirror.

A helper module for the test files (and for the batch, sequence and native-frame tests that
need a complete 16-band scan); holds no tests itself.
"""
import datetime as dt
from pathlib import Path

import netCDF4
import numpy as np

from goes_support import GOES, goes_name

G17_L1B = GOES / "wildfire-L1b-RadM1"
G17_START = dt.datetime(2019, 12, 1, 10, 27, 27, 500000)

# Packing per kind: (scale_factor, add_offset) for 16-bit unsigned storage.
REFLECTANCE_PACKING = (np.float32(0.0001), np.float32(0.0))
TEMPERATURE_PACKING = (np.float32(0.01), np.float32(150.0))
FILL = np.int16(-1)
VALID_MAX = 65534


def l1b_files():
    """The 16 G17 Level-1b band files, C01 first."""
    files = sorted(G17_L1B.glob("OR_ABI-L1b-RadM1-M6C*_G17_*.nc"))
    assert len(files) == 16, files
    return files


def channel_of(path):
    return int(Path(path).name.split("-M6C")[1][:2])


def radiance(ds):
    """Rad unpacked in f64 (the stored integers read unsigned), NaN where missing."""
    v = ds.variables["Rad"]
    v.set_auto_maskandscale(False)
    raw = np.asarray(v[:]).view(np.uint16).astype(np.float64)
    fill = float(np.uint16(np.int16(v.getncattr("_FillValue"))))
    lo, hi = (float(np.uint16(np.int16(b))) for b in v.getncattr("valid_range"))
    rad = raw * float(v.scale_factor) + float(v.add_offset)
    rad[(np.abs(raw - fill) < 0.5) | (raw < lo) | (raw > hi)] = np.nan
    return rad


def cmi_from_l1b(ds, channel):
    """CMI in f64 from the file's kappa0 or Planck constants."""
    rad = radiance(ds)
    if channel <= 6:
        kappa0 = float(ds.variables["kappa0"][...])
        return np.clip(kappa0 * rad, 0.0, 1.2)
    fk1, fk2, bc1, bc2 = (float(ds.variables[k][...]) for k in ("planck_fk1", "planck_fk2", "planck_bc1", "planck_bc2"))
    with np.errstate(divide="ignore", invalid="ignore"):
        bt = (fk2 / np.log(fk1 / rad + 1.0) - bc1) / bc2
    bt[~(rad > 0)] = np.nan
    return bt


def pack(cmi, channel):
    scale, offset = REFLECTANCE_PACKING if channel <= 6 else TEMPERATURE_PACKING
    stored = np.round((cmi - float(offset)) / float(scale))
    stored = np.where(np.isfinite(stored), np.clip(stored, 0, VALID_MAX), 65535)
    return stored.astype(np.uint16).view(np.int16), scale, offset


def write_cmip(path, source, channel, cmi):
    """One CMIP file at `path` on the source's grid and projection."""
    stored, scale, offset = pack(cmi, channel)
    ny, nx = stored.shape
    with netCDF4.Dataset(path, "w", format="NETCDF4") as out:
        out.createDimension("y", ny)
        out.createDimension("x", nx)
        for axis in ("x", "y"):
            var = out.createVariable(axis, "f4", (axis,))
            var[:] = np.asarray(source.variables[axis][:], dtype=np.float32)
            var.units = "rad"
        cmi_var = out.createVariable("CMI", "i2", ("y", "x"), zlib=True, complevel=1, fill_value=FILL)
        cmi_var.set_auto_maskandscale(False)
        cmi_var.setncattr("_Unsigned", "true")
        cmi_var.scale_factor = scale
        cmi_var.add_offset = offset
        cmi_var.valid_range = np.array([0, VALID_MAX], dtype=np.uint16).view(np.int16)
        cmi_var.units = "1" if channel <= 6 else "K"
        cmi_var[:] = stored
        proj = out.createVariable("goes_imager_projection", "i4", ())
        src = source.variables["goes_imager_projection"]
        for k in src.ncattrs():
            proj.setncattr(k, src.getncattr(k))


def make_g17_cmip(dest, start=G17_START, product="ABI-L2-CMIPM1", channels=None):
    """CMIP files of the G17 scan in `dest`, named for a scan starting at `start`; returns
    {channel: path}."""
    dest = Path(dest)
    dest.mkdir(parents=True, exist_ok=True)
    made = {}
    for src_path in l1b_files():
        channel = channel_of(src_path)
        if channels is not None and channel not in channels:
            continue
        made[channel] = make_cmip_of(src_path, dest, f"{product}-M6C{channel:02d}", "G17", start, channel)
    return made


def make_cmip_of(src_path, dest, product_piece, satellite, start, channel):
    """The CMIP file of one Level-1b band file in `dest`, named `product_piece` of `satellite`
    for a scan starting at `start`; returns its path."""
    path = Path(dest) / goes_name(product_piece, satellite, start)
    with netCDF4.Dataset(src_path) as source:
        write_cmip(path, source, channel, cmi_from_l1b(source, channel))
    return path


def read_cmi(path, name="CMI"):
    """A CMIP variable as the reader unpacks it: the stored integers read unsigned, r x scale +
    offset in f64 rounded to f32, NaN for the fill and outside valid_range."""
    with netCDF4.Dataset(path) as ds:
        v = ds.variables[name]
        v.set_auto_maskandscale(False)
        raw = np.asarray(v[:])
        attrs = {k: v.getncattr(k) for k in v.ncattrs()}
    if str(attrs.get("_Unsigned", "")).lower() == "true" and raw.dtype.kind == "i":
        unsigned = raw.dtype.str.replace("i", "u")
        raw = raw.view(unsigned)
        fill = float(np.array(attrs["_FillValue"]).view(unsigned))
        vr = np.asarray(attrs["valid_range"]).view(unsigned).astype(np.float64) if "valid_range" in attrs else None
    else:
        fill = float(attrs["_FillValue"]) if "_FillValue" in attrs else None
        vr = np.asarray(attrs["valid_range"]).astype(np.float64) if "valid_range" in attrs else None
    r = raw.astype(np.float64)
    values = (r * float(attrs.get("scale_factor", 1.0)) + float(attrs.get("add_offset", 0.0))).astype(np.float32)
    bad = ~np.isfinite(r)
    if fill is not None:
        bad |= np.abs(r - fill) < 0.5
    if vr is not None:
        bad |= (r < vr[0]) | (r > vr[1])
    values[bad] = np.nan
    return values
