"""Map rasters against independent peers.

Feathering against SciPy: a pixel of the filled area (alpha above 0) is an edge pixel when its
3 x 3 neighbourhood reaches outside the layer or holds an empty pixel, which is exactly the
filled mask minus its binary erosion by a 3 x 3 structuring element with the outside counted
as empty (scipy.ndimage.binary_erosion, border_value=0). Edge pixels get alpha min(a, 216),
everything else and every colour stays. Compared bit for bit on random layers.

Inverse projection against pyproj: a regular latitude/longitude grid is drawn onto Lambert
conformal, Albers, Mercator and Robinson maps by looking up each map pixel's geographic
position. The test computes the same positions with pyproj (PROJ) on the same sphere
(R = 6 370 000 m): pixel (c, r) of a W x H map shows projected point
x = x_min + c / (W - 1) (x_max - x_min), y = y_max - r / (H - 1) (y_max - y_min), whose
latitude and longitude give the fractional grid row and column. With nearest sampling each
grid point's value is its own index and the colour map gives every index its own colour, so
the pixel names the grid point it shows; that point must be the one pyproj's position rounds
to. The two inverses agree to about 1e-9 degrees (Lambert, Albers, Mercator: the same
closed-form spherical formulas), so pixels whose fractional row or column lies within 1e-6
of a rounding boundary (x.5) or of the grid's edge are left out (a handful per map).

Robinson: velmora interpolates Snyder's table linearly between its 5-degree rows while PROJ
fits splines through the same rows; the two agree only on the rows themselves (to PROJ's
32-bit table, 5e-5 degrees). The Robinson map is framed so that every pixel row lies on a
table row (0 to 35 degrees north and south, where the table's distances are multiples of
0.0620), and along such a row both inverses are linear in x.

A second Lambert case samples a field that is linear in latitude and longitude bilinearly:
bilinear interpolation reproduces a linear field, so each pixel's value is the field at
pyproj's position, coloured in steps of 0.01; the colour index may differ by one step where
the value lies next to a step edge.
"""
import json
import math
import subprocess

import numpy as np
import pyproj
import pytest
from scipy.ndimage import binary_erosion

from built_tools import find_built_tool

R = 6370000.0
FEATHER_ALPHA = 216


def probe_tool():
    return find_built_tool("VELMORA_RASTER_PROBE", "render", "raster_probe")


def feather(layer):
    h, w, _ = layer.shape
    run = subprocess.run([str(probe_tool()), "feather", str(w), str(h)], input=layer.tobytes(),
                         capture_output=True, check=True)
    return np.frombuffer(run.stdout, dtype=np.uint8).reshape(h, w, 4)


def fill(request):
    run = subprocess.run([str(probe_tool()), "fill"], input=json.dumps(request).encode(),
                         capture_output=True, check=True)
    return np.frombuffer(run.stdout, dtype=np.uint8).reshape(request["height"], request["width"], 4)


def scipy_feather(layer):
    alpha = layer[..., 3]
    filled = alpha > 0
    if filled.shape[0] < 2 or filled.shape[1] < 2:
        return layer.copy()
    interior = binary_erosion(filled, structure=np.ones((3, 3), dtype=bool), border_value=0)
    edge = filled & ~interior
    out = layer.copy()
    out[..., 3] = np.where(edge, np.minimum(alpha, FEATHER_ALPHA), alpha)
    return out


FEATHER_CASES = [
    # (name, width, height, fill fraction, seed)
    ("sparse speckle", 40, 30, 0.3, 1),
    ("mostly filled with holes", 64, 48, 0.9, 2),
    ("half filled", 33, 17, 0.5, 3),
    ("completely filled", 12, 9, 1.0, 4),
    ("empty", 12, 9, 0.0, 5),
    ("two by two", 2, 2, 0.75, 6),
    ("one row (left unchanged)", 20, 1, 0.8, 7),
    ("one column (left unchanged)", 1, 20, 0.8, 8),
]


@pytest.mark.parametrize("name,width,height,fraction,seed", FEATHER_CASES, ids=[c[0] for c in FEATHER_CASES])
def test_feathering_matches_binary_erosion(name, width, height, fraction, seed):
    rng = np.random.default_rng(seed)
    layer = rng.integers(0, 256, size=(height, width, 4), dtype=np.uint8)
    alphas = rng.choice(np.array([1, 100, 216, 217, 240, 255], dtype=np.uint8), size=(height, width))
    layer[..., 3] = np.where(rng.random((height, width)) < fraction, alphas, 0)
    got = feather(layer)
    np.testing.assert_array_equal(got, scipy_feather(layer))


