"""Bad values in a request or on the command line are refused in the user's words, before anything
is fetched or written: a number of the wrong form names the member or option, the form it takes
and the value given; a canvas the renderer cannot draw, a sequence that ends before it starts, a
cycle hour past 23, a domain named twice and an unknown point variable are ValueErrors of the
request, and a refused request leaves no folder, manifest or image behind.

Every data service points at a closed loopback port and each case runs in an empty folder of its
own, which must still be empty afterwards (the default output and cache folders are relative).
"""
import json

import pytest

import velmora
from cli_support import run_cli

CLOSED_PORT = "http://127.0.0.1:9"
SERVICES = ("NOMADS", "HRRR_BUCKET", "GFS_BUCKET", "GEFS_BUCKET", "GOOGLE_STORAGE", "AZURE_HRRR", "NAM_BUCKET",
            "NBM_BUCKET", "RAP_BUCKET", "RRFS_BUCKET", "ECMWF_OPEN_DATA", "GDEX", "NCEI", "GOES_BUCKET")
# The canvas limit in the renderer's words; the supersample factor is the default, 1.
PIXELS = "each side must be at least 1 pixel and the rendered canvas at most 400000000 pixels"
DATE = "20260615"


@pytest.fixture(autouse=True)
def offline(monkeypatch, tmp_path):
    """No data service answers, the plot style and factor are the defaults, outputs land in the
    test's own empty folder."""
    for service in SERVICES:
        monkeypatch.setenv(f"VELMORA_{service}_BASE_URL", CLOSED_PORT)
    for name in ("VELMORA_SUPERSAMPLE_FACTOR", "VELMORA_PLOT_STYLE", "VELMORA_CACHE_DIR"):
        monkeypatch.delenv(name, raising=False)
    monkeypatch.chdir(tmp_path)


def render_maps(**members):
    return velmora.render_maps_json(json.dumps(members))


# (function, request, exception class, exact message)
MODULE_CASES = [
    # Numbers of the wrong form, named by the member as written, with the form it takes.
    (velmora.render_maps_json, {"date": DATE, "forecast_hour": -6}, ValueError,
     "Invalid render-maps request: forecast_hour must be a whole number of hours from 0, got -6"),
    (velmora.render_maps_json, {"date": DATE, "forecastHour": 70000}, ValueError,
     "Invalid render-maps request: forecastHour must be a whole number of hours from 0 to 65535, got 70000"),
    (velmora.render_maps_json, {"date": DATE, "cycle": "18z"}, ValueError,
     'Invalid render-maps request: cycle must be an hour 0-23, got "18z"'),
    (velmora.render_maps_json, {"date": DATE, "cycle_utc": 6.5}, ValueError,
     "Invalid render-maps request: cycle_utc must be an hour 0-23, got 6.5"),
    (velmora.render_maps_json, {"date": DATE, "width": -5}, ValueError,
     "Invalid render-maps request: width must be a whole number of pixels from 1, got -5"),
    (velmora.render_maps_json, {"date": DATE, "domain_jobs": "two"}, ValueError,
     'Invalid render-maps request: domain_jobs must be a whole number from 0, got "two"'),
    (velmora.prepare_model_data_json, {"date": DATE, "forecast_hours": [0, -6]}, ValueError,
     "Invalid prepare-model-data request: forecast_hours[1] must be a whole number of hours from 0, got -6"),
    (velmora.sample_point_timeseries_json, {"date": DATE, "lat": "40", "lon": -100}, ValueError,
     'Invalid sample-point-timeseries request: lat must be a number, got "40"'),
    (velmora.render_goes_satellite_json, {"scan_lookback_hours": -1}, ValueError,
     "Invalid render-goes-satellite request: scan_lookback_hours must be a whole number of hours from 0, got -1"),
    (velmora.render_glm_lightning_json, {"max_age_min": "30"}, ValueError,
     'Invalid render-glm-lightning request: max_age_min must be a number of minutes, got "30"'),
    # Canvas sizes the renderer cannot draw, refused before anything is fetched or written.
    (velmora.render_maps_json, {"date": DATE, "width": 0}, ValueError,
     "invalid canvas size 0x1100 at supersample factor 1: " + PIXELS),
    (velmora.render_maps_json, {"date": DATE, "width": 30000, "height": 30000}, ValueError,
     "invalid canvas size 30000x30000 at supersample factor 1: " + PIXELS),
    (velmora.render_goes_satellite_json, {"height": 0}, ValueError,
     "invalid canvas size 1400x0 at supersample factor 1: " + PIXELS),
    (velmora.render_glm_lightning_json, {"width": 20001, "height": 20000, "data_dir": "glm"}, ValueError,
     "invalid canvas size 20001x20000 at supersample factor 1: " + PIXELS),
    # A sequence that ends before it starts is the request's fault, not the archive's.
    (velmora.render_goes_native_sequence_json,
     {"bounds": [-100, -90, 30, 40], "start": "2024-05-01T18:00:00Z", "end": "2024-05-01T17:30:00Z"}, ValueError,
     "end_time_utc 2024-05-01T17:30:00Z is before start_time_utc 2024-05-01T18:00:00Z"),
    # Refusals of the request's values, in the texts they always had.
    (velmora.render_maps_json, {"date": DATE, "cycle": 24}, ValueError,
     "Invalid render-maps request: cycle must be an hour 0-23, got 24"),
    (velmora.render_maps_json, {"date": DATE, "cycle": 24, "derived_recipes": ["sbecape"]}, ValueError,
     "Invalid render-maps request: cycle must be an hour 0-23, got 24"),
    (velmora.render_maps_json, {"date": DATE, "domains": ["conus", "california", "conus"]}, ValueError,
     "duplicate multi-domain slug 'conus'"),
    (velmora.render_maps_json, {"date": DATE, "domains": ["conus", "conus"], "derived_recipes": ["sbecape"]},
     ValueError, "duplicate multi-domain slug 'conus'"),
    (velmora.sample_point_timeseries_json, {"date": DATE, "lat": 40, "lon": -100, "cycle": 24}, ValueError,
     "Invalid sample-point-timeseries request: cycle must be an hour 0-23, got 24"),
    (velmora.sample_point_timeseries_json, {"date": DATE, "lat": 40, "lon": -100, "variables": ["t2m", "bogus"]},
     ValueError, "unsupported point-timeseries variable 'bogus'"),
    (velmora.warm_point_timeseries_store_json, {"date": DATE, "cycle": 24, "bounds": [-100, -99, 40, 41]},
     ValueError, "Invalid warm-point-timeseries-store request: cycle must be an hour 0-23, got 24"),
    (velmora.warm_point_timeseries_store_json,
     {"date": DATE, "bounds": [-100, -99, 40, 41], "variables": ["wind speed"]}, ValueError,
     "unsupported point-timeseries variable 'wind speed'"),
]


