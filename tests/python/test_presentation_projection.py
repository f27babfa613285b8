"""Presentation projection of named domains: the environment settings (one process per case) and
"conus" end to end on the sample run's grids against pyproj.

The maps and settings come from the presentation_map_probe test program (JSON out).

End to end: the sample run's 1-degree global grid and its HRRR grid (30 km Lambert) are read
from their GRIB2 files by the project's decoder, framed on the "conus" domain for a 1200 x 900
map, and compared with pyproj's "lcc" on the renderer's sphere (R = 6 370 000 m). Both evaluate
the same spherical Lambert formulas (Snyder 15-1 .. 15-5), so they differ only by the order of
double-precision operations: about 1e-8 m on the map. The tolerance is 1e-6 m for every point
within 1e8 m of the cone's origin; beyond that (the far side of the cone near the south pole,
up to 1.5e10 m away, where one double step is 2e-6 m and y is a difference of such numbers)
it is 1e-14 of the point's distance. The renderer clamps
latitudes to +-89.999 before projecting, so pyproj is given the same clamped latitudes. The
frame is checked against the renderer's framing rules applied to pyproj's coordinates: the
requested box's outline sampled and projected (a bounds frame), or the extent of every grid
point (the native frame of the HRRR grid), padded and widened to the map's aspect ratio.
"""
import json
import os
import subprocess

import numpy as np
import pyproj
import pytest

from built_tools import find_built_tool
from render_support import pad_and_fit
from sample_run_support import gfs_file, hrrr_file

R = 6370000.0
CONUS = (-127.0, -66.0, 23.0, 51.5)
CONUS_LCC = dict(proj="lcc", lat_1=27.75, lat_2=46.75, lat_0=39.0, lon_0=-96.5, R=R)
XY_TOL_M = 1e-6
FAR_M = 1e8
FAR_REL = 1e-14
MAX_LAT = 89.999

# Knob variables the probe reads; each case starts from an environment without any of them.
KNOBS = ("VELMORA_PROJECTION_VARIANT", "VELMORA_PROJECTED_FRAME_SOURCE", "VELMORA_PRESENTATION_PAD_FRACTION",
         "VELMORA_PROJECTED_FRAME_PAD_FRACTION", "VELMORA_INVERSE_RASTER_GEO_CLIP", "VELMORA_MAX_HEAVY_CELLS")


@pytest.fixture(scope="module")
def probe():
    return find_built_tool("VELMORA_PRESENTATION_MAP_PROBE", "presentation", "presentation_map_probe")


def run(probe, args, env=None, stdin=None):
    base = {k: v for k, v in os.environb.items() if k.decode(errors="replace") not in KNOBS}
    for k, v in (env or {}).items():
        base[k.encode()] = v if isinstance(v, bytes) else v.encode()
    out = subprocess.run([str(probe), *args], input=stdin, capture_output=True, check=True, env=base)
    return json.loads(out.stdout)


# ---------------------------------------------------------------------------------------------
# Environment settings, one process per case.