def test_feathering_of_blobs_matches_binary_erosion():
    # Smooth shapes (discs and a ring) rather than noise: long edges, concave corners.
    h, w = 120, 160
    yy, xx = np.mgrid[0:h, 0:w]
    filled = ((xx - 50) ** 2 + (yy - 60) ** 2 < 40 ** 2) | ((xx - 125) ** 2 + (yy - 40) ** 2 < 25 ** 2)
    filled &= ~(((xx - 50) ** 2 + (yy - 60) ** 2) < 12 ** 2)
    filled[:, 150:] = True
    layer = np.zeros((h, w, 4), dtype=np.uint8)
    layer[..., 0] = 200
    layer[..., 3] = np.where(filled, 255, 0)
    got = feather(layer)
    np.testing.assert_array_equal(got, scipy_feather(layer))
    assert (got[..., 3] == FEATHER_ALPHA).sum() > 500


# ---------------------------------------------------------------------------------------------
# Inverse projection against pyproj


def index_colours(n):
    """One colour per grid index: red, green and blue hold the index's three low bytes."""
    idx = np.arange(n)
    return np.stack([idx & 255, (idx >> 8) & 255, (idx >> 16) & 255, np.full(n, 255)], axis=1).tolist()


def decode_index(pixels):
    rgb = pixels[..., :3].astype(np.int64)
    return rgb[..., 0] | (rgb[..., 1] << 8) | (rgb[..., 2] << 16)


def pixel_positions(extent, width, height):
    x_min, x_max, y_min, y_max = extent
    c = np.arange(width, dtype=np.float64)
    r = np.arange(height, dtype=np.float64)
    x = x_min + c / max(width - 1, 1) * (x_max - x_min)
    y = y_max - r / max(height - 1, 1) * (y_max - y_min)
    return np.meshgrid(x, y)


def regional_grid(south, north, west, east, step):
    lats = np.arange(south, north + step / 2, step)
    lons = np.arange(west, east + step / 2, step)
    lon2, lat2 = np.meshgrid(lons, lats)  # row 0 = southernmost
    return lat2, lon2


def projected_extent(proj, lat2, lon2):
    x, y = proj(lon2, lat2)
    return [float(np.min(x)), float(np.max(x)), float(np.min(y)), float(np.max(y))]


def nearest_request(projection, lat2, lon2, extent, width, height, clip=None):
    ny, nx = lat2.shape
    n = nx * ny
    inverse = {"lats": lat2.ravel().tolist(), "lons": lon2.ravel().tolist(), "projection": projection}
    if clip:
        inverse["clip"] = clip
    return {
        "width": width, "height": height, "nx": nx, "ny": ny, "nearest": True,
        "values": list(range(n)), "levels": list(range(n + 1)), "colors": index_colours(n),
        "extent": extent, "inverse": inverse,
    }


def expected_indices(proj, lat2, lon2, extent, width, height, wraps, eps):
    """Grid index pyproj's position rounds to (-1: outside the grid or off the projection),
    and a mask of the pixels left out because they lie within eps of a rounding boundary or
    the grid's edge."""
    ny, nx = lat2.shape
    x, y = pixel_positions(extent, width, height)
    lon, lat = proj(x, y, inverse=True)
    lat0, dlat = lat2[0, 0], (lat2[-1, 0] - lat2[0, 0]) / (ny - 1)
    lon0, dlon = lon2[0, 0], lon2[0, 1] - lon2[0, 0]
    with np.errstate(invalid="ignore"):
        fr = (lat - lat0) / dlat
        if wraps:
            fc = np.mod((lon - lon0) / dlon, nx)
        else:
            middle = lon0 + 0.5 * dlon * (nx - 1)
            lon = (lon + 180.0) % 360.0 - 180.0
            lon = np.where(lon - middle > 180, lon - 360, np.where(lon - middle < -180, lon + 360, lon))
            fc = (lon - lon0) / dlon
        finite = np.isfinite(fr) & np.isfinite(fc)
        inside = finite & (fr >= 0) & (fr <= ny - 1) & (fc >= 0) & (fc <= (nx if wraps else nx - 1))
        row = np.floor(fr + 0.5)
        col = np.floor(fc + 0.5)
        if wraps:
            col = np.mod(col, nx)
        index = np.where(inside, row * nx + col, -1)
        ambiguous = np.zeros(fr.shape, dtype=bool)
        for f, last in ((fr, ny - 1), (fc, nx - 1)):
            ambiguous |= finite & (np.abs(f - np.floor(f) - 0.5) < eps)
            ambiguous |= finite & ((np.abs(f) < eps) | (np.abs(f - last) < eps))
    return np.nan_to_num(index, nan=-1).astype(np.int64), ambiguous


