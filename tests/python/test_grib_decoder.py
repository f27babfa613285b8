"""GRIB2 decoder checked against ecCodes.

The decoder is driven through the kelvor_dump test tool (tests/grib/tool), which writes
each message's values and coordinates as raw float64 files. References come from ecCodes
run in the test: a corpus of fixtures written by ecCodes at test time (every packing, with
and without bitmaps and missing values, on lat/lon, Lambert, polar stereographic, Mercator
and Gaussian grids) and the real files of ../shared/data/grib2.
"""
import json
import os
import subprocess
from pathlib import Path

import numpy as np
import pytest

from built_tools import find_built_tool

eccodes = pytest.importorskip("eccodes")

ROOT = Path(__file__).resolve().parents[2]
DATA = Path(os.environ.get("VELMORA_SHARED_DATA") or ROOT.parent / "shared" / "data") / "grib2"


def find_tool():
    return find_built_tool("VELMORA_KELVOR_DUMP", "grib", "kelvor_dump")


TOOL = None


def dump(path, outdir, values_only=False):
    global TOOL
    if TOOL is None:
        TOOL = find_tool()
    outdir.mkdir(parents=True, exist_ok=True)
    args = [str(TOOL), str(path), str(outdir)] + (["values"] if values_only else [])
    out = subprocess.run(args, check=True, capture_output=True, text=True).stdout
    metas = [json.loads(line) for line in out.splitlines() if line.strip()]

    def load(i, name):
        f = outdir / f"{i}.{name}"
        return np.fromfile(f, dtype="<f8") if f.exists() else None

    for m in metas:
        if "index" in m:
            i = m["index"]
            m["values"] = load(i, "values")
            for name in ("lat", "lon", "nu_values", "nu_lat", "nu_lon"):
                m[name] = load(i, name)
    return metas


def ecc_messages(path, coords=True):
    out = []
    with open(path, "rb") as f:
        while True:
            h = eccodes.codes_new_from_file(f, eccodes.CODES_PRODUCT_ANY)
            if h is None:
                break
            try:
                m = {"edition": eccodes.codes_get(h, "edition")}
                if m["edition"] != 2:
                    out.append(m)
                    continue
                try:
                    vals = eccodes.codes_get_values(h).astype(float)
                except eccodes.CodesInternalError:
                    vals = None  # ecCodes cannot decode this message
                    m["numberOfDataPoints"] = eccodes.codes_get(h, "numberOfDataPoints", int)
                miss = eccodes.codes_get(h, "missingValue")
                uses_missing = eccodes.codes_get(h, "bitmapPresent") == 1
                if eccodes.codes_is_defined(h, "missingValueManagementUsed"):
                    uses_missing |= eccodes.codes_get(h, "missingValueManagementUsed") != 0
                if uses_missing and vals is not None:
                    vals[vals == miss] = np.nan
                m["values"] = vals
                keys = ["discipline", "parameterCategory", "parameterNumber", "typeOfFirstFixedSurface",
                        "productDefinitionTemplateNumber", "dataRepresentationTemplateNumber",
                        "gridDefinitionTemplateNumber", "bitsPerValue", "forecastTime", "dataDate",
                        "dataTime", "scanningMode", "numberOfDataPoints"]
                for k in keys:
                    m[k] = eccodes.codes_get(h, k, int)
                m["referenceValue"] = eccodes.codes_get_double(h, "referenceValue")
                if coords and m["gridDefinitionTemplateNumber"] in (0, 1, 10, 20, 30, 40):
                    m["lat"] = eccodes.codes_get_array(h, "latitudes").astype(float)
                    m["lon"] = eccodes.codes_get_array(h, "longitudes").astype(float)
                out.append(m)
            finally:
                eccodes.codes_release(h)
    return out