KNOB_CASES = [
    # name, environment, expected members of the knobs report
    ("unset", {}, dict(variant=0, frame_source=None, presentation_pad=0.025, frame_pad=0.02, geo_clip=True,
                       heavy_cells=1500000)),
    ("variant_lambert", {"VELMORA_PROJECTION_VARIANT": "lambert"}, dict(variant=4)),
    ("variant_albers_mixed_case", {"VELMORA_PROJECTION_VARIANT": "Albers-Equal-Area"}, dict(variant=1)),
    ("variant_plate_carree", {"VELMORA_PROJECTION_VARIANT": " plate_carree "}, dict(variant=2)),
    ("variant_webmercator", {"VELMORA_PROJECTION_VARIANT": "Web_Mercator"}, dict(variant=3)),
    ("variant_robinson", {"VELMORA_PROJECTION_VARIANT": "ROBINSON"}, dict(variant=5)),
    ("variant_unknown", {"VELMORA_PROJECTION_VARIANT": "polar"}, dict(variant=0)),
    ("variant_not_unicode", {"VELMORA_PROJECTION_VARIANT": b"lambert\xff"}, dict(variant=0)),
    ("frame_source_domain", {"VELMORA_PROJECTED_FRAME_SOURCE": "domain"}, dict(frame_source="bounds")),
    ("frame_source_native_domain", {"VELMORA_PROJECTED_FRAME_SOURCE": "Native-Domain"}, dict(frame_source="native")),
    ("frame_source_true", {"VELMORA_PROJECTED_FRAME_SOURCE": " TRUE "}, dict(frame_source="native")),
    ("frame_source_auto", {"VELMORA_PROJECTED_FRAME_SOURCE": "AUTO"}, dict(frame_source=None)),
    ("frame_source_empty", {"VELMORA_PROJECTED_FRAME_SOURCE": ""}, dict(frame_source=None)),
    ("frame_source_zero", {"VELMORA_PROJECTED_FRAME_SOURCE": "0"}, dict(frame_source="bounds")),
    ("frame_source_not_unicode", {"VELMORA_PROJECTED_FRAME_SOURCE": b"native\xff"}, dict(frame_source=None)),
    ("frame_pad_negative", {"VELMORA_PROJECTED_FRAME_PAD_FRACTION": "-0.1"}, dict(frame_pad=0.02)),
    ("frame_pad_large", {"VELMORA_PROJECTED_FRAME_PAD_FRACTION": "0.4"}, dict(frame_pad=0.25)),
    ("frame_pad_infinite", {"VELMORA_PROJECTED_FRAME_PAD_FRACTION": "inf"}, dict(frame_pad=0.02)),
    ("frame_pad_trimmed", {"VELMORA_PROJECTED_FRAME_PAD_FRACTION": " 0.1 "}, dict(frame_pad=0.1)),
    ("frame_pad_unparsable", {"VELMORA_PROJECTED_FRAME_PAD_FRACTION": "wide"}, dict(frame_pad=0.02)),
    ("presentation_pad_negative", {"VELMORA_PRESENTATION_PAD_FRACTION": "-0.1"}, dict(presentation_pad=0.0)),
    ("presentation_pad_large", {"VELMORA_PRESENTATION_PAD_FRACTION": "0.4"}, dict(presentation_pad=0.25)),
    ("presentation_pad_infinite", {"VELMORA_PRESENTATION_PAD_FRACTION": "inf"}, dict(presentation_pad=0.25)),
    ("presentation_pad_minus_infinite", {"VELMORA_PRESENTATION_PAD_FRACTION": "-inf"}, dict(presentation_pad=0.0)),
    ("presentation_pad_nan", {"VELMORA_PRESENTATION_PAD_FRACTION": "nan"}, dict(presentation_pad=0.025)),
    ("presentation_pad_value", {"VELMORA_PRESENTATION_PAD_FRACTION": "0.1"}, dict(presentation_pad=0.1)),
    ("geo_clip_off", {"VELMORA_INVERSE_RASTER_GEO_CLIP": "off"}, dict(geo_clip=False)),
    ("geo_clip_empty", {"VELMORA_INVERSE_RASTER_GEO_CLIP": ""}, dict(geo_clip=False)),
    ("geo_clip_other", {"VELMORA_INVERSE_RASTER_GEO_CLIP": "2"}, dict(geo_clip=False)),
    ("geo_clip_true", {"VELMORA_INVERSE_RASTER_GEO_CLIP": " TRUE "}, dict(geo_clip=True)),
    ("geo_clip_not_unicode", {"VELMORA_INVERSE_RASTER_GEO_CLIP": b"off\xff"}, dict(geo_clip=True)),
    ("heavy_cells_plus", {"VELMORA_MAX_HEAVY_CELLS": "+2000000"}, dict(heavy_cells=2000000)),
    ("heavy_cells_blank", {"VELMORA_MAX_HEAVY_CELLS": " 2000000"}, dict(heavy_cells=2000000)),
    ("heavy_cells_exponent", {"VELMORA_MAX_HEAVY_CELLS": "2e6"}, dict(heavy_cells=1500000)),
    ("heavy_cells_negative", {"VELMORA_MAX_HEAVY_CELLS": "-5"}, dict(heavy_cells=1500000)),
    ("heavy_cells_zero", {"VELMORA_MAX_HEAVY_CELLS": "0"}, dict(heavy_cells=1500000)),
    ("heavy_cells_too_large", {"VELMORA_MAX_HEAVY_CELLS": "18446744073709551616"}, dict(heavy_cells=1500000)),
    ("heavy_cells_largest", {"VELMORA_MAX_HEAVY_CELLS": "18446744073709551615"},
     dict(heavy_cells=18446744073709551615)),
    ("heavy_cells_lone_plus", {"VELMORA_MAX_HEAVY_CELLS": "+"}, dict(heavy_cells=1500000)),
]


