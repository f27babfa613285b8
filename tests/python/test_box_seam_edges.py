"""Boxes at the edges of the longitude circle, in every lane.

A box written west > east crosses the seam (180 degrees, or 0 in the 0..360 form) and is
east + 360 - west wide, never the whole circle, however narrow. "The same box" written west < east
is the box whose edges are the same meridians and whose width is the same: its east is the
written east plus 360 (across 180: [179.5, -179.5] and [179.5, 180.5]), or its west the written
west less 360 (across 0: [359.5, 0.5] and [-0.5, 0.5]). Both forms hold the same points of the
globe, so every lane draws the same map for them, pixel for pixel, or refuses both with the same
text but for the bounds as written; the lightning request counts and draws the same flashes.

Also here: the derived lane's maps on every polar view (the countries the presentation draws
polar stereographic and the two boxes round the whole circle) show no canvas white inside their
frame, the cells between the global grid's last column and its first drawn as the direct lane
draws them; a wide box on the plate carree frame fills its frame; longitudes beyond a turn either
way are refused naming the bound.

Real bytes: the sample run's 1-degree GFS file (hour 0) and HRRR run (18Z) served by the
loopback mirror, through the direct_tool and derived_tool test programs and the module; the GLM
files of GOES-18 (flashes on both sides of 180 degrees) and GOES-19 for the lightning request.
"""
import json
import os
import subprocess
import warnings
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

import numpy as np
import pytest
from PIL import Image

import velmora
from built_tools import find_built_tool
from cli_support import run_cli
from derived_support import tool as derived_tool
from direct_support import CYCLE_HOUR, tool as direct_tool
from frame_support import (DERIVED_1DEG, G18, G19, GFS_1DEG, LOOKS, WHOLE_CIRCLE, box_option, country_boxes,
                           glm_flashes, map_area, report_records, serve_without_looks, white_inside, white_inside_frame)
from goes_support import place
from sample_run_support import DATE

DERIVED_RECIPES = "wetbulb_2m,theta_e_2m_10m_winds"


@pytest.fixture(scope="module")
def services(sample_run, tmp_path_factory):
    yield from serve_without_looks(sample_run, tmp_path_factory.mktemp("mirror"))


def tool_env(services):
    return {k: v for k, v in services.env.items() if k not in LOOKS}


def option(box):
    return ",".join(repr(float(v)) for v in box)


# ---- The box table -------------------------------------------------------------------------------

WIDTHS = (0.1, 0.5, 1.0, 3.0)


def seam_boxes():
    """{name: (box west > east, the same box west < east)} across 180 and across 0, at each width."""
    boxes = {}
    for width in WIDTHS:
        half = width / 2
        # Across 180 over the sample's 36 N row, and across 0 (0..360 form) over its 10 N row.
        boxes[f"across 180, {width} deg"] = ([180 - half, -180 + half, 35.5, 36.5],
                                            [180 - half, 180 + half, 35.5, 36.5])
        boxes[f"across 0, {width} deg"] = ([360 - half, half, 9.5, 11.5], [-half, half, 9.5, 11.5])
    # Between two rows of the 1-degree grid: no point inside, the cells across the box.
    boxes["across 180 between rows"] = ([179.95, -179.95, 35.2, 35.4], [179.95, 180.05, 35.2, 35.4])
    return boxes


SEAM_BOXES = seam_boxes()


def pixels(path):
    with Image.open(path) as image:
        return np.asarray(image.convert("RGB"))


def outcome(report_path, box):
    """Each map's pixels, or each blocker's text with the box as written replaced."""
    report = json.loads(Path(report_path).read_text())
    drawn = {r["recipe_slug"]: pixels(r["output_path"]) for r in report["recipes"]}
    written = ",".join(f"{v:.2f}" for v in box)
    blocked = {b.get("recipe_slug", b.get("recipe")): b["reason"].replace(written, "BOX")
               for b in report.get("blockers", [])}
    return drawn, blocked


def direct_run(work, env, box):
    out, _ = direct_tool("render", work, "gfs", DATE, CYCLE_HOUR, 0, "nomads", "2m_temperature", "--domain",
                         f"custom,{option(box)}", *GFS_1DEG, env=env)
    assert "error" not in out, out.get("error")
    return out["report"]