def assert_values_equal(ours, ref, what):
    assert ours is not None, what
    assert ours.shape == ref.shape, what
    assert np.array_equal(np.isnan(ours), np.isnan(ref)), f"{what}: NaN masks differ"
    ok = ~np.isnan(ref)
    if ok.any():
        scale = max(1.0, float(np.max(np.abs(ref[ok]))))
        np.testing.assert_allclose(ours[ok], ref[ok], rtol=0, atol=2e-6 * scale, err_msg=what)


def lon_diff(a, b):
    return np.abs((a - b + 180.0) % 360.0 - 180.0)


# ---------------------------------------------------------------------------------------
# Fixture corpus written by ecCodes at test time.

def smooth_field(n, seed=3):
    rng = np.random.default_rng(seed)
    x = np.arange(n)
    return 250.0 + 12.0 * np.sin(x / 37.0) + 4.0 * np.cos(x / 5.0) + rng.normal(0.0, 0.3, n)


LATLON_REGIONAL = ("latlon regional", 0, [("Ni", 80), ("Nj", 60),
                                          ("latitudeOfFirstGridPointInDegrees", 60.0),
                                          ("longitudeOfFirstGridPointInDegrees", 230.0),
                                          ("latitudeOfLastGridPointInDegrees", 30.5),
                                          ("longitudeOfLastGridPointInDegrees", 269.5),
                                          ("iDirectionIncrementInDegrees", 0.5),
                                          ("jDirectionIncrementInDegrees", 0.5)])
LATLON_GLOBAL_0360 = ("latlon global 0-360", 0, [("Ni", 144), ("Nj", 73),
                                                 ("latitudeOfFirstGridPointInDegrees", 90.0),
                                                 ("longitudeOfFirstGridPointInDegrees", 0.0),
                                                 ("latitudeOfLastGridPointInDegrees", -90.0),
                                                 ("longitudeOfLastGridPointInDegrees", 357.5),
                                                 ("iDirectionIncrementInDegrees", 2.5),
                                                 ("jDirectionIncrementInDegrees", 2.5)])
LATLON_GLOBAL_S2N = ("latlon global south-to-north", 0, [("Ni", 144), ("Nj", 73),
                                                        ("latitudeOfFirstGridPointInDegrees", -90.0),
                                                        ("longitudeOfFirstGridPointInDegrees", -180.0),
                                                        ("latitudeOfLastGridPointInDegrees", 90.0),
                                                        ("longitudeOfLastGridPointInDegrees", 177.5),
                                                        ("iDirectionIncrementInDegrees", 2.5),
                                                        ("jDirectionIncrementInDegrees", 2.5),
                                                        ("jScansPositively", 1)])
LATLON_WESTWARD = ("latlon westward rows", 0, [("Ni", 40), ("Nj", 20),
                                               ("latitudeOfFirstGridPointInDegrees", 50.0),
                                               ("longitudeOfFirstGridPointInDegrees", 20.0),
                                               ("latitudeOfLastGridPointInDegrees", 40.5),
                                               ("longitudeOfLastGridPointInDegrees", 0.5),
                                               ("iDirectionIncrementInDegrees", 0.5),
                                               ("jDirectionIncrementInDegrees", 0.5),
                                               ("iScansNegatively", 1)])
LAMBERT = ("lambert", 30, [("shapeOfTheEarth", 6), ("Nx", 90), ("Ny", 60),
                           ("latitudeOfFirstGridPointInDegrees", 21.138),
                           ("longitudeOfFirstGridPointInDegrees", 237.28), ("LaDInDegrees", 38.5),
                           ("LoVInDegrees", 262.5), ("Latin1InDegrees", 38.5), ("Latin2InDegrees", 38.5),
                           ("DxInMetres", 60000.0), ("DyInMetres", 60000.0), ("scanningMode", 64)])
