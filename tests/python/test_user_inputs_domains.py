"""Inputs a forecaster types that once gave a wrong or empty answer with exit code 0: boxes that
miss the model grid (drawn as the whole grid under the box's name), a box given together with a
named domain (drawn under that domain's name), point hours past the named run (empty hours) and a
date with its hour run together (every source probed for it). One table holds every input, through
the module and the command line, with its exact outcome: the blocker text, the files written, the
report's members, the error line and the exit code.

Real bytes: the sample HRRR run (18Z, hours 0-6, a 30 km Lambert grid) served by the loopback
mirror, whose request log shows what a refused input asked of the services (nothing). References:
the grid's extent from ecCodes' coordinates of the run's file, France's box from the domain listing
(the countries file), and the published hours of an HRRR run as render-maps already states them.
"""
import json
from pathlib import Path

import pytest

import velmora

eccodes = pytest.importorskip("eccodes")

from cli_support import run_cli  # noqa: E402
from sample_run_support import DATE, hrrr_file, serve_in_process  # noqa: E402

CYCLE = 18
HOUR = 6
EUROPE = [-10.0, 20.0, 40.0, 55.0]
TEXAS = [-107.0, -93.0, 25.5, 36.7]
# West past east: the box runs from 93 W eastward across 180 degrees round to 107 W.
ACROSS_180 = [-93.0, -107.0, 25.5, 36.7]
LANES = {"direct_recipes": ["2m_temperature"], "derived_recipes": ["sbcape"], "windowed_products": ["qpf_1h"]}


# ---- The mirror and the references -------------------------------------------------------------

@pytest.fixture(scope="module")
def services(sample_run, tmp_path_factory):
    yield from serve_in_process(sample_run, tmp_path_factory.mktemp("mirror"))


def box_text(box):
    return ",".join(f"{v:.2f}" for v in box)


@pytest.fixture(scope="module")
def texts(sample_run):
    """The placeholders of the table's texts: the run's grid extent as ecCodes places its points
    (west, east, south, north) and France's box from the domain listing."""
    with open(hrrr_file(sample_run, "wrfsfc", HOUR), "rb") as f:
        h = eccodes.codes_grib_new_from_file(f)
        try:
            lats = eccodes.codes_get_array(h, "latitudes")
            lons = eccodes.codes_get_array(h, "longitudes")
        finally:
            eccodes.codes_release(h)
    lons = [lon - 360.0 if lon > 180.0 else lon for lon in lons]
    grid = [min(lons), max(lons), float(min(lats)), float(max(lats))]
    listing = json.loads(velmora.list_domains_json(kind="country"))
    fra = next(d["bounds"] for d in listing["domains"] if d["slug"] == "fra")
    return {"grid": box_text(grid), "fra": box_text(fra), "fra_box": fra}


def off_grid(slug, box):
    """The blocker of a domain off the grid; `box` a list or a placeholder name."""
    bounds = "{" + box + "}" if isinstance(box, str) else box_text(box)
    return f"domain '{slug}' (bounds {bounds}) does not overlap the hrrr grid ({{grid}})"


def map_file(slug, product):
    return f"{slug}/velmora_hrrr_{DATE}_{CYCLE}z_f{HOUR:03d}_{slug}_{product}.png"


# ---- The table ---------------------------------------------------------------------------------

MAPS, SAMPLE, WARM = "render-maps", "sample-point-timeseries", "warm-point-timeseries-store"
FUNCTIONS = {MAPS: velmora.render_maps_json, "prepare-data": velmora.prepare_model_data_json,
             SAMPLE: velmora.sample_point_timeseries_json, WARM: velmora.warm_point_timeseries_store_json}
POINT = {"lat": 35.0, "lon": -100.0, "variables": ["t2m"]}


def drawn(*files):
    return {"files": list(files)}


def blocked(domain, box, lanes):
    """A domain whose every map is blocked: {lane: [product]} with the one off-grid text."""
    return {"blocked": {domain: (box, lanes)}}


