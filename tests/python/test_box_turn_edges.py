"""Boxes whose west and east lie a whole turn apart, in every request and lane.

West and east on one meridian hold no longitude, whether written equal or a turn apart: [180,-180],
[190,-170], [360,0] and [10,-350] are refused as [10,10] is, by render-maps (module and command
line), the lightning request (module and command line), the satellite requests and the point
store, before anything is fetched or written. The whole circle, written west < east a turn wide
([-180,180], [0,360], [-360,0], [-90,270]), is one box: the direct and derived lanes draw it pixel
for pixel alike, and the lightning request draws one world frame for it (the same frame as the
359-degree box [-179.5,179.5]) holding every flash of the GOES-18 and GOES-19 files.

Real bytes: the sample run's 1-degree GFS file (hour 0) served by the loopback mirror, through the
direct_tool and derived_tool test programs; the GLM files of GOES-18 and GOES-19.
"""
import json
import warnings

import numpy as np
import pytest
from PIL import Image

import velmora
from cli_support import run_cli
from derived_support import tool as derived_tool
from direct_support import CYCLE_HOUR, tool as direct_tool
from frame_support import (DERIVED_1DEG, G18, G19, GFS_1DEG, LOOKS, glm_flashes, map_area, report_records,
                           serve_without_looks, white_inside)
from box_requests_support import BOX_REQUESTS, refusal_of
from goes_support import place
from sample_run_support import DATE



@pytest.fixture(scope="module")
def services(sample_run, tmp_path_factory):
    yield from serve_without_looks(sample_run, tmp_path_factory.mktemp("mirror"))


def pixels(path):
    with Image.open(path) as image:
        return np.asarray(image.convert("RGB"))


# ---- West and east a turn apart ------------------------------------------------------------------

TURN_APART = ("bounds {} have west and east on the same meridian and hold no longitude: bounds must be "
              "[west,east,south,north] with west < east (west > east for a box across 180°)")
NO_WIDTH_BOXES = {
    "180 to -180": [180, -180, 30, 40],
    "190 to -170": [190, -170, 30, 40],
    "360 to 0": [360, 0, 30, 40],
    "10 to -350": [10, -350, 30, 40],
}


def written(box):
    return ",".join(f"{v:g}" for v in box)


# render-maps asks for a derived map beside the direct one.
REQUESTS = dict(BOX_REQUESTS)
REQUESTS["render-maps"] = lambda work, box: BOX_REQUESTS["render-maps"](work, box, derived_recipes=["wetbulb_2m"])


@pytest.mark.parametrize("request_kind", list(REQUESTS))
@pytest.mark.parametrize("case", list(NO_WIDTH_BOXES))
def test_a_box_a_turn_wide_the_wrong_way_is_refused_by_every_request(services, tmp_path, monkeypatch,
                                                                     request_kind, case):
    box = NO_WIDTH_BOXES[case]
    text = refusal_of(REQUESTS[request_kind], box, tmp_path, monkeypatch, services, G18)
    assert text == TURN_APART.format(written(box))


@pytest.mark.parametrize("command", ["render-maps", "render-lightning"])
@pytest.mark.parametrize("case", ["180 to -180", "10 to -350"])
def test_the_command_line_refuses_a_box_a_turn_wide_the_wrong_way(services, tmp_path, command, case):
    box = NO_WIDTH_BOXES[case]
    place(G18, tmp_path / "glm" / G18.name)
    asked = services.request_count()
    option = ",".join(str(v) for v in box)
    if command == "render-maps":
        args = ["render-maps", "--date", DATE, "--cycle", 18, "--forecast-hour", 6, "--bounds", option,
                "--product", "2m_temperature", "--out-dir", tmp_path / "out", "--cache-dir", tmp_path / "cache"]
    else:
        args = ["render-lightning", "--data-dir", tmp_path / "glm", "--bounds", option, "--out-dir", tmp_path / "out"]
    done = run_cli(args, env=services.env, cwd=tmp_path)
    assert (done.returncode, done.stdout) == (2, "")
    assert done.stderr == f"velmora: {TURN_APART.format(written(box))}\n"
    assert services.request_count() == asked
    assert sorted(p.name for p in tmp_path.iterdir()) == ["glm"]


def test_west_equal_to_east_keeps_its_text():
    with pytest.raises(ValueError, match=r"^bounds 10,10,30,40 have west equal to east and hold no longitude: "):
        velmora.render_glm_lightning_json(json.dumps({"data_dir": "/nonexistent", "bounds": [10, 10, 30, 40]}))


# ---- The whole circle, written a turn wide -------------------------------------------------------

WHOLE_CIRCLE_BOXES = {
    "-180 to 180": [-180.0, 180.0, -60.0, 60.0],
    "0 to 360": [0.0, 360.0, -60.0, 60.0],
    "-360 to 0": [-360.0, 0.0, -60.0, 60.0],
}


def lane_run(lane, work, env, box):
    domain = ("--domain", "custom," + ",".join(repr(float(v)) for v in box))
    if lane == "direct":
        out, _ = direct_tool("render", work, "gfs", DATE, CYCLE_HOUR, 0, "nomads", "2m_temperature", *domain,
                             *GFS_1DEG, env=env)
    else:
        out = derived_tool("batch", work, "gfs", DATE, CYCLE_HOUR, 0, "nomads", "wetbulb_2m", *DERIVED_1DEG,
                           *domain, env=env)
    assert "error" not in out, out.get("error")
    return out["report"]


@pytest.mark.parametrize("lane", ["direct", "derived"])
def test_the_whole_circle_written_three_ways_draws_one_map(services, tmp_path, lane):
    env = {k: v for k, v in services.env.items() if k not in LOOKS}
    images = {}
    for name, box in WHOLE_CIRCLE_BOXES.items():
        [record] = report_records(lane_run(lane, tmp_path / name.replace(" ", "_"), env, box))
        image, area = map_area(record)
        assert white_inside(image, area) == 0.0, name
        images[name] = pixels(record["output_path"])
    first = images["-180 to 180"]
    for name, image in images.items():
        assert np.array_equal(image, first), name


def test_the_lightning_request_draws_one_world_frame_for_the_whole_circle(tmp_path):
    folder = tmp_path / "glm"
    for path in (G18, G19):
        place(path, folder / path.name)
    lat, lon = glm_flashes()
    # The flashes lie on both sides of 180 and over the Americas: a frame short of the globe misses some.
    assert lon.min() < -60 and lon.max() > 170 and len(lat) == 149

    def render(box, name):
        request = {"data_dir": str(folder), "out_dir": str(tmp_path / name), "width": 900, "height": 700,
                   "bounds": box}
        with warnings.catch_warnings():
            warnings.simplefilter("error")
            return json.loads(velmora.render_glm_lightning_json(json.dumps(request)))

    boxes = dict(WHOLE_CIRCLE_BOXES, **{"-90 to 270": [-90.0, 270.0, -60.0, 60.0],
                                        "359 degrees": [-179.5, 179.5, -60.0, 60.0]})
    reports = {name: render(box, name.replace(" ", "_")) for name, box in boxes.items()}
    held = int(((lat >= -60) & (lat <= 60)).sum())
    first = pixels(reports["-180 to 180"]["png_path"])
    for name, report in reports.items():
        assert report["flash_count_in_domain"] == report["flash_count_drawn"] == held, name
        assert np.array_equal(pixels(report["png_path"]), first), name