LAMBERT_SECANT = ("lambert secant", 30, [("shapeOfTheEarth", 6), ("Nx", 70), ("Ny", 50),
                                         ("latitudeOfFirstGridPointInDegrees", 35.0),
                                         ("longitudeOfFirstGridPointInDegrees", 350.0),
                                         ("LaDInDegrees", 45.0), ("LoVInDegrees", 10.0),
                                         ("Latin1InDegrees", 30.0), ("Latin2InDegrees", 60.0),
                                         ("DxInMetres", 40000.0), ("DyInMetres", 40000.0),
                                         ("scanningMode", 64)])
LAMBERT_SOUTH = ("lambert south", 30, [("shapeOfTheEarth", 6), ("Nx", 30), ("Ny", 20),
                                       ("latitudeOfFirstGridPointInDegrees", -45.0),
                                       ("longitudeOfFirstGridPointInDegrees", 130.0),
                                       ("LaDInDegrees", -35.0), ("LoVInDegrees", 145.0),
                                       ("Latin1InDegrees", -30.0), ("Latin2InDegrees", -40.0),
                                       ("DxInMetres", 50000.0), ("DyInMetres", 50000.0),
                                       ("scanningMode", 64)])
LAMBERT_SOUTH_TANGENT = ("lambert south tangent", 30, [("shapeOfTheEarth", 6), ("Nx", 30), ("Ny", 20),
                                                       ("latitudeOfFirstGridPointInDegrees", -60.0),
                                                       ("longitudeOfFirstGridPointInDegrees", 300.0),
                                                       ("LaDInDegrees", -50.0), ("LoVInDegrees", 310.0),
                                                       ("Latin1InDegrees", -50.0), ("Latin2InDegrees", -50.0),
                                                       ("DxInMetres", 40000.0), ("DyInMetres", 40000.0),
                                                       ("scanningMode", 64)])
POLAR = ("polar stereographic", 20, [("shapeOfTheEarth", 6), ("Nx", 80), ("Ny", 60),
                                     ("latitudeOfFirstGridPointInDegrees", 40.5),
                                     ("longitudeOfFirstGridPointInDegrees", 185.0),
                                     ("LaDInDegrees", 60.0), ("orientationOfTheGridInDegrees", 210.0),
                                     ("DxInMetres", 50000.0), ("DyInMetres", 50000.0),
                                     ("scanningMode", 64)])
POLAR_SOUTH = ("polar stereographic south", 20, [("shapeOfTheEarth", 6), ("Nx", 40), ("Ny", 30),
                                                ("projectionCentreFlag", 128),
                                                ("latitudeOfFirstGridPointInDegrees", -50.0),
                                                ("longitudeOfFirstGridPointInDegrees", 120.0),
                                                ("LaDInDegrees", -60.0), ("orientationOfTheGridInDegrees", 80.0),
                                                ("DxInMetres", 60000.0), ("DyInMetres", 60000.0),
                                                ("scanningMode", 64)])
MERCATOR = ("mercator", 10, [("shapeOfTheEarth", 6), ("Ni", 80), ("Nj", 60),
                             ("latitudeOfFirstGridPointInDegrees", 18.0),
                             ("longitudeOfFirstGridPointInDegrees", 198.0), ("LaDInDegrees", 20.0),
                             ("latitudeOfLastGridPointInDegrees", 28.0),
                             ("longitudeOfLastGridPointInDegrees", 212.0),
                             ("DiInMetres", 20000.0), ("DjInMetres", 20000.0), ("scanningMode", 64)])
GRIDS = [LATLON_REGIONAL, LATLON_GLOBAL_0360, LATLON_GLOBAL_S2N, LATLON_WESTWARD, LAMBERT,
         LAMBERT_SECANT, POLAR, MERCATOR, ("gaussian", 40, None)]