@pytest.mark.parametrize("function, request_members, kind, message", MODULE_CASES,
                         ids=[f"{c[0].__name__}-{i}" for i, c in enumerate(MODULE_CASES)])
def test_module_refusals_name_the_value_and_leave_nothing(tmp_path, function, request_members, kind, message):
    with pytest.raises(Exception) as caught:
        function(json.dumps(request_members))
    assert type(caught.value) is kind
    assert str(caught.value) == message
    assert list(tmp_path.iterdir()) == []


def failure(line):
    return 2, "velmora: " + line + "\n"


# (argv, exit code, standard error)
COMMAND_CASES = [
    (["render-maps", "--forecast-hour", "-6"], *failure("--forecast-hour takes a whole number of hours from 0, got '-6'")),
    (["render-maps", "--cycle", "18z"], *failure("--cycle takes an hour 0-23, got '18z'")),
    (["render-maps", "--width", "-5"], *failure("--width takes a whole number of pixels from 1, got '-5'")),
    (["render-maps", "--domain-jobs", "99999999999999999999"],
     *failure("--domain-jobs takes a whole number from 0 to 18446744073709551615, got '99999999999999999999'")),
    (["render-maps", "--bounds", "-100,west,30,40"],
     *failure("--bounds takes numbers west,east,south,north separated by commas, got 'west'")),
    (["list-domains", "--limit", "abc"], *failure("--limit takes a whole number from 0, got 'abc'")),
    (["prepare-data", "--hours", "0-6,x"],
     *failure("--hours takes whole numbers of hours from 0 and ranges such as 0-6, separated by commas, got 'x'")),
    (["sample-point-timeseries", "--fhour-end", "48h"],
     *failure("--fhour-end takes a whole number of hours from 0, got '48h'")),
    (["sample-point-timeseries", "--lat", "40N"], *failure("--lat takes a number, got '40N'")),
    (["render-satellite", "--retry-sleep-ms", "-1"],
     *failure("--retry-sleep-ms takes a whole number of milliseconds from 0, got '-1'")),
    (["render-lightning", "--max-age-min", "half"], *failure("--max-age-min takes a number of minutes, got 'half'")),
    (["render-maps", "--request-json", '{"date": "20260615", "cycle": "18z"}'],
     *failure('invalid request JSON: cycle must be an hour 0-23, got "18z"')),
    # JSON syntax errors in text the user wrote keep their positions.
    (["render-maps", "--request-json", '{"cycle": 18z}'],
     *failure("invalid request JSON: expected `,` or `}` at line 1 column 13")),
    (["render-maps", "--date", DATE, "--cycle", "24"], *failure("--cycle takes an hour 0-23, got '24'")),
    (["render-maps", "--date", DATE, "--domain", "conus,conus"],
     *failure("duplicate multi-domain slug 'conus'")),
    (["render-maps", "--date", DATE, "--height", "0"],
     *failure("invalid canvas size 1400x0 at supersample factor 1: " + PIXELS)),
    (["render-satellite", "--width", "0"],
     *failure("invalid canvas size 0x1100 at supersample factor 1: " + PIXELS)),
    (["render-lightning", "--width", "0", "--data-dir", "glm"],
     *failure("invalid canvas size 0x1300 at supersample factor 1: " + PIXELS)),
    (["sample-point-timeseries", "--date", DATE, "--lat", "40", "--lon", "-100", "--variables", "t2m,bogus"],
     *failure("unsupported point-timeseries variable 'bogus'")),
]


@pytest.mark.parametrize("args, code, stderr", COMMAND_CASES, ids=[" ".join(c[0][:3]) for c in COMMAND_CASES])
def test_command_refusals_name_the_value_and_leave_nothing(tmp_path, args, code, stderr):
    out = run_cli(args, cwd=tmp_path)
    assert (out.returncode, out.stdout, out.stderr) == (code, "", stderr)
    assert list(tmp_path.iterdir()) == []
