"""Boxes a forecaster types that once gave a wrong answer with exit code 0 and nothing said: a box
inside the HRRR grid's latitude/longitude extent but off its Lambert fan, or between its points
(drawn as the whole grid under the name "custom" in the direct and windowed lanes), a box whose west equals its east (drawn
as the whole grid) and a box whose west and east were swapped (read, as every domain reads it, as
a box across 180 degrees, 346 degrees wide). One table holds every input, through the module and
the command line, with its exact outcome: the blocker text in each lane, the refusal and its class,
the warning, the standard error, the exit code and the files written.

Real bytes: the sample HRRR run (18Z, hours 0-6, a 30 km Lambert grid) served by the loopback
mirror, whose request log shows what a refused input asked of the services (nothing). Reference:
the grid's points as ecCodes places them in the run's file (the boxes below hold none of them,
though they meet the points' extent).
"""
import json
import warnings

import pytest

import velmora

eccodes = pytest.importorskip("eccodes")

from cli_support import run_cli  # noqa: E402
from sample_run_support import DATE, hrrr_file, serve_in_process  # noqa: E402

CYCLE = 18
HOUR = 6
# Inside the grid's extent, outside its fan: south-west and north-east of the Lambert grid.
SOUTH_WEST = [-134.0, -128.0, 21.5, 24.0]
NORTH_EAST = [-66.0, -62.0, 49.0, 52.0]
# Smaller than a 30 km cell, inside the fan between its points: no point in it either.
SUB_CELL = [-97.02, -97.0, 35.0, 35.02]
TEXAS = [-107.0, -93.0, 25.5, 36.7]
LANES = {"direct_recipes": ["2m_temperature"], "derived_recipes": ["sbcape"], "windowed_products": ["qpf_1h"]}
PRODUCTS = ["--product", "2m_temperature", "--product", "sbcape", "--product", "qpf_1h"]
SWAPPED_NOTE = ("velmora: bounds -93,-107 are read as a box across 180\u00b0 (346\u00b0 of longitude); "
                "for the 14\u00b0 box give -107,-93")
NO_WIDTH = ("bounds {} have west equal to east and hold no longitude: bounds must be [west,east,south,north] "
            "with west < east (west > east for a box across 180\u00b0)")
# The box echoed, with the rule it broke.
SOUTH_AT_NORTH = ("bounds -107,-93,35,35 have south 35 not below north 35: bounds must be [west,east,south,north] "
                  "with south < north")


# ---- The mirror and the references -------------------------------------------------------------

@pytest.fixture(scope="module")
def services(sample_run, tmp_path_factory):
    yield from serve_in_process(sample_run, tmp_path_factory.mktemp("mirror"))


def box_text(box):
    return ",".join(f"{v:.2f}" for v in box)


@pytest.fixture(scope="module")
def grid(sample_run):
    """The run's grid points as ecCodes places them: (latitudes, longitudes in -180..180)."""
    with open(hrrr_file(sample_run, "wrfsfc", HOUR), "rb") as f:
        h = eccodes.codes_grib_new_from_file(f)
        try:
            lats = list(eccodes.codes_get_array(h, "latitudes"))
            lons = list(eccodes.codes_get_array(h, "longitudes"))
        finally:
            eccodes.codes_release(h)
    return lats, [lon - 360.0 if lon > 180.0 else lon for lon in lons]


def off_grid(box, grid):
    lats, lons = grid
    extent = [min(lons), max(lons), min(lats), max(lats)]
    return f"domain 'custom' (bounds {box_text(box)}) does not overlap the hrrr grid ({box_text(extent)})"


def map_file(product, slug="custom"):
    return f"{slug}/velmora_hrrr_{DATE}_{CYCLE}z_f{HOUR:03d}_{slug}_{product}.png"


def test_the_boxes_meet_the_grids_extent_but_hold_none_of_its_points(grid):
    lats, lons = grid
    for west, east, south, north in (SOUTH_WEST, NORTH_EAST, SUB_CELL):
        assert west < max(lons) and east > min(lons) and south < max(lats) and north > min(lats)
        assert not any(south <= la <= north and west <= lo <= east for la, lo in zip(lats, lons))


# ---- The table ---------------------------------------------------------------------------------

def drawn(*products, note=None):
    return {"files": [map_file(p) for p in products], "note": note}


def blocked(box, lanes, note=None):
    """Every map of the box's domain blocked with the one off-grid text: {lane: count}."""
    return {"files": [], "box": box, "blocked": lanes, "note": note}