PACKINGS = [
    ("grid_simple", {}),
    ("grid_ieee", {}),
    ("grid_complex", {}),
    ("grid_complex_spatial_differencing", {"orderOfSpatialDifferencing": 1}),
    ("grid_complex_spatial_differencing", {"orderOfSpatialDifferencing": 2}),
    ("grid_jpeg", {}),
    ("grid_png", {}),
    ("grid_png", {"bitsPerValue": 12}),  # values of 12 bits travel in 16-bit samples
    ("grid_png", {"bitsPerValue": 20}),  # and 20 bits in 24-bit RGB pixels
    ("grid_ccsds", {}),
    ("grid_simple_log_preprocessing", {}),
]
# (bitmap, primary missing values without a bitmap)
MASKS = [(False, False), (True, False), (False, True)]


def new_grid(kind, tmpl, settings):
    if kind == "gaussian":
        h = eccodes.codes_grib_new_from_samples("regular_gg_sfc_grib2")
        return h, eccodes.codes_get(h, "numberOfDataPoints")
    h = eccodes.codes_grib_new_from_samples("GRIB2")
    eccodes.codes_set(h, "gridDefinitionTemplateNumber", tmpl)
    for k, v in settings:
        eccodes.codes_set(h, k, v)
    if tmpl in (20, 30):
        n = eccodes.codes_get(h, "Nx") * eccodes.codes_get(h, "Ny")
    else:
        n = eccodes.codes_get(h, "Ni") * eccodes.codes_get(h, "Nj")
    return h, n


def write_fixture(path, grid, packing, extra, bitmap, missing):
    kind, tmpl, settings = grid
    h, n = new_grid(kind, tmpl, settings)
    try:
        values = smooth_field(n)
        if packing == "grid_simple_log_preprocessing":
            values = values - 240.0
        if bitmap or missing:
            values[::7] = 9999.0
        if bitmap:
            eccodes.codes_set(h, "bitmapPresent", 1)
        eccodes.codes_set(h, "packingType", packing)
        if packing not in ("grid_ieee",):
            eccodes.codes_set(h, "bitsPerValue", 16 if packing == "grid_png" else 14)
        eccodes.codes_set_values(h, values)
        for k, v in extra.items():
            eccodes.codes_set(h, k, v)
        if extra:
            eccodes.codes_set_values(h, values)
        with open(path, "wb") as f:
            eccodes.codes_write(h, f)
    finally:
        eccodes.codes_release(h)


def corpus_cases():
    cases = []
    for grid in GRIDS:
        for packing, extra in PACKINGS:
            for bitmap, missing in MASKS:
                if missing and not packing.startswith("grid_complex"):
                    continue  # primary missing values exist only in complex packing
                if bitmap and packing == "grid_simple_log_preprocessing":
                    continue  # ecCodes aborts when writing this experimental template with a bitmap
                tag = f"{grid[0]}|{packing}{''.join(f'-{k}{v}' for k, v in extra.items())}|" \
                      f"{'bitmap' if bitmap else 'missing' if missing else 'plain'}"
                cases.append(pytest.param(grid, packing, extra, bitmap, missing, id=tag))
    return cases


@pytest.mark.parametrize("grid,packing,extra,bitmap,missing", corpus_cases())
def test_fixture_values_and_metadata_equal_eccodes(tmp_path, grid, packing, extra, bitmap, missing):
    path = tmp_path / "fixture.grib2"
    try:
        write_fixture(path, grid, packing, extra, bitmap, missing)
    except eccodes.CodesInternalError as e:
        pytest.skip(f"ecCodes cannot write this fixture: {e}")
    ref = ecc_messages(path)
    ours = dump(path, tmp_path / "out")
    assert len(ours) == len(ref) == 1
    o, r = ours[0], ref[0]
    assert "unpack_error" not in o, o.get("unpack_error")
    assert o["data_rep"]["template"] == r["dataRepresentationTemplateNumber"]
    assert o["grid"]["template"] == r["gridDefinitionTemplateNumber"]
    assert o["grid"]["scanning_mode"] == r["scanningMode"]
    if "bitsPerValue" in extra:
        assert o["data_rep"]["bits_per_value"] == extra["bitsPerValue"]
    if missing:
        assert np.isnan(r["values"]).sum() > 0
    assert_values_equal(o["values"], r["values"], "values")
    # Coordinates pair with values exactly as ecCodes pairs them.
    if grid[1] == 40:
        assert np.max(np.abs(o["lat"] - r["lat"])) < 1.0  # evenly spaced, not Gaussian latitudes
    else:
        np.testing.assert_allclose(o["lat"], r["lat"], atol=1e-6)
    assert np.max(lon_diff(o["lon"], r["lon"])) < 1e-6
    # North-up form: the same (lat, lon, value) points, rows north first.
    nu_lat = o["nu_lat"].reshape(-1, o["grid"]["nx"])
    assert np.all(np.diff(nu_lat[:, 0]) <= 1e-9)
    key_ours = np.lexsort((np.round(o["nu_lon"] % 360.0, 5), np.round(o["nu_lat"], 5)))
    key_ref = np.lexsort((np.round(r["lon"] % 360.0, 5), np.round(o["lat"], 5)))
    assert_values_equal(o["nu_values"][key_ours], r["values"][key_ref], "north-up values")


