"""Projected maps against pyproj, and the seam image baselines.

The maps are built by the projected_map_tool test program (scene JSON in, map JSON out, and a
PNG of its polygons and lines when asked).

pyproj: the HRRR grid geometry (Lambert conformal, tangent at 38.5 N, central meridian
97.5 W, 3 km spacing, first point 21.138 N 237.280 E), rebuilt on the renderer's sphere
(R = 6 370 000 m) every 9th point, is projected by the map builder and by pyproj's "lcc" on the
same sphere. Both evaluate the same spherical formulas (Snyder 15-1 .. 15-5), so they differ
only by the order of double-precision operations: about 1e-8 m on distances of 1e6 m. The
tolerance is 1e-6 m. The frame is checked against the pad and aspect rules applied to pyproj's
coordinates, and against pyproj's projection of the sampled outline of a geographic box.

Seam baselines: Natural Earth 1:110m ocean, land, Russia (from the admin-0 countries) and the
coastline, read with pyshp, on a plate carree map centred at 150 E and on Robinson maps centred
at 0 and 100 W; each polygon layer in its own colour, so a ring joined across the seam shows
as a band of the wrong colour across the map. The baselines are kept in
tests/render/baselines/. A pixel differs when a channel differs by more than 16 (the
antialiased coastline may round differently with another libm); a map may differ in at most
0.5 % of its pixels. A seam smear changes far more (the same maps with the rings projected
whole differ in 2 % to 40 % of their pixels, and must differ in more than 1.5 %, checked below). A failing case writes
"<name>.diff.png" (differing pixels in red) beside its output and names both files; setting
VELMORA_UPDATE_BASELINES=1 rewrites the baselines.
"""
import json
import math
import os
import subprocess
from pathlib import Path

import numpy as np
import pyproj
import pytest
import shapefile
from PIL import Image

from image_baselines import check_baseline
from built_tools import ROOT, find_built_tool
from render_support import pad_and_fit

R = 6370000.0
DATA = Path(os.environ.get("VELMORA_SHARED_DATA") or ROOT.parent / "shared" / "data")
NE110 = DATA / "basemap" / "natural_earth_110m"
BASELINES = ROOT / "tests" / "render" / "baselines"

PIXEL_CHANNEL_TOL = 16
MAX_DIFFERING_FRACTION = 0.005
SMEAR_MIN_FRACTION = 0.015


@pytest.fixture(scope="module")
def tool():
    return find_built_tool("VELMORA_PROJECTED_MAP_TOOL", "render", "projected_map_tool")


def build(tool, scene):
    out = subprocess.run([str(tool)], input=json.dumps(scene).encode(), capture_output=True, check=True)
    return json.loads(out.stdout)


# ---------------------------------------------------------------------------------------------
# A Lambert HRRR-like grid against pyproj.

HRRR_LCC = dict(proj="lcc", lat_1=38.5, lat_2=38.5, lat_0=38.5, lon_0=-97.5, R=R)
XY_TOL_M = 1e-6


@pytest.fixture(scope="module")
def hrrr_grid():
    """Latitudes and longitudes (float32, north row first) of every 9th HRRR point."""
    p = pyproj.Proj(**HRRR_LCC)
    x0, y0 = p(237.280 - 360.0, 21.138)
    xs = x0 + np.arange(0, 1799, 9) * 3000.0
    ys = y0 + np.arange(0, 1059, 9) * 3000.0
    X, Y = np.meshgrid(xs, ys)
    lon, lat = p(X, Y, inverse=True)
    return lat[::-1].astype(np.float32), lon[::-1].astype(np.float32)


def grid_scene(lat, lon, options):
    return {"lat": [float(v) for v in lat.ravel()], "lon": [float(v) for v in lon.ravel()], "options": options}


def test_hrrr_lambert_grid_matches_pyproj(tool, hrrr_grid):
    lat, lon = hrrr_grid
    options = {"projection": {"kind": "lambert_conformal", "standard_parallel_1": 38.5, "standard_parallel_2": 38.5,
                              "central_meridian": -97.5},
               "reference_latitude": 38.5, "target_aspect": 1.5, "frame_pad_fraction": 0.02}
    m = build(tool, grid_scene(lat, lon, options))
    assert m["ok"]
    assert m["projector"]["kind"] == "lambert_conformal"
    assert m["projector"]["central_meridian"] == -97.5
    assert m["projector"]["reference_latitude"] == 38.5
    assert m["projector"]["cone_constant"] == pytest.approx(math.sin(math.radians(38.5)), abs=1e-15)
    ex, ey = pyproj.Proj(**HRRR_LCC)(lon.astype(np.float64).ravel(), lat.astype(np.float64).ravel())
    x, y = np.array(m["x"]), np.array(m["y"])
    assert np.abs(x - ex).max() < XY_TOL_M
    assert np.abs(y - ey).max() < XY_TOL_M
    want = pad_and_fit(ex.min(), ex.max(), ey.min(), ey.max(), 0.02, 1.5)
    assert m["extent"] == pytest.approx(want, abs=XY_TOL_M)