@pytest.mark.parametrize("name,env,expected", KNOB_CASES, ids=[c[0] for c in KNOB_CASES])
def test_environment_settings(probe, name, env, expected):
    got = run(probe, ["knobs"], env)
    for key, value in expected.items():
        assert got[key] == value, key


def test_presentation_pad_defaults_by_extent(probe):
    assert run(probe, ["knobs", "-180", "180", "-90", "90"])["presentation_pad"] == 0.06
    assert run(probe, ["knobs", "0", "60", "-30", "30"])["presentation_pad"] == 0.045
    assert run(probe, ["knobs", "0", "70", "0", "10"])["presentation_pad"] == 0.045
    assert run(probe, ["knobs", "0", "10", "0", "10"])["presentation_pad"] == 0.025


def mesh(nx, ny, lon0, dlon, lat0, dlat):
    lat = [lat0 - dlat * j for j in range(ny) for _ in range(nx)]
    lon = [lon0 + dlon * i for _ in range(ny) for i in range(nx)]
    return lat, lon


GLOBAL_LAT, GLOBAL_LON = mesh(72, 37, -180.0, 5.0, 90.0, 5.0)
LATLON = {"kind": "latlon"}
HRRR_NATIVE = {"kind": "lambert", "p1": 38.5, "p2": 38.5, "lon": -97.5}


def plan(probe, native, bounds, env=None, aspect=1.5, lat=GLOBAL_LAT, lon=GLOBAL_LON):
    scene = {"lat": lat, "lon": lon, "native": native, "aspect": aspect, "bounds": list(bounds)}
    return run(probe, ["plan"], env, json.dumps(scene).encode())


PLAN_CASES = [
    # name, native, box, environment, expected members of the plan
    ("conus_unset", LATLON, CONUS, {},
     dict(frame_source="bounds", reference_latitude=39.0, pad=0.025, scope=0,
          projection={"kind": "lambert_conformal", "parallels": [27.75, 46.75], "central_meridian": -96.5})),
    ("conus_lambert", LATLON, CONUS, {"VELMORA_PROJECTION_VARIANT": "lambert"},
     dict(reference_latitude=39.0,
          projection={"kind": "lambert_conformal", "parallels": [33.0, 45.0], "central_meridian": -96.0})),
    ("conus_albers", None, CONUS, {"VELMORA_PROJECTION_VARIANT": "Albers-Equal-Area"},
     dict(projection={"kind": "albers_equal_area", "parallels": [29.5, 45.5], "central_meridian": -96.0,
                      "latitude_of_origin": 23.0})),
    ("native_kept_whatever_the_variant", HRRR_NATIVE, CONUS, {"VELMORA_PROJECTION_VARIANT": "albers"},
     dict(frame_source="native", bounds=None, reference_latitude=None, pad=0.02,
          projection={"kind": "lambert_conformal", "parallels": [38.5, 38.5], "central_meridian": -97.5})),
    ("native_grid_framed_on_bounds", HRRR_NATIVE, CONUS, {"VELMORA_PROJECTED_FRAME_SOURCE": "domain"},
     dict(frame_source="bounds", bounds=list(CONUS), pad=0.025, reference_latitude=None,
          projection={"kind": "lambert_conformal", "parallels": [38.5, 38.5], "central_meridian": -97.5})),
    ("native_frame_auto", HRRR_NATIVE, CONUS, {"VELMORA_PROJECTED_FRAME_SOURCE": "AUTO"},
     dict(frame_source="native")),
    ("latlon_grid_forced_native", LATLON, CONUS, {"VELMORA_PROJECTED_FRAME_SOURCE": "Native-Domain"},
     dict(frame_source="native", bounds=None, extent_box=[-180.0, 175.0, -90.0, 90.0], pad=0.02, scope=2,
          projection={"kind": "plate_carree"})),
    ("frame_pad_reaches_the_options", HRRR_NATIVE, CONUS, {"VELMORA_PROJECTED_FRAME_PAD_FRACTION": "0.4"},
     dict(pad=0.25)),
    ("presentation_pad_reaches_the_options", LATLON, CONUS, {"VELMORA_PRESENTATION_PAD_FRACTION": "0.1"},
     dict(pad=0.1)),
    ("crop_widens_the_frame", LATLON, (0.0, 20.0, 40.0, 50.0), {"VELMORA_PROJECTION_VARIANT": "crop"},
     dict(extent_box=[-5.0, 25.0, 40.0, 50.0], bounds=[-5.0, 25.0, 40.0, 50.0], projection={"kind": "plate_carree"})),
    ("atlas_leaves_the_box", LATLON, (0.0, 20.0, 40.0, 50.0), {"VELMORA_PROJECTION_VARIANT": "atlas"},
     dict(extent_box=[0.0, 20.0, 40.0, 50.0], projection={"kind": "plate_carree"})),
    ("globe_any_variant", HRRR_NATIVE, (-180.0, 180.0, -90.0, 90.0), {"VELMORA_PROJECTION_VARIANT": "mercator",
                                                                       "VELMORA_PROJECTED_FRAME_SOURCE": "bounds"},
     dict(extent_box=[-180.0, 180.0, -90.0, 90.0], pad=0.06, scope=2, projection={"kind": "plate_carree"})),
]


