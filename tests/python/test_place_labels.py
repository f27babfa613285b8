"""Place labels and points of interest end to end: named domains framed on the sample run's
grids, their labels and point-of-interest marks placed with the map's own projection.

The maps come from the place_labels_probe test program (JSON out): the grid of a GRIB2 file
read by the project's decoder, the domain's projected map for a 1200 x 900 image as the
products build it, a few points of interest on grid nodes inside the domain's box (with one
cluster computed for that box) and the place labels of the domain's plan.

"conus" is drawn from the sample run's 1-degree global grid and from its HRRR grid read
without its own projection: both maps are in the CONUS presentation cone, so every label must
land where pyproj's "lcc" (+lat_1=27.75 +lat_2=46.75 +lat_0=39 +lon_0=-96.5, R = 6 370 000 m,
the renderer's sphere) puts its city. Read with its own projection, the HRRR grid keeps its
cone (tangent at 38.5 N, 97.5 W, origin the middle of the grid's latitude range) and the
labels follow that cone instead. Both sides evaluate the same spherical Lambert formulas
(Snyder 15-1 .. 15-5) and differ only in the order of double-precision operations (about
1e-8 m at these distances), so the tolerance is 1e-6 m.

A point of interest placed on a grid node must land exactly on the node's projected position
(the same projector, the same coordinates). Boxes across the antimeridian ("fji", "rus") keep
their points and their cluster.
"""
import json
import math
import os
import subprocess

import numpy as np
import pytest

from built_tools import find_built_tool
from sample_run_support import gfs_file, hrrr_file

pyproj = pytest.importorskip("pyproj")
eccodes = pytest.importorskip("eccodes")

R = 6370000.0
CONUS_LCC = dict(proj="lcc", lat_1=27.75, lat_2=46.75, lat_0=39.0, lon_0=-96.5, R=R)
CONUS_PROJECTOR = {"kind": "lambert_conformal", "parallels": [27.75, 46.75], "central_meridian": -96.5,
                   "reference_latitude": 39.0}
XY_TOL_M = 1e-6

# The cities of the tables (label -> (lat, lon)) that the CONUS lists below name.
CITIES = {
    "Wichita, KS": (37.69, -97.34), "Little Rock, AR": (34.75, -92.29), "Louisville, KY": (38.25, -85.76),
    "Denver, CO": (39.74, -104.99), "Albuquerque, NM": (35.08, -106.65), "Birmingham, AL": (33.52, -86.8),
    "Charlotte, NC": (35.23, -80.84), "Des Moines, IA": (41.59, -93.62), "Phoenix, AZ": (33.45, -112.07),
    "Chicago, IL": (41.88, -87.63), "Dallas-Fort Worth, TX": (32.9, -97.04), "Salt Lake City, UT": (40.76, -111.89),
    "Las Vegas, NV": (36.17, -115.14), "Washington, DC": (38.91, -77.04), "San Diego, CA": (32.72, -117.16),
    "New Orleans, LA": (29.95, -90.07),
}
CONUS_MAJOR = list(CITIES)

# The environment settings that change how a map is framed; each run starts without them.
KNOBS = ("VELMORA_PROJECTION_VARIANT", "VELMORA_PROJECTED_FRAME_SOURCE", "VELMORA_PRESENTATION_PAD_FRACTION",
         "VELMORA_PROJECTED_FRAME_PAD_FRACTION", "VELMORA_INVERSE_RASTER_GEO_CLIP")


@pytest.fixture(scope="module")
def probe():
    return find_built_tool("VELMORA_PLACE_LABELS_PROBE", "presentation", "place_labels_probe")


def grid_file(run_dir, grid):
    return gfs_file(run_dir) if grid == "global_1deg" else hrrr_file(run_dir, "wrfsfc")


def run_map(probe, path, slug, native=True, density="major", out=None):
    env = {k: v for k, v in os.environ.items() if k not in KNOBS}
    args = [str(probe), str(path), slug, "1200", "900", "native" if native else "none", density]
    if out is not None:
        args.append(str(out))
    done = subprocess.run(args, capture_output=True, check=True, env=env)
    return json.loads(done.stdout)


def inside(extent, x, y):
    x0, x1, y0, y1 = extent
    return x0 < x < x1 and y0 < y < y1


def cross_centres(lines):
    """Centres of the crosses among the overlay's lines: a horizontal arm (its y) followed by a
    vertical arm (its x)."""
    centres = []
    for a, b in zip(lines, lines[1:]):
        if len(a) == 2 and len(b) == 2 and a[0][1] == a[1][1] and b[0][0] == b[1][0] and a[0][0] < a[1][0]:
            centres.append((b[0][0], a[0][1], a[1][0] - a[0][0]))
    return centres


