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

# 161 x 121 points with a barb every 8: the stride lattice holds the same stations counted from
# either end of each axis.
LAT, LON = np.meshgrid(np.linspace(30.0, 45.0, 121), np.linspace(-105.0, -85.0, 161), indexing="ij")
FIELD = 30.0 - 0.9 * (LAT - 30.0) + 3.0 * np.sin(np.radians(LON) * 8.0)
# Winds of every direction over the map, 5 to 45 kt.
U = 25.0 * np.cos(np.radians(LAT - 30.0) * 12.0) + 10.0
V = 20.0 * np.sin(np.radians(LON + 105.0) * 9.0)
WEST = lambda a: a[:, ::-1]  # noqa: E731
SOUTH = lambda a: a[::-1]  # noqa: E731
TRANSPOSED = lambda a: a.T  # noqa: E731


def spec(path, projection):
    return {"output_path": str(path), "product_key": "t850", "field_units": "degC",
            "scale": {"kind": "palette", "palette": "temperature", "levels": [float(x) for x in range(-10, 41, 2)]},
            "projection": projection, "title": "Winds of arrays in any order", "basemap_style": "filled",
            "wind_barbs": {"stride_x": 8, "stride_y": 8, "color": {"r": 0, "g": 0, "b": 0, "a": 255},
                           "width": 1, "length_px": 20.0}}


def draw(path, projection, arrays, winds=True):
    lat, lon, field, u, v = (np.ascontiguousarray(a) for a in arrays)
    kwargs = {"wind_u": u, "wind_v": v} if winds else {}
    velmora.render_projected_map(spec(path, projection), lat, lon, field, **kwargs)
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


@pytest.fixture(scope="module")
def usual(tmp_path_factory):
    return draw(tmp_path_factory.mktemp("usual") / "usual.png", LATLON, (LAT, LON, FIELD, U, V))


def test_the_usual_map_draws_barbs(usual, tmp_path):
    bare = draw(tmp_path / "bare.png", LATLON, (LAT, LON, FIELD, U, V), winds=False)
    assert (np.abs(usual.astype(int) - bare.astype(int)).max(axis=2) > 0).sum() > 5000


@pytest.mark.parametrize("name,forms", FORMS, ids=[f[0] for f in FORMS])
def test_any_array_order_draws_the_usual_map(usual, tmp_path, name, forms):
    got = draw(tmp_path / "other.png", LATLON, order(forms, (LAT, LON, FIELD, U, V)))
    assert got.shape == usual.shape
    differ = int((got != usual).any(axis=2).sum())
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
