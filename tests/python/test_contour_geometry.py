"""Projected contour geometry of a real field on its Lambert map, against shapely and contourpy.

The C++ program tests/render/contour_geometry_map decodes the HRRR 2 m temperature of
../shared/data/grib2/gribberish/hrrr.t06z.wrfsfcf01-TMP.grib2 with velmora's GRIB2 library
(1799 x 1059 points, 3 km apart), builds the projected map of its grid on the grid's own
Lambert cone (projected coordinates in metres, up to 5e6), turns the field into band polygons
and isolines with build_projected_contour_geometry_profile and writes them as raw arrays (and
a PNG of the map).

- Band areas (shapely): with both ends open every value lies in some band, so the band polygons
  tile the grid; their total area must equal the area inside the grid's outline to 1e-9
  relative. The sums differ only by rounding (about 1e-15 relative). Every band polygon must be
  a valid (simple) polygon. Before each edge crossing was computed from a fixed end of its
  edge, this map lost 6.8e-7 of its area and had 72 invalid polygons (slits and rings looping
  back on themselves), because a bit of a coordinate here is a quarter to a half of the
  engine's 1e-9 point key.
- Single bands against contourpy's quad_as_tri fills, which split each quad into the same four
  triangles around its centre: equal areas to 1e-9 relative (observed about 1e-15). The band
  edges are chosen so that no grid value lies on one (the values end in ...2477 K), so
  contourpy's (lower, upper] and our [lower, upper] bins hold the same values.
- Isolines against contourpy's serial lines (quad_as_tri=False) on the same projected
  coordinates: both interpolate linearly along the same grid edges and resolve saddles by the
  mean of the four corners, so every segment of ours must match one of theirs, one to one, to
  1e-6 m (observed 1.5e-9 m: the two differ only in the order of floating-point operations on
  coordinates of 1e6 m). No level equals a grid value.
"""
import json
import math
import os
import subprocess
from pathlib import Path

import numpy as np
import pytest

from built_tools import ROOT, find_built_tool

shapely = pytest.importorskip("shapely")
contourpy = pytest.importorskip("contourpy")
from PIL import Image  # noqa: E402
from scipy.spatial import cKDTree  # noqa: E402

DATA = Path(os.environ.get("VELMORA_SHARED_DATA") or ROOT.parent / "shared" / "data")
GRIB = DATA / "grib2" / "gribberish" / "hrrr.t06z.wrfsfcf01-TMP.grib2"
NE110 = DATA / "basemap" / "natural_earth_110m"

AREA_REL_TOL = 1e-9
COORD_TOL_M = 1e-6
BAND_LEVELS = [float(v) for v in np.arange(262.0, 318.01, 2.0)]  # K, both ends open
CONTOUR_LEVELS = [273.15, 283.15, 293.15, 303.15]  # 0, 10, 20, 30 C
ISOLINE_COLOR = [20, 20, 20, 255]
PNG_SIZE = (1100, 700)


def run_tool(request, out):
    if not GRIB.is_file():
        pytest.skip(f"{GRIB} is not available")
    tool = find_built_tool("VELMORA_CONTOUR_GEOMETRY_MAP", "render", "contour_geometry_map")
    out.mkdir(parents=True, exist_ok=True)
    done = subprocess.run([str(tool)], input=json.dumps({"grib": str(GRIB), "out": str(out), **request}),
                          capture_output=True, text=True, timeout=600, check=False)
    assert done.returncode == 0, done.stderr
    return load(out)


def load(out):
    meta = json.loads((out / "meta.json").read_text())
    ny, nx = meta["ny"], meta["nx"]
    arrays = {name: np.fromfile(out / f"{name}.f64", dtype="<f8") for name in ("x", "y", "values", "points", "lines")}
    for name in ("polygon_rings", "ring_sizes", "colors"):
        arrays[name] = np.fromfile(out / f"{name}.u32", dtype="<u4")
    return {
        "meta": meta,
        "x": arrays["x"].reshape(ny, nx),
        "y": arrays["y"].reshape(ny, nx),
        "z": arrays["values"].reshape(ny, nx),
        "polygon_rings": arrays["polygon_rings"],
        "ring_sizes": arrays["ring_sizes"],
        "points": arrays["points"].reshape(-1, 2),
        "colors": arrays["colors"],
        "lines": arrays["lines"].reshape(-1, 4),
    }


def band_polygons(geo):
    """The band polygons as a shapely array (the engine makes no holes: one ring each)."""
    assert np.all(geo["polygon_rings"] == 1)
    sizes = geo["ring_sizes"]
    assert sizes.min() >= 3
    rings = shapely.linearrings(geo["points"], indices=np.repeat(np.arange(len(sizes)), sizes))
    return shapely.polygons(rings)


def grid_outline_area(x, y):
    """Area inside the projected grid's outline (first row, last column, last row, first column)."""
    outline = np.concatenate([
        np.stack([x[0, :], y[0, :]], 1),
        np.stack([x[1:, -1], y[1:, -1]], 1),
        np.stack([x[-1, -2::-1], y[-1, -2::-1]], 1),
        np.stack([x[-2:0:-1, 0], y[-2:0:-1, 0]], 1),
    ])
    return shapely.Polygon(outline).area


