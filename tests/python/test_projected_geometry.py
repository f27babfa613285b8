"""Projected-array geometry, projections and arrays through the module functions.

pyproj: regular x/y grids in each WRF projection (Lambert secant and tangent, polar
stereographic north and south, Mercator) are inverse-projected by pyproj on the WRF sphere
(a = b = 6 370 000 m, the report's own "projection_info"); describe_projected_geometry must give
the grid's x/y back within 1 mm, and their box as valid_data_extent. A Lambert grid over Alaska
and the Bering Sea crosses 180 degrees: pyproj gives its western points as longitudes near
+175, which must land where pyproj put them.
"""
import json
import math

import numpy as np
import pyproj
import pytest

import velmora

R = 6370000.0
MM = 1e-3


def geometry(spec, lat, lon, **kw):
    return velmora.describe_projected_geometry(spec, lat, lon, **kw)


def surface(projection, **extra):
    return {"projection": projection, **extra}


# (name, WRF projection, x range, y range) of regular grids in metres.
PYPROJ_CASES = [
    ("lambert_secant", {"map_proj": 1, "truelat1": 30.0, "truelat2": 60.0, "stand_lon": -98.0, "cen_lat": 39.0},
     (-2.5e6, 2.5e6), (-1.6e6, 1.6e6)),
    ("lambert_tangent", {"map_proj": 1, "truelat1": 38.5, "truelat2": 38.5, "stand_lon": -97.5, "cen_lat": 38.5},
     (-2.7e6, 2.7e6), (-1.6e6, 1.6e6)),
    ("alaska_across_180", {"map_proj": 1, "truelat1": 60.0, "truelat2": 60.0, "stand_lon": -150.0, "cen_lat": 60.0},
     (-3.2e6, 1.5e6), (-1.8e6, 1.8e6)),
    ("polar_north", {"map_proj": 2, "truelat1": 60.0, "stand_lon": -105.0, "cen_lat": 90.0},
     (-3.0e6, 3.0e6), (-5.0e6, -1.0e6)),
    ("polar_south", {"map_proj": 2, "truelat1": -71.0, "stand_lon": 0.0, "cen_lat": -90.0},
     (-2.5e6, 2.5e6), (-2.5e6, 2.5e6)),
    ("mercator", {"map_proj": 3, "truelat1": 20.0, "cen_lon": -75.0},
     (-2.0e6, 2.0e6), (1.0e6, 3.0e6)),
]


def inverse_grid(projection_info, xr, yr, ny=23, nx=31):
    proj = pyproj.Proj(projection_info)
    xs = np.linspace(*xr, nx)
    ys = np.linspace(*yr, ny)[::-1]  # first row north of the last
    X, Y = np.meshgrid(xs, ys)
    lon, lat = proj(X, Y, inverse=True)
    return X, Y, np.ascontiguousarray(lat), np.ascontiguousarray(lon)


@pytest.mark.parametrize("name,projection,xr,yr", PYPROJ_CASES, ids=[c[0] for c in PYPROJ_CASES])
def test_projected_domain_matches_pyproj(name, projection, xr, yr):
    info = velmora.describe_projected_projection(projection)["projection_info"]
    X, Y, lat, lon = inverse_grid(info, xr, yr)
    if name == "alaska_across_180":
        assert lon.max() > 170 and lon.min() < -170  # the grid does cross 180 degrees
    report = geometry(surface(projection), lat, lon, include_projected_domain=True)
    x = np.array(report["projected_domain"]["x"]).reshape(X.shape)
    y = np.array(report["projected_domain"]["y"]).reshape(Y.shape)
    assert np.max(np.abs(x - X)) < MM
    assert np.max(np.abs(y - Y)) < MM
    valid = report["valid_data_extent"]
    assert valid == pytest.approx([X.min(), X.max(), Y.min(), Y.max()], abs=MM)
    assert report["extents"]["valid"] == dict(zip(["x_min", "x_max", "y_min", "y_max"], valid))
    assert report["projected_domain"]["extent"] == dict(zip(["x_min", "x_max", "y_min", "y_max"],
                                                            report["data_extent"]))
    # pyproj's forward projection with the reported parameters agrees too.
    fx, fy = pyproj.Proj(report["projection_info"])(lon, lat)
    assert np.max(np.abs(fx - x)) < MM and np.max(np.abs(fy - y)) < MM


