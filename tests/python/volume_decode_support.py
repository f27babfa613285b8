"""The ecCodes reference of the volume tests and the GRIB fixtures they write: ecCodes' values
and coordinates of a file's messages put in a volume's grid order (rows north first, alternate
and westward rows undone, column-major storage transposed, full-circle rows rotated to start at
their westernmost point), the volume's moisture formulas written out in NumPy, velmora's decode
of a file read back with volume_format_support, and small files written with ecCodes.

A helper module for the test files; holds no tests itself.
"""
import sys

import numpy as np
import pytest

from built_tools import ROOT
from sample_run_support import ec_each_message
from volume_format_support import parse_pressure, parse_surface, read_envelope, run_tool

eccodes = pytest.importorskip("eccodes")

sys.path.insert(0, str(ROOT / "tools"))
from samplerun.gribwrite import MISSING, Cycle, Encoder, Grid, Level, Param  # noqa: E402,F401

G_INV = 0.10197162129779283
CYCLE = Cycle(2026, 6, 15, 18)



# ---- ecCodes reference --------------------------------------------------------------------

def ec_messages(path):
    def read(h, m):
        get = m.pop("get")
        m["template"] = get("gridDefinitionTemplateNumber")
        if m["template"] in (0, 40):
            m["ni"], m["nj"] = get("Ni"), get("Nj")
        else:
            m["ni"], m["nj"] = get("Nx"), get("Ny")
        m["lat"] = eccodes.codes_get_array(h, "latitudes").astype(float)
        m["lon"] = eccodes.codes_get_array(h, "longitudes").astype(float)
        if m["template"] == 0:
            m["di"] = eccodes.codes_get(h, "iDirectionIncrementInDegrees")
        return m

    return ec_each_message(path, read)


def north_up(a, ni, nj, scan):
    a = np.asarray(a, dtype=float)
    columns = bool(scan & 0x20)
    a = a.reshape((ni, nj) if columns else (nj, ni)).copy()
    if scan & 0x10:
        a[1::2] = a[1::2, ::-1]
    if columns:
        a = a.T
    if scan & 0x80:
        a = a[:, ::-1]
    if scan & 0x40:
        a = a[::-1]
    return np.ascontiguousarray(a)


def shift_of(m):
    """Columns by which a full-circle latitude/longitude row is rotated."""
    if m["template"] != 0 or m["ni"] * m["di"] < 360.0 - 0.5 * m["di"]:
        return 0
    lon = north_up(m["lon"], m["ni"], m["nj"], m["scan"])[0]
    lon = np.where(lon > 180.0, lon - 360.0, lon)
    falls = np.nonzero(lon[:-1] > lon[1:])[0]
    return int(falls[0]) + 1 if falls.size else 0


def grid_order(m, key="values"):
    a = north_up(m[key], m["ni"], m["nj"], m["scan"])
    if key == "lon":
        a = np.where(a > 180.0, a - 360.0, a)
    return np.roll(a, -shift_of(m), axis=1).ravel()


def find(msgs, d, c, n, surface, level=None):
    for m in msgs:
        if (m["discipline"], m["category"], m["number"], m["surface"]) == (d, c, n, surface):
            if level is None or abs(m["level"] - level) < 0.25:
                return m
    return None


def es(t_k):
    t = t_k - 273.15
    return 6.112 * np.exp(17.67 * t / (t + 243.5))


# The mixing ratios (kg/kg, floored at 1e-10); a missing input (NaN) gives NaN, not the floor
# (np.fmax and np.fmin would take it).
def w_from_q(q):
    return np.where(np.isnan(q), np.nan, np.fmax(q / np.fmax(1.0 - q, 1e-12), 1e-10))


def w_from_e(e, p_hpa):
    missing = np.isnan(e) | np.isnan(p_hpa)
    e = np.fmin(np.fmax(e, 0.0), np.fmax(p_hpa - 1.0, 0.0))
    return np.where(missing, np.nan, np.fmax(0.622 * e / np.fmax(p_hpa - e, 1e-6), 1e-10))


def w_from_rh(rh, t_k, p_hpa):
    f = np.where(np.isnan(rh), np.nan, np.fmin(np.fmax(rh / 100.0, 0.0), 1.5))
    return w_from_e(f * es(t_k), p_hpa)


def same(a, b):
    """Bit-for-bit equality of two float64 arrays (NaN included)."""
    a = np.ascontiguousarray(a, dtype="<f8")
    b = np.ascontiguousarray(b, dtype="<f8")
    return a.shape == b.shape and np.array_equal(a.view("<u8"), b.view("<u8"))


def close(a, b):
    np.testing.assert_allclose(a, b, rtol=1e-12, atol=1e-300, equal_nan=True)


def decode(kind, grib, tmp_path, name="out.bin", env=None, extra=()):
    path = tmp_path / name
    out = run_tool(kind, grib, path, *extra, env=env)
    if "error" in out:
        return out, None
    data = read_envelope(path.read_bytes())["payload"]
    return out, (parse_surface(data) if kind.startswith("surface") else parse_pressure(data))