# Map runs: (entry, command words or module request, outcome). Every run names its cycle, hour
# and folders; the command runs on the default source (NOMADS), the module on aws.
MAP_RUNS = {
    "box over Europe": ("command", ["--bounds", "-10,20,40,55", "--product", "2m_temperature"],
                        blocked("custom", EUROPE, {"direct": ["2m_temperature"]})),
    "country off the grid": ("command", ["--domain", "fra", "--product", "2m_temperature"],
                             blocked("fra", "fra", {"direct": ["2m_temperature"]})),
    "country off the grid, every lane": ("module", {"domain": "fra", **LANES},
                                         blocked("fra", "fra", {"direct": ["2m_temperature"], "derived": ["sbcape"],
                                                                "windowed": ["qpf_1h"]})),
    "country off the grid beside conus": (
        "module", {"domains": ["conus", "fra"], **LANES},
        {"files": [map_file("conus", "2m_temperature"), map_file("conus", "sbcape"), map_file("conus", "qpf_1h")],
         **blocked("fra", "fra", {"direct": ["2m_temperature"], "derived": ["sbcape"], "windowed": ["qpf_1h"]})}),
    "heavy recipe off the grid": ("module", {"domain": "fra", "derived_recipes": ["sbecape"]},
                                  blocked("fra", "fra", {"heavy_derived": ["sbecape"]})),
    # A box inside the grid, or one that meets part of it, is drawn as before.
    "box over Texas": ("command", ["--bounds", "-107,-93,25.5,36.7", "--product", "2m_temperature"],
                       drawn(map_file("custom", "2m_temperature"))),
    "box half off the grid": ("module", {"bounds": [-75.0, -40.0, 30.0, 45.0], "direct_recipes": ["2m_temperature"]},
                              drawn(map_file("custom", "2m_temperature"))),
    # Its two sides meet the grid (134-107 W and 93-61 W), so it is drawn; how it was read is said.
    "box across 180 degrees": ("command", ["--bounds", "-93,-107,25.5,36.7", "--product", "2m_temperature"],
                               {**drawn(map_file("custom", "2m_temperature")),
                                "said": "velmora: bounds -93,-107 are read as a box across 180\u00b0 (346\u00b0 of "
                                        "longitude); for the 14\u00b0 box give -107,-93\n"}),
    # Bounds win over a named domain: the box is custom, not conus, and conus is named as not read.
    "box with conus named": ("command",
                             ["--bounds", "-107,-93,25.5,36.7", "--domain", "conus", "--product", "2m_temperature"],
                             {**drawn(map_file("custom", "2m_temperature")),
                              "said": "velmora: request member 'domain' is not read when 'bounds' is given\n"}),
    "box with a country's code": ("module", {"bounds": TEXAS, "region": "fra", "direct_recipes": ["2m_temperature"]},
                                  drawn(map_file("custom", "2m_temperature"))),
    # A name that is no domain names the box, as before.
    "box with its own name": ("module", {"bounds": TEXAS, "domain": "Red River", "direct_recipes": ["2m_temperature"]},
                              drawn(map_file("red_river", "2m_temperature"))),
}