def test_alaska_point_across_180_equals_pyproj():
    projection = {"map_proj": 1, "truelat1": 60.0, "truelat2": 60.0, "stand_lon": -150.0, "cen_lat": 60.0}
    lat = np.array([[52.0, 60.0]])
    lon = np.array([[175.0, -150.0]])
    report = geometry(projection_spec := surface(projection), lat, lon, include_projected_domain=True)
    px, py = pyproj.Proj(report["projection_info"])(175.0, 52.0)
    assert report["projected_domain"]["x"][0] == pytest.approx(px, abs=MM)
    assert report["projected_domain"]["y"][0] == pytest.approx(py, abs=MM)
    assert (px / 1000, py / 1000) == pytest.approx((-2306.386, -267.463), abs=1e-3)
    assert projection_spec["projection"]["stand_lon"] == -150.0


def test_latitude_longitude_passes_through():
    lat = np.array([[40.0, 41.0], [39.0, 38.5]])
    lon = np.array([[-100.0, -99.0], [-101.0, -98.0]])
    report = geometry(surface({"map_proj": 6}), lat, lon, include_projected_domain=True)
    assert report["projected_domain"]["x"] == lon.ravel().tolist()
    assert report["projected_domain"]["y"] == lat.ravel().tolist()
    assert report["projection_info"] == {"a": R, "b": R, "proj": "longlat"}
    assert report["projection"]["kind"] == "latitude_longitude"


def test_tangent_cone_below_1e10():
    base = {"map_proj": 1, "truelat1": 30.0, "stand_lon": -98.0, "cen_lat": 39.0}
    lat = np.array([[45.0]])
    lon = np.array([[-80.0]])
    tangent = geometry(surface({**base, "truelat2": 30.0}), lat, lon, include_projected_domain=True)
    near = geometry(surface({**base, "truelat2": 30.0 + 5e-11}), lat, lon, include_projected_domain=True)
    secant = geometry(surface({**base, "truelat2": 30.0 + 1e-6}), lat, lon, include_projected_domain=True)
    assert near["projected_domain"] == tangent["projected_domain"]
    assert secant["projected_domain"]["x"] != tangent["projected_domain"]["x"]
    px, _ = pyproj.Proj(proj="lcc", lat_1=30, lat_2=30, lat_0=39, lon_0=-98, a=R, b=R)(-80.0, 45.0)
    assert tangent["projected_domain"]["x"][0] == pytest.approx(px, abs=MM)


@pytest.mark.parametrize("projection,message", [
    ({"map_proj": 1, "truelat1": 30, "truelat2": 60, "cen_lat": 39, "cen_lon": -98},
     "Missing projection parameter STAND_LON"),
    ({"map_proj": 3, "truelat1": 30}, "Missing projection parameter CEN_LON"),
    ({"map_proj": 4}, "Unsupported MAP_PROJ value 4; expected one of 1, 2, 3, 6"),
    ({"map_proj": -1}, "Unsupported MAP_PROJ value -1; expected one of 1, 2, 3, 6"),
])
def test_projection_errors(projection, message):
    grid = np.zeros((2, 2))
    for call in (lambda: velmora.describe_projected_projection(projection),
                 lambda: velmora.describe_projected_projection_json(json.dumps(projection)),
                 lambda: geometry(surface(projection), grid, grid)):
        with pytest.raises(ValueError) as raised:
            call()
        assert str(raised.value) == message


# ---------------------------------------------------------------------------------------------
# describe_projected_projection

def test_projection_forms_agree():
    p = {"map_proj": 6}
    bare = velmora.describe_projected_projection(p)
    assert velmora.describe_projected_projection({"projection": p}) == bare
    assert velmora.describe_projected_projection([p]) == bare
    assert bare["kind"] == "projected_projection"
    assert bare["schema_version"] == 1
    assert bare["projection"]["map_proj"] == 6
    # A usable top-level map_proj wins over a "projection" member.
    both = velmora.describe_projected_projection({"map_proj": 6, "projection": {"map_proj": 3}})
    assert both == bare


def test_projection_reading_failure_names_the_holder():
    with pytest.raises(ValueError) as raised:
        velmora.describe_projected_projection({"map_proj": "1"})
    assert str(raised.value) == "Invalid projection spec: missing field `projection`"


