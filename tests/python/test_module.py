"""The module surface: registration order, signatures and import behaviour."""
import importlib
import inspect
import sys

import pytest

import velmora

# Every module function, in registration order, with its text signature.
FUNCTION_TABLE = [
    ("workspace_name", "()"),
    ("list_models_json", "()"),
    ("resolve_urls_json", "(model, date, hour, forecast_hour, product=None)"),
    ("latest_run_json", "(model, date, source=None, forecast_hour=None)"),
    ("available_forecast_hours_json", "(model, date, hour, product=None, source=None)"),
    ("probe_sources_json",
     "(model, date, hour, forecast_hour, product=None, source=None, variable_patterns=None)"),
    ("agent_capabilities_json", "()"),
    ("list_domains_json", "(kind=None, limit=None)"),
    ("prepare_model_data_json", "(request_json)"),
    ("render_maps_json", "(request_json)"),
    ("render_glm_lightning_json", "(request_json)"),
    ("render_goes_satellite_json", "(request_json)"),
    ("render_goes_native_sequence_json", "(request_json)"),
    ("sample_point_timeseries_json", "(request_json)"),
    ("warm_point_timeseries_store_json", "(request_json)"),
    ("sample_point_timeseries_store_json", "(request_json)"),
    ("cli_main", "()"),
    ("describe_projected_projection_json", "(spec_json)"),
    ("describe_projected_projection", "(spec)"),
    ("describe_projected_geometry_json", "(spec_json, lat, lon, *, include_projected_domain=False)"),
    ("describe_projected_geometry", "(spec, lat, lon, *, include_projected_domain=False)"),
    ("build_projected_basemap_overlays_json", "(spec_json, lat, lon, *, include_geometry=True)"),
    ("build_projected_basemap_overlays", "(spec, lat, lon, *, include_geometry=True)"),
    ("normalize_cross_section_request_json", "(spec_json)"),
    ("normalize_cross_section_request", "(spec)"),
    ("render_projected_map",
     "(spec, lat, lon, field, contour_field=None, overlay_field=None, wind_u=None, wind_v=None)"),
    ("render_projected_map_json",
     "(spec_json, lat, lon, field, contour_field=None, overlay_field=None, wind_u=None, wind_v=None)"),
    ("render_wrf_map",
     "(spec, lat, lon, field, contour_field=None, overlay_field=None, wind_u=None, wind_v=None)"),
    ("render_wrf_map_json",
     "(spec_json, lat, lon, field, contour_field=None, overlay_field=None, wind_u=None, wind_v=None)"),
    ("render_sounding_column", "(column, output_path)"),
    ("render_sounding_column_json", "(column_json, output_path)"),
]
TABLE_NAMES = [name for name, _ in FUNCTION_TABLE]
SIGNATURES = dict(FUNCTION_TABLE)


def test_workspace_name_is_program_word():
    assert velmora.workspace_name() == "velmora"


def test_all_lists_the_31_functions_in_table_order():
    assert list(velmora.__all__) == TABLE_NAMES


def test_module_holds_only_functions_and_all():
    public = {n for n in dir(velmora) if not n.startswith("__")}
    assert public == set(velmora.__all__)
    for name in velmora.__all__:
        assert inspect.isbuiltin(getattr(velmora, name))


@pytest.mark.parametrize("name,signature", FUNCTION_TABLE)
def test_signature_and_documentation(name, signature):
    function = getattr(velmora, name)
    assert str(inspect.signature(function)) == signature
    assert function.__text_signature__ == signature
    assert function.__doc__ is None
    assert function.__name__ == name
    assert function.__module__ == "velmora"


