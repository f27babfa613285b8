"""Caller arrays in any order draw the same map, barbs included.

`render_projected_map` takes a latitude-longitude grid's (`map_proj` 6) winds as east and north.
The same grid given with its longitudes running west (columns descending), its rows running south,
transposed (longitude along the first axis), or any mix of these, draws the map of the arrays in
the usual order pixel for pixel. A WRF projection's winds run along the arrays' own axes: a
Mercator grid given with its columns reversed draws the usual map when its u is turned around
with them, and a westerly given that way is drawn as an easterly.
"""
import numpy as np
import pytest

import velmora

Image = pytest.importorskip("PIL.Image")



def arrays(rows, columns):
    """A grid of rows x columns points over 30..45 N, 105..85 W in the usual order (rows running
    north, columns east): latitudes, longitudes, the field and winds of every direction, 5 to 45 kt."""
    lat, lon = np.meshgrid(np.linspace(30.0, 45.0, rows), np.linspace(-105.0, -85.0, columns), indexing="ij")
    field = 30.0 - 0.9 * (lat - 30.0) + 3.0 * np.sin(np.radians(lon) * 8.0)
    u = 25.0 * np.cos(np.radians(lat - 30.0) * 12.0) + 10.0
    v = 20.0 * np.sin(np.radians(lon + 105.0) * 9.0)
    return lat, lon, field, u, v


# 161 x 121 points with a barb every 8 points.
LAT, LON, FIELD, U, V = arrays(121, 161)
# The grids and barb strides (along the parallels, along the meridians) drawn in every order: the
# lattice runs from the west and north ends, so it holds the same stations where a stride does not
# divide the extent and where the two strides differ.
SHAPES = [
    ("161 x 121 every 8", (121, 161), (8, 8)),
    ("160 x 120 every 8", (120, 160), (8, 8)),
    ("161 x 121 every 8 and 4", (121, 161), (8, 4)),
    ("160 x 120 every 7 and 5", (120, 160), (7, 5)),
]
WEST = lambda a: a[:, ::-1]  # noqa: E731
SOUTH = lambda a: a[::-1]  # noqa: E731
TRANSPOSED = lambda a: a.T  # noqa: E731


def spec(path, projection, strides=(8, 8)):
    return {"output_path": str(path), "product_key": "t850", "field_units": "degC",
            "scale": {"kind": "palette", "palette": "temperature", "levels": [float(x) for x in range(-10, 41, 2)]},
            "projection": projection, "title": "Winds of arrays in any order", "basemap_style": "filled",
            "wind_barbs": {"stride_x": strides[0], "stride_y": strides[1], "color": {"r": 0, "g": 0, "b": 0, "a": 255},
                           "width": 1, "length_px": 20.0}}


def draw(path, projection, arrays, winds=True, strides=(8, 8)):
    """The map of the arrays; stride_x counts along the parallels and stride_y along the meridians,
    whichever axis of the arrays they run along."""
    lat, lon, field, u, v = (np.ascontiguousarray(a) for a in arrays)
    kwargs = {"wind_u": u, "wind_v": v} if winds else {}
    velmora.render_projected_map(spec(path, projection, strides), lat, lon, field, **kwargs)
    with Image.open(path) as img:
        return np.asarray(img.convert("RGBA"))


def order(forms, arrays):
    out = []
    for a in arrays:
        for form in forms:
            a = form(a)
        out.append(a)
    return out


LATLON = {"map_proj": 6}
FORMS = [
    ("longitudes descending", [WEST]),
    ("rows running south", [SOUTH]),
    ("transposed", [TRANSPOSED]),
    ("transposed, longitudes descending", [WEST, TRANSPOSED]),
    ("transposed, rows running south", [SOUTH, TRANSPOSED]),
    ("every axis turned and transposed", [WEST, SOUTH, TRANSPOSED]),
]


@pytest.fixture(scope="module", params=SHAPES, ids=[s[0] for s in SHAPES])
def usual(request, tmp_path_factory):
    """(the grid's arrays in the usual order, the barb strides, the map they draw)."""
    _, shape, strides = request.param
    grid = arrays(*shape)
    return grid, strides, draw(tmp_path_factory.mktemp("usual") / "usual.png", LATLON, grid, strides=strides)


def test_the_usual_map_draws_barbs(usual, tmp_path):
    grid, strides, drawn = usual
    bare = draw(tmp_path / "bare.png", LATLON, grid, winds=False, strides=strides)
    assert (np.abs(drawn.astype(int) - bare.astype(int)).max(axis=2) > 0).sum() > 5000


@pytest.mark.parametrize("name,forms", FORMS, ids=[f[0] for f in FORMS])
def test_any_array_order_draws_the_usual_map(usual, tmp_path, name, forms):
    grid, strides, drawn = usual
    got = draw(tmp_path / "other.png", LATLON, order(forms, grid), strides=strides)
    assert got.shape == drawn.shape
    differ = int((got != drawn).any(axis=2).sum())
    assert differ == 0, f"{name}: {differ} pixels differ from the map of the usual order"


def test_a_mercator_grid_takes_its_winds_along_its_arrays(tmp_path):
    mercator = {"map_proj": 3, "truelat1": 30.0, "cen_lon": -95.0}
    westerly = np.full(LAT.shape, 25.0)
    calm_v = np.zeros(LAT.shape)
    usual = draw(tmp_path / "usual.png", mercator, (LAT, LON, FIELD, westerly, calm_v))
    # The columns run west: u along them is a westerly only when turned around.
    turned = draw(tmp_path / "turned.png", mercator, (WEST(LAT), WEST(LON), WEST(FIELD), -westerly, calm_v))
    assert int((turned != usual).any(axis=2).sum()) == 0
    kept = draw(tmp_path / "kept.png", mercator, (WEST(LAT), WEST(LON), WEST(FIELD), westerly, calm_v))
    easterly = draw(tmp_path / "easterly.png", mercator, (LAT, LON, FIELD, -westerly, calm_v))
    assert int((kept != easterly).any(axis=2).sum()) == 0
    assert int((kept != usual).any(axis=2).sum()) > 1000