def test_projection_report_is_pretty_json():
    spec = {"map_proj": 3, "truelat1": 10.5, "truelat2": 20.0, "stand_lon": -5.0, "cen_lat": 7.0, "cen_lon": -100.0}
    text = velmora.describe_projected_projection_json(json.dumps(spec))
    assert text == json.dumps(json.loads(text), indent=2, ensure_ascii=False)
    report = json.loads(text, object_pairs_hook=lambda pairs: [k for k, _ in pairs])
    assert report == ["kind", "schema_version", "projection_info", "projection"]
    info = json.loads(text)["projection_info"]
    assert list(info) == sorted(info)
    assert info == {"a": R, "b": R, "lat_ts": 10.5, "lon_0": -100.0, "proj": "merc", "units": "m"}
    assert json.loads(text)["projection"]["parameters"] == spec


# ---------------------------------------------------------------------------------------------
# Arrays

LAMBERT = {"map_proj": 1, "truelat1": 30.0, "truelat2": 60.0, "stand_lon": -98.0, "cen_lat": 39.0}


def small_grid(ny=4, nx=5):
    lat = 30.0 + np.arange(ny)[:, None] * 2.0 + np.zeros((1, nx))
    lon = -105.0 + np.arange(nx)[None, :] * 3.0 + np.zeros((ny, 1))
    return lat, lon


class Subclass(np.ndarray):
    pass


def test_every_layout_reports_alike():
    lat, lon = small_grid()
    expected = geometry(surface(LAMBERT), lat, lon, include_projected_domain=True)

    def readonly(a):
        b = a.copy()
        b.flags.writeable = False
        return b

    big_lat = np.zeros((8, 15))
    big_lat[::2, ::3] = lat
    big_lon = np.zeros((8, 15))
    big_lon[::2, ::3] = lon
    layouts = {
        "fortran": (np.asfortranarray(lat), np.asfortranarray(lon)),
        "sliced": (big_lat[::2, ::3], big_lon[::2, ::3]),
        "negative": (lat[::-1, ::-1].copy()[::-1, ::-1], lon[::-1, ::-1].copy()[::-1, ::-1]),
        "readonly": (readonly(lat), readonly(lon)),
        "subclass": (lat.view(Subclass), lon.view(Subclass)),
    }
    assert layouts["negative"][0].strides[0] < 0
    for name, (a, b) in layouts.items():
        assert geometry(surface(LAMBERT), a, b, include_projected_domain=True) == expected, name


def test_arrays_are_not_kept_or_written():
    import sys
    lat, lon = small_grid()
    before = lat.copy()
    counts = sys.getrefcount(lat), sys.getrefcount(lon)
    geometry(surface(LAMBERT), lat, lon)
    with pytest.raises(ValueError):
        geometry(surface({"map_proj": 4}), lat, lon)
    assert np.array_equal(lat, before)
    assert (sys.getrefcount(lat), sys.getrefcount(lon)) == counts  # every view released


GRID = small_grid()
F64 = np.zeros((4, 5))

TYPE_ERRORS = [
    ("complex lat", lambda: velmora.describe_projected_geometry({}, GRID[0].astype(np.complex128), GRID[1]),
     "argument 'lat': expected a 2-D numpy.ndarray of floats (float64, float32, ...), got an array of complex128"),
    ("3-D lon", lambda: velmora.describe_projected_geometry("not json", GRID[0], np.zeros((2, 2, 2))),
     "argument 'lon': expected a 2-D numpy.ndarray of floats (float64, float32, ...), got a 3-D array"),
    ("list lat", lambda: velmora.describe_projected_geometry_json("{}", [[1.0]], GRID[1]),
     "argument 'lat': expected a 2-D numpy.ndarray of floats (float64, float32, ...), got list"),
    ("scalar field", lambda: velmora.render_projected_map({}, GRID[0], GRID[1], 3.0),
     "argument 'field': expected a 2-D numpy.ndarray of floats (float64, float32, ...), got float"),
    ("int64 wind", lambda: velmora.render_wrf_map("{", GRID[0], GRID[1], F64, wind_u=np.zeros((4, 5), int)),
     "argument 'wind_u': expected a 2-D numpy.ndarray of floats (float64, float32, ...), got an array of int64"),
    ("big-endian int", lambda: velmora.describe_projected_geometry({}, GRID[0].astype(">i4"), GRID[1]),
     "argument 'lat': expected a 2-D numpy.ndarray of floats (float64, float32, ...), got an array of >i4"),
    ("bytes spec_json", lambda: velmora.describe_projected_projection_json(b"{}"),
     "argument 'spec_json': 'bytes' object cannot be converted to 'str'"),
    ("bytes spec_json first", lambda: velmora.render_projected_map_json(b"{}", [1.0], GRID[1], F64),
     "argument 'spec_json': 'bytes' object cannot be converted to 'str'"),
    ("None flag", lambda: velmora.build_projected_basemap_overlays({}, GRID[0], GRID[1], include_geometry=None),
     "argument 'include_geometry': expected bool, got NoneType"),
    ("int flag", lambda: velmora.describe_projected_geometry({}, GRID[0], GRID[1], include_projected_domain=1),
     "argument 'include_projected_domain': expected bool, got int"),
    ("fourth positional", lambda: velmora.describe_projected_geometry({}, GRID[0], GRID[1], True),
     "describe_projected_geometry() takes 3 positional arguments but 4 were given"),
    ("missing field", lambda: velmora.render_wrf_map_json("{}", GRID[0], GRID[1]),
     "render_wrf_map_json() missing 1 required positional argument: 'field'"),
    ("unknown keyword", lambda: velmora.normalize_cross_section_request(spec_json="{}"),
     "normalize_cross_section_request() got an unexpected keyword argument 'spec_json'"),
]