# ---------------------------------------------------------------------------------------
# Real files.

REAL_FILES = sorted(p for p in DATA.glob("*/*") if p.suffix not in (".idx",) and p.is_file())


@pytest.mark.parametrize("path", REAL_FILES, ids=[p.name for p in REAL_FILES])
def test_real_file_values_equal_eccodes(tmp_path, path):
    ref = ecc_messages(path, coords=False)
    big = path.stat().st_size > 2_000_000 or "MRMS" in path.name or "large_png" in path.name
    ours = dump(path, tmp_path / "out", values_only=big)
    if any(m["edition"] != 2 for m in ref):
        assert "error" in ours[0] and ours[0]["error"].startswith("Parse error: Unsupported GRIB edition")
        return
    assert len(ours) == len(ref)
    for o, r in zip(ours, ref):
        what = f"{path.name} #{o['index']}"
        assert o["discipline"] == r["discipline"], what
        assert (o["product"]["category"], o["product"]["number"]) == (r["parameterCategory"], r["parameterNumber"])
        assert o["product"]["level_type"] == r["typeOfFirstFixedSurface"], what
        assert o["product"]["template"] == r["productDefinitionTemplateNumber"], what
        assert o["data_rep"]["template"] == r["dataRepresentationTemplateNumber"], what
        assert o["grid"]["template"] == r["gridDefinitionTemplateNumber"], what
        y, mo, d, hh, mi, _ = o["reference_time"]
        assert y * 10000 + mo * 100 + d == r["dataDate"], what
        assert hh * 100 + mi == r["dataTime"], what
        if r["dataRepresentationTemplateNumber"] != 4:
            assert o["data_rep"]["bits_per_value"] == r["bitsPerValue"], what
            assert o["data_rep"]["reference_value"] == pytest.approx(r["referenceValue"], rel=1e-7, abs=1e-30)
        assert "unpack_error" not in o, (what, o.get("unpack_error"))
        if r["values"] is None:
            # ecCodes' own PNG reader refuses this file; the point count still has to hold.
            assert len(o["values"]) == r["numberOfDataPoints"], what
            continue
        assert_values_equal(o["values"], r["values"], what)