def units_per_pixel(m):
    x0, x1, y0, y1 = m["extent"]
    return max(abs(x1 - x0) / m["width"], abs(y1 - y0) / m["height"])


def assert_nodes_marked(m):
    """Every point of interest sits on its grid node: a cross centred on the node's projected
    position, arms 5 pixels long at the map's scale."""
    centres = cross_centres(m["poi_lines"])
    u = units_per_pixel(m)
    assert m["nodes"], "no grid node inside the box"
    for node in m["nodes"]:
        hits = [c for c in centres if c[0] == node["x"] and c[1] == node["y"]]
        assert hits, f"no mark on node {node}"
        assert hits[0][2] == pytest.approx(10 * u, rel=1e-12)
        assert inside(m["extent"], node["x"], node["y"])


@pytest.mark.parametrize("grid", ["global_1deg", "hrrr_without_projection"])
def test_conus_labels_land_where_pyproj_lambert_puts_them(probe, sample_run, grid):
    m = run_map(probe, grid_file(sample_run, grid), "conus", native=(grid == "global_1deg"))
    assert m["projector"] == CONUS_PROJECTOR
    assert [label["text"] for label in m["labels"]] == CONUS_MAJOR
    proj = pyproj.Proj(**CONUS_LCC)
    for label in m["labels"]:
        lat, lon = CITIES[label["text"]]
        want_x, want_y = proj(lon, lat)
        assert abs(label["x"] - want_x) <= XY_TOL_M, label
        assert abs(label["y"] - want_y) <= XY_TOL_M, label
        assert inside(m["extent"], label["x"], label["y"]), label
    # Wichita lies north-west of the domain centre (37.25 N, 96.5 W): its text sits below right.
    assert m["labels"][0]["anchor"] == 8


@pytest.mark.parametrize("grid", ["global_1deg", "hrrr_without_projection"])
def test_conus_point_of_interest_on_a_grid_node_lands_on_the_node(probe, sample_run, grid):
    m = run_map(probe, grid_file(sample_run, grid), "conus", native=(grid == "global_1deg"))
    assert_nodes_marked(m)
    proj = pyproj.Proj(**CONUS_LCC)
    for node in m["nodes"]:
        want_x, want_y = proj(node["lon"], node["lat"])
        assert abs(node["x"] - want_x) <= XY_TOL_M and abs(node["y"] - want_y) <= XY_TOL_M, node
    # The first point looks east (heading 90): its arrow runs 26 pixels towards increasing x.
    lines = m["poi_lines"]
    shafts = [line for line in lines if len(line) == 2 and line[0][1] == line[1][1] and
              (line[0][0], line[0][1]) in {(c[0], c[1]) for c in cross_centres(lines)}]
    assert shafts and shafts[0][1][0] - shafts[0][0][0] == pytest.approx(26 * units_per_pixel(m), rel=1e-12)


def test_conus_labels_on_the_hrrr_grids_own_cone(probe, sample_run):
    path = hrrr_file(sample_run, "wrfsfc")
    m = run_map(probe, path, "conus", native=True)
    with open(path, "rb") as f:
        h = eccodes.codes_grib_new_from_file(f)
        try:
            lats = eccodes.codes_get_array(h, "latitudes").astype(np.float32)
        finally:
            eccodes.codes_release(h)
    lat0 = (float(lats.min()) + float(lats.max())) / 2
    assert m["projector"]["parallels"] == [38.5, 38.5]
    assert m["projector"]["central_meridian"] == -97.5
    # The decoders of ecCodes and velmora may differ in a grid latitude's last bits.
    assert m["projector"]["reference_latitude"] == pytest.approx(lat0, abs=1e-5)
    proj = pyproj.Proj(proj="lcc", lat_1=38.5, lat_2=38.5, lat_0=m["projector"]["reference_latitude"], lon_0=-97.5,
                       R=R)
    assert [label["text"] for label in m["labels"]] == CONUS_MAJOR
    for label in m["labels"]:
        lat, lon = CITIES[label["text"]]
        want_x, want_y = proj(lon, lat)
        assert abs(label["x"] - want_x) <= XY_TOL_M and abs(label["y"] - want_y) <= XY_TOL_M, label
        assert inside(m["extent"], label["x"], label["y"]), label
    assert_nodes_marked(m)