@pytest.mark.parametrize("name,call,message", TYPE_ERRORS, ids=[c[0] for c in TYPE_ERRORS])
def test_binding_type_errors(name, call, message):
    with pytest.raises(TypeError) as raised:
        call()
    assert str(raised.value) == message


def test_numpy_bool_flags():
    lat, lon = GRID
    with_domain = geometry(surface(LAMBERT), lat, lon, include_projected_domain=np.bool_(True))
    assert "projected_domain" in with_domain
    assert "projected_domain" not in geometry(surface(LAMBERT), lat, lon, include_projected_domain=np.False_)
    assert "projected_domain" not in geometry(surface(LAMBERT), lat, lon)


@pytest.mark.parametrize("call,message", [
    (lambda: geometry(surface(LAMBERT), np.zeros((0, 5)), np.zeros((0, 5))), "lat must be a non-empty 2-D array"),
    (lambda: geometry(surface(LAMBERT), np.zeros((3, 4)), np.zeros((4, 3))),
     "lon shape mismatch: expected (3, 4), got (4, 3)"),
    (lambda: velmora.render_projected_map({"x": 1}, np.zeros((3, 4)), np.zeros((3, 4)), np.zeros((3, 4))),
     "Invalid projected map render spec: missing field `output_path`"),
    (lambda: velmora.render_projected_map(
        {"output_path": "/nonexistent/x.png", "product_key": "k", "field_units": "u",
         "scale": {"kind": "palette", "palette": "cape", "levels": [0, 1]}, "projection": {"map_proj": 6}},
        np.zeros((10, 20)), np.zeros((10, 20)), np.zeros((10, 21))),
     "field shape mismatch: expected (10, 20), got (10, 21)"),
    (lambda: velmora.render_projected_map(
        {"output_path": "/nonexistent/x.png", "product_key": "k", "field_units": "u",
         "scale": {"kind": "palette", "palette": "cape", "levels": [0, 1]}, "projection": {"map_proj": 6}},
        np.zeros((2, 2)), np.zeros((2, 2)), np.zeros((2, 2)), overlay_field=np.zeros((2, 0))),
     "overlay_field must be a non-empty 2-D array"),
])
def test_array_value_errors(call, message):
    with pytest.raises(ValueError) as raised:
        call()
    assert str(raised.value) == message


def test_binding_comes_before_the_spec():
    # A spec that is not JSON is not looked at when an array is refused.
    with pytest.raises(TypeError, match="argument 'lat'"):
        velmora.render_projected_map("not json", [1.0], GRID[1], F64)
    # The spec comes before the arrays' shapes.
    with pytest.raises(ValueError, match="^Invalid projected surface spec: "):
        geometry("not json", np.zeros((3, 4)), np.zeros((4, 3)))


# ---------------------------------------------------------------------------------------------
# Spec values and text

