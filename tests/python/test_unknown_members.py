"""Request members that are not read are named, once each, before the request is checked or run.

Unknown members stay skipped (callers may send more than we read), but every function that takes
a request names each one through Python's warning machinery: a RuntimeWarning reading
"velmora: request member 'fxx' is not read (did you mean 'forecast_hour'?)", the suggestion being
the member of that request nearest by edit distance (at most 2) or the one a name of other tools
stands for; with none, the text ends "is not read". Warnings filters apply: under "error" (or
python -W error) the first such member stops the call with the RuntimeWarning, before anything is
fetched or written. The command line prints the same texts on standard error, once each.

The table holds one request per request kind, each with one member that has a suggestion and one
that has none; every request is refused by its checks afterwards (or is cheap to run), so nothing
is fetched.
"""
import json
import subprocess
import sys
import warnings

import numpy as np
import pytest

import velmora
from cli_support import run_cli
from sample_run_support import child_env
from sounding_columns import synthetic_column


def named(member, suggestion=None):
    text = f"velmora: request member '{member}' is not read"
    return text + (f" (did you mean '{suggestion}'?)" if suggestion else "")


def lat_lon(ny=4, nx=5):
    return np.meshgrid(np.linspace(30.0, 40.0, ny), np.linspace(-110.0, -90.0, nx), indexing="ij")


def projected_spec(path, **extra):
    return {"output_path": str(path), "product_key": "t2m", "field_units": "K",
            "scale": {"kind": "discrete", "levels": [0.0, 1.0, 2.0],
                      "colors": [{"r": 200, "g": 30, "b": 40, "a": 255}, {"r": 20, "g": 60, "b": 200, "a": 255}],
                      "extend": "Neither"},
            "projection": {"map_proj": 6}, **extra}


def projected(function, as_text):
    """A projected render with only wind_v given: refused after the spec is read."""
    def call(spec, tmp_path):
        lat, lon = lat_lon()
        given = json.dumps(spec) if as_text else spec
        return function(given, lat, lon, np.zeros(lat.shape), wind_v=np.zeros(lat.shape))
    return call


def text_call(function):
    return lambda request, tmp_path: function(json.dumps(request))


def sounding(function, as_text):
    """A sounding render to a path holding a NUL: refused after the column is read."""
    def call(column, tmp_path):
        return function(json.dumps(column) if as_text else column, str(tmp_path / "sounding\0.png"))
    return call


CROSS_SECTION = {"path": {"start": {"lat": 0, "lon": 0}, "end": {"lat": 0, "lon": 1}},
                 "field": {"product_key": "temperature"}}
COLUMN = synthetic_column(levels=2)

# (request kind, call, request, the members named in order, the refusal that follows or None)
CASES = [
    ("render maps", text_call(velmora.render_maps_json),
     {"fxx": 3, "direct_recipe": ["x"], "colour_table": "x", "ensemble": {"stats": "mean"}},
     [named("fxx", "forecast_hour"), named("direct_recipe", "direct_recipes"), named("colour_table"),
      named("ensemble.stats", "ensemble.stat")], ValueError),
    ("prepare data", text_call(velmora.prepare_model_data_json),
     {"lead_time": 1, "colour_table": "x"}, [named("lead_time", "forecast_hour"), named("colour_table")],
     ValueError),
    ("point series", text_call(velmora.sample_point_timeseries_json),
     {"fxx": 3, "colour_table": "x"}, [named("fxx", "forecast_hours"), named("colour_table")], ValueError),
    ("store warming", text_call(velmora.warm_point_timeseries_store_json),
     {"bound": [1, 2, 3, 4], "colour_table": "x"}, [named("bound", "bounds"), named("colour_table")], ValueError),
    ("store sampling", text_call(velmora.sample_point_timeseries_store_json),
     {"metod": "nearest", "latitude": 40}, [named("metod", "method"), named("latitude")], ValueError),
    ("satellite", text_call(velmora.render_goes_satellite_json),
     {"product": "goes_abi_band_13", "colour_table": "x", "bounds": [1.0]},
     [named("product", "products"), named("colour_table")], ValueError),
    ("native sequence", text_call(velmora.render_goes_native_sequence_json),
     {"init_time": "2025-01-01T00:00:00Z", "colour_table": "x"},
     [named("init_time", "start_time_utc"), named("colour_table")], ValueError),
    ("lightning", text_call(velmora.render_glm_lightning_json),
     {"widht": 10, "fxx": 3, "domain": "no_such_domain_anywhere"}, [named("widht", "width"), named("fxx")],
     ValueError),
    ("sounding column", sounding(velmora.render_sounding_column, False),
     {**COLUMN, "omega_pas": [0.0, 0.0], "metadata": {**COLUMN["metadata"], "station": "x"}},
     [named("metadata.station"), named("omega_pas", "omega_pa_s")], RuntimeError),  # metadata stands first
    ("sounding column json", sounding(velmora.render_sounding_column_json, True),
     {**COLUMN, "units": "SI"}, [named("units")], RuntimeError),
    ("projected map", projected(velmora.render_projected_map, False),
     {"units": "K", "colour_table": "x"}, [named("units", "field_units"), named("colour_table")], ValueError),
    ("projected map json", projected(velmora.render_projected_map_json, True),
     {"prodct_key": "x"}, [named("prodct_key", "product_key")], ValueError),
    ("wrf map", projected(velmora.render_wrf_map, False),
     {"legend": "x", "widht": 10}, [named("legend"), named("widht", "width")], ValueError),
    ("wrf map json", projected(velmora.render_wrf_map_json, True),
     {"contour": {"levels": [1.0], "stlye": "solid"}}, [named("contour.stlye", "contour.style")], ValueError),
    ("cross section", lambda request, tmp_path: velmora.normalize_cross_section_request(request),
     {**CROSS_SECTION, "fxx": 3, "field": {"product_key": "temperature", "units": "K"}},
     [named("field.units", "field.field_units"), named("fxx")], None),
]