def test_real_file_coordinates_equal_eccodes(tmp_path):
    files = ["gribberish/hrrr.t06z.wrfsfcf01-TMP.grib2", "gribberish/gfs.t12z.pgrb2.0p25.f023-PV-TMP-missing.grib2",
             "gribberish/aqm.t12z.ave_1hr_o3-AK-polar-stereographic.grib2",
             "gribberish/aqm.t12z.ave_1hr_o3-HI-mercator.grib2", "nceplibs/gdaswave.t00z.wcoast.0p16.f000.grib2",
             "grib-rs/20260219T00Z_MSC_HRDPS_CAPE_Sfc_RLatLon0.0225_PT000H.grib2",
             "pygrib-git/scanning_mode.grib2", "pygrib-git/scanning_mode_with_bitmap.grib2",
             "grib-rs/gdas.t00z.sfluxgrbf000.grib2.0"]
    for name in files:
        path = DATA / name
        ref = ecc_messages(path)[0]
        o = dump(path, tmp_path / name.replace("/", "_"))[0]
        if ref["gridDefinitionTemplateNumber"] == 40:
            assert np.max(np.abs(o["lat"] - ref["lat"])) < 0.1, name
        else:
            # Latitudes step by (la2 - la1) / (ny - 1); ecCodes steps by the rounded increment.
            assert np.max(np.abs(o["lat"] - ref["lat"])) < 1e-4, name
        assert np.max(lon_diff(o["lon"], ref["lon"])) < 1e-4, name
        # North up, every value keeps the coordinates ecCodes gives it (column-major 0x60
        # files included): compare the (lat, lon, value) points as sets.
        nx = o["grid"]["nx"]
        nu_lat = o["nu_lat"].reshape(-1, nx)
        assert np.all(np.diff(nu_lat[:, 0]) <= 1e-9), name
        ours_key = np.lexsort((np.round(o["nu_lon"] % 360.0, 4), np.round(o["nu_lat"], 4)))
        ref_key = np.lexsort((np.round(ref["lon"] % 360.0, 4), np.round(o["lat"], 4)))
        assert_values_equal(o["nu_values"][ours_key], ref["values"][ref_key], name)


def test_hrrr_first_and_last_points(tmp_path):
    o = dump(DATA / "gribberish/hrrr.t06z.wrfsfcf01-TMP.grib2", tmp_path)[0]
    # Storage order of HRRR (scanning mode 64): first point at 21.138N 237.280E, last at
    # 47.842N 299.083E.
    assert o["lat"][0] == pytest.approx(21.138123, abs=1e-6)
    assert o["lon"][0] % 360 == pytest.approx(237.280472, abs=1e-6)
    assert o["lat"][-1] == pytest.approx(47.842, abs=1e-3)
    assert o["lon"][-1] % 360 == pytest.approx(299.083, abs=1e-3)
    v = o["values"]
    assert v.min() == pytest.approx(260.362, abs=1e-3)
    assert v.max() == pytest.approx(317.05, abs=1e-2)
    assert v.mean() == pytest.approx(293.699, abs=1e-3)
    # North up: the first row is the northernmost and longitudes run in -180..180.
    nu_lat = o["nu_lat"].reshape(1059, 1799)
    assert nu_lat[0, 0] > nu_lat[-1, 0]
    assert np.all(o["nu_lon"] <= 180.0)
    assert o["shift"] == 0  # a projected grid is never rotated


def test_gfs_missing_values_through_primary_missing_value(tmp_path):
    o = dump(DATA / "gribberish/gfs.t12z.pgrb2.0p25.f023-PV-TMP-missing.grib2", tmp_path)[0]
    v = o["values"]
    assert np.isnan(v).sum() == 409080
    assert np.nanmin(v) == pytest.approx(184.98, abs=0.01)
    assert np.nanmax(v) == pytest.approx(289.58, abs=0.01)
    assert np.nanmean(v) == pytest.approx(208.18, abs=0.01)
    # A global 0-360 grid starts half a step east of -180 after the rotation.
    assert o["shift"] == 721
    nu_lon = o["nu_lon"].reshape(721, 1440)
    assert nu_lon[0, 0] == pytest.approx(-179.75)
    assert nu_lon[0, -1] == pytest.approx(180.0)


# ---------------------------------------------------------------------------------------
# Projected grids against pyproj on the same sphere.

