"""Answers that say what they are: boxes wider than a turn, boxes that break a latitude rule, the
point store's longitude forms, and command lines one step off.

- A box whose east lies more than a turn east of its west ([-100,280], west in -180..180 and east
  in 0..360) is refused by every request that takes a box (render-maps, lightning, the satellite
  requests, the point store; module and command line) before anything is fetched or written; the
  whole circle ([-180,180], [0,360]) and west > east (a box across 180°) stay as they were.
- A box that breaks a latitude rule or is not finite is refused echoing the box and naming the
  rule it broke.
- The point store reads a box in 0..360 form, a mixed one, a box across 180° and the whole circle
  in either form as the maps do: the same points as the box in -180..180 form.
- The note on a wide box across 180° suggests a box within a turn, also when west lies more than a
  turn east of east (280,-100: "give -100,-80", not the refused -100,280).
- An option whose value is itself one of the command's options is refused naming the option left
  without a value, while a negative number stays a value; an empty value is refused for every
  option that takes one, and an empty satellite by the module too.

Each input has its exact outcome: the refusal's text and class (or the command's exit code and
standard error line), the warning (or none), and the files written. Real bytes: the loopback
mirror of the sample run (HRRR 18Z hours 0-6, the 1-degree GFS at hour 0) and the GOES-18 GLM file.
"""
import json
import warnings
from pathlib import Path

import pytest

import velmora
from box_requests_support import BOX_REQUESTS, lightning, native_sequence, refusal_of
from cli_support import cli_in_process, run_cli
from cli_tables_support import FLAG_KINDS, REQUEST_KINDS, option_rows
from goes_support import GLM, place
from sample_run_support import DATE, serve_in_process

CYCLE = 18
HOUR = 6
G18 = GLM / "stactools-goes-glm" / "OR_GLM-L2-LCFA_G18_s20230261900000_e20230261900200_c20230261900213.nc"


@pytest.fixture(scope="module")
def services(sample_run, tmp_path_factory):
    yield from serve_in_process(sample_run, tmp_path_factory.mktemp("mirror"))


def files_under(folder):
    folder = Path(folder)
    return sorted(str(p.relative_to(folder)) for p in folder.rglob("*") if p.is_file())


# ---- The requests that take a box ----------------------------------------------------------------

REQUESTS = BOX_REQUESTS


def command_args(command, work, option):
    if command == "render-maps":
        return ["render-maps", "--date", DATE, "--cycle", CYCLE, "--forecast-hour", HOUR, "--bounds", option,
                "--product", "2m_temperature", "--out-dir", work / "maps", "--cache-dir", work / "cache"]
    if command == "render-lightning":
        return ["render-lightning", "--data-dir", work / "glm", "--bounds", option, "--out-dir", work / "out"]
    return ["render-satellite", "--satellite", "goes19", "--product", "c13", "--bounds", option,
            "--out-dir", work / "out", "--cache-dir", work / "cache"]


WIDER = ("bounds {} span {}°: bounds must be [west,east,south,north] with east at most 360° east of west "
         "(-180,180 or 0,360 for the whole circle; west > east for a box across 180°)")
LATITUDES = ("bounds {} have {} {} outside -90..90: bounds must be [west,east,south,north] with south and north "
             "from -90 to 90")
ORDER = "bounds {} have south {} not below north {}: bounds must be [west,east,south,north] with south < north"

