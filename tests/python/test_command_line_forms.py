"""The command line as users write it, and answers that say what happens once: every option that
takes a value given as "--name=value" (the options read from the command line's own tables, so a
new option is covered), a whole number written "6.0" or "-0" taken as a request takes it, a
built-in domain given beside a box named as not read (maps, lightning and satellite alike), two cache members that agree read without a
warning, the domain kinds that list-domains offers and names when refusing one, and a heavy map
refused for its box listed once in its domain's report.

Each input has its exact outcome: the refusal's text and class, the warning (or none), the line
on standard error, the exit code and the files written. Arguments refused before anything runs
go through cli_main in this process; runs go through a child process against the loopback
mirror of the sample run (HRRR 18Z hours 0-6, the 1-degree GFS at hour 0).
"""
import json
import re
import warnings
from pathlib import Path

import pytest

import velmora
from cli_support import MAIN_USAGE, cli_in_process, run_cli
from cli_tables_support import FLAG_KINDS, REQUEST_KINDS, option_rows
from goes_support import GLM, place
from sample_run_support import DATE, ROOT, serve_in_process

CYCLE = 18
HOUR = 6
BOX = "-100,-94,33,37.5"
BOX_LIST = [-100.0, -94.0, 33.0, 37.5]
CUSTOM_MAP = f"custom/velmora_hrrr_{DATE}_18z_f006_custom_2m_temperature.png"
LIGHTNING_FILE = GLM / "stactools-goes-glm" / "OR_GLM-L2-LCFA_G18_s20230261900000_e20230261900200_c20230261900213.nc"


def not_read(member, given):
    return f"velmora: request member '{member}' is not read when '{given}' is given"


def files_under(folder):
    folder = Path(folder)
    return sorted(str(p.relative_to(folder)) for p in folder.rglob("*") if p.is_file()) if folder.exists() else []


@pytest.fixture(scope="module")
def services(sample_run, tmp_path_factory):
    yield from serve_in_process(sample_run, tmp_path_factory.mktemp("mirror"))


# ---- The command line's own option tables -----------------------------------------------------

TEXT_KINDS = {"Text", "TextList", "Date", "Model", "Source", "Domain", "Product", "DirectRecipe", "DerivedRecipe",
              "WindowedProduct", "Stat", "Out", "CacheDir", "SourceMode", "PlaceLabelDensity"}


ROWS = option_rows()
VALUE_ROWS = [row for row in ROWS if row[2] not in FLAG_KINDS | REQUEST_KINDS]
FLAG_ROWS = [row for row in ROWS if row[2] in FLAG_KINDS]
REQUEST_ROWS = [row for row in ROWS if row[2] in REQUEST_KINDS]
NUMBER_ROWS = [row for row in VALUE_ROWS if row[2] not in TEXT_KINDS]


def test_the_tables_are_read_whole():
    by_command = {}
    for command, name, _ in ROWS:
        by_command.setdefault(command, []).append(name)
    assert {"--bounds", "--forecast-hour", "--request", "--domain", "--no-cache"} <= set(by_command["render-maps"])
    assert by_command["list-domains"] == ["--kind", "--limit"]
    assert len(ROWS) == 2 + 16 + 23 + 13 + 32 + 33
    assert len(FLAG_ROWS) == 11 and len(REQUEST_ROWS) == 10


def beside_request(option, others):
    return (f"velmora: {option} gives the whole request, so the arguments beside it would not be read: "
            f"{others}; give them as members of the request instead\n")


@pytest.mark.parametrize("command, option, kind", [r for r in VALUE_ROWS if r[0] != "list-domains"])
def test_every_option_takes_its_value_after_an_equals_sign(capfd, tmp_path, monkeypatch, command, option, kind):
    """"--name=value" is the option and its value: beside a whole request it is named as the
    option alone, its value left out as the spaced form's is."""
    monkeypatch.chdir(tmp_path)
    for value in ("v", "-1", "a=b", ""):
        spaced = cli_in_process([command, "--request-json", "{}", option, value], capfd)
        joined = cli_in_process([command, "--request-json", "{}", f"{option}={value}"], capfd)
        assert joined == spaced == (2, "", beside_request("--request-json", f"'{option}'"))
    assert list(tmp_path.iterdir()) == []


