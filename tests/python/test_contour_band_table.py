"""Filled bands on a table of grids against the band table frozen beside this file.

For each grid of the table (the benchmark's analytic field at HRRR size, fields of the real
GRIB2 files under ../shared/data/grib2 on their latitude/longitude grids, missing values,
saddles, plateaus on thresholds, constant, single-row and single-column grids, map-sized
coordinates in metres), the C++ probe tests/contour/contour_probe runs the engine's filled-band
driver and reports per bin the summed absolute ring area and the number of rings. Both must
equal the frozen values within 1e-9 relative (areas) and exactly (ring counts): however the
driver is made faster, every band keeps its area and its pieces.

contour_band_table.json was written by the driver that walks every cell on its own (one sort-based
fragment merge per cell and bin); to write it again run
    python3 tests/python/test_contour_band_table.py --freeze
(only when the band rule itself changes on purpose).
"""
import json
import math
import os
import subprocess
import sys
import tempfile
from pathlib import Path

import numpy as np
import pytest

sys.path.insert(0, str(Path(__file__).resolve().parent))
from built_tools import ROOT, find_built_tool  # noqa: E402

DATA = Path(os.environ.get("VELMORA_SHARED_DATA") or ROOT.parent / "shared" / "data") / "grib2"
TABLE = Path(__file__).resolve().parent / "contour_band_table.json"
AREA_REL_TOL = 1e-9


def sheared(nx, ny, shear=0.3, scale=1.0, x0=0.0, y0=0.0):
    c, r = np.meshgrid(np.arange(nx, dtype=float), np.arange(ny, dtype=float))
    return x0 + scale * (c + shear * r), y0 + scale * r


def bench_case():
    """The benchmark's field and thresholds (bench/contour): 1799 x 1059, 21 thresholds."""
    x, y = sheared(1799, 1059)
    c, r = np.meshgrid(np.arange(1799, dtype=float), np.arange(1059, dtype=float))
    z = 3.0 * np.sin(0.031 * c) * np.cos(0.047 * r) + 0.5 * np.sin(0.0961 * c + 0.0799 * r)
    step = 7.0 / 20
    return x, y, z, [-3.5 + step * i for i in range(21)], "Both"


def smooth(nx, ny):
    c, r = np.meshgrid(np.arange(nx, dtype=float), np.arange(ny, dtype=float))
    return 3.0 * np.sin(0.071 * c) * np.cos(0.053 * r) + 0.5 * np.sin(0.31 * c + 0.17 * r)


def holes_case():
    """Missing values: a block, scattered points, infinities and a plateau on a threshold."""
    x, y = sheared(301, 203)
    z = smooth(301, 203)
    z[40:70, 100:160] = np.nan
    z.ravel()[::97] = np.nan
    z.ravel()[5::211] = np.inf
    z.ravel()[9::307] = -np.inf
    z[150:170, 20:60] = 1.0
    return x, y, z, [-2.0, -1.0, 0.0, 1.0, 2.0], "Both"


def saddles_case():
    """A checkerboard: every cell a saddle, centre values on and beside the thresholds."""
    c, r = np.meshgrid(np.arange(120, dtype=float), np.arange(90, dtype=float))
    z = np.where((c + r) % 2 == 0, 1.0, -1.0) * (1.0 + 0.25 * np.sin(0.37 * c) * np.cos(0.21 * r))
    z[::7, ::5] = 0.0  # grid values exactly on a threshold
    x, y = sheared(120, 90, shear=0.1)
    return x, y, z, [-1.0, -0.5, 0.0, 0.5, 1.0], "Neither"


def constant_case(value, thresholds, extend):
    def build():
        x, y = sheared(40, 30)
        return x, y, np.full((30, 40), value), thresholds, extend
    return build


def strip_case(nx, ny):
    def build():
        x, y = sheared(nx, ny)
        return x, y, smooth(nx, ny), [-1.0, 0.0, 1.0], "Both"
    return build


def metres_case():
    """Lambert-sized coordinates (3 km cells, up to 5e6 m): a bit is near the 1e-9 point key."""
    x, y = sheared(601, 401, shear=0.05, scale=3000.0, x0=-2.7e6, y0=4.2e6)
    return x, y, smooth(601, 401), [-2.5, -1.5, -0.5, 0.0, 0.5, 1.5, 2.5], "Max"


