"""Caller arrays as users hold them, on the projected-array functions.

One latitude/longitude grid written in every longitude convention (-180..180, 0..360, running
on past 180 either way) is placed, drawn and given its basemap the same: the same PNG bytes and
the same overlay counts, with coasts on both sides of the antimeridian for a grid across it.
A masked array's masked cells are missing values; scale levels that do not rise, and
coordinates that cannot place the grid, are refused naming them, with no file written; a data
array without a finite value is named by a RuntimeWarning beside the map it leaves empty.
Arrays of any float dtype (float32 as WRF writes them) are drawn as their float64 values, and a
latitude a rounding past a pole is the pole.
"""
import warnings

import numpy as np
import pytest

import velmora
from image_baselines import rgba

LATLON = {"map_proj": 6}
LAMBERT = {"map_proj": 1, "truelat1": 30.0, "truelat2": 60.0, "stand_lon": -98.0, "cen_lat": 39.0}
TEMPERATURE = {"kind": "palette", "palette": "temperature", "levels": [float(v) for v in range(-10, 41, 2)]}


def spec(path, projection=LATLON, scale=TEMPERATURE, **extra):
    s = {"output_path": str(path), "product_key": "t2m", "field_units": "degC", "scale": scale,
         "projection": projection, "width": 900, "height": 700, "title": "Caller grid",
         "basemap_style": "filled"}
    s.update(extra)
    return s


def grid(lats, lons):
    return np.meshgrid(np.asarray(lats, float), np.asarray(lons, float), indexing="ij")


def smooth_field(lat, lon_east):
    """A field of the position alone (lon_east: the longitude east of 0, so every convention
    gives the same values)."""
    return 20.0 + 12.0 * np.sin(np.radians(lat) * 5.0) + 8.0 * np.cos(np.radians(lon_east) * 6.0)


def draw(tmp_path, name, lat, lon, field, projection=LATLON, **arrays):
    out = tmp_path / f"{name}.png"
    report = velmora.render_projected_map(spec(out, projection), lat, lon, field, **arrays)
    return out.read_bytes(), report


# ---------------------------------------------------------------------------------------------
# Longitude conventions

CONUS_LATS = np.arange(24.0, 54.5, 0.5)
CONUS_WEST = np.arange(-125.0, -64.5, 0.5)
PACIFIC_LATS = np.arange(40.0, 66.5, 0.5)
PACIFIC_EAST = np.arange(160.0, 200.5, 0.5)  # 160 E to 160 W


def wrap_180(lon):
    return (lon + 180.0) % 360.0 - 180.0


CONVENTIONS = {
    "conus": (CONUS_LATS, {"-180..180": CONUS_WEST, "0..360": CONUS_WEST + 360.0}),
    "across 180": (PACIFIC_LATS, {"-180..180": wrap_180(PACIFIC_EAST), "0..360": PACIFIC_EAST,
                                  "below -180": PACIFIC_EAST - 360.0}),
}


@pytest.mark.parametrize("name", CONVENTIONS)
def test_one_grid_in_every_longitude_convention(tmp_path, name):
    lats, forms = CONVENTIONS[name]
    east = next(iter(forms.values())) % 360.0
    drawn = {}
    counts = {}
    for form, lons in forms.items():
        lat, lon = grid(lats, lons)
        field = smooth_field(lat, grid(lats, east)[1])
        png, report = draw(tmp_path, f"{name}-{form}".replace(" ", "_").replace(".", ""), lat, lon, field)
        drawn[form] = (png, report["data_extent"], report["projected_corners"][0]["x"])
        overlays = velmora.build_projected_basemap_overlays(spec(tmp_path / "unused.png"), lat, lon,
                                                            include_geometry=False)
        counts[form] = overlays["counts"]
        assert overlays["data_extent"] == report["data_extent"]
    first = next(iter(drawn.values()))
    for form in forms:
        assert drawn[form] == first, form
        assert counts[form] == next(iter(counts.values())), form
    c = next(iter(counts.values()))
    assert c["line_overlays"] > 20 and c["polygon_fills"] > 0
    x_min, x_max, y_min, y_max = first[1]
    assert -90.0 <= y_min < lats[0] and lats[-1] < y_max <= 90.0  # placed where the grid lies
    if name == "conus":
        assert x_min <= -125.0 and -65.0 <= x_max < -50.0 and first[2] == -125.0
    else:
        assert x_min <= 160.0 and 200.0 <= x_max < 215.0 and first[2] == 160.0