# box (as the command line writes it): the refusal every request gives.
REFUSED_BOXES = {
    "west -180..180, east 0..360": ("-100,280,30,40", WIDER.format("-100,280", "380")),
    "the lightning box of a careless user": ("-85,280,25,40", WIDER.format("-85,280", "365")),
    "a turn and a fraction": ("-180,180.5,30,40", WIDER.format("-180,180.5", "360.5")),
    "both edges past a turn's ends": ("-360,360,-90,90", WIDER.format("-360,360", "720")),
    "south above north": ("-100,-94,37,33", ORDER.format("-100,-94,37,33", "37", "33")),
    "south equal to north": ("-100,-94,33,33", ORDER.format("-100,-94,33,33", "33", "33")),
    "north past the pole": ("-100,-94,33,95", LATITUDES.format("-100,-94,33,95", "north", "95")),
    "south past the pole": ("-100,-94,-90.5,33", LATITUDES.format("-100,-94,-90.5,33", "south", "-90.5")),
    # The latitudes are checked before the longitudes' span.
    "both rules": ("-100,280,40,30", ORDER.format("-100,280,40,30", "40", "30")),
}


def box_of(option):
    return [float(v) for v in option.split(",")]


# The native sequence checks its latitudes with texts of its own ("GOES native sequence latitude
# bounds are invalid"), before the span.
SPAN_CASES = [case for case, (_, text) in REFUSED_BOXES.items() if " span " in text]
BOX_RUNS = [(kind, case) for kind in REQUESTS for case in REFUSED_BOXES
            if kind != "native sequence" or case in SPAN_CASES]


@pytest.mark.parametrize("request_kind, case", BOX_RUNS)
def test_every_request_refuses_the_box_naming_the_rule(services, tmp_path, monkeypatch, request_kind, case):
    option, text = REFUSED_BOXES[case]
    assert refusal_of(REQUESTS[request_kind], box_of(option), tmp_path, monkeypatch, services, G18) == text


@pytest.mark.parametrize("command", ["render-maps", "render-lightning", "render-satellite"])
@pytest.mark.parametrize("case", ["west -180..180, east 0..360", "the lightning box of a careless user",
                                  "south above north", "north past the pole"])
def test_every_command_refuses_the_box_naming_the_rule(services, tmp_path, command, case):
    option, text = REFUSED_BOXES[case]
    place(G18, tmp_path / "glm" / G18.name)
    asked = services.request_count()
    env = dict(services.env, VELMORA_GOES_BUCKET_BASE_URL="http://127.0.0.1:9")
    done = run_cli(command_args(command, tmp_path, option), env=env, cwd=tmp_path)
    assert (done.returncode, done.stdout, done.stderr) == (2, "", f"velmora: {text}\n")
    assert services.request_count() == asked
    assert files_under(tmp_path) == [f"glm/{G18.name}"]


# The whole circle and boxes across 180 degrees are taken as before (the lightning map of the GLM
# file: every box below is drawn, with the note where it says one).
ACROSS_NOTE = ("velmora: bounds -85,-100 are read as a box across 180° (345° of longitude); for the 15° box "
               "give -100,-85")
# West more than a turn east of east: the box suggested is within a turn (-100,280 is refused).
TURN_PAST_NOTE = ("velmora: bounds 280,-100 are read as a box across 180° (340° of longitude); for the 20° box "
                  "give -100,-80")
TAKEN_BOXES = {
    "the whole circle from -180": ([-180, 180, -60, 60], None),
    "the whole circle from 0": ([0, 360, -60, 60], None),
    "a turn from -100": ([-100, 260, -60, 60], None),
    "east in 0..360 within a turn": ([-100, 250, -60, 60], None),
    "across 180": ([170, -170, 30, 40], None),
    "across 180, wide": ([-85, -100, 25, 40], ACROSS_NOTE),
    "across 180, west a turn past east": ([280, -100, -60, 60], TURN_PAST_NOTE),
    "the box that note suggests": ([-100, -80, -60, 60], None),
}


@pytest.mark.parametrize("case", list(TAKEN_BOXES))
def test_the_whole_circle_and_boxes_across_180_are_drawn(tmp_path, monkeypatch, case):
    box, note = TAKEN_BOXES[case]
    monkeypatch.chdir(tmp_path)
    place(G18, tmp_path / "glm" / G18.name)
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        report = json.loads(lightning(tmp_path, box))
    assert [str(w.message) for w in caught] == ([note] if note else [])
    assert (tmp_path / report["png_path"]).is_file() and report["flash_count_total"] > 0