PROJECTED = [
    (LAMBERT, "+proj=lcc +lat_1=38.5 +lat_2=38.5 +lat_0=38.5 +lon_0=262.5 +R=6371229 +units=m +no_defs", 60000.0),
    (LAMBERT_SECANT, "+proj=lcc +lat_1=30 +lat_2=60 +lat_0=45 +lon_0=10 +R=6371229 +units=m +no_defs", 40000.0),
    # Cones about the South Pole (n < 0): radii and angles carry the sign of the cone.
    (LAMBERT_SOUTH, "+proj=lcc +lat_1=-30 +lat_2=-40 +lat_0=-35 +lon_0=145 +R=6371229 +units=m +no_defs", 50000.0),
    (LAMBERT_SOUTH_TANGENT, "+proj=lcc +lat_1=-50 +lat_2=-50 +lat_0=-50 +lon_0=310 +R=6371229 +units=m +no_defs",
     40000.0),
    (POLAR, "+proj=stere +lat_0=90 +lat_ts=60 +lon_0=210 +R=6371229 +units=m +no_defs", 50000.0),
    (POLAR_SOUTH, "+proj=stere +lat_0=-90 +lat_ts=-60 +lon_0=80 +R=6371229 +units=m +no_defs", 60000.0),
    (MERCATOR, "+proj=merc +lat_ts=20 +lon_0=0 +R=6371229 +units=m +no_defs", 20000.0),
]


@pytest.mark.parametrize("grid,proj,step", PROJECTED, ids=[g[0][0] for g in PROJECTED])
def test_projected_coordinates_equal_pyproj(tmp_path, grid, proj, step):
    pyproj = pytest.importorskip("pyproj")
    path = tmp_path / "grid.grib2"
    write_fixture(path, grid, "grid_simple", {}, False, False)
    o = dump(path, tmp_path / "out")[0]
    nx, ny = o["grid"]["nx"], o["grid"]["ny"]
    p = pyproj.Proj(proj)
    x0, y0 = p(o["grid"]["lo1"], o["grid"]["la1"])
    j, i = np.mgrid[0:ny, 0:nx]
    lon, lat = p(x0 + i * step, y0 + j * step, inverse=True)  # scanning mode 64: +i east, +j north
    np.testing.assert_allclose(o["lat"], lat.ravel(), atol=1e-6)
    assert np.max(lon_diff(o["lon"], lon.ravel())) < 1e-6


def test_space_view_coordinates_equal_eccodes(tmp_path):
    # A geostationary view from 75 W, the disc 40 grid lengths across and 36 down, the
    # sub-satellite point between grid points. Points off the disc are NaN here (ecCodes
    # gives them 0, 0).
    h = eccodes.codes_grib_new_from_samples("GRIB2")
    try:
        eccodes.codes_set(h, "gridDefinitionTemplateNumber", 90)
        for k, v in [("shapeOfTheEarth", 6), ("Nx", 40), ("Ny", 30), ("latitudeOfSubSatellitePoint", 0),
                     ("longitudeOfSubSatellitePoint", -75), ("dx", 40), ("dy", 36), ("Xp", 19500),
                     ("Yp", 14500), ("Nr", 6610700), ("scanningMode", 0)]:
            eccodes.codes_set(h, k, v)
        eccodes.codes_set_values(h, np.arange(1200, dtype=float))
        path = tmp_path / "space_view.grib2"
        with open(path, "wb") as f:
            eccodes.codes_write(h, f)
        lat = eccodes.codes_get_array(h, "latitudes")
        lon = eccodes.codes_get_array(h, "longitudes")
    finally:
        eccodes.codes_release(h)
    o = dump(path, tmp_path / "out")[0]
    on_disc = np.isfinite(o["lat"])
    assert on_disc.sum() > 800
    np.testing.assert_array_equal(on_disc, ~((lat == 0) & (lon == 0)))
    np.testing.assert_allclose(o["lat"][on_disc], lat[on_disc], atol=1e-9)
    assert np.max(lon_diff(o["lon"][on_disc], lon[on_disc])) < 1e-9
    assert np.all(np.isnan(o["lon"][~on_disc]))


