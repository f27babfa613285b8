"""GOES imagery held against independent peers: fixed-grid navigation of every real ABI file
against pyproj's geos projection, band maps and RGB composites against NumPy oracles written
from the recipes (byte for byte, on CMIP files derived from the real G17 bands), the rendering
of one product (native or map, kinds, resolutions, the native square and ramp), GLM markers
against pyproj's lcc, the scene across 180 degrees keeping its flashes, and image baselines.

Tolerances: navigation within 1e-4 degree (pyproj's geos inverse and the fixed-grid equations
agree to about 1e-9 degree; the results are stored as f32, whose spacing at 140 degrees is
1.5e-5); marker positions within 1 mm (both are the spherical Lambert cone).
"""
import datetime as dt
import json
from pathlib import Path

import netCDF4
import numpy as np
import pyproj
import pytest
from PIL import Image

import goes_cmip
from goes_oracles import axis_samples, bilinear_oracle, block_mean_axis, block_mean_values, byte, oracle_pixels, round_half_away  # noqa: F401,E501
from goes_support import GLM, GOES, goes_name, place
from goes_support import run_imagery as run
from image_baselines import check_baseline

ROOT = Path(__file__).resolve().parents[2]
BASELINES = ROOT / "tests" / "satellite" / "baselines"
# The map baselines carry the 1:10m coasts and lakes that tools/setup.sh assembles; without that
# set the maps fall back to 1:110m lines and only the native image (no basemap) is compared.
BASEMAP_10M = ROOT / "assets" / "basemap" / "natural_earth_10m" / "ne_10m_coastline.shp"


def check_map_baseline(got, name, tmp_path):
    if not BASEMAP_10M.exists():
        pytest.skip("the map baselines were drawn with the 1:10m basemap (tools/setup.sh assembles it)")
    check_baseline(got, BASELINES / f"{name}.png", tmp_path, name, 24, 0.02)
ABI_FILES = sorted(GOES.glob("*/*.nc"))
FDCC = GOES / "wildfire-L1b-RadM1" / "OR_ABI-L2-FDCC-M6_G17_s20193002001196_e20193002003569_c20193002004132.nc"
G18_GLM = GLM / "stactools-goes-glm" / "OR_GLM-L2-LCFA_G18_s20230261900000_e20230261900200_c20230261900213.nc"
G17_GLM = GLM / "stactools-goes-glm" / "OR_GLM-L2-LCFA_G17_s20221542100000_e20221542100200_c20221542100217.nc"
G16_C01 = GOES / "goes16-jupyter" / "OR_ABI-L2-CMIPM1-M3C01_G16_s20171931811268_e20171931811326_c20171931811382.nc"
# The G17 mesoscale scene's box (its auto bounds, rounded outwards).
SCENE_BOX = (-127.6, -108.9, 32.3, 47.2)


# ---- navigation ------------------------------------------------------------------------------

def pyproj_mesh(meta):
    h = meta["h"]
    p = pyproj.Proj(proj="geos", h=h, a=meta["a"], b=meta["b"], lon_0=meta["lon_0"], sweep=meta["sweep"])
    xx, yy = np.meshgrid(np.asarray(meta["x"], dtype=np.float64) * h, np.asarray(meta["y"], dtype=np.float64) * h)
    lon, lat = p(xx, yy, inverse=True, errcheck=False)
    return np.asarray(lat), np.asarray(lon)


def check_mesh(tmp_path, path):
    lat_out, lon_out = tmp_path / "lat.f32", tmp_path / "lon.f32"
    meta = run("mesh", path, lat_out, lon_out)
    assert "error" not in meta, meta
    lat = np.fromfile(lat_out, "<f4").reshape(meta["ny"], meta["nx"]).astype(np.float64)
    lon = np.fromfile(lon_out, "<f4").reshape(meta["ny"], meta["nx"]).astype(np.float64)
    want_lat, want_lon = pyproj_mesh(meta)
    seen = np.isfinite(want_lat) & np.isfinite(want_lon) & (np.abs(want_lat) < 1e30)
    assert np.isnan(lat[~seen]).all() and np.isnan(lon[~seen]).all()
    assert np.isfinite(lat[seen]).all()
    assert np.abs(lat[seen] - want_lat[seen]).max() <= 1e-4
    dlon = (lon[seen] - want_lon[seen] + 180.0) % 360.0 - 180.0
    assert np.abs(dlon).max() <= 1e-4
    assert ((lon[seen] > -180) & (lon[seen] <= 180)).all()
    return meta, lat, lon, seen


