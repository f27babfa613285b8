"""What a request or a command says when a value, an option or a setting is not taken as given.

- A whole-number member takes a whole number written with a zero fraction ("6.0"); a number it
  refuses is echoed as written ("got 1e3", "got 18446744073709551616"). NaN, Infinity and a number
  too large for a double are refused by their member, with no position.
- One mistake, one text: a cycle hour past 23 is refused as one past 255 is ("cycle must be an
  hour 0-23, got 24"; "--cycle takes an hour 0-23, got '24'").
- A request file may begin with a UTF-8 byte-order mark.
- A member that another given beside it overrides is named as not read.
- `--request` and `--request-json` are the whole request: any argument beside them is refused by
  name, never dropped. `--bounds` given as four words says how to give it.
- An unknown product name says where the names are listed, and the nearest name within two edits.
- HRRR's file words (wrfsfc, wrfprs, wrfnat, wrfsubh) are its products.
- The command line says "velmora: {message}", without the class of the module's exception.
- A setting that is set but not valid is named on standard error, once, with the value used.

Every refused input is refused before anything is fetched: the services point at a closed port.
"""
import json
import warnings

import pytest

import velmora
from cli_support import run_cli
from sample_run_support import DATE, child_env, map_name, start_mirror, stop_mirror

# A closed port on the loopback: a request that went out would fail at once, never hang.
OFFLINE = "http://127.0.0.1:9"
SERVICES = ("NOMADS", "HRRR_BUCKET", "GFS_BUCKET", "GOOGLE_STORAGE", "AZURE_HRRR")
LISTED = "; its products are listed by 'velmora capabilities' and in the README's product table"
MAPS_NEED_DATE = "render-maps request requires date_yyyymmdd"
PREPARE_NEEDS_DATE = "prepare-model-data request requires date_yyyymmdd"
POINT_NEEDS_DATE = "sample-point-timeseries request requires date_yyyymmdd"
BOM = "\ufeff"


def not_read(member, given):
    return f"velmora: request member '{member}' is not read when '{given}' is given"


@pytest.fixture()
def offline(monkeypatch, tmp_path):
    """Every data service at a closed port, this process's working folder an empty one."""
    for service in SERVICES:
        monkeypatch.setenv(f"VELMORA_{service}_BASE_URL", OFFLINE)
    monkeypatch.chdir(tmp_path)
    return {**child_env(), **{f"VELMORA_{service}_BASE_URL": OFFLINE for service in SERVICES}}


# ---- The module ------------------------------------------------------------------------------

MAPS = velmora.render_maps_json
PREPARE = velmora.prepare_model_data_json
POINT = velmora.sample_point_timeseries_json