def test_hrrr_grid_inferred_projection_matches_pyproj(tool, hrrr_grid):
    """No projection given: the cone is inferred from the latitude range (d = span / 6 clamped
    to 2..12 inside each end, central meridian the circular mean of the longitudes, reference
    latitude the middle of the range) and the grid matches pyproj with those parameters."""
    lat, lon = hrrr_grid
    m = build(tool, grid_scene(lat, lon, {"target_aspect": 1.3, "frame_pad_fraction": 0.0}))
    assert m["ok"]
    lo, hi = float(lat.min()), float(lat.max())
    d = min(max((hi - lo) / 6, 2), 12)
    lam = np.radians(lon.astype(np.float64))
    cm = math.degrees(math.atan2(np.sin(lam).sum(), np.cos(lam).sum()))
    pr = m["projector"]
    assert pr["kind"] == "lambert_conformal"
    assert pr["standard_parallel_1"] == pytest.approx(lo + d, abs=1e-12)
    assert pr["standard_parallel_2"] == pytest.approx(hi - d, abs=1e-12)
    assert pr["central_meridian"] == pytest.approx(cm, abs=1e-9)
    assert pr["reference_latitude"] == pytest.approx((lo + hi) / 2, abs=1e-12)
    p = pyproj.Proj(proj="lcc", lat_1=pr["standard_parallel_1"], lat_2=pr["standard_parallel_2"],
                    lat_0=pr["reference_latitude"], lon_0=pr["central_meridian"], R=R)
    ex, ey = p(lon.astype(np.float64).ravel(), lat.astype(np.float64).ravel())
    assert np.abs(np.array(m["x"]) - ex).max() < XY_TOL_M
    assert np.abs(np.array(m["y"]) - ey).max() < XY_TOL_M
    assert m["extent"] == pytest.approx(pad_and_fit(ex.min(), ex.max(), ey.min(), ey.max(), 0.0, 1.3), abs=XY_TOL_M)


def test_geographic_box_frames_the_map_like_pyproj(tool, hrrr_grid):
    """With bounds, the frame is the extent of the box's outline sampled at 96 steps a side and
    projected (pyproj here), then padded and fitted."""
    lat, lon = hrrr_grid
    west, east, south, north = -105.0, -85.0, 30.0, 45.0
    options = {"projection": {"kind": "lambert_conformal", "standard_parallel_1": 38.5, "standard_parallel_2": 38.5,
                              "central_meridian": -97.5},
               "reference_latitude": 38.5, "bounds": [west, east, south, north],
               "target_aspect": 1.0, "frame_pad_fraction": 0.05}
    m = build(tool, grid_scene(lat, lon, options))
    assert m["ok"]
    k = np.arange(97) / 96
    lons = np.concatenate([west + k * (east - west)] * 2 + [np.full(97, west), np.full(97, east)])
    lats = np.concatenate([np.full(97, south), np.full(97, north), south + k * (north - south), south + k * (north - south)])
    ex, ey = pyproj.Proj(**HRRR_LCC)(lons, lats)
    assert m["extent"] == pytest.approx(pad_and_fit(ex.min(), ex.max(), ey.min(), ey.max(), 0.05, 1.0), abs=XY_TOL_M)


def test_box_outside_the_grid_fails(tool, hrrr_grid):
    lat, lon = hrrr_grid
    m = build(tool, grid_scene(lat, lon, {"bounds": [10, 20, -10, 10], "target_aspect": 1.0}))
    assert m == {"ok": False, "error": "requested geographic bounds crop does not intersect the model grid"}


