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
ALWAYS_PRESENT = ["workspace_name", "list_models_json", "resolve_urls_json"]


def test_workspace_name_is_program_word():
    assert velmora.workspace_name() == "velmora"


def test_all_lists_registered_functions_in_table_order():
    names = list(velmora.__all__)
    assert all(isinstance(n, str) for n in names)
    assert len(names) == len(set(names))
    for name in ALWAYS_PRESENT:
        assert name in names
    # Registered functions keep the table's relative order.
    positions = [TABLE_NAMES.index(n) for n in names]
    assert positions == sorted(positions)


def test_module_holds_only_functions_and_all():
    public = {n for n in dir(velmora) if not n.startswith("__")}
    assert public == set(velmora.__all__)
    for name in velmora.__all__:
        assert inspect.isbuiltin(getattr(velmora, name))


@pytest.mark.parametrize("name", TABLE_NAMES)
def test_signature_and_documentation(name):
    if name not in velmora.__all__:
        pytest.skip(f"{name} is not registered in this build")
    function = getattr(velmora, name)
    assert str(inspect.signature(function)) == SIGNATURES[name]
    assert function.__text_signature__ == SIGNATURES[name]
    assert not function.__doc__
    assert function.__name__ == name
    assert function.__module__ == "velmora"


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