# The native sequence's crop box, in `bounds` or in the single keys, gets the note the other box
# requests give (the run then finds no archive at the closed port).
NATIVE_BOXES = {
    "across 180, wide": ({"bounds": [-85, -100, 25, 40]}, ACROSS_NOTE),
    "across 180, wide, single keys": ({"bounds": None, "west": -85, "east": -100, "south": 25, "north": 40},
                                      ACROSS_NOTE),
    "across 180": ({"bounds": [170, -170, 30, 40]}, None),
    "the box that note suggests": ({"bounds": [-100, -85, 25, 40]}, None),
}


@pytest.mark.parametrize("case", list(NATIVE_BOXES))
def test_the_native_sequence_says_the_note_on_its_box(tmp_path, monkeypatch, case):
    members, note = NATIVE_BOXES[case]
    monkeypatch.setenv("VELMORA_GOES_BUCKET_BASE_URL", "http://127.0.0.1:9")
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        with pytest.raises(RuntimeError) as failed:
            native_sequence(tmp_path, None, **members)
    assert type(failed.value) is RuntimeError and "127.0.0.1:9" in str(failed.value)
    assert [str(w.message) for w in caught] == ([note] if note else [])


# ---- The point store reads every longitude form ------------------------------------------------

def warm(cache, box, **more):
    request = {"date": DATE, "cycle": CYCLE, "source": "aws", "forecast_hours": [0], "variables": ["t2m"],
               "bounds": box, "cache_dir": str(cache), **more}
    return json.loads(velmora.warm_point_timeseries_store_json(json.dumps(request)))


def sampled(report, lat, lon):
    request = {"store_id": report["store_id"], "lat": lat, "lon": lon, "forecast_hours": [0]}
    hours = json.loads(velmora.sample_point_timeseries_store_json(json.dumps(request)))["hours"]
    return hours[0]["grid_point"], hours[0]["values"]


# box: the box in -180..180 form that selects the same points.
STORE_FORMS = {
    "0..360": ([260, 270, 30, 40], [-100, -90, 30, 40]),
    "0..360, narrow": ([262, 263, 30, 40], [-98, -97, 30, 40]),
    "mixed": ([262, -97, 30, 40], [-98, -97, 30, 40]),
    "west in 0..360, east negative": ([260, -90, 30, 40], [-100, -90, 30, 40]),
}


@pytest.mark.parametrize("case", list(STORE_FORMS))
def test_the_point_store_reads_every_longitude_form(services, tmp_path, case):
    box, same = STORE_FORMS[case]
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        reference = warm(tmp_path / "cache", same)
        report = warm(tmp_path / "cache", box)
    assert reference["grid_points"] > 0
    assert report["grid_points"] == reference["grid_points"]
    assert report["loaded_forecast_hours"] == [0]
    assert sampled(report, 35.0, -97.5) == sampled(reference, 35.0, -97.5)
    assert files_under(tmp_path / "cache")  # the hour is fetched once, then read from the cache


def test_the_whole_circle_in_either_form_selects_the_same_points(services, tmp_path):
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        reports = [warm(tmp_path / "cache", [west, east, 30, 40]) for west, east in ((-180, 180), (0, 360))]
    assert reports[0]["grid_points"] > 0
    assert reports[1]["grid_points"] == reports[0]["grid_points"]
    for lat, lon in ((35.0, -97.5), (39.5, -75.0), (30.5, -120.0)):
        assert sampled(reports[1], lat, lon) == sampled(reports[0], lat, lon)


def test_the_documented_box_selects_1129_points(services, tmp_path):
    assert warm(tmp_path / "cache", [260, 270, 30, 40])["grid_points"] == 1129
    assert warm(tmp_path / "cache", [-100, -90, 30, 40])["grid_points"] == 1129