def test_basemap_across_180_has_both_sides(tmp_path):
    lat, lon = grid(PACIFIC_LATS, wrap_180(PACIFIC_EAST))
    report = velmora.build_projected_basemap_overlays(spec(tmp_path / "unused.png"), lat, lon)
    coasts = [line["points"] for line in report["line_overlays"] if line["role"] == "coast"]
    west = [x for line in coasts for x, _ in line if x < 179.0]  # Kamchatka and Chukotka
    east = [x for line in coasts for x, _ in line if x > 181.0]  # Alaska
    assert len(west) > 20 and len(east) > 20
    x_min, x_max, _, _ = report["data_extent"]
    xs = [x for line in report["line_overlays"] for x, _ in line["points"]]
    assert x_min - 10.0 < min(xs) and max(xs) < x_max + 10.0
    lands = [ring for fill in report["polygon_fills"] if fill["role"] == "land" for ring in fill["rings"]]
    assert any(min(x for x, _ in ring) >= 180.0 for ring in lands)  # land laid east of 180 too
    assert any(max(x for x, _ in ring) <= 180.0 for ring in lands)


def test_across_180_map_draws_coasts_on_both_sides(tmp_path):
    # 150 E to 140 W written in -180..180, drawn without a field: the basemap alone.
    lat, lon = grid(np.arange(45.0, 70.5, 0.5), wrap_180(np.arange(150.0, 220.5, 0.5)))
    out = tmp_path / "pacific.png"
    with pytest.warns(RuntimeWarning, match="^field has no finite value"):
        report = velmora.render_projected_map(spec(out, colorbar=False), lat, lon, np.full(lat.shape, np.nan))
    x0, x1, _, _ = report["data_extent"]
    assert 140.0 < x0 <= 150.0 and 220.0 <= x1 < 230.0
    b = report["pixel_bounds"]
    inside = rgba(out)[b["y_start"] + 10:b["y_end"] - 10, b["x_start"] + 10:b["x_end"] - 10, :3].astype(int)
    dark = inside.max(axis=2) < 120
    seam = int((180.0 - x0) / (x1 - x0) * (b["x_end"] - b["x_start"])) - 10
    assert dark[:, :seam - 20].sum() > 300 and dark[:, seam + 20:].sum() > 300


# ---------------------------------------------------------------------------------------------
# Masked arrays, levels, coordinates, empty fields

def small_grid():
    return grid(np.arange(30.0, 45.5, 0.5), np.arange(-105.0, -84.5, 0.5))


def test_masked_array_cells_are_missing(tmp_path):
    lat, lon = small_grid()
    field = smooth_field(lat, lon % 360.0)
    masked = np.ma.masked_less(field, 20.0)
    assert masked.mask.any() and not masked.mask.all()
    as_masked, _ = draw(tmp_path, "masked", lat, lon, masked)
    as_nan, _ = draw(tmp_path, "nan", lat, lon, np.where(field < 20.0, np.nan, field))
    unmasked, _ = draw(tmp_path, "unmasked", lat, lon, field)
    assert as_masked == as_nan
    assert as_masked != unmasked
    # A masked float32 array, and a masked latitude cell (a cell without a position), alike.
    assert draw(tmp_path, "masked32", lat, lon, masked.astype(np.float32))[0] == \
        draw(tmp_path, "nan32", lat, lon, np.where(field < 20.0, np.nan, field).astype(np.float32))[0]
    lat_masked = np.ma.masked_array(lat, mask=np.zeros(lat.shape, bool))
    lat_masked.mask[0, 0] = True
    lat_nan = lat.copy()
    lat_nan[0, 0] = np.nan
    assert draw(tmp_path, "latmasked", lat_masked, lon, field)[0] == draw(tmp_path, "latnan", lat_nan, lon, field)[0]