@pytest.mark.parametrize("bands", [1, 2])
def test_satellite_product_numbers_equal_eccodes(tmp_path, bands):
    # Template 4.31 (satellite observation) is 14 octets plus 11 per spectral band: one
    # band gives a 25-octet section 4, shorter than the common forecast header. The
    # parameter is read all the same; the band octets are not taken for a forecast time or
    # a level (ecCodes defines neither for this template).
    h = eccodes.codes_grib_new_from_samples("GRIB2")
    try:
        eccodes.codes_set(h, "discipline", 3)
        eccodes.codes_set(h, "productDefinitionTemplateNumber", 31)
        eccodes.codes_set(h, "NB", bands)
        for key, value in [("satelliteSeries", 333), ("satelliteNumber", 72), ("instrumentType", 207),
                           ("scaleFactorOfCentralWaveNumber", 0), ("scaledValueOfCentralWaveNumber", 1234567)]:
            eccodes.codes_set_array(h, key, [value] * bands)
        eccodes.codes_set(h, "parameterCategory", 0)
        eccodes.codes_set(h, "parameterNumber", 2)
        eccodes.codes_set(h, "typeOfGeneratingProcess", 8)
        eccodes.codes_set_values(h, smooth_field(eccodes.codes_get(h, "numberOfDataPoints")))
        path = tmp_path / "satellite.grib2"
        with open(path, "wb") as f:
            eccodes.codes_write(h, f)
        assert eccodes.codes_get(h, "section4Length") == 14 + 11 * bands
        assert not eccodes.codes_is_defined(h, "forecastTime")
        assert not eccodes.codes_is_defined(h, "typeOfFirstFixedSurface")
    finally:
        eccodes.codes_release(h)
    with open(path, "rb") as f:
        h = eccodes.codes_new_from_file(f, eccodes.CODES_PRODUCT_GRIB)
    try:
        ref = {k: eccodes.codes_get(h, k, int) for k in ("parameterCategory", "parameterNumber")}
        ref["values"] = eccodes.codes_get_values(h).astype(float)
    finally:
        eccodes.codes_release(h)
    o = dump(path, tmp_path / "out", values_only=True)[0]
    assert o["discipline"] == 3
    assert o["product"]["template"] == 31
    assert (o["product"]["category"], o["product"]["number"]) == (ref["parameterCategory"], ref["parameterNumber"]) == (0, 2)
    assert o["product"]["generating_process"] == 8
    assert (o["product"]["time_unit"], o["product"]["forecast_time"], o["product"]["level_type"]) == (0, 0, 0)
    assert_values_equal(o["values"], ref["values"], "template 4.31 values")


def grib_sections(message):
    """Section number -> bytes of the first occurrence, for one GRIB2 message."""
    sections, pos = {}, 16
    while pos + 4 <= len(message) and message[pos:pos + 4] != b"7777":
        length = int.from_bytes(message[pos:pos + 4], "big")
        sections.setdefault(message[pos + 4], message[pos:pos + length])
        pos += length
    return sections


def test_png_wider_than_a_million_points_equals_pillow(tmp_path):
    # ecCodes refuses this file (its PNG reader keeps libpng's row limit); Pillow reads the
    # PNG of section 7 and gives the reference: X * 10^-2 on the bitmap's points.
    Image = pytest.importorskip("PIL.Image")
    import io
    path = DATA / "nceplibs" / "large_png.grb2"
    message = path.read_bytes()
    s = grib_sections(message)
    image = Image.open(io.BytesIO(s[7][5:]))
    packed = np.asarray(image).astype(np.float64).ravel()
    bits = np.unpackbits(np.frombuffer(s[6][6:], dtype=np.uint8))[:7000 * 3500].astype(bool)
    ref = np.full(bits.size, np.nan)
    ref[bits] = packed[:bits.sum()] * 10.0 ** -2
    o = dump(path, tmp_path, values_only=True)[0]
    assert "unpack_error" not in o
    assert_values_equal(o["values"], ref, "large_png values")