def test_a_store_box_across_180_is_read_and_said_as_the_maps_say_it(services, tmp_path):
    """West past east runs across 180 degrees: the HRRR grid's points outside -100..-85, with the
    note of the maps."""
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        across = warm(tmp_path / "cache", [-85, -100, 25, 40])
    assert [(w.category, str(w.message)) for w in caught] == [(RuntimeWarning, ACROSS_NOTE)]
    west = warm(tmp_path / "cache", [-140, -100, 25, 40])
    east = warm(tmp_path / "cache", [-85, -50, 25, 40])
    assert across["grid_points"] == west["grid_points"] + east["grid_points"]


def test_a_store_box_with_west_a_turn_past_east_is_said_with_a_box_within_a_turn(services, tmp_path):
    """280,-100 is the box -80,-100 across 180 degrees: the same points, and the note suggests
    -100,-80, which the store takes without a note."""
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        past = warm(tmp_path / "cache", [280, -100, 30, 31])
    assert [(w.category, str(w.message)) for w in caught] == [(RuntimeWarning, TURN_PAST_NOTE)]
    with warnings.catch_warnings(record=True):
        warnings.simplefilter("always")
        same = warm(tmp_path / "cache", [-80, -100, 30, 31])
    assert past["grid_points"] == same["grid_points"] > 0
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        assert warm(tmp_path / "cache", [-100, -80, 30, 31])["grid_points"] > 0


# ---- Command lines one step off --------------------------------------------------------------------

def need_value(option, given):
    return f"velmora: {option} requires a value, got the option '{given}'\n"


# arguments (after the command word): the line on standard error (exit 2, nothing written).
VALUE_IS_OPTION = {
    "out-dir then a flag": (["render-maps", "--date", DATE, "--out-dir", "--no-cache"],
                            need_value("--out-dir", "--no-cache")),
    "domain then an option": (["render-maps", "--domain", "--forecast-hour", "6"],
                              need_value("--domain", "--forecast-hour")),
    "domain then an option with its value": (["render-maps", "--domain", "--forecast-hour=6"],
                                             need_value("--domain", "--forecast-hour=6")),
    "an alias": (["render-maps", "--date", DATE, "--region", "--out", "maps"], need_value("--region", "--out")),
    "the whole request": (["render-maps", "--product", "--request", "r.json"], need_value("--product", "--request")),
    "lightning": (["render-lightning", "--label", "--width", "400"], need_value("--label", "--width")),
    "satellite": (["render-satellite", "--cache-dir", "--no-cache"], need_value("--cache-dir", "--no-cache")),
    "point": (["sample-point-timeseries", "--date", DATE, "--variable", "--lat", "35"],
              need_value("--variable", "--lat")),
    "prepare": (["prepare-data", "--date", DATE, "--products", "--no-cache"], need_value("--products", "--no-cache")),
    "list-domains": (["list-domains", "--kind", "--limit", "3"], need_value("--kind", "--limit")),
}


@pytest.mark.parametrize("case", list(VALUE_IS_OPTION))
def test_an_option_followed_by_an_option_is_refused_naming_it(capfd, tmp_path, monkeypatch, case):
    args, line = VALUE_IS_OPTION[case]
    monkeypatch.chdir(tmp_path)
    assert cli_in_process(args, capfd) == (2, "", line)
    assert list(tmp_path.iterdir()) == []


def test_a_value_that_looks_like_an_option_is_refused_unless_given_inline(capfd, tmp_path, monkeypatch):
    """A word after an option that is none of the command's options but reads as one is refused
    naming the joined form; a value given inline is the user's own and reaches the request's own
    checks."""
    monkeypatch.chdir(tmp_path)
    assert cli_in_process(["render-maps", "--date", DATE, "--domain", "--nowhere"], capfd) == (
        2, "", "velmora: --domain requires a value, got '--nowhere', which reads as an option; give a value "
               "that begins with '-' joined to its option: --domain=--nowhere\n")
    assert cli_in_process(["render-maps", "--date", DATE, "--domain=--forecast-hour"], capfd) == (
        2, "", "velmora: unknown bounded domain '--forecast-hour'; use velmora list-domains or give --bounds "
               "west,east,south,north\n")
    assert list(tmp_path.iterdir()) == []