@pytest.mark.parametrize("spec,label", [
    (None, "projected surface spec"),
    ({"projection": {"map_proj": 6}, "width": float("nan")}, "projected surface spec"),
    ("", "projected surface spec"),
    ("   ", "projected surface spec"),
    ('{"projection": {"map_proj": 6}} {}', "projected surface spec"),
])
def test_unreadable_specs_are_value_errors(spec, label):
    with pytest.raises(ValueError) as raised:
        geometry(spec, *GRID)
    assert str(raised.value).startswith(f"Invalid {label}: ")


def test_none_spec_reads_as_null():
    with pytest.raises(ValueError) as raised:
        velmora.normalize_cross_section_request(None)
    assert str(raised.value) == ("Invalid cross-section request spec: invalid type: null, "
                                 "expected struct CrossSectionRequestSpec")


def test_trailing_whitespace_is_accepted():
    text = json.dumps(surface(LAMBERT)) + " \t\r\n"
    assert velmora.describe_projected_geometry_json(text, *GRID) == \
        velmora.describe_projected_geometry_json(json.dumps(surface(LAMBERT)), *GRID)


@pytest.mark.parametrize("spec", [
    surface(LAMBERT, title="Tïtle", width=900, height=700, colorbar=False),
    [LAMBERT, 1200, 800],
])
def test_plain_form_equals_its_twin(spec):
    lat, lon = GRID
    text = velmora.describe_projected_geometry_json(json.dumps(spec), lat, lon, include_projected_domain=True)
    assert velmora.describe_projected_geometry(spec, lat, lon, include_projected_domain=True) == json.loads(text)
    # A str spec is used as it is, like the twin's text.
    assert velmora.describe_projected_geometry(json.dumps(spec), lat, lon, include_projected_domain=True) == \
        json.loads(text)
    assert text == json.dumps(json.loads(text), indent=2, ensure_ascii=False)


def test_json_dumps_failure_passes_through():
    with pytest.raises(TypeError, match="not JSON serializable"):
        velmora.describe_projected_projection({"map_proj": object()})


def test_geometry_report_members_and_layout():
    spec = surface(LAMBERT, width=1100, height=850, title="T")
    text = velmora.describe_projected_geometry_json(json.dumps(spec), *GRID)
    keys = json.loads(text, object_pairs_hook=lambda pairs: [k for k, _ in pairs])
    assert keys == ["kind", "schema_version", "grid_shape", "pixel_bounds", "data_extent", "valid_data_extent",
                    "projection_info", "projection", "extents", "layout", "projected_corners"]
    report = json.loads(text)
    assert report["kind"] == "projected_geometry"
    assert report["grid_shape"] == {"ny": 4, "nx": 5}
    assert report["layout"]["crop_top"] == 0
    assert report["layout"]["has_title"] is True
    assert report["layout"]["pixel_bounds"] == report["pixel_bounds"]
    assert [c["grid_corner"] for c in report["projected_corners"]] == \
        ["top_left", "bottom_right", "bottom_left", "top_right"]
    b = report["pixel_bounds"]
    x0, x1, y0, y1 = report["data_extent"]
    assert (x1 - x0) / (y1 - y0) == pytest.approx((b["x_end"] - b["x_start"]) / (b["y_end"] - b["y_start"]),
                                                  rel=1e-12)


# The map rectangle under each plot style (read from VELMORA_PLOT_STYLE at every call); the
# renderer's own rectangle for the same settings is compared in the C++ layout tests.
def test_layout_follows_the_plot_style(monkeypatch):
    spec = surface(LAMBERT, title="T")
    monkeypatch.delenv("VELMORA_PLOT_STYLE", raising=False)
    default = geometry(spec, *GRID)["pixel_bounds"]
    assert default == {"x_start": 20, "y_start": 64, "x_end": 1002, "y_end": 842}
    untitled = geometry(surface(LAMBERT), *GRID)["pixel_bounds"]
    assert untitled["y_start"] == 0
    seen = set()
    for style in ["baseline", "clean_atlas", "operational", "operational_fast", "operational_quality"]:
        monkeypatch.setenv("VELMORA_PLOT_STYLE", style)
        b = geometry(spec, *GRID)["pixel_bounds"]
        assert 0 <= b["x_start"] < b["x_end"] <= 1100 and 0 < b["y_start"] < b["y_end"] <= 850
        seen.add(tuple(b.values()))
    assert len(seen) > 1


# ---------------------------------------------------------------------------------------------
# Cross-section requests