# (function, request text, exception class, message, warnings): a request whose members are all
# taken is refused afterwards for want of a date, which shows that it was read.
MODULE_CASES = {
    "zero fraction taken": (MAPS, '{"forecast_hour": 6.0, "cycle": 18.00}', ValueError, MAPS_NEED_DATE, []),
    "zero fraction in a list": (PREPARE, '{"forecast_hours": [0.0, 1.0]}', ValueError, PREPARE_NEEDS_DATE, []),
    "a fraction refused": (MAPS, '{"forecast_hour": 6.5}', ValueError,
                           "Invalid render-maps request: forecast_hour must be a whole number of hours from 0, "
                           "got 6.5", []),
    "an exponent echoed as written": (MAPS, '{"forecast_hour": 1e3}', ValueError,
                                      "Invalid render-maps request: forecast_hour must be a whole number of hours "
                                      "from 0, got 1e3", []),
    "2**64 echoed as written": (MAPS, '{"forecast_hour": 18446744073709551616}', ValueError,
                                "Invalid render-maps request: forecast_hour must be a whole number of hours from 0 "
                                "to 65535, got 18446744073709551616", []),
    "a zero fraction past the type": (MAPS, '{"forecast_hour": 70000.0}', ValueError,
                                      "Invalid render-maps request: forecast_hour must be a whole number of hours "
                                      "from 0 to 65535, got 70000.0", []),
    "cycle 24": (MAPS, '{"cycle": 24}', ValueError, "Invalid render-maps request: cycle must be an hour 0-23, got 24",
                 []),
    "cycle 300": (MAPS, '{"cycle": 300}', ValueError,
                  "Invalid render-maps request: cycle must be an hour 0-23, got 300", []),
    "cycle_utc 24.0": (PREPARE, '{"cycle_utc": 24.0}', ValueError,
                       "Invalid prepare-model-data request: cycle_utc must be an hour 0-23, got 24.0", []),
    "byte-order mark": (MAPS, BOM + '{"forecast_hour": 6}', ValueError, MAPS_NEED_DATE, []),
    "byte-order mark (point)": (POINT, BOM + '{"lat": 40, "lon": -100}', ValueError, POINT_NEEDS_DATE, []),
    "NaN in a list": (MAPS, '{"bounds": [NaN, -94, 33, 37.5]}', ValueError,
                      "Invalid render-maps request: bounds[0] must be a finite number, got NaN", []),
    "Infinity for hours": (MAPS, '{"forecast_hour": Infinity}', ValueError,
                           "Invalid render-maps request: forecast_hour must be a whole number of hours from 0, "
                           "got Infinity", []),
    "-Infinity for a latitude": (POINT, '{"lat": -Infinity, "lon": 0}', ValueError,
                                 "Invalid sample-point-timeseries request: lat must be a finite number, "
                                 "got -Infinity", []),
    "1e400 for a longitude": (POINT, '{"lat": 40, "lon": 1e400}', ValueError,
                              "Invalid sample-point-timeseries request: lon must be a finite number, got 1e400", []),
    "NaN for a text": (MAPS, '{"model": NaN}', ValueError,
                       "Invalid render-maps request: model must be a string, got NaN", []),
    "forecast_hour beside forecast_hours": (PREPARE, '{"forecast_hour": 3, "forecast_hours": [0, 1]}', ValueError,
                                            PREPARE_NEEDS_DATE, [not_read("forecast_hour", "forecast_hours")]),
    "forecast_hour beside an empty list": (PREPARE, '{"forecast_hour": 3, "forecast_hours": []}', ValueError,
                                           PREPARE_NEEDS_DATE, []),
    "use_cache beside a true no_cache": (PREPARE, '{"use_cache": true, "no_cache": true}', ValueError,
                                         PREPARE_NEEDS_DATE, [not_read("use_cache", "no_cache")]),
    "no_cache beside use_cache": (MAPS, '{"use_cache": false, "no_cache": false}', ValueError, MAPS_NEED_DATE,
                                  [not_read("no_cache", "use_cache")]),
    "point beside lat and lon": (POINT, '{"point": [40, -100], "lat": 1, "lon": 2, "no_cache": true, '
                                        '"use_cache": true}', ValueError, POINT_NEEDS_DATE,
                                 [not_read("lat", "point"), not_read("lon", "point"),
                                  not_read("use_cache", "no_cache")]),
    "hour bounds beside hours": (POINT, '{"lat": 40, "lon": -100, "forecast_hours": [1], "forecast_hour_end": 3}',
                                 ValueError, POINT_NEEDS_DATE, [not_read("forecast_hour_end", "forecast_hours")]),
    "unknown product (maps)": (MAPS, json.dumps({"date": DATE, "cycle": 18, "products": ["2m_temp"]}), ValueError,
                               "unknown or unsupported product '2m_temp' for model hrrr" + LISTED, []),
    "misspelt product (maps)": (MAPS, json.dumps({"date": DATE, "cycle": 18, "products": ["2m_temprature"]}),
                                ValueError, "unknown or unsupported product '2m_temprature' for model hrrr "
                                            "(did you mean '2m_temperature'?)" + LISTED, []),
    "unknown product (prepare)": (PREPARE, json.dumps({"date": DATE, "cycle": 18, "products": ["2m_temp"]}),
                                  ValueError, "unknown or unsupported product '2m_temp' for model hrrr" + LISTED, []),
    "misspelt product (prepare, gfs)": (PREPARE, json.dumps({"model": "gfs", "date": DATE, "cycle": 18,
                                                             "products": ["500mb_height_wind"]}), ValueError,
                                        "unknown or unsupported product '500mb_height_wind' for model gfs "
                                        "(did you mean '500mb_height_winds'?)" + LISTED, []),
}