# A negative number after an option is its value, spaced or inline: the run reads it (the report
# echoes the box or the point; a point outside the grid is refused naming it).
MAPS = ["render-maps", "--date", DATE, "--cycle", CYCLE, "--forecast-hour", HOUR, "--source", "aws",
        "--product", "2m_temperature", "--out-dir", "maps", "--cache-dir", "cache"]
LIGHTNING = ["render-lightning", "--data-dir", "glm", "--out-dir", "out"]
POINT = ["sample-point-timeseries", "--date", DATE, "--cycle", CYCLE, "--source", "aws", "--variable", "t2m",
         "--forecast-hour-end", "0", "--cache-dir", "cache"]
BOX = [-100.0, -90.0, 30.0, 40.0]
# What a report says it read.
READ = {"render-maps": lambda report: report["domains"][0]["direct"]["domain"]["bounds"],
        "render-lightning": lambda report: report["bounds"],
        "sample-point-timeseries": lambda report: [report["point"]["lat_deg"], report["point"]["lon_deg"]]}
# arguments: what the report read (exit 0), or the last line on standard error (exit 2).
NEGATIVE_VALUES = {
    "maps box, spaced": ([*MAPS, "--bounds", "-100,-90,30,40"], BOX),
    "maps box, inline": ([*MAPS, "--bounds=-100,-90,30,40"], BOX),
    "lightning box, spaced": ([*LIGHTNING, "--bounds", "-100,-90,30,40"], BOX),
    "lightning box, inline": ([*LIGHTNING, "--bounds=-100,-90,30,40"], BOX),
    "point lon, spaced": ([*POINT, "--lat", "35", "--lon", "-97"], [35.0, -97.0]),
    "point lon, inline": ([*POINT, "--lat", "35", "--lon=-97"], [35.0, -97.0]),
    "point lat, spaced": ([*POINT, "--lat", "-35", "--lon", "-97"], "velmora: point (-35, -97) is 6602.6 km"),
    "point lat, inline": ([*POINT, "--lon", "-97", "--lat=-35"], "velmora: point (-35, -97) is 6602.6 km"),
}


@pytest.mark.parametrize("case", list(NEGATIVE_VALUES))
def test_a_negative_number_is_a_value(services, capfd, tmp_path, monkeypatch, case):
    args, read = NEGATIVE_VALUES[case]
    monkeypatch.chdir(tmp_path)
    place(G18, tmp_path / "glm" / G18.name)
    code, out, err = cli_in_process(args, capfd)
    if isinstance(read, str):
        assert (code, out) == (2, "")
        assert err.splitlines()[-1].startswith(read) and err.endswith("it lies outside the hrrr grid\n"), err
    else:
        assert code == 0, err
        assert READ[args[0]](json.loads(out)) == read


# Every option that takes a value, given an empty one ("--name=", as an empty shell variable gives
# it): refused before anything is fetched or written, never read as the option's default. The
# options below refuse it by their request member's own check, whose text names the member;
# every other text or list option is refused naming the option itself.
# The kinds whose empty value the command line refuses naming the option (render-maps' own kinds
# by the lists they fill).
REFUSED_KINDS = {"Text", "TextList", "HourList", "U16List", "Domain", "DirectRecipe", "DerivedRecipe",
                 "WindowedProduct"}