@pytest.mark.parametrize("command, option, kind", NUMBER_ROWS)
def test_every_numeric_option_reads_its_joined_value_as_its_spaced_one(capfd, tmp_path, monkeypatch, command,
                                                                        option, kind):
    """A value of the wrong form is refused naming the option, in either form, before anything."""
    monkeypatch.chdir(tmp_path)
    spaced = cli_in_process([command, option, "x"], capfd)
    joined = cli_in_process([command, f"{option}=x"], capfd)
    assert joined == spaced
    assert joined[:2] == (2, "") and joined[2].startswith(f"velmora: {option} takes ")
    assert joined[2].endswith(", got 'x'\n")
    assert list(tmp_path.iterdir()) == []


@pytest.mark.parametrize("command, option, kind", FLAG_ROWS)
def test_a_flag_given_a_value_is_refused_naming_it(capfd, tmp_path, monkeypatch, command, option, kind):
    monkeypatch.chdir(tmp_path)
    assert cli_in_process([command, f"{option}=true"], capfd) == (
        2, "", f"velmora: {option} takes no value, got '{option}=true'; give {option} alone\n")
    assert list(tmp_path.iterdir()) == []


@pytest.mark.parametrize("command, option, kind", REQUEST_ROWS)
def test_a_whole_request_after_an_equals_sign(capfd, tmp_path, monkeypatch, command, option, kind):
    """The request is the whole of the arguments in either form; read, it is refused for what it
    lacks, as the spaced form's."""
    monkeypatch.chdir(tmp_path)
    (tmp_path / "r.json").write_text('{"out_dir": "never"}')
    value = "r.json" if kind in ("RequestFile", "Request") else '{"out_dir": "never"}'
    assert cli_in_process([command, f"{option}={value}", "extra"], capfd) == (
        2, "", beside_request(option, "'extra'"))
    if command in ("render-lightning", "render-satellite"):
        return  # a whole request of these runs against the services
    spaced = cli_in_process([command, option, value], capfd)
    joined = cli_in_process([command, f"{option}={value}"], capfd)
    assert joined == spaced and joined[:2] == (2, "") and "requires date_yyyymmdd" in joined[2]
    assert files_under(tmp_path) == ["r.json"]


# Arguments refused before anything: (words, the line on standard error), exit 2, nothing written.
REFUSED = {
    "fraction of an hour": (["render-maps", "--forecast-hour=6.5"],
                            "--forecast-hour takes a whole number of hours from 0, got '6.5'"),
    "a point and no fraction": (["render-maps", "--forecast-hour", "6."],
                                "--forecast-hour takes a whole number of hours from 0, got '6.'"),
    "cycle past 23 with a zero fraction": (["prepare-data", "--cycle=24.0"], "--cycle takes an hour 0-23, got '24.0'"),
    "hour list with a fraction": (["prepare-data", "--forecast-hours=0-2,6.5"],
                                  "--forecast-hours takes whole numbers of hours from 0 and ranges such as 0-6, "
                                  "separated by commas, got '6.5'"),
    "unknown option with a value": (["render-maps", "--forecast_hour=6"],
                                    "unknown render-maps option '--forecast_hour=6'"),
    "single dash": (["sample-point-timeseries", "-lat=35"], "unknown sample-point-timeseries option '-lat=35'"),
    "box given as words after an equals sign": (["render-maps", "--bounds=-100", "-94", "33", "37.5"],
                                                "--bounds takes numbers west,east,south,north separated by commas, "
                                                "got '-100 -94 33 37.5' (give --bounds -100,-94,33,37.5)"),
    "options beside a request file": (["render-maps", "--forecast-hour=6", "--request=r.json", "--out-dir=o"],
                                      "--request gives the whole request, so the arguments beside it would not be "
                                      "read: '--forecast-hour', '--out-dir'; give them as members of the request "
                                      "instead"),
    "no such kind": (["list-domains", "--kind", "countries"],
                     "unsupported domain kind 'countries'; the domains' kinds are country, region and metro"),
    "no such kind, joined": (["domains", "--kind=watch area x"],
                             "unsupported domain kind 'watch_area_x'; the domains' kinds are country, region and "
                             "metro"),
}


@pytest.mark.parametrize("case", list(REFUSED))
def test_refused_arguments(capfd, tmp_path, monkeypatch, case):
    words, line = REFUSED[case]
    monkeypatch.chdir(tmp_path)
    assert cli_in_process(words, capfd) == (2, "", f"velmora: {line}\n")
    assert list(tmp_path.iterdir()) == []