@pytest.mark.parametrize("name,native,box,env,expected", PLAN_CASES, ids=[c[0] for c in PLAN_CASES])
def test_plan_under_environment(probe, name, native, box, env, expected):
    got = plan(probe, native, box, env, aspect=3.0 if name.startswith("crop") or name.startswith("atlas") else 1.5)
    for key, value in expected.items():
        assert got[key] == pytest.approx(value) if isinstance(value, float) else got[key] == value, key


GEO_CLIP_CASES = [
    # name, environment, variant box, expected clip
    ("unset_on_for_auto_centred", {}, [0.0, 60.0, -30.0, 30.0]),
    ("off", {"VELMORA_INVERSE_RASTER_GEO_CLIP": "off"}, None),
    ("empty_text_off", {"VELMORA_INVERSE_RASTER_GEO_CLIP": ""}, None),
    ("yes", {"VELMORA_INVERSE_RASTER_GEO_CLIP": "Yes"}, [0.0, 60.0, -30.0, 30.0]),
]


@pytest.mark.parametrize("name,env,clip", GEO_CLIP_CASES, ids=[c[0] for c in GEO_CLIP_CASES])
def test_inverse_raster_geographic_clip(probe, name, env, clip):
    # A large box is drawn auto-centred (no aspect change for this box and aspect).
    got = plan(probe, LATLON, (0.0, 60.0, -30.0, 30.0), env, aspect=1.0)
    record = got["inverse_raster"]
    assert record["projection"] == {"kind": "plate_carree"}
    assert record["central_longitude"] == 30.0
    assert record["clip"] == clip
    # Never for presentations other than auto-centred ones.
    conus = plan(probe, LATLON, CONUS, env)["inverse_raster"]
    assert conus["clip"] is None and conus["central_longitude"] is None


# ---------------------------------------------------------------------------------------------
# "conus" end to end on the sample run's grids.

def conus_map(probe, path, native=True):
    return run(probe, ["grib", str(path), "conus", "1200", "900", "native" if native else "none"])


def sampled_box_extent(proj, box):
    """The box's outline sampled as the renderer samples it (96 steps for a box narrower than
    300 degrees), projected by pyproj."""
    west, east, south, north = box
    steps = 96
    lons = [west + k / steps * (east - west) for k in range(steps + 1)]
    lats = [south + k / steps * (north - south) for k in range(steps + 1)]
    pts = [(south, lo) for lo in lons] + [(north, lo) for lo in lons]
    pts += [(la, west) for la in lats] + [(la, east) for la in lats]
    x, y = proj([p[1] for p in pts], [p[0] for p in pts])
    return min(x), max(x), min(y), max(y)


def assert_points_match(got_x, got_y, want_x, want_y):
    got_x, got_y = np.asarray(got_x, float), np.asarray(got_y, float)
    assert np.isfinite(got_x).all() and np.isfinite(got_y).all()
    distance = np.hypot(want_x, want_y)
    tol = np.where(distance < FAR_M, XY_TOL_M, FAR_REL * distance)
    for got, want in ((got_x, want_x), (got_y, want_y)):
        worst = np.max(np.abs(got - want) - tol)
        assert worst <= 0, f"largest excess over the tolerance {worst} m"