# Refused inputs: (entry, command or function, words or request, message). The command exits 2
# with "velmora: {message}" and prints nothing else; the function raises ValueError with it.
NO_DAY = "invalid date '{}': expected YYYYMMDD"
PAST_18Z = "forecast hour {} is not published for hrrr 18z runs (0-48)"
REFUSED = {
    "date and hour together (maps)": ("command", MAPS, ["--date", "2026061518"], NO_DAY.format("2026061518")),
    "date and hour together (prepare)": ("command", "prepare-data", ["--date", "2026061518"],
                                         NO_DAY.format("2026061518")),
    "date and hour together (point)": ("command", SAMPLE, ["--date", "2026061518", "--lat", "35", "--lon", "-100"],
                                       NO_DAY.format("2026061518")),
    "no such day (maps)": ("module", MAPS, {"date": "20260230"}, NO_DAY.format("20260230")),
    "dashed date (store)": ("module", WARM, {"date": "2026-06-15", "bounds": TEXAS}, NO_DAY.format("2026-06-15")),
    "date with a blank (prepare)": ("module", "prepare-data", {"date": " 20260615"}, NO_DAY.format(" 20260615")),
    "end hour past the run": ("command", SAMPLE, ["--date", DATE, "--cycle", "18", "--lat", "35", "--lon", "-100",
                                                  "--forecast-hour-end", "60"], PAST_18Z.format(60)),
    "end hour past a short run": ("command", SAMPLE, ["--date", DATE, "--cycle", "19", "--lat", "35", "--lon", "-100",
                                                      "--forecast-hour-end", "24"],
                                  "forecast hour 24 is not published for hrrr 19z runs (0-18)"),
    "listed hour past the run": ("module", SAMPLE, {"date": DATE, "cycle": CYCLE, "forecast_hours": [6, 49], **POINT},
                                 PAST_18Z.format(49)),
    "store hours past the run": ("module", WARM, {"date": DATE, "cycle": CYCLE, "forecast_hour_end": 60,
                                                  "bounds": TEXAS}, PAST_18Z.format(60)),
}


# ---- The tests ---------------------------------------------------------------------------------

def run_maps(services, work, entry, inputs):
    """The report of one map run, its output folder and, for the command (which must exit 0), its
    standard error."""
    out, cache = work / "maps", work / "cache"
    if entry == "command":
        args = ["render-maps", "--date", DATE, "--cycle", CYCLE, "--forecast-hour", HOUR, *inputs,
                "--out-dir", out, "--cache-dir", cache]
        done = run_cli(args, env=services.env, cwd=work)
        assert done.returncode == 0, done.stderr
        return json.loads(done.stdout), out, done.stderr
    request = {"date": DATE, "cycle": CYCLE, "forecast_hour": HOUR, "source": "aws", **inputs,
               "out_dir": str(out), "cache_dir": str(cache)}
    return json.loads(velmora.render_maps_json(json.dumps(request))), out, None


@pytest.mark.parametrize("case", list(MAP_RUNS))
def test_each_box_is_drawn_or_blocked_under_its_own_name(services, texts, tmp_path, monkeypatch, case):
    entry, inputs, outcome = MAP_RUNS[case]
    monkeypatch.chdir(tmp_path)
    report, out, said = run_maps(services, tmp_path, entry, inputs)

    # Files: exactly the maps drawn, each in its own domain's folder; nothing in the working folder.
    pngs = sorted(str(p.relative_to(out)) for p in out.rglob("*.png"))
    assert pngs == sorted(outcome.get("files", []))
    assert sorted(p.name for p in tmp_path.iterdir()) == ["cache", "maps"]
    slugs = [d["domain"]["slug"] for d in report["domains"]]
    assert sorted(p.name for p in out.iterdir()) == sorted(slugs)

    # The command's one line on standard error names the first blocked map and why; a run that
    # drew every map says nothing but how its box was read, if that needs saying.
    if said is not None:
        blocked_maps = [(slug, products) for slug, (box, lanes) in outcome.get("blocked", {}).items()
                        for products in lanes.values()]
        if blocked_maps:
            slug, products = blocked_maps[0]
            reason = off_grid(slug, outcome["blocked"][slug][0]).format(**texts)
            count = sum(len(p) for _, p in blocked_maps)
            assert said == f"velmora: no map written, {count} blocked (first: {products[0]} on {slug}: {reason})\n"
        else:
            assert said == outcome.get("said", "")

    for slug, (box, lanes) in outcome.get("blocked", {}).items():
        reason = off_grid(slug, box).format(**texts)
        domain = next(d for d in report["domains"] if d["domain"]["slug"] == slug)
        bounds = texts["fra_box"] if box == "fra" else box
        assert domain["domain"] == {"slug": slug, "bounds": bounds}
        for lane, products in lanes.items():
            got = domain[lane]
            if lane == "direct":
                assert got["blockers"] == [{"recipe_slug": p, "reason": reason} for p in products]
                assert got["recipes"] == []
            elif lane == "windowed":
                assert got["blockers"] == [{"product": p, "reason": reason} for p in products]
                assert got["products"] == []
            else:
                assert got["blockers"] == [{"recipe_slug": p, "reason": reason, "source_route": "canonical_derived"}
                                           for p in products]
                assert got["recipes"] == []
            assert got["domain"] == domain["domain"]
        if "heavy_derived" in lanes:
            assert domain["summary"] == {"blocker_count": len(lanes["heavy_derived"]), "png_count": 0,
                                         "output_paths": []}
        else:
            assert domain["summary"]["output_count"] == 0
            # The hour's run manifest says the same of every map it expected.
            manifest = json.loads((out / slug / f"velmora_hrrr_{DATE}_{CYCLE}z_f{HOUR:03d}_{slug}"
                                                 "_non_ecape_hour_run_manifest.json").read_text())
            assert manifest["artifacts"]
            for artifact in manifest["artifacts"]:
                assert artifact["state"] == "blocked", artifact
                assert artifact["detail"].endswith(reason), artifact
    for domain in report["domains"]:
        if domain["domain"]["slug"] not in outcome.get("blocked", {}):
            assert domain["domain"]["slug"] in {f.split("/")[0] for f in outcome["files"]}