# ---- Fixture files written with ecCodes ---------------------------------------------------

P = dict(TMP=Param("TMP", 0, 0, 0, 16), DPT=Param("DPT", 0, 0, 6, 16), SPFH=Param("SPFH", 0, 1, 0, 20),
         RH=Param("RH", 0, 1, 1, 16), UGRD=Param("UGRD", 0, 2, 2, 16), VGRD=Param("VGRD", 0, 2, 3, 16),
         HGT=Param("HGT", 0, 3, 5, 18), GP=Param("GP", 0, 3, 4, 20), PRES=Param("PRES", 0, 3, 0, 20),
         VVEL=Param("VVEL", 0, 2, 8, 16), ABSV=Param("ABSV", 0, 2, 10, 16),
         ICMR=Param("ICMR", 0, 1, 23, 16), GRLE74=Param("GRLE", 0, 1, 74, 16))

GLOBAL_SN = Grid(dict(Ni=36, Nj=19, latitudeOfFirstGridPointInDegrees=-90.0,
                      longitudeOfFirstGridPointInDegrees=0.0, latitudeOfLastGridPointInDegrees=90.0,
                      longitudeOfLastGridPointInDegrees=350.0, iDirectionIncrementInDegrees=10.0,
                      jDirectionIncrementInDegrees=10.0, scanningMode=0x40, shapeOfTheEarth=6,
                      resolutionAndComponentFlags=48), 36, 19, 0)
REGIONAL_LL = Grid(dict(Ni=12, Nj=8, latitudeOfFirstGridPointInDegrees=50.0,
                        longitudeOfFirstGridPointInDegrees=250.0, latitudeOfLastGridPointInDegrees=43.0,
                        longitudeOfLastGridPointInDegrees=261.0, iDirectionIncrementInDegrees=1.0,
                        jDirectionIncrementInDegrees=1.0, scanningMode=0, shapeOfTheEarth=6,
                        resolutionAndComponentFlags=48), 12, 8, 0)
LAMBERT_ALT = Grid(dict(Nx=23, Ny=15, latitudeOfFirstGridPointInDegrees=20.191999,
                        longitudeOfFirstGridPointInDegrees=238.445999, LaDInDegrees=25.0,
                        LoVInDegrees=265.0, Latin1InDegrees=25.0, Latin2InDegrees=0.0,
                        DxInMetres=250000.0, DyInMetres=250000.0, scanningMode=0x50, shapeOfTheEarth=6,
                        resolutionAndComponentFlags=8, latitudeOfSouthernPoleInDegrees=0.0,
                        longitudeOfSouthernPoleInDegrees=0.0), 23, 15, 30)
POLAR_SOUTH = Grid(dict(Nx=10, Ny=9, latitudeOfFirstGridPointInDegrees=-60.0,
                        longitudeOfFirstGridPointInDegrees=300.0, LaDInDegrees=-60.0,
                        orientationOfTheGridInDegrees=200.0, DxInMetres=300000.0, DyInMetres=300000.0,
                        projectionCentreFlag=128, scanningMode=0x40, shapeOfTheEarth=6,
                        resolutionAndComponentFlags=8), 10, 9, 20)


def write_grib(path, grid, fields, hour=0):
    """fields: (param name, Level, values in storage order or a seed, missing flag); every message
    of CYCLE's run at forecast `hour`."""
    enc = Encoder(grid, CYCLE)
    rng = np.random.default_rng(len(fields))
    with open(path, "wb") as f:
        for name, level, base, spread, missing_at in fields:
            vals = base + spread * rng.random(grid.nx * grid.ny)
            if missing_at is not None:
                vals[missing_at] = MISSING
            f.write(enc.encode(P[name], level, hour, vals, missing=missing_at is not None))
    return path


def iso(hpa):
    return Level(100, hpa * 100.0)


SFC = Level(1, 0)
M2 = Level(103, 2)
M10 = Level(103, 10)


LEVELS = [1000, 925, 850, 700, 500, 100]


def pressure_fields(*, humidity="DPT", humidity_levels=LEVELS, height="GP", extra=(), tmp_levels=LEVELS):
    fields = [("TMP", iso(lv), 200.0, 100.0, None) for lv in tmp_levels]
    fields += [("UGRD", iso(lv), -30.0, 60.0, None) for lv in LEVELS]
    fields += [("VGRD", iso(lv), -30.0, 60.0, None) for lv in LEVELS]
    fields += [(height, iso(lv), 100.0, 5e4, None) for lv in LEVELS]
    lo, spread = {"DPT": (200.0, 80.0), "RH": (0.0, 190.0), "SPFH": (0.0, 0.02)}[humidity]
    fields += [(humidity, iso(lv), lo, spread, [3] if lv == 850 else None) for lv in humidity_levels]
    return fields + list(extra)