@pytest.mark.parametrize("case", list(MODULE_CASES))
def test_module_requests(offline, tmp_path, case):
    function, text, kind, message, warned = MODULE_CASES[case]
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        with pytest.raises(kind) as raised:
            function(text)
    assert str(raised.value) == message
    assert [(w.category, str(w.message)) for w in caught] == [(RuntimeWarning, line) for line in warned]
    assert list(tmp_path.iterdir()) == []


@pytest.mark.parametrize("word, file_word", [("sfc", "wrfsfc"), ("prs", "wrfprs"), ("nat", "wrfnat"),
                                             ("subh", "wrfsubh")])
def test_hrrr_file_words_are_its_products(offline, word, file_word):
    by_word = json.loads(velmora.resolve_urls_json("hrrr", DATE, 18, 6, word))
    by_file_word = json.loads(velmora.resolve_urls_json("hrrr", DATE, 18, 6, file_word))
    assert by_file_word == by_word
    assert f"hrrr.t18z.{file_word}f06.grib2" in json.dumps(by_word)


# ---- The command line ------------------------------------------------------------------------

BESIDE = ("velmora: --request gives the whole request, so the arguments beside it would not be read: {}; give them "
          "as members of the request instead\n")
BOUNDS_WORDS = ("velmora: --bounds takes numbers west,east,south,north separated by commas, got "
                "'-100 -94 33 37.5' (give --bounds -100,-94,33,37.5)\n")

# (arguments, request file text or None, standard error): each exits 2, prints nothing on standard
# output and writes nothing but the request file "r.json" it was given.
COMMAND_CASES = {
    "options after --request": (["render-maps", "--request", "r.json", "--forecast-hour", "3", "--out-dir", "x",
                                 "--product", "y"], "{}",
                                BESIDE.format("'--forecast-hour', '--out-dir', '--product'")),
    "unknown option after --request": (["render-maps", "--request", "r.json", "--bogus", "1"], "{}",
                                       BESIDE.format("'--bogus', '1'")),
    "option before --request": (["render-maps", "--model", "gfs", "--request", "r.json"], "{}",
                                BESIDE.format("'--model'")),
    "flag beside --request": (["render-maps", "--no-cache", "--request", "r.json"], "{}",
                              BESIDE.format("'--no-cache'")),
    "beside --request (prepare-data)": (["prepare-data", "--cycle", "3", "--request", "r.json"], "{}",
                                        BESIDE.format("'--cycle'")),
    "beside --request-json (point)": (["sample-point-timeseries", "--lat", "1", "--request-json", "{}"], None,
                                      "velmora: --request-json gives the whole request, so the arguments beside it "
                                      "would not be read: '--lat'; give them as members of the request instead\n"),
    "bounds as words (maps)": (["render-maps", "--date", DATE, "--bounds", "-100", "-94", "33", "37.5"], None,
                               BOUNDS_WORDS),
    "bounds as words (lightning)": (["render-lightning", "--bounds", "-100", "-94", "33", "37.5"], None,
                                    BOUNDS_WORDS),
    "cycle 24 (maps)": (["render-maps", "--date", DATE, "--cycle", "24"], None,
                        "velmora: --cycle takes an hour 0-23, got '24'\n"),
    "cycle 300 (maps)": (["render-maps", "--date", DATE, "--cycle", "300"], None,
                         "velmora: --cycle takes an hour 0-23, got '300'\n"),
    "cycle 24 (prepare-data)": (["prepare-data", "--date", DATE, "--cycle-utc", "24"], None,
                                "velmora: --cycle-utc takes an hour 0-23, got '24'\n"),
    "cycle 24 (request)": (["render-maps", "--request", "r.json"], '{"cycle": 24}',
                           "velmora: invalid request JSON in 'r.json': cycle must be an hour 0-23, got 24\n"),
    "byte-order mark": (["render-maps", "--request", "r.json"], BOM + '{"forecast_hour": 6.0}',
                        f"velmora: {MAPS_NEED_DATE}\n"),
    "NaN": (["render-maps", "--request", "r.json"], '{"bounds": [-100, NaN, 33, 37.5]}',
            "velmora: invalid request JSON in 'r.json': bounds[1] must be a finite number, got NaN\n"),
    "overridden option": (["prepare-data", "--date", DATE, "--forecast-hour", "3", "--forecast-hours", "0-1",
                           "--model", "nope"], None,
                          not_read("forecast_hour", "forecast_hours") + "\nvelmora: unknown model 'nope'\n"),
    "unknown product": (["render-maps", "--date", DATE, "--cycle", "18", "--product", "2m_temp"], None,
                        "velmora: unknown or unsupported product '2m_temp' for model hrrr" + LISTED + "\n"),
    "misspelt product": (["prepare-data", "--date", DATE, "--cycle", "18", "--product", "2m_temprature"], None,
                         "velmora: unknown or unsupported product '2m_temprature' for model hrrr (did you mean "
                         "'2m_temperature'?)" + LISTED + "\n"),
    "no class name": (["list-domains", "--kind", "lake"], None,
                      "velmora: unsupported domain kind 'lake'; the domains' kinds are country, region and metro\n"),
}