# (command, option): the refusal of the request's own check.
OWN_CHECKS = {
    ("list-domains", "--kind"): "unsupported domain kind ''; the domains' kinds are country, region and metro",
    **{(c, o): "invalid date '': expected YYYYMMDD" for c in ("prepare-data", "sample-point-timeseries")
       for o in ("--date", "--date-yyyymmdd")},
    **{(c, "--model"): "unknown model ''" for c in ("prepare-data", "sample-point-timeseries")},
    **{(c, "--source"): "unknown source ''" for c in ("prepare-data", "sample-point-timeseries")},
    ("prepare-data", "--product"): "products must not be empty",
    ("prepare-data", "--products"): "products must not be empty",
    ("prepare-data", "--cache-dir"): "cache_dir must not be empty",
    ("sample-point-timeseries", "--method"): "unsupported point sample method ''; expected nearest or "
                                             "inverse-distance-4",
    ("sample-point-timeseries", "--cache-dir"): "cache_dir must not be empty",
    ("render-lightning", "--domain"): "unknown bounded domain ''; use velmora list-domains or give --bounds "
                                      "west,east,south,north",
    ("render-lightning", "--region"): "unknown bounded domain ''; use velmora list-domains or give --bounds "
                                      "west,east,south,north",
    ("render-lightning", "--data-dir"): "data_dir (--data-dir) is empty: give the folder of the GLM files, or "
                                        "leave data_dir out to read VELMORA_GLM_DIR or ~/lightning-test/data/glm",
    ("render-satellite", "--domain"): "unknown bounded domain ''; use velmora list-domains or give --bounds "
                                      "west,east,south,north",
    ("render-satellite", "--region"): "unknown bounded domain ''; use velmora list-domains or give --bounds "
                                      "west,east,south,north",
    ("render-maps", "--date"): "invalid date '': expected YYYYMMDD",
    ("render-maps", "--date-yyyymmdd"): "invalid date '': expected YYYYMMDD",
    ("render-maps", "--model"): "unknown model ''",
    ("render-maps", "--source"): "unknown source ''",
    ("render-maps", "--product"): "products must not be empty",
    ("render-maps", "--products"): "products must not be empty",
    ("render-maps", "--stat"): "ensemble selectors currently apply only to model=aifs",
    ("render-maps", "--out"): "out_dir must not be empty",
    ("render-maps", "--out-dir"): "out_dir must not be empty",
    ("render-maps", "--cache-dir"): "cache_dir must not be empty",
    ("render-maps", "--source-mode"): "unsupported source_mode ''; expected canonical or fastest",
    ("render-maps", "--place-label-density"): "unsupported place_label_density ''",
}


VALUE_ROWS = [row for row in option_rows() if row[2] not in FLAG_KINDS | REQUEST_KINDS]
# The rest of a command line that would run (nothing of it is reached).
RUNNABLE = {"render-maps": ["--date", DATE, "--cycle", CYCLE, "--forecast-hour", HOUR],
            "prepare-data": ["--date", DATE, "--cycle", CYCLE, "--forecast-hour", HOUR],
            "sample-point-timeseries": ["--date", DATE, "--cycle", CYCLE, "--lat", "35", "--lon", "-97"],
            "render-lightning": [], "render-satellite": [], "list-domains": []}


def test_the_own_checks_are_options_of_the_commands():
    assert set(OWN_CHECKS) <= {(c, o) for c, o, _ in VALUE_ROWS}
    assert len(VALUE_ROWS) > 80