@pytest.mark.parametrize("path", ABI_FILES, ids=[p.name[:40] for p in ABI_FILES])
def test_mesh_of_every_real_file_equals_pyproj_geos(tmp_path, path):
    check_mesh(tmp_path, path)


def abi_file(path, x, y, projection=None, cmi=None, sweep="x"):
    """A small ABI file with axes x, y, a projection variable and optionally CMI."""
    attrs = {"perspective_point_height": 35786023.0, "semi_major_axis": 6378137.0,
             "semi_minor_axis": 6356752.31414, "longitude_of_projection_origin": -75.2, "sweep_angle_axis": sweep}
    if isinstance(projection, dict):
        attrs = {k: v for k, v in {**attrs, **projection}.items() if v is not None}
    with netCDF4.Dataset(path, "w") as ds:
        ds.createDimension("x", len(x))
        ds.createDimension("y", len(y))
        for name, values in (("x", x), ("y", y)):
            v = ds.createVariable(name, "f4", (name,))
            v[:] = values
        if projection is not False:
            p = ds.createVariable("goes_imager_projection", "i4", ())
            for k, v in attrs.items():
                p.setncattr(k, v)
        if cmi is not None:
            dims = ("y", "x") if cmi.shape == (len(y), len(x)) else ("x", "y")
            v = ds.createVariable("CMI", "f4", dims)
            v[:] = cmi
    return path


START = dt.datetime(2024, 5, 1, 18, 0, 20)


def test_mesh_off_disc_on_a_synthetic_full_disk(tmp_path):
    axis = np.linspace(-0.151872, 0.151872, 301, dtype=np.float32)
    path = abi_file(tmp_path / goes_name("ABI-L2-CMIPF-M6C13", "G16", START), axis, axis[::-1])
    meta, lat, _, seen = check_mesh(tmp_path, path)
    assert (~seen).sum() > 10000 and seen.sum() > 50000  # the corners look past the limb
    assert meta["sector"] == 0  # FullDisk


def test_pug_navigation_example(tmp_path):
    """The GOES-R Product User's Guide (vol. 3, 5.1.2.8.1) worked example: x = -0.024052 rad,
    y = 0.095340 rad for GOES-East at -75 degrees gives 33.846162 N, 84.690932 W."""
    path = abi_file(tmp_path / goes_name("ABI-L2-CMIPC-M6C13", "G16", START), np.float32([-0.024052]),
                    np.float32([0.095340]), {"longitude_of_projection_origin": -75.0})
    meta = run("mesh", path, tmp_path / "lat", tmp_path / "lon")
    assert meta["nx"] == 1 and meta["ny"] == 1
    assert np.fromfile(tmp_path / "lat", "<f4")[0] == pytest.approx(33.846162, abs=1e-4)
    assert np.fromfile(tmp_path / "lon", "<f4")[0] == pytest.approx(-84.690932, abs=1e-4)