def level_cases():
    descending = {"kind": "palette", "palette": "temperature", "levels": [40.0, 30.0, 20.0, 10.0]}
    repeated = {"kind": "discrete", "levels": [0.0, 10.0, 10.0],
                "colors": [{"r": 200, "g": 30, "b": 40, "a": 255}, {"r": 20, "g": 60, "b": 200, "a": 255}]}
    return [
        ("descending", {"scale": descending}, "scale.levels must be strictly ascending; values at 0 and 1 were 40 and 30"),
        ("repeated", {"scale": repeated}, "scale.levels must be strictly ascending; values at 1 and 2 were 10 and 10"),
        ("overlay descending", {"overlay": {"scale": descending}},
         "overlay.scale.levels must be strictly ascending; values at 0 and 1 were 40 and 30"),
    ]


@pytest.mark.parametrize("name,extra,message", level_cases(), ids=[c[0] for c in level_cases()])
def test_levels_that_do_not_rise_are_refused(tmp_path, name, extra, message):
    lat, lon = small_grid()
    out = tmp_path / "sub" / "map.png"
    s = spec(out)
    s.update(extra)
    arrays = {"overlay_field": lat} if "overlay" in extra else {}
    with pytest.raises(ValueError) as raised:
        velmora.render_projected_map(s, lat, lon, lat, **arrays)
    assert str(raised.value) == message
    assert not (tmp_path / "sub").exists()


def coordinate_cases():
    lat, lon = small_grid()
    nan = np.full(lat.shape, np.nan)
    return [
        ("lat all NaN", nan, lon,
         "lat has no finite value: the grid cannot be placed on the map; expected latitudes in degrees"),
        ("lat all equal", np.full(lat.shape, 35.0), lon,
         "lat is 35 at every point: the grid cannot be placed on the map; expected latitudes that differ across "
         "the grid"),
        ("lon all NaN", lat, nan,
         "lon has no finite value: the grid cannot be placed on the map; expected longitudes in degrees"),
        ("lon all equal but NaN", lat, np.where(lat > 40.0, np.nan, -97.5),
         "lon is -97.5 at every point: the grid cannot be placed on the map; expected longitudes that differ "
         "across the grid"),
    ]


@pytest.mark.parametrize("projection", [LATLON, LAMBERT], ids=["latlon", "lambert"])
@pytest.mark.parametrize("name,lat,lon,message", coordinate_cases(), ids=[c[0] for c in coordinate_cases()])
def test_coordinates_that_cannot_place_the_grid_are_refused(tmp_path, projection, name, lat, lon, message):
    out = tmp_path / "sub" / "map.png"
    for render in (velmora.render_projected_map, velmora.render_wrf_map):
        with pytest.raises(ValueError) as raised:
            render(spec(out, projection), lat, lon, np.ones(lat.shape))
        assert str(raised.value) == message
    assert not (tmp_path / "sub").exists()


NO_FINITE = "{} has no finite value (every value NaN, infinite or masked): the map shows none of it"


@pytest.mark.parametrize("name,arrays,named", [
    ("field all NaN", {"field": "nan"}, ["field"]),
    ("field all masked", {"field": "masked"}, ["field"]),
    ("field infinite, winds NaN", {"field": "inf", "wind_u": "nan", "wind_v": "nan"}, ["field", "wind_u", "wind_v"]),
    ("field finite", {"field": "finite"}, []),
])
def test_arrays_without_a_finite_value_are_named(tmp_path, name, arrays, named):
    lat, lon = small_grid()
    values = {"nan": np.full(lat.shape, np.nan), "inf": np.full(lat.shape, np.inf),
              "masked": np.ma.masked_all(lat.shape), "finite": lat.copy()}
    given = {key: values[kind] for key, kind in arrays.items()}
    out = tmp_path / "empty.png"
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        report = velmora.render_projected_map(spec(out), lat, lon, given.pop("field"), **given)
    assert [str(w.message) for w in caught] == [NO_FINITE.format(n) for n in named]
    assert all(w.category is RuntimeWarning and w.filename == __file__ for w in caught)
    assert report["output_path"] == str(out) and out.exists()