def derived_run(work, env, box, recipes="wetbulb_2m"):
    out = derived_tool("batch", work, "gfs", DATE, CYCLE_HOUR, 0, "nomads", recipes, *DERIVED_1DEG, "--domain",
                       f"custom,{option(box)}", env=env)
    assert "error" not in out, out.get("error")
    return out["report"]


@pytest.mark.parametrize("lane", ["direct", "derived"])
@pytest.mark.parametrize("case", list(SEAM_BOXES))
def test_a_box_across_the_seam_draws_as_the_same_box_written_west_to_east(services, tmp_path, lane, case):
    across, plain = SEAM_BOXES[case]
    run = direct_run if lane == "direct" else derived_run
    env = tool_env(services)
    got = outcome(run(tmp_path / "across", env, across), across)
    want = outcome(run(tmp_path / "plain", env, plain), plain)
    assert got[1] == want[1]
    assert list(got[0]) == list(want[0])
    for slug, image in got[0].items():
        assert np.array_equal(image, want[0][slug]), slug
    if case == "across 180 between rows":
        assert got[0] == {} and list(got[1].values()) != []
    else:
        assert list(got[0]) != [] and got[1] == {}
        # A box a few degrees wide is no world map: its frame is a small share of the globe.
        [record] = report_records(run(tmp_path / "again", env, across))
        image, area = map_area(record)
        assert white_inside(image, area) == 0.0


# The heavy lane on the narrowest and the widest box of each seam: one entraining-CAPE map.
HEAVY_CASES = ["across 180, 0.1 deg", "across 0, 3.0 deg"]


@pytest.mark.parametrize("case", HEAVY_CASES)
def test_the_heavy_lane_draws_a_box_across_the_seam_as_the_same_box(services, tmp_path, case):
    across, plain = SEAM_BOXES[case]
    env = tool_env(services)
    got = outcome(derived_run(tmp_path / "across", env, across, "sbecape"), across)
    want = outcome(derived_run(tmp_path / "plain", env, plain, "sbecape"), plain)
    assert got[1] == want[1]
    assert list(got[0]) == list(want[0]) == ["sbecape"]
    assert np.array_equal(got[0]["sbecape"], want[0]["sbecape"])


# The windowed lane (HRRR only) with the other lanes through the module: a box across either seam
# misses the HRRR grid in both forms, every map blocked with one text.
@pytest.mark.parametrize("case", ["across 180, 0.1 deg", "across 180, 1.0 deg", "across 0, 0.5 deg",
                                  "across 0, 3.0 deg"])
def test_every_lane_of_a_request_refuses_a_box_across_the_seam_off_the_grid_as_the_same_box(services, tmp_path,
                                                                                             case):
    across, plain = SEAM_BOXES[case]

    def blockers(box, folder):
        request = {"date": DATE, "cycle": 18, "forecast_hour": 6, "source": "aws", "bounds": box,
                   "direct_recipes": ["2m_temperature"], "derived_recipes": ["sbcape"],
                   "windowed_products": ["qpf_1h"], "out_dir": str(tmp_path / folder / "maps"),
                   "cache_dir": str(tmp_path / folder / "cache")}
        with warnings.catch_warnings():
            warnings.simplefilter("error")
            report = json.loads(velmora.render_maps_json(json.dumps(request)))
        [domain] = report["domains"]
        written = ",".join(f"{v:.2f}" for v in box)
        found = {}
        for lane in ("direct", "derived", "windowed"):
            assert domain[lane].get("recipes", domain[lane].get("products")) == [], lane
            found[lane] = [b["reason"].replace(written, "BOX") for b in domain[lane]["blockers"]]
        assert list((tmp_path / folder / "maps").rglob("*.png")) == []
        return found

    got = blockers(across, "across")
    assert got == blockers(plain, "plain")
    for reasons in got.values():
        assert len(reasons) == 1 and reasons[0].startswith("domain 'custom' (bounds BOX) does not overlap the hrrr grid")


# ---- The lightning request -----------------------------------------------------------------------

def count_in(box, lat, lon):
    """Flashes in the box, by the longitude east of the box's west edge (its width the seam's way)."""
    west, east, south, north = box
    width = (east - west) % 360.0 if east < west else min(east - west, 360.0)
    offset = (lon - west) % 360.0
    return int(((lat >= south) & (lat <= north) & (offset <= width)).sum())