# Map runs: (entry, command words or module request, outcome). Every run names its cycle, hour and
# folders; the command runs on the default source (NOMADS), the module on aws.
MAP_RUNS = {
    "south-west of the fan, every lane": ("module", {"bounds": SOUTH_WEST, **LANES},
                                          blocked(SOUTH_WEST, {"direct": 1, "derived": 1, "windowed": 1})),
    "north-east of the fan, every lane": ("command", ["--bounds", "-66,-62,49,52", *PRODUCTS],
                                          blocked(NORTH_EAST, {"direct": 1, "derived": 1, "windowed": 1})),
    "north-east of the fan, every lane (module)": ("module", {"bounds": NORTH_EAST, **LANES},
                                                   blocked(NORTH_EAST, {"direct": 1, "derived": 1, "windowed": 1})),
    "south-west of the fan, heavy recipe": ("command", ["--bounds", "-134,-128,21.5,24", "--product", "sbecape"],
                                            blocked(SOUTH_WEST, {"heavy_derived": 1})),
    "north-east of the fan, heavy recipe": ("module", {"bounds": NORTH_EAST, "derived_recipes": ["sbecape"]},
                                            blocked(NORTH_EAST, {"heavy_derived": 1})),
    # Between the points every lane draws the cells across the box (not the whole grid).
    "box between the points": ("command", ["--bounds", "-97.02,-97,35,35.02", *PRODUCTS],
                               drawn("2m_temperature", "sbcape", "qpf_1h")),
    "box inside one cell": ("module", {"bounds": [-97.35, -97.25, 38.61, 38.71], **LANES},
                            drawn("2m_temperature", "sbcape", "qpf_1h")),
    "box inside one cell, heavy recipe": ("module", {"bounds": [-97.35, -97.25, 38.61, 38.71],
                                                     "derived_recipes": ["sbecape"]}, drawn("sbecape")),
    # A box that holds a point is drawn as before.
    "box over Texas": ("command", ["--bounds", "-107,-93,25.5,36.7", "--product", "2m_temperature"],
                       drawn("2m_temperature")),
    # West past east is a box across 180 degrees: 346 degrees wide on a grid that never reaches
    # 180 degrees, it is drawn as read and the reading is said.
    "swapped box": ("command", ["--bounds", "-93,-107,25.5,36.7", "--product", "2m_temperature"],
                    drawn("2m_temperature", note=SWAPPED_NOTE)),
    "swapped box (module)": ("module", {"bounds": [-93, -107, 25.5, 36.7], "direct_recipes": ["2m_temperature"]},
                             drawn("2m_temperature", note=SWAPPED_NOTE)),
    # 20 degrees across 180 is meant so: nothing said, and it misses the grid.
    "box across 180 off the grid": ("command", ["--bounds", "170,-170,40,60", "--product", "2m_temperature"],
                                    blocked([170.0, -170.0, 40.0, 60.0], {"direct": 1})),
}


def run_maps(services, work, entry, inputs):
    """The report of one map run, its output folder, what was said on standard error (the
    command) or warned (the module); the command must exit 0."""
    out, cache = work / "maps", work / "cache"
    if entry == "command":
        args = ["render-maps", "--date", DATE, "--cycle", CYCLE, "--forecast-hour", HOUR, *inputs,
                "--out-dir", out, "--cache-dir", cache]
        done = run_cli(args, env=services.env, cwd=work)
        assert done.returncode == 0, done.stderr
        return json.loads(done.stdout), out, done.stderr
    request = {"date": DATE, "cycle": CYCLE, "forecast_hour": HOUR, "source": "aws", **inputs,
               "out_dir": str(out), "cache_dir": str(cache)}
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        report = json.loads(velmora.render_maps_json(json.dumps(request)))
    return report, out, [(w.category, str(w.message)) for w in caught]