def request_of(case, tmp_path):
    kind, call, request, texts, refusal = case
    if kind.startswith("projected") or kind.startswith("wrf"):
        request = projected_spec(tmp_path / "map.png", **request)
    return request


@pytest.mark.parametrize("case", CASES, ids=[c[0] for c in CASES])
def test_each_unread_member_is_named_once_before_the_request_is_checked(case, tmp_path):
    kind, call, _, texts, refusal = case
    request = request_of(case, tmp_path)
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        if refusal is None:
            call(request, tmp_path)
        else:
            with pytest.raises(refusal):
                call(request, tmp_path)
    assert [str(w.message) for w in caught] == texts
    assert all(w.category is RuntimeWarning for w in caught)
    # The warning points at the caller's line, in this file.
    assert all(w.filename == __file__ for w in caught)
    assert not list(tmp_path.iterdir())


def test_pytest_warns_names_the_member_and_known_members_warn_nothing(tmp_path):
    with pytest.warns(RuntimeWarning, match=r"^velmora: request member 'fxx' is not read \(did you mean "
                                            r"'forecast_hour'\?\)$"):
        with pytest.raises(ValueError):
            velmora.render_maps_json(json.dumps({"fxx": 3}))
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        with pytest.raises(ValueError):
            velmora.render_maps_json(json.dumps({"forecast_hour": 3, "out": str(tmp_path)}))


def test_an_error_filter_stops_the_call_before_anything_is_written(tmp_path):
    out = tmp_path / "deep" / "sounding.png"
    column = {**synthetic_column(), "colour": "x"}
    with warnings.catch_warnings():
        warnings.filterwarnings("error", message="velmora: request member", category=RuntimeWarning)
        with pytest.raises(RuntimeWarning, match="^velmora: request member 'colour' is not read$"):
            velmora.render_sounding_column(column, str(out))
    assert not (tmp_path / "deep").exists()
    # Ignored, the same call runs to its image.
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        report = velmora.render_sounding_column(column, str(out))
    assert report["output_path"] == str(out) and out.exists()
    out.unlink()
    out.parent.rmdir()


def test_python_minus_w_error_turns_the_warning_into_the_exception(tmp_path):
    script = ("import json, sys, velmora\n"
              "velmora.render_maps_json(json.dumps({'fxx': 3, 'out_dir': sys.argv[1]}))\n")
    done = subprocess.run([sys.executable, "-W", "error", "-c", script, str(tmp_path / "out")],
                          capture_output=True, text=True, timeout=120, env=child_env(None))
    assert done.returncode == 1
    last = done.stderr.strip().splitlines()[-1]
    assert last == "RuntimeWarning: " + named("fxx", "forecast_hour")
    assert not (tmp_path / "out").exists()


def test_the_command_prints_each_unread_member_once_on_standard_error(tmp_path):
    request = tmp_path / "request.json"
    # A member met twice is named once.
    request.write_text('{"fxx": 3, "colour_table": "x", "fxx": 4}')
    done = run_cli(["sample-point-timeseries", "--request", request])
    request.unlink()
    assert done.returncode == 2
    lines = done.stderr.splitlines()
    assert lines[:2] == [named("fxx", "forecast_hours"), named("colour_table")]
    assert len(lines) == 3 and lines[2].startswith("velmora: ")
    assert "RuntimeWarning" not in done.stderr