MINIMAL_CROSS_SECTION = {"path": {"start": {"lat": 0, "lon": 0}, "end": {"lat": 0, "lon": 1}},
                         "field": {"product_key": "temperature"}}


def test_cross_section_plain_and_twin():
    text = velmora.normalize_cross_section_request_json(json.dumps(MINIMAL_CROSS_SECTION))
    assert velmora.normalize_cross_section_request(MINIMAL_CROSS_SECTION) == json.loads(text)
    assert text == json.dumps(json.loads(text), indent=2, ensure_ascii=False)
    report = json.loads(text)
    assert report["path_metrics"]["great_circle_km"] == pytest.approx(6370 * math.radians(1), abs=1e-9)


def test_cross_section_antipodal_path():
    spec = {"path": {"start": {"lat": 8, "lon": -180}, "end": {"lat": -8, "lon": 0}},
            "field": {"product_key": "t"}}
    report = velmora.normalize_cross_section_request(spec)
    assert report["path_metrics"]["great_circle_km"] == 6370 * math.pi


def test_cross_section_rule_error():
    spec = {"path": {"start": {"lat": 95, "lon": 0}, "end": {"lat": 0, "lon": 1}}, "field": {"product_key": "t"}}
    with pytest.raises(ValueError) as raised:
        velmora.normalize_cross_section_request(spec)
    assert str(raised.value) == "path.start.lat must be between -90 and 90 degrees"


# ---------------------------------------------------------------------------------------------
# The render pair names

RENDER_SPEC = {"output_path": "", "product_key": "k", "field_units": "u",
               "scale": {"kind": "palette", "palette": "temperature", "levels": [0, 1, 2]},
               "projection": LAMBERT}


def outcome(call):
    try:
        return ("ok", call())
    except Exception as e:  # noqa: BLE001 - the outcome itself is compared
        return (type(e).__name__, str(e))


def test_render_wrf_map_equals_render_projected_map(tmp_path):
    lat, lon = GRID
    field = np.arange(20, dtype=float).reshape(4, 5)
    a = dict(RENDER_SPEC, output_path=str(tmp_path / "a.png"))
    b = dict(RENDER_SPEC, output_path=str(tmp_path / "a.png"))
    first = outcome(lambda: velmora.render_projected_map(a, lat, lon, field))
    second = outcome(lambda: velmora.render_wrf_map(b, lat, lon, field))
    assert first == second
    third = outcome(lambda: velmora.render_projected_map_json(json.dumps(a), lat, lon, field))
    fourth = outcome(lambda: velmora.render_wrf_map_json(json.dumps(a), lat, lon, field, wind_u=None))
    assert third == fourth


def test_unprojectable_grid_reports_null_extents():
    lat = np.full((2, 3), np.nan)
    lon = np.zeros((2, 3))
    report = geometry(surface(LAMBERT, title="T"), lat, lon)
    assert report["valid_data_extent"] == [None, None, None, None]
    assert report["pixel_bounds"]["x_end"] > report["pixel_bounds"]["x_start"]
    assert all(c["x"] is None for c in report["projected_corners"])


@pytest.mark.parametrize("spec", [
    {"map_proj": 1, "truelat1": 30.0, "truelat2": 60.0, "stand_lon": -98.0, "cen_lat": 39.0, "cen_lon": 5.5},
    {"projection": {"map_proj": 2, "truelat1": -60.0, "stand_lon": 0.0, "cen_lat": -75.0}},
    [{"map_proj": 6}],
])
def test_projection_plain_form_equals_its_twin(spec):
    text = velmora.describe_projected_projection_json(json.dumps(spec))
    assert velmora.describe_projected_projection(spec) == json.loads(text)
    assert text == json.dumps(json.loads(text), indent=2, ensure_ascii=False)


def test_unreadable_render_spec_writes_nothing(tmp_path):
    out = tmp_path / "sub" / "map.png"
    spec = dict(RENDER_SPEC, output_path=str(out))
    del spec["scale"]
    lat, lon = GRID
    with pytest.raises(ValueError) as raised:
        # The spec is read before the arrays are compared: the field's wrong shape is not reported.
        velmora.render_projected_map(spec, lat, lon, np.zeros((2, 2)))
    assert str(raised.value).startswith("Invalid projected map render spec: missing field `scale`")
    assert not out.exists() and not out.parent.exists()