# Functions whose work this build does not have yet: a well-formed call, and what is missing.
NOT_AVAILABLE = [
    ("describe_projected_projection_json", ("{}",), {}, "projected array rendering"),
    ("describe_projected_projection", ({},), {}, "projected array rendering"),
    ("describe_projected_geometry_json", ("{}", [1.0], [2.0]), {"include_projected_domain": True},
     "projected array rendering"),
    ("describe_projected_geometry", ({}, [1.0], [2.0]), {}, "projected array rendering"),
    ("build_projected_basemap_overlays_json", ("{}", [1.0], [2.0]), {"include_geometry": False},
     "projected array rendering"),
    ("build_projected_basemap_overlays", ({}, [1.0], [2.0]), {}, "projected array rendering"),
    ("normalize_cross_section_request_json", ("{}",), {}, "projected array rendering"),
    ("normalize_cross_section_request", ({},), {}, "projected array rendering"),
    ("render_projected_map", ({}, [1.0], [2.0], [3.0]), {"wind_u": None}, "projected array rendering"),
    ("render_projected_map_json", ("{}", [1.0], [2.0], [3.0]), {}, "projected array rendering"),
    ("render_wrf_map", ({}, [1.0], [2.0], [3.0]), {}, "projected array rendering"),
    ("render_wrf_map_json", ("{}", [1.0], [2.0], [3.0]), {"overlay_field": [4.0]}, "projected array rendering"),
]


def test_not_available_rows_cover_the_table():
    # Every function either works or is one of these rows; none is missing from the module.
    assert {name for name, *_ in NOT_AVAILABLE} <= set(TABLE_NAMES)


@pytest.mark.parametrize("name,args,kwargs,feature", NOT_AVAILABLE)
def test_not_built_function_names_itself_and_what_is_missing(name, args, kwargs, feature):
    function = getattr(velmora, name)
    with pytest.raises(RuntimeError) as raised:
        function(*args, **kwargs)
    assert str(raised.value) == f"{name} is not available yet: this build has no {feature}"


@pytest.mark.parametrize("call,message", [
    (lambda: velmora.render_maps_json(),
     "render_maps_json() missing 1 required positional argument: 'request_json'"),
    (lambda: velmora.render_maps_json(b"{}"),
     "argument 'request_json': 'bytes' object cannot be converted to 'str'"),
    (lambda: velmora.render_maps_json(request_json=5),
     "argument 'request_json': 'int' object cannot be converted to 'str'"),
    (lambda: velmora.render_maps_json("{}", "{}"),
     "render_maps_json() takes 1 positional arguments but 2 were given"),
    (lambda: velmora.prepare_model_data_json(request="{}"),
     "prepare_model_data_json() got an unexpected keyword argument 'request'"),
    (lambda: velmora.describe_projected_geometry_json("{}", [1.0], [2.0], True),
     "describe_projected_geometry_json() takes 3 positional arguments but 4 were given"),
    (lambda: velmora.render_sounding_column_json("{}", output_path=None),
     "argument 'output_path': 'NoneType' object cannot be converted to 'str'"),
    (lambda: velmora.render_wrf_map({}, [1.0], [2.0]),
     "render_wrf_map() missing 1 required positional argument: 'field'"),
])
def test_wrong_call_to_not_built_function_is_the_binding_type_error(call, message):
    with pytest.raises(TypeError) as raised:
        call()
    assert str(raised.value) == message


def test_second_import_returns_the_same_module():
    first = sys.modules["velmora"]
    del sys.modules["velmora"]
    try:
        second = importlib.import_module("velmora")
    finally:
        sys.modules["velmora"] = first
    assert second is first


def test_sub_interpreter_import_is_refused():
    # The first interpreter that initialises the module owns it; another interpreter of the
    # same process gets an ImportError. Run in a child process to keep this one clean.
    import subprocess
    import textwrap
    script = textwrap.dedent("""
        import velmora
        try:
            import _xxsubinterpreters as si
        except ImportError:
            print("unavailable")
            raise SystemExit(0)
        interp = si.create()
        try:
            si.run_string(interp, "import velmora")
            print("imported")
        except Exception as error:
            print(str(error))
        finally:
            si.destroy(interp)
    """)
    result = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True,
                            timeout=60, check=True)
    out = result.stdout.strip()
    if out == "unavailable":
        pytest.skip("this interpreter offers no sub-interpreter module")
    assert out.startswith("<class 'ImportError'>: ")
    assert "sub-interpreters" in out