def check_nearest_against_pyproj(projection, proj_string, lat2, lon2, extent, width, height, wraps=False,
                                 min_painted=0.5, eps=1e-6, also_ambiguous=None):
    proj = pyproj.Proj(proj_string)
    raster = fill(nearest_request(projection, lat2, lon2, extent, width, height))
    painted = raster[..., 3] > 0
    got = np.where(painted, decode_index(raster), -1)
    want, ambiguous = expected_indices(proj, lat2, lon2, extent, width, height, wraps, eps)
    if also_ambiguous is not None:
        ambiguous |= also_ambiguous
    assert (want >= 0).any()
    checked = ~ambiguous
    assert checked.sum() > 0.95 * width * height
    assert painted.mean() >= min_painted
    mismatch = checked & (got != want)
    assert not mismatch.any(), (
        f"{mismatch.sum()} pixels differ; first at {np.argwhere(mismatch)[:5].tolist()}: "
        f"velmora {got[mismatch][:5].tolist()} pyproj {want[mismatch][:5].tolist()}")


CONUS = dict(south=20.0, north=52.0, west=-128.0, east=-64.0, step=0.25)

INVERSE_CASES = [
    ("lambert conformal, two parallels",
     {"kind": "lcc", "sp1": 33.0, "sp2": 45.0, "central_meridian": -97.0, "ref": 40.0},
     "+proj=lcc +lat_1=33 +lat_2=45 +lat_0=40 +lon_0=-97 +R=6370000 +units=m +no_defs"),
    ("lambert conformal, tangent at 38.5 (HRRR)",
     {"kind": "lcc", "sp1": 38.5, "sp2": 38.5, "central_meridian": -97.5, "ref": 38.5},
     "+proj=lcc +lat_1=38.5 +lat_2=38.5 +lat_0=38.5 +lon_0=-97.5 +R=6370000 +units=m +no_defs"),
    ("albers equal-area (CONUS)",
     {"kind": "albers", "sp1": 29.5, "sp2": 45.5, "central_meridian": -96.0, "lat0": 23.0},
     "+proj=aea +lat_1=29.5 +lat_2=45.5 +lat_0=23 +lon_0=-96 +R=6370000 +units=m +no_defs"),
    ("mercator, true scale at 20",
     {"kind": "mercator", "true_scale": 20.0, "central_meridian": -96.0},
     "+proj=merc +lat_ts=20 +lon_0=-96 +R=6370000 +units=m +no_defs"),
]


@pytest.mark.parametrize("name,projection,proj_string", INVERSE_CASES, ids=[c[0] for c in INVERSE_CASES])
def test_inverse_projected_regional_grid_against_pyproj(name, projection, proj_string):
    lat2, lon2 = regional_grid(**CONUS)
    extent = projected_extent(pyproj.Proj(proj_string), lat2, lon2)
    # The bounding box of the projected grid: the curved grid edges leave empty corners.
    check_nearest_against_pyproj(projection, proj_string, lat2, lon2, extent, 257, 161)


def test_inverse_projected_grid_in_east_longitudes_against_pyproj():
    # The same grid given in 0..360 longitudes: lookups in (-180, 180] are moved next to it.
    lat2, lon2 = regional_grid(**CONUS)
    projection, proj_string = INVERSE_CASES[0][1], INVERSE_CASES[0][2]
    extent = projected_extent(pyproj.Proj(proj_string), lat2, lon2)
    check_nearest_against_pyproj(projection, proj_string, lat2, lon2 + 360.0, extent, 199, 131)


ROBINSON_Y = 8614151.0
ROBINSON_X = 5406219.0