LIGHTNING_BOXES = {name: boxes for name, boxes in SEAM_BOXES.items() if "between" not in name}
LIGHTNING_BOXES.update({
    "across 180 over the equator, 1 deg": ([179.5, -179.5, -10.0, 10.0], [179.5, 180.5, -10.0, 10.0]),
    # Wide enough to hold GOES-18's two flashes beside 180 degrees.
    "across 180, 12 deg": ([173.5, -174.5, -25.0, 45.0], [173.5, 185.5, -25.0, 45.0]),
})


@pytest.mark.parametrize("case", list(LIGHTNING_BOXES))
def test_the_lightning_request_reads_a_box_across_the_seam_as_the_same_box(tmp_path, case):
    across, plain = LIGHTNING_BOXES[case]
    folder = tmp_path / "glm"
    for path in (G18, G19):
        place(path, folder / path.name)

    def render(box, name):
        request = {"data_dir": str(folder), "out_dir": str(tmp_path / name), "width": 600, "height": 480,
                   "bounds": box}
        with warnings.catch_warnings():
            warnings.simplefilter("error")
            return json.loads(velmora.render_glm_lightning_json(json.dumps(request)))

    got, want = render(across, "across"), render(plain, "plain")
    lat, lon = glm_flashes()
    assert got["flash_count_total"] == len(lat) == 149
    assert got["flash_count_in_domain"] == want["flash_count_in_domain"] == count_in(across, lat, lon)
    assert got["flash_count_drawn"] == want["flash_count_drawn"]
    assert got["flash_count_in_domain"] == (2 if case == "across 180, 12 deg" else 0)
    assert np.array_equal(pixels(got["png_path"]), pixels(want["png_path"]))


# ---- Polar views in the derived lane ------------------------------------------------------------

def polar_countries():
    """{slug: box option} of the countries the presentation draws polar stereographic."""
    probe = find_built_tool("VELMORA_PRESENTATION_MAP_PROBE", "presentation", "presentation_map_probe")
    lat = [90.0 - 5.0 * j for j in range(37) for _ in range(72)]
    lon = [-180.0 + 5.0 * i for _ in range(37) for i in range(72)]
    env = {k: v for k, v in os.environ.items() if k not in LOOKS}
    out = {}
    for slug, shape in country_boxes().items():
        scene = {"lat": lat, "lon": lon, "native": {"kind": "latlon"}, "aspect": 1.5,
                 "bounds": [shape["west"], shape["east"], shape["south"], shape["north"]]}
        plan = json.loads(subprocess.run([str(probe), "plan"], input=json.dumps(scene).encode(),
                                         capture_output=True, check=True, env=env).stdout)
        if plan["projection"]["kind"] == "polar_stereographic":
            out[slug] = box_option(shape)
    return out


@pytest.fixture(scope="module")
def polar_views():
    views = polar_countries()
    views.update(WHOLE_CIRCLE)
    return views


def test_the_polar_views_are_the_known_ones(polar_views):
    assert {"rus", "ata", "can", "grl", "north_polar", "south_polar"} <= set(polar_views)


@pytest.fixture(scope="module")
def polar_derived(services, polar_views, tmp_path_factory):
    """{(slug, recipe): white share} of the derived maps on every polar view."""
    work = tmp_path_factory.mktemp("polar_derived")
    env = tool_env(services)

    def draw(item):
        slug, box = item
        out = derived_tool("batch", work / slug, "gfs", DATE, CYCLE_HOUR, 0, "nomads", DERIVED_RECIPES, *DERIVED_1DEG,
                           "--domain", f"{slug},{box}", env=env)
        assert "error" not in out, (slug, out.get("error"))
        return {(slug, r["recipe_slug"]): white_inside_frame(r) for r in report_records(out["report"])}

    shares = {}
    with ThreadPoolExecutor(4) as pool:
        for found in pool.map(draw, polar_views.items()):
            shares.update(found)
    return shares


def test_derived_maps_on_every_polar_view_fill_their_frame(polar_derived, polar_views):
    assert {slug for slug, _ in polar_derived} == set(polar_views)
    assert {recipe for _, recipe in polar_derived} == set(DERIVED_RECIPES.split(","))
    unfilled = {key: f"{share:.3%}" for key, share in polar_derived.items() if share > 0}
    assert unfilled == {}


# ---- A wide box on the plate carree frame --------------------------------------------------------

WIDE = [-70.0, 40.0, -20.0, 20.0]  # 110 degrees across the equator: drawn plate carree