def test_empty_field_under_warnings_as_errors_writes_nothing(tmp_path):
    lat, lon = small_grid()
    out = tmp_path / "empty.png"
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        with pytest.raises(RuntimeWarning, match="^field has no finite value"):
            velmora.render_projected_map_json(__import__("json").dumps(spec(out)), lat, lon, np.full(lat.shape, np.nan))
    assert not out.exists()


# ---------------------------------------------------------------------------------------------
# Float dtypes and the poles

@pytest.mark.parametrize("dtype", [np.float32, np.float16, ">f8", np.longdouble])
def test_float_arrays_are_drawn_as_their_float64_values(tmp_path, dtype):
    lat, lon = small_grid()
    field = smooth_field(lat, lon % 360.0)
    u, v = np.full(lat.shape, 10.0), np.full(lat.shape, -25.0)
    narrow = [a.astype(dtype) for a in (lat, lon, field, field, u, v)]
    wide = [a.astype(np.float64) for a in narrow]
    s = spec(tmp_path / "x.png", LAMBERT, contour={"levels": [20.0, 30.0]})
    for render in (velmora.render_projected_map, velmora.render_wrf_map):
        pngs = []
        for name, arrays in (("narrow", narrow), ("wide", wide)):
            s["output_path"] = str(tmp_path / f"{name}.png")
            render(s, *arrays[:3], contour_field=arrays[3], wind_u=arrays[4], wind_v=arrays[5])
            pngs.append((tmp_path / f"{name}.png").read_bytes())
        assert pngs[0] == pngs[1]
    assert velmora.describe_projected_geometry(s, narrow[0], narrow[1]) == \
        velmora.describe_projected_geometry(s, wide[0], wide[1])


def test_latitude_a_rounding_past_the_pole_is_the_pole(tmp_path):
    lats = np.arange(-90, 90.1, 0.2)
    assert lats[-1] > 90.0 and lats[-1] - 90.0 < 1e-9
    lat, lon = grid(lats, np.arange(-180.0, 180.0, 1.0))
    report = velmora.describe_projected_geometry(spec(tmp_path / "x.png"), lat, lon)
    assert report["valid_data_extent"][2:] == [-90.0, 90.0]
    assert report["projected_corners"][2]["lat"] == 90.0  # bottom_left: the last row
    out = tmp_path / "globe.png"
    velmora.render_projected_map(spec(out), lat, lon, smooth_field(lat, lon % 360.0))
    assert out.exists()
    # Beyond the tolerance: refused, as before.
    lat[-1, 3] = 90.000001
    with pytest.raises(ValueError, match=r"^lat\[900, 3\] is 90.000001: expected latitudes between -90 and 90 "):
        velmora.describe_projected_geometry(spec(out), lat, lon)


def test_converted_arrays_are_not_kept(tmp_path):
    import sys
    lat, lon = small_grid()
    lat32 = lat.astype(np.float32)
    masked = np.ma.masked_less(smooth_field(lat, lon % 360.0), 20.0)
    before = masked.copy()
    counts = sys.getrefcount(lat32), sys.getrefcount(masked)
    velmora.render_projected_map(spec(tmp_path / "a.png"), lat32, lon, masked)
    with pytest.raises(ValueError):
        velmora.render_projected_map(spec(tmp_path / "b.png", {"map_proj": 4}), lat32, lon, masked)
    assert (sys.getrefcount(lat32), sys.getrefcount(masked)) == counts
    assert (masked.mask == before.mask).all() and (masked.data == before.data).all()