@pytest.mark.parametrize("central_meridian", [0.0, 150.0])
def test_inverse_projected_global_grid_on_robinson_table_rows(central_meridian):
    # Global 1-degree grid: latitudes 90 .. -90 (the table rows are grid rows), longitudes
    # -179.5 .. 179.5 (wraps with period 360).
    lats = np.arange(90.0, -90.5, -1.0)
    lons = np.arange(-179.5, 180.0, 1.0)
    lon2, lat2 = np.meshgrid(lons, lats)
    y_top = 7 * 0.0620 * ROBINSON_Y  # the 35-degree row; 15 pixel rows land on 35, 30, ..., -35
    extent = [-math.pi * ROBINSON_X, math.pi * ROBINSON_X, -y_top, y_top]
    proj_string = f"+proj=robin +lon_0={central_meridian} +R=6370000 +units=m +no_defs"
    projection = {"kind": "robinson", "central_meridian": central_meridian}
    width, height = 601, 15
    # The oval's edge on each row (PROJ gives no inverse beyond it, velmora none past 180
    # degrees): pixels within 10 m of it are left out.
    proj = pyproj.Proj(proj_string)
    x, y = pixel_positions(extent, width, height)
    _, row_lat = proj(np.zeros(height), y[:, 0], inverse=True)
    edge_x, _ = proj(np.full(height, central_meridian + 180.0 - 1e-9), row_lat)
    near_edge = np.abs(np.abs(x) - np.abs(edge_x)[:, None]) < 10.0
    # PROJ's table is 32-bit: its longitudes differ by up to ~1e-5 degrees along a row.
    check_nearest_against_pyproj(projection, proj_string, lat2, lon2, extent, width, height, wraps=True,
                                 min_painted=0.6, eps=1e-4, also_ambiguous=near_edge)


def test_inverse_projected_linear_field_bilinear_against_pyproj():
    lat2, lon2 = regional_grid(**CONUS)
    projection, proj_string = INVERSE_CASES[0][1], INVERSE_CASES[0][2]
    proj = pyproj.Proj(proj_string)
    extent = projected_extent(proj, lat2, lon2)
    width, height = 211, 141
    values = 2.0 * lat2 + 0.5 * lon2  # -24 .. 72
    step = 0.01
    lo, hi = -30.0, 80.0
    n = int(round((hi - lo) / step))
    request = {
        "width": width, "height": height, "nx": lat2.shape[1], "ny": lat2.shape[0], "nearest": False,
        "values": values.ravel().tolist(), "levels": [lo + k * step for k in range(n + 1)],
        "colors": index_colours(n), "extent": extent,
        "inverse": {"lats": lat2.ravel().tolist(), "lons": lon2.ravel().tolist(), "projection": projection},
    }
    raster = fill(request)
    painted = raster[..., 3] > 0
    x, y = pixel_positions(extent, width, height)
    lon, lat = proj(x, y, inverse=True)
    inside = (lat >= 20.0) & (lat <= 52.0) & (lon >= -128.0) & (lon <= -64.0)
    edge = (np.abs(lat - 20.0) < 1e-6) | (np.abs(lat - 52.0) < 1e-6) | (np.abs(lon + 128.0) < 1e-6) | (
        np.abs(lon + 64.0) < 1e-6)
    assert np.array_equal(painted[~edge], inside[~edge])
    want = np.floor((2.0 * lat + 0.5 * lon - lo) / step)
    got = decode_index(raster)
    assert np.abs(got[inside] - want[inside]).max() <= 1
    assert (got[inside] == want[inside]).mean() > 0.99


def test_inverse_projection_clip_box_against_pyproj():
    lat2, lon2 = regional_grid(**CONUS)
    projection, proj_string = INVERSE_CASES[2][1], INVERSE_CASES[2][2]
    proj = pyproj.Proj(proj_string)
    extent = projected_extent(proj, lat2, lon2)
    width, height = 181, 121
    clip = [-110.0, -85.0, 30.0, 45.0]
    request = nearest_request(projection, lat2, lon2, extent, width, height, clip=clip)
    raster = fill(request)
    x, y = pixel_positions(extent, width, height)
    lon, lat = proj(x, y, inverse=True)
    inside = (lat >= 30.0) & (lat <= 45.0) & (lon >= -110.0) & (lon <= -85.0)
    border = (np.abs(lat - 30.0) < 1e-6) | (np.abs(lat - 45.0) < 1e-6) | (np.abs(lon + 110.0) < 1e-6) | (
        np.abs(lon + 85.0) < 1e-6)
    assert np.array_equal((raster[..., 3] > 0)[~border], inside[~border])