def grib_case(relpath, message=0, extend="Both", count=21):
    """A real field on its latitude/longitude grid, `count` thresholds from its minimum to its
    maximum (both grid values); a constant field gets thresholds below, on and above it."""
    def build():
        path = DATA / relpath
        if not path.is_file():
            pytest.skip(f"{path} is not available")
        tool = find_built_tool("VELMORA_KELVOR_DUMP", "grib", "kelvor_dump")
        with tempfile.TemporaryDirectory() as tmp:
            out = subprocess.run([str(tool), str(path), tmp], check=True, capture_output=True, text=True,
                                 timeout=300).stdout
            metas = [json.loads(line) for line in out.splitlines() if line.strip()]
            meta = [m for m in metas if m.get("index") == message][0]

            def load(name):
                return np.fromfile(Path(tmp) / f"{message}.{name}", dtype="<f8")

            z, lat, lon = load("nu_values"), load("nu_lat"), load("nu_lon")
        nx, ny = meta["grid"]["nx"], meta["grid"]["ny"]
        z = z.reshape(ny, nx)
        lo, hi = float(np.nanmin(z)), float(np.nanmax(z))
        thresholds = [lo - 1.0, lo, lo + 1.0] if lo == hi else [float(v) for v in np.linspace(lo, hi, count)]
        return lon.reshape(ny, nx), lat.reshape(ny, nx), z, thresholds, extend
    return build


CASES = {
    "bench_1799x1059": bench_case,
    "hrrr_tmp": grib_case("gribberish/hrrr.t06z.wrfsfcf01-TMP.grib2"),
    "hrrr_ugrd": grib_case("gribberish/hrrr.t06z.wrfsfcf01-UGRD.grib2", extend="Neither"),
    "hrrr_cfrzr_constant": grib_case("gribberish/hrrr.t06z.wrfsfcf01-CFRZR.grib2"),
    "hrrr_apcp_zero_plateaus": grib_case("herbie/subset_20201214_hrrr.t00z.wrfsfcf12.grib2", extend="Max"),
    "gfs_pv_tmp_missing": grib_case("gribberish/gfs.t12z.pgrb2.0p25.f023-PV-TMP-missing.grib2"),
    "aqm_alaska_bitmap": grib_case("gribberish/aqm.t12z.ave_1hr_o3-AK-polar-stereographic.grib2", extend="Min"),
    "gfswave_bitmap": grib_case("nceplibs/gdaswave.t00z.wcoast.0p16.f000.grib2"),
    "ifs_gh": grib_case("grib-rs/20240101000000-0h-oper-fc.grib2.0-10"),
    "nan_holes": holes_case,
    "saddles": saddles_case,
    "constant_on_threshold": constant_case(2.0, [0.0, 2.0, 4.0], "Neither"),
    "constant_top_threshold": constant_case(4.0, [0.0, 2.0, 4.0], "Neither"),
    "constant_inside": constant_case(1.0, [0.0, 2.0, 4.0], "Both"),
    "single_row": strip_case(50, 1),
    "single_column": strip_case(1, 50),
    "two_rows": strip_case(300, 2),
    "metre_scale": metres_case,
}


def summary(build):
    """The probe's band summary of one case."""
    x, y, z, thresholds, extend = build()
    probe = find_built_tool("VELMORA_CONTOUR_PROBE", "contour", "contour_probe")
    ny, nx = z.shape
    with tempfile.TemporaryDirectory() as tmp:
        files = {}
        for name, arr in (("x", x), ("y", y), ("z", z)):
            files[f"{name}_file"] = str(Path(tmp) / name)
            np.ascontiguousarray(arr, dtype="<f8").tofile(files[f"{name}_file"])
        request = {"op": "band_summary", "nx": nx, "ny": ny, "thresholds": thresholds, "extend": extend, **files}
        done = subprocess.run([str(probe)], input=json.dumps(request), capture_output=True, text=True, timeout=600,
                              check=False)
    assert done.returncode == 0, done.stderr
    reply = json.loads(done.stdout)
    assert "error" not in reply, reply
    return reply


@pytest.mark.parametrize("name", sorted(CASES))
def test_band_areas_and_ring_counts_equal_the_frozen_table(name):
    table = json.loads(TABLE.read_text())
    want = table[name]
    got = summary(CASES[name])
    assert len(got["bands"]) == len(want["bands"])
    assert got["polygons"] == want["polygons"]
    for g, w in zip(got["bands"], want["bands"]):
        assert g["index"] == w["index"]
        assert g["rings"] == w["rings"], (name, g, w)
        assert math.isclose(g["area"], w["area"], rel_tol=AREA_REL_TOL, abs_tol=0.0), (name, g, w)


def test_the_table_covers_every_kind_of_band():
    """The frozen table is not vacuous: the map-sized fields have many pieces in many bands."""
    table = json.loads(TABLE.read_text())
    assert sorted(table) == sorted(CASES)
    assert table["bench_1799x1059"]["polygons"] > 1_000_000
    assert sum(b["rings"] > 0 for b in table["hrrr_tmp"]["bands"]) >= 15
    assert table["single_row"]["polygons"] == 0 and table["single_column"]["polygons"] == 0


if __name__ == "__main__" and "--freeze" in sys.argv:
    frozen = {name: summary(build) for name, build in sorted(CASES.items())}
    TABLE.write_text(json.dumps(frozen, indent=1, sort_keys=True) + "\n")
    print(f"wrote {TABLE}")