def test_conus_full_density(probe, sample_run):
    m = run_map(probe, gfs_file(sample_run), "conus", density="full")
    labels = m["labels"]
    assert len(labels) == 64
    # Major cities keep full emphasis (0); of the a others the first g = min(ceil(a / 2), 4) in
    # label order are drawn reduced (1), the rest least (2).
    emphasis = [label["emphasis"] for label in labels]
    lesser = [e for e in emphasis if e != 0]
    g = min(math.ceil(len(lesser) / 2), 4)
    assert len(lesser) > 8 and lesser == [1] * g + [2] * (len(lesser) - g)
    proj = pyproj.Proj(**CONUS_LCC)
    for label in labels:
        assert inside(m["extent"], label["x"], label["y"]), label
        lon, lat = proj(label["x"], label["y"], inverse=True)
        assert -130.0 < lon < -63.0 and 20.0 < lat < 54.0, label


def test_metro_and_regional_labels(probe, sample_run):
    m = run_map(probe, gfs_file(sample_run), "wa_seattle", density="full")
    assert [label["text"] for label in m["labels"]] == ["Seattle", "Yakima", "Bellingham", "Astoria"]
    assert m["labels"][0]["bold"]
    # Birmingham would crowd Atlanta (235 km apart): a regional map keeps the principal city.
    m = run_map(probe, gfs_file(sample_run), "midwest", density="major")
    assert [label["text"] for label in m["labels"]] == [
        "St. Louis", "Indianapolis", "Nashville", "Chicago", "Des Moines", "Little Rock", "Detroit", "Atlanta"]


def wrap(lon):
    r = math.fmod(lon, 360.0)
    return r - 360.0 if r > 180.0 else (r + 360.0 if r <= -180.0 else r)


def map_projection(m):
    """The map's projection as a function (lat, lon) -> (x, y), from pyproj or, for plate carree,
    from its definition (x = the longitude difference from the central meridian, y = latitude)."""
    p = m["projector"]
    if p["kind"] == "lambert_conformal":
        proj = pyproj.Proj(proj="lcc", lat_1=p["parallels"][0], lat_2=p["parallels"][1],
                           lat_0=p["reference_latitude"], lon_0=p["central_meridian"], R=R)
        return lambda lat, lon: proj(lon, lat)
    if p["kind"] == "polar_stereographic":
        proj = pyproj.Proj(proj="stere", lat_0=-90 if p["south_pole"] else 90, lon_0=p["central_meridian"],
                           k_0=p["scale_k"], R=R)
        return lambda lat, lon: proj(lon, lat)
    assert p["kind"] == "plate_carree"
    return lambda lat, lon: (wrap(lon - p["central_meridian"]), lat)


@pytest.mark.parametrize("slug", ["fji", "rus"])
def test_points_of_interest_kept_across_the_antimeridian(probe, sample_run, slug):
    m = run_map(probe, gfs_file(sample_run), slug)
    assert m["labels"] == []  # countries have no place-label plan
    assert_nodes_marked(m)
    lons = [wrap(node["lon"]) for node in m["nodes"]]
    if slug == "rus":
        assert min(lons) < 0 < max(lons), "nodes on both sides of the antimeridian"
    else:
        assert max(lons) == 180.0
    project = map_projection(m)
    for node in m["nodes"]:
        want_x, want_y = project(node["lat"], node["lon"])
        assert node["x"] == pytest.approx(want_x, abs=XY_TOL_M) and node["y"] == pytest.approx(want_y, abs=XY_TOL_M)
    # The cluster computed for this box: its outline (a closed ring of five corners) and star.
    west, east, south, north = m["cluster"]["box"]
    assert west > east, "the cluster's box crosses the antimeridian"
    rings = [line for line in m["poi_lines"] if len(line) == 5]
    assert len(rings) == 1
    corners = [(north, west), (north, east), (south, east), (south, west), (north, west)]
    for (lat, lon), (x, y) in zip(corners, rings[0]):
        want_x, want_y = project(lat, lon)
        assert x == pytest.approx(want_x, abs=XY_TOL_M) and y == pytest.approx(want_y, abs=XY_TOL_M)
    star_lines = len(m["poi_lines"]) - m["poi_lines"].index(rings[0]) - 1
    assert star_lines == 4


def test_conus_map_with_labels_renders(probe, sample_run, tmp_path):
    from PIL import Image

    out = tmp_path / "conus_labels.png"
    m = run_map(probe, gfs_file(sample_run), "conus", density="major_aux", out=out)
    assert len(m["labels"]) > 16
    with Image.open(out) as image:
        assert image.size == (1200, 900)