def test_scene_edge_cases(tmp_path):
    # The sub-satellite pixel; a Y sweep with blanks; an absent sweep.
    path = abi_file(tmp_path / goes_name("ABI-L2-CMIPM1-M6C13", "G18", START), np.float32([0.0, 0.2]),
                    np.float32([0.0]), {"longitude_of_projection_origin": -137.2, "sweep_angle_axis": " Y "})
    meta = run("mesh", path, tmp_path / "lat", tmp_path / "lon")
    assert meta["sweep"] == "y" and meta["sector"] == 2  # Meso1
    lat, lon = np.fromfile(tmp_path / "lat", "<f4"), np.fromfile(tmp_path / "lon", "<f4")
    assert lat[0] == 0 and lon[0] == np.float32(-137.2)
    assert np.isnan(lat[1]) and np.isnan(lon[1])  # past the limb
    no_sweep = abi_file(tmp_path / goes_name("ABI-L2-CMIPM2-M6C13", "G18", START), np.float32([0.0]),
                        np.float32([0.0]), {"sweep_angle_axis": None})
    assert run("mesh", no_sweep, tmp_path / "lat", tmp_path / "lon")["sweep"] == "x"
    # Failures, each message exactly.
    cases = [
        (abi_file(tmp_path / goes_name("ABI-L2-CMIPC-M6C01", "G16", START), np.float32([0.0]), np.float32([0.0]),
                  False), "variable not found: goes_imager_projection"),
        (abi_file(tmp_path / goes_name("ABI-L2-CMIPC-M6C02", "G16", START), np.float32([0.0]), np.float32([0.0]),
                  {"semi_minor_axis": None}), "missing numeric projection attribute: semi_minor_axis"),
        (abi_file(tmp_path / goes_name("ABI-L2-CMIPC-M6C03", "G16", START), np.float32([0.0]), np.float32([0.0]),
                  {"semi_major_axis": "6378137"}), "missing numeric projection attribute: semi_major_axis"),
    ]
    empty = tmp_path / goes_name("ABI-L2-CMIPC-M6C04", "G16", START)
    abi_file(empty, np.float32([]), np.float32([0.0]))
    cases.append((empty, f"GOES ABI file has empty fixed grid axes: {empty}"))
    for path, message in cases:
        assert run("mesh", path, tmp_path / "lat", tmp_path / "lon") == {"error": message}


def test_transposed_cmi_fails_the_shape_check(tmp_path):
    x, y = np.float32([-0.01, 0.0, 0.01]), np.float32([0.01, 0.0])
    path = abi_file(tmp_path / goes_name("ABI-L2-CMIPC-M6C13", "G16", START), x, y, cmi=np.zeros((3, 2), "f4"))
    got = run("band-map", path, 13, -80, -70, 0, 5, 400, 300, "-", "x")
    assert got == {"error": "GOES ABI variable CMI shape [3, 2] does not match grid 3x2"}


# ---- band maps -------------------------------------------------------------------------------

def test_smooth_scales_table():
    rows = {c: run("scale", c) for c in range(1, 17)}
    for c in range(1, 7):
        levels = rows[c]["levels"]
        assert len(levels) == 82
        assert levels[1] == 0.013 and levels[3] == 0.038
        assert levels[-2:] == [1.0, 1.0]
    c13 = rows[13]["levels"]
    assert len(c13) == 95 and c13[:3] == [188.0, 189.5, 191.0] and c13[-2:] == [327.5, 328.0]
    first = rows[13]["colors"][0]
    assert first[3] == 255 and all(b <= v <= a for v, a, b in zip(first[:3], (255, 255, 255), (0xda, 0xef, 0xfe)))
    for c, row in rows.items():
        assert len(row["colors"]) == len(row["levels"]) - 1 and row["extend"] == 3  # Both
        assert 82 <= len(row["levels"]) <= 96, c


def test_band_map_centres_and_the_reflectance_map(tmp_path):
    assert [pair[1] for pair in run("center-lon", -127, -111, 170, -170, -180, 180)] == [-119.0, 180.0, 180.0]
    png = tmp_path / "c01.png"
    got = run("band-map", G16_C01, 1, -111, -94, 33, 48, 1400, 1100, png, "Great Plains")
    assert got["title"] == "Band 1" and got["field"] == "goes_abi_band_01" and got["levels"] == 82
    assert got["subtitle_left"] == "Great Plains | 2017-07-12 18:11Z"
    assert got["subtitle_right"] == "G16 ABI-L2-CMIPM1" and got["supersample"] == 2
    check_field_inside(png, (1400, 1100))