def assert_frame(extent, want):
    assert extent == pytest.approx(list(want), abs=XY_TOL_M)


@pytest.mark.parametrize("grid", ["global_1deg", "hrrr_without_projection"])
def test_conus_lambert_frame_matches_pyproj(probe, sample_run, grid):
    path = gfs_file(sample_run) if grid == "global_1deg" else hrrr_file(sample_run, "wrfsfc")
    m = conus_map(probe, path, native=(grid == "global_1deg"))
    # The map keeps the CONUS Lambert projector (origin 39 N), not plate carree.
    assert m["projector"] == {"kind": "lambert_conformal", "parallels": [27.75, 46.75], "central_meridian": -96.5,
                              "reference_latitude": 39.0}
    proj = pyproj.Proj(**CONUS_LCC)
    lat = np.clip(np.asarray(m["lat"]), -MAX_LAT, MAX_LAT)
    want_x, want_y = proj(np.asarray(m["lon"]), lat)
    assert_points_match(m["x"], m["y"], want_x, want_y)
    assert_frame(m["extent"], pad_and_fit(*sampled_box_extent(proj, CONUS), 0.025, m["aspect"]))
    # Every point placed on the map (labels) lands where pyproj's Lambert puts it, and those of
    # the CONUS domain lie in the frame.
    pts = np.asarray(m["points"])
    px, py = proj(pts[:, 1], pts[:, 0])
    assert_points_match(pts[:, 2], pts[:, 3], px, py)
    x0, x1, y0, y1 = m["extent"]
    assert ((pts[:, 2] > x0) & (pts[:, 2] < x1) & (pts[:, 3] > y0) & (pts[:, 3] < y1)).all()
    assert m["line_overlays"] > 0
    if grid == "global_1deg":
        # The latitude/longitude grid is drawn by inverse lookup through the same Lambert.
        assert m["inverse_raster"] == {"projection": {"kind": "lambert_conformal", "parallels": [27.75, 46.75],
                                                      "central_meridian": -96.5},
                                       "reference_latitude": 39.0, "central_longitude": None, "clip": None}
    else:
        assert m["inverse_raster"] is None


def test_conus_on_hrrr_native_frame_matches_pyproj(probe, sample_run):
    """With its own projection the HRRR grid keeps its cone (tangent at 38.5 N, 97.5 W; origin the
    middle of its latitude range) and is framed on its whole domain, padded by 0.02."""
    m = conus_map(probe, hrrr_file(sample_run, "wrfsfc"), native=True)
    lat = np.asarray(m["lat"])
    lat0 = (lat.min() + lat.max()) / 2
    assert m["projector"]["parallels"] == [38.5, 38.5]
    assert m["projector"]["central_meridian"] == -97.5
    assert m["projector"]["reference_latitude"] == pytest.approx(lat0, abs=1e-12)
    proj = pyproj.Proj(proj="lcc", lat_1=38.5, lat_2=38.5, lat_0=lat0, lon_0=-97.5, R=R)
    want_x, want_y = proj(np.asarray(m["lon"]), lat)
    assert_points_match(m["x"], m["y"], want_x, want_y)
    assert_frame(m["extent"], pad_and_fit(want_x.min(), want_x.max(), want_y.min(), want_y.max(), 0.02,
                                          m["aspect"]))
    pts = np.asarray(m["points"])
    px, py = proj(pts[:, 1], pts[:, 0])
    assert_points_match(pts[:, 2], pts[:, 3], px, py)
    assert m["inverse_raster"] is None


def test_conus_from_global_grid_renders(probe, sample_run, tmp_path):
    """The map drawn through the renderer with the operational 2 m temperature scale: a PNG of
    the asked size with the field drawn in the middle of the map."""
    from PIL import Image

    out = tmp_path / "conus_gfs.png"
    subprocess.run([str(probe), "render", str(gfs_file(sample_run)), "conus", "1200", "900", str(out)], check=True)
    with Image.open(out) as image:
        assert image.size == (1200, 900)
        rgba = np.asarray(image.convert("RGBA"))
    assert tuple(rgba[450, 560][:3]) != (255, 255, 255)