@pytest.mark.parametrize("case", list(REFUSED))
def test_refused_inputs_ask_nothing_and_write_nothing(services, tmp_path, monkeypatch, case):
    entry, command, inputs, message = REFUSED[case]
    monkeypatch.chdir(tmp_path)
    asked_before = services.request_count()
    cache = tmp_path / "cache"
    if entry == "command":
        done = run_cli([command, *inputs, "--cache-dir", cache], env=services.env, cwd=tmp_path)
        assert (done.returncode, done.stdout, done.stderr) == (2, "", f"velmora: {message}\n")
    else:
        request = {"source": "aws", "cache_dir": str(cache), **inputs}
        with pytest.raises(ValueError) as caught:
            FUNCTIONS[command](json.dumps(request))
        assert str(caught.value) == message
    assert services.request_count() == asked_before
    assert list(tmp_path.iterdir()) == []


def test_point_hours_up_to_the_runs_end_are_answered(services, tmp_path):
    done = run_cli([SAMPLE, "--date", DATE, "--cycle", CYCLE, "--lat", "35", "--lon", "-100", "--forecast-hour-end",
                    HOUR, "--variable", "t2m", "--cache-dir", tmp_path / "cache"], env=services.env, cwd=tmp_path)
    assert done.returncode == 0, done.stderr
    hours = json.loads(done.stdout)["hours"]
    assert [h["forecast_hour"] for h in hours] == list(range(HOUR + 1))
    assert all(h["values"]["temperature_2m_c"] is not None for h in hours)


# The point store refuses a box that selects none of its points. (A west edge past the east one is a
# box across 180 degrees, as the maps read it: the swapped Texas box holds the grid's points outside
# -107..-93; see test_answer_forms.py.)
@pytest.mark.parametrize("box", [EUROPE])
def test_store_boxes_off_the_grid_are_refused(services, tmp_path, box):
    request = {"date": DATE, "cycle": CYCLE, "source": "aws", "forecast_hours": [HOUR], "variables": ["t2m"],
               "bounds": box, "cache_dir": str(tmp_path / "cache")}
    with pytest.raises(RuntimeError) as caught:
        velmora.warm_point_timeseries_store_json(json.dumps(request))
    assert str(caught.value) == "point timeseries grid store bounds selected no grid points"
    inside = json.loads(velmora.warm_point_timeseries_store_json(json.dumps({**request, "bounds": TEXAS})))
    assert inside["grid_points"] > 0 and inside["loaded_forecast_hours"] == [HOUR]