def check_field_inside(png, size):
    """The PNG decodes at its size, and the field fills the inside of the map frame (the long
    dark lines of the domain frame) with nothing drawn between the frame and the canvas edge
    beside and below it."""
    image = Image.open(png)
    assert image.size == size
    rgb = np.asarray(image.convert("RGB")).astype(np.int16)
    dark = rgb.sum(axis=2) < 3 * 130
    rows = np.nonzero(dark.mean(axis=1) > 0.6)[0]
    top, bottom = rows.min(), rows.max()
    cols = np.nonzero(dark[top:bottom + 1].mean(axis=0) > 0.6)[0]
    left, right = cols.min(), cols.max()
    assert bottom - top > size[1] * 0.6 and right - left > size[0] * 0.6
    drawn = rgb.sum(axis=2) < 3 * 245
    assert drawn[top + 4:bottom - 3, left + 4:right - 3].mean() > 0.2
    assert not drawn[top:, : max(left - 1, 0)].any()
    assert not drawn[bottom + 2:, : right + 1].any()


def test_band_13_map_of_the_derived_scene(tmp_path, cmip):
    png = tmp_path / "c13.png"
    got = run("band-map", cmip[13], 13, *SCENE_BOX, 1400, 1100, png, "Pacific Northwest")
    assert got["levels"] == 95 and got["units"] == "K" and got["show_colorbar"]
    check_field_inside(png, (1400, 1100))
    small = tmp_path / "c13_small.png"
    run("band-map", cmip[13], 13, *SCENE_BOX, 600, 480, small, "Pacific Northwest")
    check_map_baseline(np.asarray(Image.open(small).convert("RGBA")), "band13_g17_meso", tmp_path)


# The G16 CONUS-sector scan of band 8 (upper-level water vapour, 2 km, the satellite at its 89.5 W
# check-out position), made into a CMIP file with goes_cmip's calibration.
G16_CONUS_C08 = GOES / "goes16-jupyter" / "OR_ABI-L1b-RadC-M3C08_G16_s20171921817189_e20171921819562_c20171921820002.nc"


@pytest.mark.parametrize("domain,label,box,size", [
    ("conus", "CONUS", (-127.0, -66.0, 23.0, 51.5), (600, 480)),
    ("southern_plains", "Southern Plains", (-109.0, -90.0, 25.0, 40.5), (600, 480)),
    # 800 wide: at 600 the metro's longer label leaves no room for the whole scan time.
    ("ok_oklahoma_city", "Oklahoma City, OK", (-100.6306, -94.4094, 33.57, 37.37), (800, 640)),
])
def test_band_8_map_of_the_conus_sector_matches_its_baseline(tmp_path, domain, label, box, size):
    """The CONUS sector on the national, a regional and a metro domain (the mesoscale scene above
    is the sector's own small domain): the moist convection along the Gulf coast cold and pale,
    the dry slot over the plains warm and brown, the colour bar in K."""
    cmip_c08 = goes_cmip.make_cmip_of(G16_CONUS_C08, tmp_path, "ABI-L2-CMIPC-M3C08", "G16",
                                      dt.datetime(2017, 7, 11, 18, 17, 18, 900000), 8)
    png = tmp_path / f"c08_{domain}.png"
    got = run("band-map", cmip_c08, 8, *box, *size, png, label)
    assert (got["title"], got["units"], got["subtitle_left"], got["subtitle_right"]) == (
        "Band 8", "K", f"{label} | 2017-07-11 18:17Z", "G16 ABI-L2-CMIPC")
    assert (got["nx"], got["ny"]) == (2500, 1500) and got["show_colorbar"]
    check_map_baseline(np.asarray(Image.open(png).convert("RGBA")), f"band08_g16_{domain}", tmp_path)


# ---- RGB recipes ------------------------------------------------------------------------------

KIND_CHANNELS = {"geocolor": [1, 2, 3], "fire": [5, 6, 7], "airmass": [8, 10, 12, 13], "dust": [11, 13, 14, 15],
                 "sandwich": [3, 13], "micro": [2, 5, 7, 13, 15]}
KIND_BASE = {"geocolor": 2, "fire": 7, "airmass": 8, "dust": 13, "sandwich": 13, "micro": 13}


def axes_of(path):
    with netCDF4.Dataset(path) as ds:
        return np.asarray(ds["x"][:], np.float32).astype(np.float64), np.asarray(ds["y"][:], np.float32).astype(
            np.float64)