@pytest.mark.parametrize("case", list(MAP_RUNS))
def test_each_box_is_drawn_blocked_or_noted(services, grid, tmp_path, monkeypatch, case):
    entry, inputs, outcome = MAP_RUNS[case]
    monkeypatch.chdir(tmp_path)
    report, out, said = run_maps(services, tmp_path, entry, inputs)

    # Files: exactly the maps drawn, in the box's own folder; nothing in the working folder.
    assert sorted(str(p.relative_to(out)) for p in out.rglob("*.png")) == sorted(outcome["files"])
    assert sorted(p.name for p in tmp_path.iterdir()) == ["cache", "maps"]
    assert [d["domain"]["slug"] for d in report["domains"]] == ["custom"]
    domain = report["domains"][0]

    lanes = outcome.get("blocked", {})
    reason = off_grid(outcome["box"], grid) if lanes else None
    for lane, count in lanes.items():
        got = domain[lane]
        assert [b["reason"] for b in got["blockers"]] == [reason] * count, lane
        assert got.get("recipes", got.get("products")) == []
    if lanes and "heavy_derived" not in lanes:
        # The hour's run manifest says the same of every map it expected.
        manifest = json.loads((out / "custom" / f"velmora_hrrr_{DATE}_{CYCLE}z_f{HOUR:03d}_custom"
                                                  "_non_ecape_hour_run_manifest.json").read_text())
        assert len(manifest["artifacts"]) == sum(lanes.values())
        for artifact in manifest["artifacts"]:
            assert artifact["state"] == "blocked" and artifact["detail"].endswith(reason), artifact

    # The note first (as the members that are not read), then the one summary line of what was
    # left undone; the module gives the note as its one RuntimeWarning.
    note = outcome["note"]
    if entry == "command":
        first = next(iter(lanes), None)
        product = {"direct": "2m_temperature", "heavy_derived": "sbecape"}.get(first)
        count = sum(lanes.values())
        summary = f"velmora: no map written, {count} blocked (first: {product} on custom: {reason})\n" if lanes else ""
        assert said == (f"{note}\n" if note else "") + summary
    else:
        assert said == ([(RuntimeWarning, note)] if note else [])


# Refused inputs: (entry, words or request, message). The command exits 2 with
# "velmora: {message}" and prints nothing else; the module raises ValueError with it.
# Neither asks the services anything nor writes a file or folder (no manifest).
REFUSED = {
    "west equals east": ("command", ["--bounds", "-97,-97,35,36"], NO_WIDTH.format("-97,-97,35,36")),
    "west equals east (module)": ("module", {"bounds": [-97, -97, 35, 36]}, NO_WIDTH.format("-97,-97,35,36")),
    # Named by a name of its own (a built-in domain's name beside another box is not read, and said).
    "west equals east, decimals, named": ("module", {"bounds": [-97.25, -97.25, 35.5, 36], "domain": "my line"},
                                          NO_WIDTH.format("-97.25,-97.25,35.5,36")),
    "south equals north": ("command", ["--bounds", "-107,-93,35,35"], SOUTH_AT_NORTH),
    "south equals north (module)": ("module", {"bounds": [-107, -93, 35, 35]}, SOUTH_AT_NORTH),
}


@pytest.mark.parametrize("case", list(REFUSED))
def test_boxes_without_width_or_height_are_refused_before_anything(services, tmp_path, monkeypatch, case):
    entry, inputs, message = REFUSED[case]
    monkeypatch.chdir(tmp_path)
    asked_before = services.request_count()
    out, cache = tmp_path / "maps", tmp_path / "cache"
    if entry == "command":
        done = run_cli(["render-maps", "--date", DATE, "--cycle", CYCLE, "--forecast-hour", HOUR, *inputs,
                        "--product", "2m_temperature", "--out-dir", out, "--cache-dir", cache],
                       env=services.env, cwd=tmp_path)
        assert (done.returncode, done.stdout, done.stderr) == (2, "", f"velmora: {message}\n")
    else:
        request = {"date": DATE, "cycle": CYCLE, "forecast_hour": HOUR, "source": "aws", **inputs,
                   "direct_recipes": ["2m_temperature"], "out_dir": str(out), "cache_dir": str(cache)}
        with warnings.catch_warnings():
            warnings.simplefilter("error")
            with pytest.raises(ValueError) as caught:
                velmora.render_maps_json(json.dumps(request))
        assert type(caught.value) is ValueError and str(caught.value) == message
    assert services.request_count() == asked_before
    assert list(tmp_path.iterdir()) == []


def test_a_note_made_an_error_stops_the_call_before_anything(services, tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    asked_before = services.request_count()
    request = {"date": DATE, "cycle": CYCLE, "forecast_hour": HOUR, "source": "aws", "bounds": [-93, -107, 25.5, 36.7],
               "direct_recipes": ["2m_temperature"], "out_dir": str(tmp_path / "maps"),
               "cache_dir": str(tmp_path / "cache")}
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        with pytest.raises(RuntimeWarning) as caught:
            velmora.render_maps_json(json.dumps(request))
    assert str(caught.value) == SWAPPED_NOTE
    assert services.request_count() == asked_before
    assert list(tmp_path.iterdir()) == []
