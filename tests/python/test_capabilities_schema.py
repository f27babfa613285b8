"""The capability document's request schemas name what the requests read: every member a schema
lists is read by its request (no "is not read" warning), the members the README's requests use
are listed, and each other name of a member says which member it is. (The C++ test
capabilities_schema_test checks the converse against the readers' own member lists.)"""
import json
import warnings

import pytest

import velmora

READERS = {
    "render_maps_request_schema": velmora.render_maps_json,
    "prepare_model_data_request_schema": velmora.prepare_model_data_json,
    "sample_point_timeseries_request_schema": velmora.sample_point_timeseries_json,
    "render_goes_satellite_request_schema": velmora.render_goes_satellite_json,
    "render_glm_lightning_request_schema": velmora.render_glm_lightning_json,
}
UNREAD = "zz_not_a_member"


@pytest.fixture(scope="module")
def document():
    return json.loads(velmora.agent_capabilities_json())


def schema_members():
    document = json.loads(velmora.agent_capabilities_json())
    return [(name, member) for name in sorted(READERS) for member in sorted(document[name])]


@pytest.mark.parametrize("schema, member", schema_members(), ids=[f"{s}.{m}" for s, m in schema_members()])
def test_every_listed_member_is_read(schema, member):
    """The member (null, read as absent; an empty map where null is refused), then a member no
    request reads: with warnings as errors the first unread member stops the call before anything
    is checked or fetched, so the warning names the second one."""
    request = json.dumps({member: {} if member == "direct_product_overrides" else None, UNREAD: 1})
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        with pytest.raises(RuntimeWarning) as raised:
            READERS[schema](request)
    assert str(raised.value) == f"velmora: request member '{UNREAD}' is not read"


@pytest.mark.parametrize("schema, members", [
    ("render_maps_request_schema",
     ["width", "height", "output_width", "output_height", "region", "use_cache", "no_cache", "source_mode",
      "allow_large_heavy_domain", "domain_jobs", "direct_product_overrides", "surface_product_override",
      "pressure_product_override", "composites", "grid_overlays", "date", "cycle", "forecastHour", "out"]),
    ("prepare_model_data_request_schema", ["use_cache", "no_cache", "date", "cycle", "forecastHour"]),
    ("sample_point_timeseries_request_schema", ["point", "use_cache", "no_cache", "fhour_start", "forecastHourEnd"]),
    ("render_goes_satellite_request_schema",
     ["label", "width", "height", "abi_sector", "png_compression", "skip_scan_id", "sequence_gif_delay_ms",
      "download_glm", "no_glm", "glm_max_age_min", "glm_lookback_hours", "discovery_retries", "retry_sleep_ms"]),
    ("render_glm_lightning_request_schema", ["high_speed_png", "out"]),
])
def test_members_the_requests_read_are_listed(document, schema, members):
    missing = [m for m in members if m not in document[schema]]
    assert not missing, f"{schema} lacks {missing}"


@pytest.mark.parametrize("schema, alias, member", [
    ("render_maps_request_schema", "width", "output_width"),
    ("render_maps_request_schema", "height", "output_height"),
    ("render_maps_request_schema", "forecastHour", "forecast_hour"),
    ("prepare_model_data_request_schema", "cycle", "cycle_utc"),
    ("sample_point_timeseries_request_schema", "forecastHourStart", "forecast_hour_start"),
    ("render_goes_satellite_request_schema", "out", "out_dir"),
    ("render_glm_lightning_request_schema", "out", "out_dir"),
])
def test_other_names_say_their_member(document, schema, alias, member):
    assert document[schema][alias] == f"another name for {member}"
    assert member in document[schema]


def test_sizes_state_their_defaults(document):
    maps = document["render_maps_request_schema"]
    assert maps["output_width"] == "optional map width in pixels; default 1400"
    assert maps["output_height"] == "optional map height in pixels; default 1100"
    assert document["render_goes_satellite_request_schema"]["satellite"] == "GOES satellite id; default goes18"