def channels_on_base(cmip, kind):
    bx, by = axes_of(cmip[KIND_BASE[kind]])
    out = {}
    for c in KIND_CHANNELS[kind]:
        values = goes_cmip.read_cmi(cmip[c])
        sx, sy = axes_of(cmip[c])
        same = len(sx) == len(bx) and len(sy) == len(by) and np.all(np.abs(sx - bx) <= 1e-12) and np.all(
            np.abs(sy - by) <= 1e-12)
        out[c] = values if same else bilinear_oracle(values, sx, sy, bx, by)
    return out


@pytest.mark.parametrize("kind", list(KIND_CHANNELS))
def test_recipe_equals_numpy_oracle_on_the_derived_g17_bands(tmp_path, cmip, kind):
    raw = tmp_path / "rgba.raw"
    got = run("composite", kind, *SCENE_BOX, 1400, 1100, "-", *[f"{c}={cmip[c]}" for c in KIND_CHANNELS[kind]],
              "--rgba", raw)
    assert "error" not in got, got
    pixels = np.fromfile(raw, np.uint8).reshape(got["ny"], got["nx"], 4)
    want = oracle_pixels(kind, channels_on_base(cmip, kind))
    assert pixels.shape == want.shape
    assert np.array_equal(pixels, want), f"{(pixels != want).any(axis=2).sum()} pixels differ"
    assert (pixels[..., 3] == 255).mean() > 0.5


def axis_step(axis):
    return abs(axis[-1] - axis[0]) / (len(axis) - 1)


