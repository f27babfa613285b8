"""Maps of boxes round the whole circle (and nearly), and polar views, from the sample's 1-degree
GFS file (hour 0) through the direct_tool and derived_tool test programs.

- Each way of writing the whole circle ([-180,180,-90,90], [0,360,-90,90]) and two near-whole
  boxes ([-170,170,-80,80], [-179,179,-90,90]) is drawn plate carree, as are two smaller boxes:
  one over the Americas and one across 180 degrees. At points spread over each smaller box's
  frame the whole-circle map shows the colours the smaller box's map shows at the same place
  (read at the pixel the frame's extent puts the point at, within two pixels, where overlays
  drawn at each map's own scale, barbs and labels, may stand on one map alone): every derived
  recipe on the first whole-circle box and the smaller boxes, the contour-filled, ground-painting
  and barbed ones on the other whole-circle boxes, and the 850 and 700 mb temperature maps. A cell that spanned the frame (one value
  per latitude), ground left unpainted where the frame reaches a turn past the grid, or white
  notches would read other colours over much of the frame.
- On polar views an entraining-CAPE map and both advection maps show no canvas white inside the
  frame: no line along 180 degrees, no disc at the pole.

The frame's extent is the presentation's plan (presentation_map_probe: the box as framed and
its pad) padded and fitted to the map's aspect as the map builder does; the map's rectangle on
the canvas is read from a smaller box's map (the outer frame line, and the domain frame's inset
in the record's clip rectangle).
"""
import json
import os
import subprocess
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

import numpy as np
import pytest
from PIL import Image

from built_tools import find_built_tool
from derived_support import tool as derived_tool
from direct_support import CYCLE_HOUR, tool as direct_tool
from frame_support import (DERIVED_1DEG, GFS_1DEG, LOOKS, box_option, country_boxes, map_area, serve_without_looks,
                           white_inside_frame)
from sample_run_support import DATE

WHOLE = {
    "-180 to 180": (-180.0, 180.0, -90.0, 90.0),
    "0 to 360": (0.0, 360.0, -90.0, 90.0),
    "-170 to 170": (-170.0, 170.0, -80.0, 80.0),
    "-179 to 179": (-179.0, 179.0, -90.0, 90.0),
}
SMALLER = {"americas": (-170.0, -10.0, -60.0, 75.0), "across 180": (100.0, 260.0, -60.0, 75.0)}
# Every derived recipe that the sample's 1-degree file feeds, on the first whole-circle box: not
# the parcels' CAPE, CIN and LCL and the lifted index, which the lane reads from the model's own CAPE messages (the
# sample's file has none), nor the entraining-CAPE family (drawn on the polar views below).
EVERY_DERIVED = ("dcape,theta_e_2m_10m_winds,vpd_2m,"
                 "dewpoint_depression_2m,wetbulb_2m,fire_weather_composite,apparent_temperature_2m,heat_index_2m,"
                 "wind_chill_2m,lapse_rate_700_500,lapse_rate_0_3km,bulk_shear_0_1km,bulk_shear_0_6km,"
                 "srh_0_1km,srh_0_3km,ehi_0_1km,ehi_0_3km,stp_fixed,scp_mu_0_3km_0_6km_proxy,"
                 "temperature_advection_700mb,temperature_advection_850mb")
# On the other boxes: contour-filled bands, the ground of both levels, barbs.
SOME_DERIVED = "srh_0_1km,srh_0_3km,temperature_advection_700mb,temperature_advection_850mb,theta_e_2m_10m_winds"
DIRECT = "850mb_temperature_height_winds,700mb_temperature_height_winds"
POLAR_COUNTRIES = ("rus", "ata")
POLAR_BOX = {"north_cap": "custom,-180,180,55,90"}
POLAR_DERIVED = "sbecin,temperature_advection_700mb,temperature_advection_850mb"
# Within two pixels: the frame's edges round to whole pixels on each map.
REACH = 2
# Colours that differ by at most this (summed over the channels) are the same colour: the two
# maps sample the grid at their own scales, so a smooth fill's shade may differ a little.
SAME = 60


@pytest.fixture(scope="module")
def services(sample_run, tmp_path_factory):
    yield from serve_without_looks(sample_run, tmp_path_factory.mktemp("mirror"))


def option(box):
    return ",".join(repr(float(v)) for v in box)


def draw(lane, work, env, domain, recipes):
    """{recipe: record} of one tool run."""
    if lane == "direct":
        out, _ = direct_tool("render", work, "gfs", DATE, CYCLE_HOUR, 0, "nomads", recipes, "--domain", domain, *GFS_1DEG,
                             env=env)
    else:
        out = derived_tool("batch", work, "gfs", DATE, CYCLE_HOUR, 0, "nomads", recipes, *DERIVED_1DEG, "--domain",
                           domain, env=env)
    assert "error" not in out, (domain, out.get("error"))
    report = json.loads(Path(out["report"]).read_text())
    assert not report.get("blockers"), (domain, report.get("blockers"))
    return {r["recipe_slug"]: r for r in report["recipes"]}