# ---- Domain kinds -----------------------------------------------------------------------------

def offered_kinds(text):
    """The kinds of the one "--kind a|b|c" that the text offers."""
    [kinds] = re.findall(r"--kind ([a-z_-]+(?:\|[a-z_-]+)+)", text)
    return kinds.split("|")


def test_the_kinds_offered_are_those_the_domains_have(capfd):
    kinds = json.loads(velmora.agent_capabilities_json())["domains"]["kinds"]
    assert kinds == ["country", "region", "metro"]
    listed = json.loads(velmora.list_domains_json())["domains"]
    assert sorted({d["kind"] for d in listed}) == sorted(kinds)
    assert offered_kinds(MAIN_USAGE) == kinds
    for words in (["--help"], ["list-domains", "--help"]):
        code, out, err = cli_in_process(words, capfd)
        assert (code, err) == (0, "") and offered_kinds(out) == kinds
    finding_names = (ROOT / "README.md").read_text().split("### Finding names", 1)[1].split("###", 1)[0]
    assert offered_kinds(finding_names) == kinds
    # A kind no domain has is refused by the module naming those there are.
    with pytest.raises(ValueError) as caught:
        velmora.list_domains_json(kind="countries")
    assert str(caught.value) == ("unsupported domain kind 'countries'; the domains' kinds are country, region "
                                 "and metro")


@pytest.mark.parametrize("words, kind, limit", [
    (["list-domains", "--kind=region", "--limit=2"], "region", 2),
    (["domains", "--limit=3.0", "--kind=City"], "city", 3),
    (["list-domains", "--kind=watch-area"], "watch-area", None),  # a word of the vocabulary: nothing listed
])
def test_list_domains_joined_values(capfd, words, kind, limit):
    code, out, err = cli_in_process(words, capfd)
    assert (code, err) == (0, "")
    assert json.loads(out) == json.loads(velmora.list_domains_json(kind, limit))


# ---- Cache members ------------------------------------------------------------------------------

FUNCTIONS = {
    "render-maps": (velmora.render_maps_json, "render-maps request requires date_yyyymmdd"),
    "prepare-data": (velmora.prepare_model_data_json, "prepare-model-data request requires date_yyyymmdd"),
    "point series": (velmora.sample_point_timeseries_json, "sample-point-timeseries request requires date_yyyymmdd"),
    "satellite": (velmora.render_goes_satellite_json, "unsupported GOES satellite: goes12"),
}
EXTRA = {"satellite": {"satellite": "goes12"}}
# (use_cache, no_cache): the warning, or None when they agree.
PAIRS = {
    (True, False): None,
    (False, True): None,
    (True, True): not_read("use_cache", "no_cache"),
    (False, False): not_read("no_cache", "use_cache"),
}


@pytest.mark.parametrize("entry", list(FUNCTIONS))
@pytest.mark.parametrize("pair", list(PAIRS), ids=lambda p: f"use_cache={p[0]},no_cache={p[1]}")
def test_cache_members_are_named_only_when_they_disagree(tmp_path, monkeypatch, entry, pair):
    """Under warnings as errors, a request whose cache members agree reaches its own refusal."""
    function, refusal = FUNCTIONS[entry]
    monkeypatch.chdir(tmp_path)
    request = json.dumps({"use_cache": pair[0], "no_cache": pair[1], **EXTRA.get(entry, {})})
    warning = PAIRS[pair]
    with warnings.catch_warnings():
        warnings.simplefilter("error", RuntimeWarning)
        with pytest.raises(RuntimeWarning if warning else ValueError) as caught:
            function(request)
    assert str(caught.value) == (warning or refusal)
    assert list(tmp_path.iterdir()) == []


@pytest.mark.parametrize("command", ["render-maps", "prepare-data", "sample-point-timeseries"])
def test_agreeing_cache_members_on_the_command_line(capfd, tmp_path, monkeypatch, command):
    monkeypatch.chdir(tmp_path)
    words = [command, "--request-json", '{"use_cache": true, "no_cache": false}']
    name = "prepare-model-data" if command == "prepare-data" else command
    assert cli_in_process(words, capfd) == (2, "", f"velmora: {name} request requires date_yyyymmdd\n")