@pytest.mark.parametrize("kind,size", [("geocolor", (300, 240)), ("geocolor", (180, 150)), ("sandwich", (120, 100))])
def test_a_grid_finer_than_the_canvas_is_block_averaged_first(tmp_path, cmip, kind, size):
    """A small canvas of the 0.5 km scene: the base channel averaged in k x k blocks, each finer
    channel by its own whole factor, then bilinear onto the thinned axes and the recipe, all in
    NumPy; byte for byte."""
    raw = tmp_path / "rgba.raw"
    png = tmp_path / f"{kind}.png"
    got = run("composite", kind, *SCENE_BOX, *size, png, *[f"{c}={cmip[c]}" for c in KIND_CHANNELS[kind]],
              "--rgba", raw)
    assert "error" not in got, got
    base = KIND_BASE[kind]
    bx, by = axes_of(cmip[base])
    k = -(-len(bx) // got["nx"])
    assert k >= 2 and got["nx"] == -(-len(bx) // k) and got["ny"] == -(-len(by) // k)
    tx, ty = block_mean_axis(bx, k), block_mean_axis(by, k)
    planes = {}
    for c in KIND_CHANNELS[kind]:
        values = goes_cmip.read_cmi(cmip[c])
        sx, sy = axes_of(cmip[c])
        kc = k if c == base else int(np.floor(k * axis_step(bx) / axis_step(sx) + 1e-6))
        if kc >= 2:
            values, sx, sy = block_mean_values(values, kc), block_mean_axis(sx, kc), block_mean_axis(sy, kc)
        same = len(sx) == len(tx) and len(sy) == len(ty) and np.all(np.abs(sx - tx) <= 1e-12) and np.all(
            np.abs(sy - ty) <= 1e-12)
        planes[c] = values if same else bilinear_oracle(values, sx, sy, tx, ty)
    pixels = np.fromfile(raw, np.uint8).reshape(got["ny"], got["nx"], 4)
    want = oracle_pixels(kind, planes)
    assert np.array_equal(pixels, want), f"{(pixels != want).any(axis=2).sum()} pixels differ"
    assert (pixels[..., 3] == 255).mean() > 0.5
    if size[0] >= 300:
        check_field_inside(png, size)


def test_recipes_on_the_worked_cases_and_random_planes(tmp_path):
    rng = np.random.default_rng(39)
    n = 4000
    for kind, channels in KIND_CHANNELS.items():
        planes = {}
        for c in channels:
            v = (rng.uniform(-0.1, 1.3, n) if c <= 6 else rng.uniform(180, 340, n)).astype(np.float32)
            v[rng.uniform(size=n) < 0.05] = np.nan
            planes[c] = v
        # The worked cases in the first pixels.
        if kind == "geocolor":
            for c in channels:
                planes[c][0] = 0.5
        if kind == "fire":
            planes[7][0] = np.float32(303.15)
        if kind == "airmass":
            planes[8][0], planes[10][0] = 230.0, 256.2
            planes[8][1], planes[10][1] = 208.5, 230.0
        if kind == "sandwich":
            planes[13][0], planes[13][1] = 310.0, 190.0
        if kind == "micro":
            planes[2][0] = np.nan
            planes[2][1] = 0.4
        inp = tmp_path / f"{kind}.in"
        np.concatenate([planes[c] for c in channels]).astype("<f4").tofile(inp)
        out = tmp_path / f"{kind}.out"
        assert run("pixels", kind, inp, out) == n
        got = np.fromfile(out, np.uint8).reshape(n, 4)
        want = oracle_pixels(kind, planes)
        assert np.array_equal(got, want), kind
        if kind == "geocolor":
            assert list(got[0]) == [186, 186, 186, 255]
        if kind == "fire":
            assert got[0][0] == 45
        if kind == "airmass":
            assert got[0][0] == 0 and got[1][2] == 255
        if kind == "sandwich":
            assert got[0][0] == got[0][1] == got[0][2]


def test_one_km_onto_half_km_against_bilinear_oracle(cmip):
    """C01 (1 km) onto C02 (0.5 km): the GeoColor oracle above resamples with bilinear_oracle;
    here its pieces: base pixels beyond the channel's axis range stay NaN, the rest finite."""
    sx, sy = axes_of(cmip[1])
    bx, by = axes_of(cmip[2])
    out = bilinear_oracle(goes_cmip.read_cmi(cmip[1]), sx, sy, bx, by)
    inside_x = (bx >= sx.min()) & (bx <= sx.max())
    inside_y = (by >= sy.min()) & (by <= sy.max())
    assert np.isnan(out[~inside_y]).all() and np.isnan(out[:, ~inside_x]).all()
    assert np.isfinite(out[np.ix_(inside_y, inside_x)]).all()
    samples = run("axis-resample", ",".join(repr(float(v)) for v in sx[:6]), ",".join(repr(float(v)) for v in bx[:12]))
    valid, lo, hi, frac = axis_samples(sx[:6], bx[:12])
    for s, v, a, b, f in zip(samples, valid, lo, hi, frac):
        assert s[0] == bool(v)
        if v:
            assert (s[1], s[2]) == (a, b) and np.float32(s[3]) == f


# ---- the scene across 180 degrees and the GLM overlay -----------------------------------------

def test_fdcc_bounds_cross_180_and_keep_the_g18_flashes(tmp_path):
    bounds = run("render-bounds", FDCC, 0, 0, 0, 0, 1)
    assert bounds[0] == pytest.approx(173.7, abs=0.05) and bounds[1] == pytest.approx(-87.7, abs=0.05)
    assert bounds[0] > bounds[1]
    folder = tmp_path / "glm"
    place(G18_GLM, folder / G18_GLM.name)
    kept = run("in-bounds", *bounds, folder)
    with netCDF4.Dataset(G18_GLM) as ds:
        lat, lon = ds["flash_lat"][:].astype(np.float64), ds["flash_lon"][:].astype(np.float64)
    want = np.nonzero((lat >= bounds[2]) & (lat <= bounds[3]) & ((lon >= bounds[0]) | (lon <= bounds[1])))[0]
    assert kept["count"] == 3 and kept["kept"] == list(want)
    for box, count in (((170, -170, -40, 50), 2), ((-180, 180, -40, 50), 34)):
        assert run("in-bounds", *box, folder)["count"] == count


def test_composite_with_glm_overlay(tmp_path, cmip):
    folder = tmp_path / "glm"
    place(G17_GLM, folder / G17_GLM.name)
    png = tmp_path / "airmass_glm.png"
    got = run("composite", "airmass", *SCENE_BOX, 600, 480, png, *[f"{c}={cmip[c]}" for c in (8, 10, 12, 13)],
              "--glm", folder)
    assert got["subtitle_right"] == "G17 ABI-L2-CMIPM1 | GLM 9 flashes <= 30 min"
    assert len(got["markers"]) == 9 and all(m["shape"] == 1 and m["width"] == 2 for m in got["markers"])
    check_map_baseline(np.asarray(Image.open(png).convert("RGBA")), "airmass_glm_g17_meso", tmp_path)


@pytest.mark.parametrize("box", [(-127.6, -108.9, 32.3, 47.2), (-20.0, 20.0, -10.0, 10.0), (160.0, -150.0, 40.0, 60.0)],
                         ids=["west", "equator", "across_180"])
def test_markers_against_pyproj_lcc(box):
    ref = "2024-05-01T12:30:00Z"
    w, e, s, n = box
    lons = np.linspace(w, e if e > w else e + 360, 7)
    lons = (lons + 180) % 360 - 180
    lats = np.linspace(s, n, 7)
    flashes = [{"lat": float(la), "lon": float(lo), "area": None, "time": ref} for la, lo in zip(lats, lons)]
    got = run("markers", w, e, s, n, ref, 30, json.dumps(flashes))
    if box[2] == -10.0:
        assert got["fixed_lat_0"] == 10.0  # the map's reference latitude near the equator
    p = pyproj.Proj(proj="lcc", lat_1=30, lat_2=60, lat_0=got["fixed_lat_0"], lon_0=got["lon_0"], R=6370000)
    x, y = p(lons, lats)
    for m, xx, yy in zip(got["markers"], x, y):
        assert m["x"] == pytest.approx(xx, abs=1e-3) and m["y"] == pytest.approx(yy, abs=1e-3)


# ---- one product ------------------------------------------------------------------------------

def key_for(product_piece, channel, satellite="G17"):
    return "ABI/2019/335/10/" + goes_name(f"{product_piece}-M6C{channel:02d}", satellite, goes_cmip.G17_START)


def batch_request(**over):
    request = {"satellite": "goes17", "abi_product": "ABI-L2-CMIPM1", "domain": "pnw", "domain_label": "Pacific NW",
               "out_dir": "out", "cache_dir": "cache", "products": [], "abi_sector": None, "skip_scan_id": None,
               "bounds": list(SCENE_BOX), "retry_sleep_ms": 0, "glm_fetch_count": 0, "glm_max_age_min": 30.0,
               "sequence_count": 1, "width": 1500, "height": 1300, "scan_lookback_hours": 1,
               "discovery_retries": 0, "glm_lookback_hours": 1, "sequence_gif_delay_ms": 180, "use_cache": True,
               "download_glm": False, "auto_bounds": True, "allow_high_resolution_full_disk": False,
               "sequence_gif": False, "png_compression": 1}
    request.update(over)
    return json.dumps(request)


def native_oracle(values, width, height):
    ny, nx = values.shape
    side = min(width, height)
    x0, y0 = (width - side) // 2, (height - side) // 2
    k = np.arange(side, dtype=np.float64) + 0.5
    rows = np.minimum(np.floor(k * ny / side).astype(int), ny - 1)
    cols = np.minimum(np.floor(k * nx / side).astype(int), nx - 1)
    v = values[np.ix_(rows, cols)].astype(np.float32)
    stops = np.array([188, 202, 216, 230, 244, 258, 272, 288, 306, 328], np.float32)
    colours = np.array([[255, 255, 255], [218, 239, 254], [143, 204, 235], [83, 146, 202], [67, 91, 154],
                        [87, 76, 122], [99, 95, 102], [72, 72, 72], [36, 36, 36], [4, 4, 4]], np.float64)
    k = np.clip(np.searchsorted(stops, v, side="left") - 1, 0, 8)
    t = np.clip((v.astype(np.float64) - stops[k]) / (stops[k + 1].astype(np.float64) - stops[k]), 0, 1)
    rgb = np.clip(round_half_away(colours[k] + (colours[k + 1] - colours[k]) * t[..., None]), 0, 255)
    rgb[v <= 188] = 255
    rgb[v > 328] = 4
    rgb[~np.isfinite(v)] = 0
    image = np.zeros((height, width, 4), np.uint8)
    image[..., 3] = 255
    image[y0:y0 + side, x0:x0 + side, :3] = rgb.astype(np.uint8)
    return image


@pytest.mark.parametrize("piece,auto,kind", [
    ("ABI-L2-CMIPF", True, "abi_native_fixed_grid"),
    ("ABI-L2-CMIPM1", True, "abi_native_fixed_grid"),
    ("ABI-L2-CMIPM2", True, "abi_native_fixed_grid"),
    ("ABI-L2-CMIPC", True, "abi_single_band"),
    ("bad-key", True, "abi_single_band"),
    ("ABI-L2-CMIPM1", False, "abi_single_band"),
], ids=["F", "M1", "M2", "C", "bad_key", "auto_off"])
def test_one_product_native_or_map(tmp_path, cmip, piece, auto, kind):
    key = "ABI/OR_not_a_name.nc" if piece == "bad-key" else key_for(piece, 13)
    art = run("render-product", "c13", batch_request(auto_bounds=auto), tmp_path, f"13={key}={cmip[13]}")
    assert "error" not in art, art
    assert art["kind"] == kind and art["band"] == 13 and art["resolution"] == "2 km ABI native"
    assert art["source_keys"] == [key] and art["satellite"] == "G17"
    assert art["scan_time_utc"] == art["product_time_utc"] == "2019-12-01T10:27:27.500Z"
    assert art["mapbox_overlay"]["opacity"] == 0.78
    w, e, s, n = art["bounds"]
    assert art["mapbox_overlay"]["coordinates"] == [[w, n], [e, n], [e, s], [w, s]]
    if not auto:
        assert art["bounds"] == list(SCENE_BOX)
    image = np.asarray(Image.open(art["png_path"]).convert("RGBA"))
    assert image.shape == (1300, 1500, 4)
    if kind == "abi_native_fixed_grid":
        # The 1300 square at column 100, black bars beside it, the ramp's colours.
        assert (image[:, :100, :3] == 0).all() and (image[:, 1400:, :3] == 0).all()
        want = native_oracle(goes_cmip.read_cmi(cmip[13]), 1500, 1300)
        assert np.array_equal(image, want)
        if piece == "ABI-L2-CMIPM1":
            check_baseline(image[::4, ::4].copy(), BASELINES / "native_c13_g17_meso.png", tmp_path,
                           "native_c13_g17_meso", 0, 0.0)


@pytest.mark.parametrize("product,channels,kind,resolution", [
    ("airmass", (8, 10, 12, 13), "abi_rgb_composite", "mixed ABI native channels"),
    ("glm_geocolor", (1, 2, 3), "glm_overlay_rgb", "mixed ABI native channels"),
    ("c2", (2,), "abi_single_band", "0.5 km ABI native"),
    ("c4", (4,), "abi_single_band", "2 km ABI native"),
])
def test_one_product_kinds_and_resolutions(tmp_path, cmip, product, channels, kind, resolution):
    args = [f"{c}={key_for('ABI-L2-CMIPC', c)}={cmip[c]}" for c in channels]
    art = run("render-product", product, batch_request(width=700, height=550), tmp_path, *args)
    assert "error" not in art, art
    assert (art["kind"], art["resolution"]) == (kind, resolution)
    assert Image.open(art["png_path"]).size == (700, 550)
    assert Path(art["png_path"]).name == art["product"] + ".png"


def test_one_product_failures(tmp_path, cmip):
    only_base = [f"8={key_for('ABI-L2-CMIPC', 8)}={cmip[8]}", f"13={key_for('ABI-L2-CMIPC', 13)}={cmip[13]}"]
    assert run("render-product", "airmass", batch_request(), tmp_path, *only_base) == {
        "error": "missing downloaded ABI C10"}
    assert run("render-product", "c7", batch_request(), tmp_path, *only_base) == {"error": "missing downloaded ABI C07"}


def test_native_canvas_budget():
    assert "error" in run("native", 13, 4, 4, 100000, 100000)
    assert run("native", 13, 4, 4, 0, 3) == {"width": 1, "height": 3}