@pytest.fixture(scope="module")
def maps(services, tmp_path_factory):
    """{(box name, lane): {recipe: record}}, every box drawn once per lane."""
    work = tmp_path_factory.mktemp("whole_circle")
    env = {k: v for k, v in services.env.items() if k not in LOOKS}
    jobs = []
    for name, box in {**WHOLE, **SMALLER}.items():
        derived = SOME_DERIVED if name in WHOLE and name != "-180 to 180" else EVERY_DERIVED
        for lane, recipes in (("direct", DIRECT), ("derived", derived)):
            jobs.append((name, lane, recipes, f"custom,{option(box)}"))

    def run(job):
        name, lane, recipes, domain = job
        return (name, lane), draw(lane, work / lane / name.replace(" ", "_"), env, domain, recipes)

    with ThreadPoolExecutor(4) as pool:
        return dict(pool.map(run, jobs))


def pixels(record):
    with Image.open(record["output_path"]) as image:
        return np.asarray(image.convert("RGB")).astype(int)


def map_rect(record):
    """(left, top, width, height) of the map rectangle of a smaller box's map: its outer frame
    line, and the domain frame's inset (the clip rectangle's first column and row) on each side."""
    image, (left, _, top, _) = map_area(record)
    x0, x1, y0, y1 = record["timing"]["image_timing"]["domain_clip_rect"]
    assert x0 == y0 and x0 > 0, "a smaller box's map has its domain frame inset"
    return left, top, x1 + x0 + 1, y1 + y0 + 1


GRID_LAT = [90.0 - j for j in range(181) for _ in range(360)]
GRID_LON = [-179.0 + i for _ in range(181) for i in range(360)]


def frame_extent(box, aspect):
    """(centre, x_min, x_max, y_min, y_max) of the plate carree frame of a box on a map of that
    aspect: the presentation's framed box, padded and fitted to the aspect."""
    probe = find_built_tool("VELMORA_PRESENTATION_MAP_PROBE", "presentation", "presentation_map_probe")
    scene = {"lat": GRID_LAT, "lon": GRID_LON, "native": {"kind": "latlon"}, "aspect": aspect, "bounds": list(box)}
    env = {k: v for k, v in os.environ.items() if k not in LOOKS}
    plan = json.loads(subprocess.run([str(probe), "plan"], input=json.dumps(scene).encode(), capture_output=True,
                                     check=True, env=env).stdout)
    assert plan["projection"]["kind"] == "plate_carree", (box, plan["projection"])
    centre = plan["inverse_raster"]["central_longitude"]
    west, east, south, north = plan["extent_box"]
    # The frame is centred on the box's middle meridian.
    width = (east - west) % 360.0 or 360.0
    x_min, x_max, y_min, y_max = -width / 2, width / 2, south, north
    dx, dy = (x_max - x_min) * plan["pad"] / 2, (y_max - y_min) * plan["pad"] / 2
    x_min, x_max, y_min, y_max = x_min - dx, x_max + dx, y_min - dy, y_max + dy
    w, h = x_max - x_min, y_max - y_min
    if w / h > aspect:
        grow = (w / aspect - h) / 2
        y_min, y_max = y_min - grow, y_max + grow
    else:
        grow = (aspect * h - w) / 2
        x_min, x_max = x_min - grow, x_max + grow
    return centre, x_min, x_max, y_min, y_max


class Placed:
    """A map's pixels and where a longitude and latitude fall on them."""

    def __init__(self, record, rect, box):
        self.image = pixels(record)
        self.left, self.top, self.width, self.height = rect
        self.centre, self.x_min, self.x_max, self.y_min, self.y_max = frame_extent(box, self.width / self.height)

    def x_of(self, lon):
        """The frame's x of a longitude, a turn either way to lie within the frame when it can."""
        x = (lon - self.centre + 180.0) % 360.0 - 180.0
        for turn in (0.0, 360.0, -360.0):
            if self.x_min <= x + turn <= self.x_max:
                return x + turn
        return x

    def pixel(self, lon, lat):
        px = self.left + (self.x_of(lon) - self.x_min) / (self.x_max - self.x_min) * self.width
        py = self.top + (self.y_max - lat) / (self.y_max - self.y_min) * self.height
        return int(px), int(py)