def test_a_valid_request_with_both_cache_members_runs_under_warnings_as_errors(services, tmp_path):
    out, cache = tmp_path / "maps", tmp_path / "cache"
    request = {"date": DATE, "cycle": CYCLE, "forecast_hour": HOUR, "source": "aws", "bounds": BOX_LIST,
               "products": ["2m_temperature"], "use_cache": True, "no_cache": False, "out_dir": str(out),
               "cache_dir": str(cache)}
    with warnings.catch_warnings():
        warnings.simplefilter("error", RuntimeWarning)
        report = json.loads(velmora.render_maps_json(json.dumps(request)))
        prepared = json.loads(velmora.prepare_model_data_json(json.dumps(
            {"date": DATE, "cycle": CYCLE, "forecast_hour": HOUR, "source": "aws", "products": ["2m_temperature"],
             "use_cache": True, "no_cache": False, "cache_dir": str(cache)})))
    assert report["use_cache"] is True and prepared["use_cache"] is True
    assert [p for p in files_under(out) if p.endswith(".png")] == [CUSTOM_MAP]


# ---- Map runs -----------------------------------------------------------------------------------

# (entry, words or request, the warning or standard error line, the maps written). The command
# exits 0 and says nothing else; the module warns nothing else.
MAP_RUNS = {
    "joined values": ("command", ["--date=" + DATE, "--cycle=18", "--forecast-hour=6", f"--bounds={BOX}",
                                  "--product=2m_temperature"], None, [CUSTOM_MAP]),
    "hour with a zero fraction": ("command", ["--date", DATE, "--cycle", "18.0", "--forecast-hour", "6.0",
                                              "--bounds", BOX, "--product", "2m_temperature"], None, [CUSTOM_MAP]),
    "hour with a zero fraction (module)": ("module", {"cycle": 18.0, "forecast_hour": 6.0, "bounds": BOX_LIST},
                                           None, [CUSTOM_MAP]),
    "request file after an equals sign": ("file", {"cycle": 18, "forecast_hour": 6.0, "bounds": BOX_LIST}, None,
                                          [CUSTOM_MAP]),
    "built-in domain beside a box": ("command", ["--date", DATE, "--cycle", "18", "--forecast-hour", "6",
                                                 "--domain", "conus", f"--bounds={BOX}", "--product",
                                                 "2m_temperature"], not_read("domain", "bounds"), [CUSTOM_MAP]),
    "built-in domain beside a box (module)": ("module", {"cycle": 18, "forecast_hour": 6, "domain": "conus",
                                                         "bounds": BOX_LIST}, not_read("domain", "bounds"),
                                              [CUSTOM_MAP]),
    "built-in region beside a box (module)": ("module", {"cycle": 18, "forecast_hour": 6, "region": "fra",
                                                         "bounds": BOX_LIST}, not_read("region", "bounds"),
                                              [CUSTOM_MAP]),
    "a name of its own beside a box": ("command", ["--date", DATE, "--cycle", "18", "--forecast-hour", "6",
                                                   "--domain=Red River", f"--bounds={BOX}", "--product",
                                                   "2m_temperature"], None,
                                       [f"red_river/velmora_hrrr_{DATE}_18z_f006_red_river_2m_temperature.png"]),
    "a built-in domain on its own box": ("command", ["--date", DATE, "--cycle", "18", "--forecast-hour", "6",
                                                     "--domain", "southern_plains", "--bounds=-109,-90,25,40.5",
                                                     "--product", "2m_temperature"], None,
                                         [f"southern_plains/velmora_hrrr_{DATE}_18z_f006_southern_plains_"
                                          "2m_temperature.png"]),
}


@pytest.mark.parametrize("case", list(MAP_RUNS))
def test_map_runs(services, tmp_path, case):
    entry, inputs, warning, maps = MAP_RUNS[case]
    out, cache = tmp_path / "maps", tmp_path / "cache"
    if entry == "module":
        request = {"date": DATE, "source": "aws", "products": ["2m_temperature"], **inputs, "out_dir": str(out),
                   "cache_dir": str(cache)}
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            report = json.loads(velmora.render_maps_json(json.dumps(request)))
        assert [(w.category, str(w.message)) for w in caught] == ([(RuntimeWarning, warning)] if warning else [])
    else:
        if entry == "file":
            (tmp_path / "r.json").write_text(json.dumps({"date": DATE, "products": ["2m_temperature"], **inputs,
                                                         "out_dir": str(out), "cache_dir": str(cache)}))
            words = ["render-maps", "--request=r.json"]
        else:
            words = ["render-maps", *inputs, f"--out-dir={out}", f"--cache-dir={cache}"]
        done = run_cli(words, env=services.env, cwd=tmp_path, timeout=300)
        said = [line for line in done.stderr.splitlines() if line.startswith("velmora:")]
        assert (done.returncode, said) == (0, [warning] if warning else []), done.stderr
        report = json.loads(done.stdout)
    assert report["forecast_hour"] == HOUR and report["cycle_utc"] == CYCLE
    assert [p for p in files_under(out) if p.endswith(".png")] == maps
    [domain] = report["domains"]
    assert domain["summary"]["output_paths"] == [str(out / m) for m in maps]