@pytest.mark.parametrize("lane", ["direct", "derived"])
def test_a_wide_box_fills_its_plate_carree_frame(services, tmp_path, lane):
    """The data reach the frame (padded and fitted to the canvas), with no band of canvas white
    between a box-sized inner frame and the map's frame."""
    run = direct_run if lane == "direct" else derived_run
    records = report_records(run(tmp_path, tool_env(services), WIDE, *(() if lane == "direct" else (DERIVED_RECIPES,))))
    assert len(records) == (1 if lane == "direct" else 2)
    for record in records:
        assert white_inside_frame(record) == 0.0, record["recipe_slug"]


# ---- Longitudes beyond a turn --------------------------------------------------------------------

BEYOND = ("bounds {} have {} {} outside -360..360: bounds must be [west,east,south,north] with west and east "
          "from -360 to 360")
BEYOND_CASES = {
    "west and east beyond": ([-1000, 1000, 30, 40], BEYOND.format("-1000,1000,30,40", "west", "-1000")),
    "east beyond": ([-100, 360.5, 30, 40], BEYOND.format("-100,360.5,30,40", "east", "360.5")),
    "west beyond, across": ([400, -100, 30, 40], BEYOND.format("400,-100,30,40", "west", "400")),
}


@pytest.mark.parametrize("entry", ["module", "command"])
@pytest.mark.parametrize("case", list(BEYOND_CASES))
def test_longitudes_beyond_a_turn_are_refused_naming_the_bound(services, tmp_path, monkeypatch, entry, case):
    box, message = BEYOND_CASES[case]
    monkeypatch.chdir(tmp_path)
    asked = services.request_count()
    out, cache = tmp_path / "maps", tmp_path / "cache"
    if entry == "command":
        done = run_cli(["render-maps", "--date", DATE, "--cycle", 18, "--forecast-hour", 6, "--bounds",
                        ",".join(str(v) for v in box), "--product", "2m_temperature", "--out-dir", out,
                        "--cache-dir", cache], env=services.env, cwd=tmp_path)
        assert (done.returncode, done.stdout, done.stderr) == (2, "", f"velmora: {message}\n")
    else:
        request = {"date": DATE, "cycle": 18, "forecast_hour": 6, "source": "aws", "bounds": box,
                   "direct_recipes": ["2m_temperature"], "out_dir": str(out), "cache_dir": str(cache)}
        with warnings.catch_warnings():
            warnings.simplefilter("error")
            with pytest.raises(ValueError) as caught:
                velmora.render_maps_json(json.dumps(request))
        assert type(caught.value) is ValueError and str(caught.value) == message
    assert services.request_count() == asked
    assert list(tmp_path.iterdir()) == []


@pytest.mark.parametrize("entry", ["module", "command"])
def test_the_lightning_request_refuses_longitudes_beyond_a_turn(tmp_path, monkeypatch, entry):
    box, message = BEYOND_CASES["west and east beyond"]
    folder = tmp_path / "glm"
    place(G18, folder / G18.name)
    monkeypatch.chdir(tmp_path)
    if entry == "command":
        done = run_cli(["render-lightning", "--data-dir", folder, "--bounds", ",".join(str(v) for v in box),
                        "--out-dir", tmp_path / "out"], cwd=tmp_path)
        assert (done.returncode, done.stdout, done.stderr) == (2, "", f"velmora: {message}\n")
    else:
        request = {"data_dir": str(folder), "out_dir": str(tmp_path / "out"), "bounds": box}
        with pytest.raises(ValueError) as caught:
            velmora.render_glm_lightning_json(json.dumps(request))
        assert type(caught.value) is ValueError and str(caught.value) == message
    assert sorted(p.name for p in tmp_path.iterdir()) == ["glm"]


def test_the_edges_of_the_circle_are_taken(services, tmp_path):
    """A box written a turn west is the same box: [-360, -300] draws as [0, 60]."""
    env = tool_env(services)
    got = outcome(direct_run(tmp_path / "a", env, [-360.0, -300.0, 10.0, 40.0]), [-360.0, -300.0, 10.0, 40.0])
    want = outcome(direct_run(tmp_path / "b", env, [0.0, 60.0, 10.0, 40.0]), [0.0, 60.0, 10.0, 40.0])
    assert got[1] == want[1] == {}
    assert np.array_equal(got[0]["2m_temperature"], want[0]["2m_temperature"])