def places(small, margin=20):
    """Longitudes and latitudes of a grid of points over the smaller box's frame, `margin`
    pixels in from its edges (the domain frame's lines and the gap inside them)."""
    cols = np.linspace(small.left + margin, small.left + small.width - margin, 60)
    rows = np.linspace(small.top + margin, small.top + small.height - margin, 45)
    out = []
    for py in rows:
        lat = small.y_max - (py - small.top) / small.height * (small.y_max - small.y_min)
        if abs(lat) > 89.0:
            continue
        for px in cols:
            x = small.x_min + (px - small.left) / small.width * (small.x_max - small.x_min)
            out.append((x + small.centre, lat))
    return out


def agreement(whole, small, points):
    """The share of the points where the two maps show one colour: the whole-circle map's colour
    at the point is one the smaller box's map shows within REACH pixels of it, or the other way
    round (a barb or label drawn on one map alone covers the fill there on that map only); and
    the points that differ."""
    same, differ = 0, []
    h, w, _ = whole.image.shape
    for lon, lat in points:
        wx, wy = whole.pixel(lon, lat)
        sx, sy = small.pixel(lon, lat)
        if not (REACH <= wx < w - REACH and REACH <= wy < h - REACH):
            differ.append((round(lon, 1), round(lat, 1), "off the map"))
            continue
        near_small = small.image[sy - REACH:sy + REACH + 1, sx - REACH:sx + REACH + 1]
        near_whole = whole.image[wy - REACH:wy + REACH + 1, wx - REACH:wx + REACH + 1]
        if (np.abs(near_small - whole.image[wy, wx]).sum(axis=2) <= SAME).any() or \
                (np.abs(near_whole - small.image[sy, sx]).sum(axis=2) <= SAME).any():
            same += 1
        else:
            differ.append((round(lon, 1), round(lat, 1)))
    return same / len(points), differ


def rect_of(maps, lane):
    return map_rect(next(iter(maps[("americas", lane)].values())))


CASES = [(whole, small, lane) for whole in WHOLE for small in SMALLER for lane in ("direct", "derived")]


@pytest.mark.parametrize("whole_name,small_name,lane", CASES)
def test_a_whole_circle_map_shows_the_smaller_boxs_colours_at_the_same_places(maps, whole_name, small_name, lane):
    rect = rect_of(maps, lane)
    whole_maps, small_maps = maps[(whole_name, lane)], maps[(small_name, lane)]
    assert set(whole_maps) <= set(small_maps)
    poor = {}
    for recipe, whole_record in whole_maps.items():
        small_record = small_maps[recipe]
        whole = Placed(whole_record, rect, WHOLE[whole_name])
        small = Placed(small_record, rect, SMALLER[small_name])
        # The whole-circle map holds the smaller box's frame.
        assert whole.y_min <= small.y_min and small.y_max <= whole.y_max
        share, differ = agreement(whole, small, places(small))
        if share < 0.97:
            poor[recipe] = (round(share, 3), [tuple(map(float, d[:2])) for d in differ[:8]])
    assert not poor, poor


def test_every_derived_recipe_is_drawn_on_the_whole_circle(maps):
    assert set(maps[("-180 to 180", "derived")]) == set(EVERY_DERIVED.split(","))


@pytest.fixture(scope="module")
def polar_maps(services, tmp_path_factory):
    """{view: {recipe: record}} of the polar views' derived maps."""
    work = tmp_path_factory.mktemp("polar")
    env = {k: v for k, v in services.env.items() if k not in LOOKS}

    boxes = country_boxes()
    views = {slug: f"{slug},{box_option(boxes[slug])}" for slug in POLAR_COUNTRIES}
    views.update(POLAR_BOX)

    def run(item):
        view, domain = item
        return view, draw("derived", work / view, env, domain, POLAR_DERIVED)

    with ThreadPoolExecutor(3) as pool:
        return dict(pool.map(run, views.items()))


@pytest.mark.parametrize("view", list(POLAR_COUNTRIES) + list(POLAR_BOX))
def test_polar_views_show_no_canvas_white_inside_the_frame(polar_maps, view):
    drawn = polar_maps[view]
    assert set(drawn) == set(POLAR_DERIVED.split(","))
    white = {recipe: f"{white_inside_frame(record):.3%}" for recipe, record in drawn.items()
             if white_inside_frame(record) > 0}
    assert white == {}


@pytest.mark.parametrize("whole_name", list(WHOLE))
def test_the_isobaric_maps_of_a_whole_circle_box_fill_the_globes_rows(maps, whole_name):
    """Canvas white inside the frame (the rows on the globe) only in the contour labels' boxes (a
    few hundred pixels, under 0.3 % of the frame): the ground reaches the frame's corners past the
    turn as the fill does, with no notch (1 to 7 % of the frame)."""
    white = {recipe: f"{white_inside_frame(record):.3%}" for recipe, record in maps[(whole_name, "direct")].items()
             if white_inside_frame(record) > 0.003}
    assert white == {}