def test_point_series_takes_joined_values(services, tmp_path):
    """A negative longitude after an equals sign, and hours written with a zero fraction."""
    words = ["sample-point-timeseries", f"--date={DATE}", "--cycle=18", "--lat=35.47", "--lon=-97.52",
             "--forecast-hours=5.0,6", "--variable=temperature_2m_c", f"--cache-dir={tmp_path / 'cache'}"]
    done = run_cli(words, env=services.env, cwd=tmp_path, timeout=300)
    assert (done.returncode, done.stderr) == (0, "")
    series = json.loads(done.stdout)
    assert [h["forecast_hour"] for h in series["hours"]] == [5, 6]
    assert [v["slug"] for v in series["variables"]] == ["temperature_2m_c"]


# ---- A negative zero --------------------------------------------------------------------------

# A whole number written as a negative zero is 0, in a request and on the command line alike: the
# request then reaches its own refusal (no date) rather than one of its hour.
NEGATIVE_ZEROS = {
    "module, -0": ("module", '{"forecast_hour": -0}'),
    "module, -0.0": ("module", '{"cycle": -0.0, "forecast_hour": -0}'),
    "option -0": ("command", ["--forecast-hour", "-0"]),
    "option -0.0 after an equals sign": ("command", ["--cycle=-0.0", "--forecast-hour=-0"]),
    "request -0": ("command", ["--request-json", '{"forecast_hour": -0, "cycle": -0.0}']),
}


@pytest.mark.parametrize("case", list(NEGATIVE_ZEROS))
def test_a_negative_zero_is_zero(capfd, tmp_path, monkeypatch, case):
    entry, inputs = NEGATIVE_ZEROS[case]
    monkeypatch.chdir(tmp_path)
    refusal = "render-maps request requires date_yyyymmdd"
    if entry == "module":
        with pytest.raises(ValueError) as caught:
            velmora.render_maps_json(inputs)
        assert str(caught.value) == refusal
    else:
        assert cli_in_process(["render-maps", *inputs], capfd) == (2, "", f"velmora: {refusal}\n")
    assert list(tmp_path.iterdir()) == []


def test_list_domains_limit_of_negative_zero(capfd):
    code, out, err = cli_in_process(["list-domains", "--kind=region", "--limit=-0.0"], capfd)
    assert (code, err) == (0, "")
    assert json.loads(out) == json.loads(velmora.list_domains_json("region", 0))


# ---- A built-in domain beside a box in the lightning and satellite requests ---------------------

CONUS_BOX = [-127.0, -66.0, 23.0, 51.5]
# (domain, box): the folder the map goes in, its title's name and whether the name is named as
# not read.
LIGHTNING_BOXES = {
    "built-in domain beside a box": ("conus", BOX_LIST, "custom", "Custom", True),
    "a name of its own beside a box": ("Red River", BOX_LIST, "red_river", "Red River", False),
    "a built-in domain on its own box": ("conus", CONUS_BOX, "conus", "CONUS", False),
}