@pytest.fixture(scope="module")
def hrrr(tmp_path_factory):
    out = tmp_path_factory.mktemp("hrrr_contours")
    png = out / "hrrr_contours.png"
    geo = run_tool({
        "levels": BAND_LEVELS, "extend": "Both", "contour_levels": CONTOUR_LEVELS, "isoline_color": ISOLINE_COLOR,
        "isoline_width": 0,
        "png": {"path": str(png), "width": PNG_SIZE[0], "height": PNG_SIZE[1],
                "basemap": {"folder": str(NE110), "set": "ne_110m"} if NE110.is_dir() else None},
    }, out)
    geo["png"] = png
    return geo


def test_grid_is_the_hrrr_lambert_grid_in_metres(hrrr):
    meta = hrrr["meta"]
    assert (meta["nx"], meta["ny"]) == (1799, 1059)
    x, y = hrrr["x"], hrrr["y"]
    assert np.all(np.isfinite(x)) and np.all(np.isfinite(y))
    # Metre-scale coordinates, points about 3 km apart along a row.
    assert max(np.abs(x).max(), np.abs(y).max()) > 2.5e6
    step = np.hypot(np.diff(x, axis=1), np.diff(y, axis=1))
    assert 2900.0 < step.min() and step.max() < 3100.0


def test_band_areas_tile_the_projected_grid(hrrr):
    polygons = band_polygons(hrrr)
    total = math.fsum(shapely.area(polygons))
    grid = grid_outline_area(hrrr["x"], hrrr["y"])
    assert abs(total - grid) <= AREA_REL_TOL * grid, f"bands {total} vs grid {grid}"
    invalid = int(np.count_nonzero(~shapely.is_valid(polygons)))
    assert invalid == 0, f"{invalid} band polygons are not simple"


def test_geometry_roles_styles_and_times(hrrr):
    meta = hrrr["meta"]
    assert meta["polygons"] == len(hrrr["polygon_rings"]) > 1_000_000
    assert meta["polygon_roles"] == [3]  # every band Generic
    assert meta["lines"] == len(hrrr["lines"]) > 10_000
    assert meta["lines_not_two_points"] == 0
    assert meta["line_roles"] == [5]  # every isoline Generic
    assert meta["line_widths"] == [1]  # asked with width 0
    assert meta["isoline_color"] == ISOLINE_COLOR
    times = meta["times_ms"]
    assert times["total"] >= max(v for k, v in times.items() if k != "total")
    # Band colours: every polygon opaque (extend Both, no threshold).
    assert np.all(hrrr["colors"] >> 24 == 255)


@pytest.mark.parametrize("lower,upper", [(276.3, 286.3), (286.3, 296.3), (296.3, 306.3)])
def test_single_band_area_matches_contourpy(hrrr, tmp_path, lower, upper):
    z = hrrr["z"]
    assert not np.any((z == lower) | (z == upper))
    geo = run_tool({"levels": [lower, upper], "extend": "Neither", "colors": [[200, 0, 0, 255]]}, tmp_path)
    ours = math.fsum(shapely.area(band_polygons(geo)))
    gen = contourpy.contour_generator(geo["x"], geo["y"], geo["z"], name="serial", fill_type="OuterOffset",
                                      corner_mask=False, quad_as_tri=True)
    points, offsets = gen.filled(lower, upper)
    parts = [shapely.Polygon(p[o[0]:o[1]], [p[o[i]:o[i + 1]] for i in range(1, len(o) - 1)])
             for p, o in zip(points, offsets)]
    theirs = math.fsum(shapely.area(np.array(parts)))
    assert theirs > 1e11
    assert abs(ours - theirs) <= AREA_REL_TOL * theirs, f"[{lower}, {upper}]: {ours} vs {theirs}"


def test_isolines_match_contourpy(hrrr):
    x, y, z = hrrr["x"], hrrr["y"], hrrr["z"]
    gen = contourpy.contour_generator(x, y, z, name="serial", line_type="Separate", corner_mask=False,
                                      quad_as_tri=False)
    theirs = []
    for level in CONTOUR_LEVELS:
        assert not np.any(z == level)
        theirs += [np.hstack([line[:-1], line[1:]]) for line in gen.lines(level) if len(line) > 1]
    theirs = np.vstack(theirs)
    ours = hrrr["lines"]
    assert len(ours) == len(theirs)
    tree = cKDTree(theirs)
    d_fwd, i_fwd = tree.query(ours)
    d_rev, i_rev = tree.query(np.hstack([ours[:, 2:], ours[:, :2]]))
    matched = np.where(d_fwd <= d_rev, i_fwd, i_rev)
    assert float(np.max(np.minimum(d_fwd, d_rev))) <= COORD_TOL_M
    assert len(np.unique(matched)) == len(theirs), "two segments matched the same counterpart"


def test_map_png_shows_bands_and_isolines(hrrr):
    """The bands fill the grid's part of the map and the isolines are drawn over them (the PNG
    itself was looked at: CONUS temperature bands, 0-30 C isolines, Natural Earth lines)."""
    img = np.asarray(Image.open(hrrr["png"]).convert("RGBA"))
    assert img.shape == (PNG_SIZE[1], PNG_SIZE[0], 4)
    assert np.all(img[..., 3] == 255)
    # The grid fills the centre of the frame: no white there.
    h, w = img.shape[:2]
    centre = img[h // 4: 3 * h // 4, w // 4: 3 * w // 4, :3]
    white = np.all(centre == 255, axis=-1)
    assert np.count_nonzero(white) == 0
    # Many distinct band colours, and dark isoline pixels.
    colours = {tuple(c) for c in centre.reshape(-1, 3)[::7]}
    assert len(colours) > 30
    dark = np.all(img[..., :3] <= 60, axis=-1)
    assert np.count_nonzero(dark) > 2000