@pytest.mark.parametrize("case", list(COMMAND_CASES))
def test_commands(offline, tmp_path, case):
    args, request, stderr = COMMAND_CASES[case]
    if request is not None:
        (tmp_path / "r.json").write_text(request, encoding="utf-8")
    done = run_cli(args, env=offline, cwd=tmp_path)
    assert (done.returncode, done.stdout, done.stderr) == (2, "", stderr)
    assert sorted(p.name for p in tmp_path.iterdir()) == ([] if request is None else ["r.json"])


# ---- Settings --------------------------------------------------------------------------------

# Set but not valid: each is named once, with the value used, and the run goes on with it.
BAD_SETTINGS = {
    "VELMORA_RENDER_THREADS": ("abc", "a whole number of at least 1", "the default (half the processors)"),
    "VELMORA_NOMADS_MIN_INTERVAL_MS": ("-1", "a whole number of at least 1", "2500 ms"),
    "VELMORA_DOWNLOAD_TIMEOUT_SECONDS": ("0", "a whole number of at least 1", "300 s"),
    "VELMORA_PLOT_STYLE": ("neon", "a style such as default, clean_atlas, clean_atlas_fast, clean_atlas_quality, "
                                   "clean_atlas_combined, operational, operational_fast, operational_quality",
                           "operational_fast"),
    "VELMORA_SHOW_COUNTIES": ("maybe", "one of 1, true, yes, on, 0, false, no, off", "false"),
    "VELMORA_DOMAIN_JOBS": ("0", "a whole number of at least 1", "1"),
    "VELMORA_MAX_HEAVY_CELLS": ("0", "a whole number of at least 1", "1500000"),
}


def test_settings_set_but_not_valid_are_named_once(sample_run, tmp_path):
    proc, env = start_mirror(sample_run / "mirror", tmp_path)
    try:
        env.update({name: value for name, (value, _, _) in BAD_SETTINGS.items()})
        done = run_cli(["render-maps", "--date", DATE, "--cycle", "18", "--forecast-hour", "6",
                        "--domain", "southern_plains,ok_oklahoma_city", "--product", "2m_temperature,sbecape",
                        "--out-dir", tmp_path / "maps", "--cache-dir", tmp_path / "cache"],
                       env=env, cwd=tmp_path, timeout=300)
    finally:
        stop_mirror(proc)
    assert done.returncode == 0, done.stderr
    lines = [line for line in done.stderr.splitlines() if line.startswith("velmora: setting ")]
    assert sorted(lines) == sorted(f"velmora: setting '{name}' is '{value}', not {form}; {used} is used"
                                   for name, (value, form, used) in BAD_SETTINGS.items())
    for slug in ("southern_plains", "ok_oklahoma_city"):
        for product in ("2m_temperature", "sbecape"):
            assert (tmp_path / "maps" / slug / map_name(slug, product)).is_file()