@pytest.mark.parametrize("entry", ["module", "command"])
@pytest.mark.parametrize("case", list(LIGHTNING_BOXES))
def test_lightning_labels_a_box_as_render_maps_does(capfd, tmp_path, monkeypatch, entry, case):
    domain, box, slug, label, named = LIGHTNING_BOXES[case]
    monkeypatch.chdir(tmp_path)
    folder = tmp_path / "glm"
    place(LIGHTNING_FILE, folder / LIGHTNING_FILE.name)
    out = tmp_path / "out"
    warning = not_read("domain", "bounds") if named else None
    if entry == "module":
        request = {"domain": domain, "bounds": box, "data_dir": str(folder), "out_dir": str(out), "width": 300,
                   "height": 240}
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            report = json.loads(velmora.render_glm_lightning_json(json.dumps(request)))
        assert [(w.category, str(w.message)) for w in caught] == ([(RuntimeWarning, warning)] if warning else [])
    else:
        words = ["render-lightning", f"--domain={domain}", "--bounds=" + ",".join(map(str, box)),
                 "--data-dir", folder, "--out", out, "--width", "300", "--height", "240"]
        code, text, err = cli_in_process(words, capfd)
        assert (code, err) == (0, f"{warning}\n" if warning else "")
        report = json.loads(text)
    assert (report["domain"], report["domain_label"]) == (slug, label)
    assert Path(report["png_path"]).relative_to(out).parts[:2] == ("lightning", slug)


@pytest.mark.parametrize("domain, box, named", [
    ("conus", BOX_LIST, True),
    ("California", BOX_LIST, True),
    ("my box", BOX_LIST, False),
    ("conus", CONUS_BOX, False),
])
def test_satellite_names_a_built_in_domain_beside_another_box(capfd, tmp_path, monkeypatch, domain, box, named):
    """Named before the request is refused for its satellite, so nothing is fetched."""
    monkeypatch.chdir(tmp_path)
    warning = not_read("domain", "bounds")
    refusal = "unsupported GOES satellite: goes12"
    request = {"domain": domain, "bounds": box, "satellite": "goes12"}
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        with pytest.raises(ValueError) as refused:
            velmora.render_goes_satellite_json(json.dumps(request))
    assert str(refused.value) == refusal
    assert [str(w.message) for w in caught] == ([warning] if named else [])
    words = ["render-satellite", "--domain", domain, "--bounds=" + ",".join(map(str, box)), "--satellite=goes12"]
    assert cli_in_process(words, capfd) == (2, "", (f"{warning}\n" if named else "") + f"velmora: {refusal}\n")
    assert list(tmp_path.iterdir()) == []


# ---- A heavy map refused for its box --------------------------------------------------------------

ONE_CELL = [-97.35, -97.25, 38.61, 38.71]
NO_POINT = ("domain 'custom' (bounds -97.35,-97.25,38.61,38.71) lies inside the gfs grid but its map would show "
            "no grid point: the points lie 1.00 degrees apart there; give a box larger than that")


@pytest.mark.parametrize("entry", ["module", "command"])
def test_a_heavy_map_refused_for_its_box_is_listed_once(services, tmp_path, entry):
    out, cache = tmp_path / "maps", tmp_path / "cache"
    request = {"model": "gfs", "date": DATE, "cycle": CYCLE, "forecast_hour": 0, "bounds": ONE_CELL,
               "derived_recipes": ["sbecape"], "surface_product_override": "pgrb2.1p00",
               "pressure_product_override": "pgrb2.1p00", "out_dir": str(out), "cache_dir": str(cache)}
    if entry == "module":
        with warnings.catch_warnings():
            warnings.simplefilter("error", RuntimeWarning)
            report = json.loads(velmora.render_maps_json(json.dumps(request)))
    else:
        (tmp_path / "r.json").write_text(json.dumps(request))
        done = run_cli(["render-maps", "--request=r.json"], env=services.env, cwd=tmp_path, timeout=300)
        said = [line for line in done.stderr.splitlines() if line.startswith("velmora:")]
        assert (done.returncode, said) == (0, [f"velmora: no map written, 1 blocked (first: sbecape on custom: "
                                               f"{NO_POINT})"])
        report = json.loads(done.stdout)
    assert report["run_kind"] == "render_maps_heavy_derived"
    [domain] = report["domains"]
    listed = [(lane, b["recipe_slug"], b["reason"]) for lane in ("direct", "derived", "windowed", "heavy_derived")
              for b in (domain.get(lane) or {}).get("blockers") or []]
    assert listed == [("heavy_derived", "sbecape", NO_POINT)]
    assert domain["summary"] == {"blocker_count": 1, "output_paths": [], "png_count": 0}
    assert report["heavy_derived"]["blocker_count"] == 1
    # The batch's other members are listed under both lanes as before.
    assert {k: v for k, v in domain["heavy_derived"].items() if k != "blockers"} == domain["derived"]
    assert files_under(out) == []