@pytest.mark.parametrize("command, option, kind", VALUE_ROWS)
def test_an_empty_value_is_refused_for_every_option(capfd, tmp_path, monkeypatch, command, option, kind):
    for service in ("NOMADS", "HRRR_BUCKET", "GFS_BUCKET", "GOOGLE_STORAGE", "AZURE_HRRR", "GOES_BUCKET"):
        monkeypatch.setenv(f"VELMORA_{service}_BASE_URL", "http://127.0.0.1:9")
    monkeypatch.setenv("VELMORA_GLM_DIR", str(tmp_path))
    monkeypatch.chdir(tmp_path)
    # The empty value comes last: a repeated option keeps its last value.
    code, out, err = cli_in_process([command, *RUNNABLE[command], f"{option}="], capfd)
    assert (code, out) == (2, "")
    lines = err.splitlines()
    assert len(lines) == 1 and lines[0].startswith("velmora: ")
    if (command, option) in OWN_CHECKS:
        assert lines[0] == f"velmora: {OWN_CHECKS[command, option]}"
    elif kind in REFUSED_KINDS:
        assert lines[0] == f"velmora: {option} must not be empty"
    else:  # a number or a box: the form it takes
        assert lines[0].startswith(f"velmora: {option} takes ") and lines[0].endswith(", got ''")
    assert list(tmp_path.iterdir()) == []


# The satellite requests refuse an empty or blank satellite naming the member (the bucket's own
# refusal would end in nothing after its colon), before anything is fetched or written.
SATELLITE_ENTRIES = {"satellite": (velmora.render_goes_satellite_json, {"products": ["c13"]}),
                     "native sequence": (velmora.render_goes_native_sequence_json, {"product": "c13"})}


@pytest.mark.parametrize("kind", list(SATELLITE_ENTRIES))
@pytest.mark.parametrize("name", ["", " \t"])
def test_an_empty_satellite_is_refused_naming_the_member(tmp_path, monkeypatch, kind, name):
    monkeypatch.setenv("VELMORA_GOES_BUCKET_BASE_URL", "http://127.0.0.1:9")
    monkeypatch.chdir(tmp_path)
    entry, more = SATELLITE_ENTRIES[kind]
    request = {"satellite": name, "bounds": [-100, -90, 30, 40], "discovery_retries": 0, "retry_sleep_ms": 0,
               "out_dir": str(tmp_path / "out"), "cache_dir": str(tmp_path / "cache"), **more}
    with pytest.raises(ValueError) as refused:
        entry(json.dumps(request))
    assert str(refused.value) == "satellite must not be empty"
    assert list(tmp_path.iterdir()) == []


# A list option whose value names nothing is empty too; the same for the spaced form.
BLANK_LISTS = {
    "maps, a domain of blanks": (["render-maps", "--domain", " , "], "--domain"),
    "maps, the domain alias": (["render-maps", "--region", ""], "--region"),
    "maps, recipes": (["render-maps", "--direct-recipe", ","], "--direct-recipe"),
    "satellite products": (["render-satellite", "--product", " "], "--product"),
    "point variables": (["sample-point-timeseries", "--variable", ""], "--variable"),
    "prepare hours": (["prepare-data", "--forecast-hours", " , "], "--forecast-hours"),
    "lightning label": (["render-lightning", "--label", ""], "--label"),
}


@pytest.mark.parametrize("case", list(BLANK_LISTS))
def test_a_value_naming_nothing_is_refused(capfd, tmp_path, monkeypatch, case):
    args, option = BLANK_LISTS[case]
    monkeypatch.chdir(tmp_path)
    assert cli_in_process(args, capfd) == (2, "", f"velmora: {option} must not be empty\n")
    assert list(tmp_path.iterdir()) == []


# The ensemble selectors: the help says which model takes them, and another model is refused so.
def test_the_ensemble_selectors_name_their_model(capfd, tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    code, out, err = cli_in_process(["render-maps", "--help"], capfd)
    assert (code, err) == (0, "")
    assert "--member N and --stat mean|std|min|max|p10|p50|p90 (AIFS ensemble maps: --model aifs only)" in out
    for selector in (["--member", "1"], ["--stat", "mean"]):
        assert cli_in_process(["render-maps", "--model", "gefs", "--date", DATE, "--cycle", CYCLE,
                               "--forecast-hour", HOUR, *selector], capfd) == (
            2, "", "velmora: ensemble selectors currently apply only to model=aifs\n")
    assert list(tmp_path.iterdir()) == []