def test_process_basemap_sets_on_a_lambert_map(tool, hrrr_grid):
    """The process-wide CONUS sets (the project's assets/basemap, 1:10m when set up, else
    1:110m) projected onto the HRRR frame: coast, state and border lines and land, ocean and
    lake fills, each line inside the line frame."""
    lat, lon = hrrr_grid
    options = {"projection": {"kind": "lambert_conformal", "standard_parallel_1": 38.5, "standard_parallel_2": 38.5,
                              "central_meridian": -97.5},
               "reference_latitude": 38.5, "target_aspect": 1.5, "frame_pad_fraction": 0.02,
               "basemap_scope": 0, "basemap_style": 0, "line_margin_fraction": 0.1, "polygon_margin_fraction": 0.5}
    scene = grid_scene(lat, lon, options)
    scene["basemap"] = "process"
    scene["emit_grid"] = False
    m = build(tool, scene)
    assert m["ok"]
    roles = {l["role"] for l in m["line_overlays"]}
    assert {0, 2, 3} <= roles  # coast, international, state
    assert {f["role"] for f in m["polygon_fills"]} >= {0, 1}  # ocean, land
    x_min, x_max, y_min, y_max = m["extent"]
    mx, my = (x_max - x_min) * 0.05, (y_max - y_min) * 0.05
    for line in m["line_overlays"]:
        assert len(line["points"]) >= 2
        for x, y in line["points"]:
            assert x_min - mx <= x <= x_max + mx and y_min - my <= y <= y_max + my


# ---------------------------------------------------------------------------------------------
# Seam image baselines.

W, H = 480, 260


def shapefile_rings(name, keep=None):
    reader = shapefile.Reader(str(NE110 / name), encoding="cp1252")
    rings = []
    for sr in reader.iterShapeRecords():
        if keep and not keep(sr.record):
            continue
        pts, parts = sr.shape.points, list(sr.shape.parts) + [len(sr.shape.points)]
        rings += [[list(p) for p in pts[a:b]] for a, b in zip(parts, parts[1:])]
    return rings


@pytest.fixture(scope="module")
def world_layers():
    if not (NE110 / "ne_110m_ocean.shp").is_file():
        pytest.skip(f"Natural Earth 1:110m not found under {NE110}")
    return {
        "polygon_layers": [
            {"rings": shapefile_rings("ne_110m_ocean"), "color": [70, 130, 200, 255], "role": 3},
            {"rings": shapefile_rings("ne_110m_land"), "color": [225, 215, 180, 255], "role": 3},
            {"rings": shapefile_rings("ne_110m_admin_0_countries", lambda r: r["adm0_a3"] == "RUS"),
             "color": [200, 40, 40, 255], "role": 3},
        ],
        "line_layers": [{"lines": shapefile_rings("ne_110m_coastline"), "color": [20, 20, 20, 255], "width": 1,
                         "role": 0}],
    }


def world_scene(layers, projection, bounds, split, path):
    lat = [-90.0 + 2 * i for i in range(91) for _ in range(180)]
    lon = [-180.0 + 2 * j for _ in range(91) for j in range(180)]
    scene = {"lat": lat, "lon": lon, "emit_grid": False,
             "options": {"projection": projection, "bounds": bounds, "target_aspect": W / H,
                         "frame_pad_fraction": 0.02, "basemap_scope": 2, "basemap_style": 0},
             "split_seam": split, "png": {"path": str(path), "width": W, "height": H}}
    scene.update(layers)
    return scene


SEAM_MAPS = [
    # A near-global box (358 degrees wide) centres the plate carree map at 150 E: the seam runs
    # through Greenland, the Atlantic and Antarctica.
    ("seam_plate_carree_150e", {"kind": "plate_carree"}, [-29, -31, -90, 90]),
    # Centred at 0: Russia's main ring reaches a few ulps past 180 and Chukotka starts at -180.
    ("seam_robinson_0", {"kind": "robinson", "central_meridian": 0}, None),
    # Centred at 100 W: the seam at 80 E cuts Russia, Asia and the Indian Ocean.
    ("seam_robinson_100w", {"kind": "robinson", "central_meridian": -100}, None),
]


def differing(a, b):
    return np.abs(a.astype(np.int16) - b.astype(np.int16)).max(axis=2) > PIXEL_CHANNEL_TOL


@pytest.mark.parametrize("name,projection,bounds", SEAM_MAPS, ids=[m[0] for m in SEAM_MAPS])
def test_seam_map_matches_baseline(tool, world_layers, tmp_path, name, projection, bounds):
    out = tmp_path / f"{name}.png"
    m = build(tool, world_scene(world_layers, projection, bounds, True, out))
    assert m["ok"]
    got = np.asarray(Image.open(out).convert("RGBA"))
    check_baseline(got, BASELINES / f"{name}.png", tmp_path, name, PIXEL_CHANNEL_TOL, MAX_DIFFERING_FRACTION)
    want = np.asarray(Image.open(BASELINES / f"{name}.png").convert("RGBA"))

    # The same map with its rings projected whole is smeared: far from the baseline.
    whole = tmp_path / f"{name}.whole.png"
    build(tool, world_scene(world_layers, projection, bounds, False, whole))
    smeared = differing(np.asarray(Image.open(whole).convert("RGBA")), want).mean()
    assert smeared > SMEAR_MIN_FRACTION
