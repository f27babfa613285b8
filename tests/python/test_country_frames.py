"""Country frames that show the country, and the ground fill that meets the data fill.

- A country's box holds its main territory: the part (polygon ring) of the Natural Earth 1:110m
  admin-0 file with the most area and the parts chained to it, each within 650 km of one kept
  before it (the shortest great-circle distance between their points). The reference here is
  pyshp's reading of the same file with NumPy's arithmetic: the catalogue's box of every country
  (presentation_probe) is the main territory's range with the catalogue's margins. France is
  metropolitan France and Corsica, the United States the contiguous states, Canada the mainland
  with its Arctic islands.
- fra, can and usa drawn by the direct lane (direct_tool) on the sample's 1-degree GFS file at
  hour 0 on their catalogue boxes: one frame, the data fill reaching it on every side (no white
  margin and no second frame inside it), and the country filling the frame.
- The conus 850 mb map of the sample hour: no pixel of the canvas's white between the data fill
  and the below-ground fill.
"""
import json
import os
import subprocess
from pathlib import Path

import numpy as np
import pytest
from PIL import Image

from built_tools import ROOT, find_built_tool
from direct_support import CYCLE_HOUR, HOUR, tool
from country_support import SHARED_BASEMAP, main_territories
from sample_run_support import DATE, start_mirror, stop_mirror

CANVAS = np.array([255, 255, 255])
GROUND = np.array([0xD2, 0xC8, 0xB5])
# Settings that change what a map looks like; the maps are drawn without them.
LOOKS = ("VELMORA_PLOT_STYLE", "VELMORA_WIND_STREAMLINES", "VELMORA_BARB_LENGTH_PX", "VELMORA_BARB_WIDTH",
         "VELMORA_CHROME_SCALE", "VELMORA_SUPERSAMPLE_FACTOR", "VELMORA_LINEWORK_ALPHA_SCALE",
         "VELMORA_LINEWORK_WIDTH_BOOST", "VELMORA_PROJECTION_VARIANT", "VELMORA_PROJECTED_FRAME_SOURCE",
         "VELMORA_PRESENTATION_PAD_FRACTION", "VELMORA_PROJECTED_FRAME_PAD_FRACTION", "VELMORA_BASEMAP_DIR",
         "VELMORA_DOMAIN_CROP_PAD_CELLS", "VELMORA_GEOGRAPHIC_DOMAIN_CROP_PAD_DEG",
         "VELMORA_INVERSE_RASTER_CROP_PAD_CELLS")


def margin(extent):
    return min(max(extent * 0.06, 0.6), 6.0)


def probe(*args):
    exe = find_built_tool("VELMORA_PRESENTATION_PROBE", "presentation", "presentation_probe")
    env = {k: v for k, v in os.environ.items() if k not in ("VELMORA_ASSETS_DIR", "VELMORA_TEST_SOURCE_ROOT")}
    env["VELMORA_BASEMAP_DIR"] = str(SHARED_BASEMAP)
    run = subprocess.run([str(exe), *args], capture_output=True, text=True, env=env, check=True)
    return json.loads(run.stdout)


def in_box(box, lat, lon):
    west, east = box["west"], box["east"]
    inside_lon = west <= lon <= east if west <= east else (lon >= west or lon <= east)
    return box["south"] <= lat <= box["north"] and inside_lon


@pytest.fixture(scope="module")
def territories():
    return main_territories()


@pytest.fixture(scope="module")
def countries():
    return {c["slug"]: c["shape"] for c in probe("countries")}


def test_every_box_is_its_main_territory_with_margins(territories, countries):
    """Every country's latitudes are the main territory's with the catalogue's margins (where
    the 3-degree minimum height leaves them), and the boxes that leave parts out are exactly
    those of France, Norway and the United States."""
    assert len(countries) == len(territories) == 177
    checked = 0
    for slug, (kept, _) in territories.items():
        points = np.concatenate(kept)
        south, north = points[:, 1].min(), points[:, 1].max()
        pad = margin(north - south)
        expected = (max(south - pad, -89.5), min(north + pad, 89.5))
        if expected[1] - expected[0] >= 3:
            box = countries[slug]
            assert (box["south"], box["north"]) == pytest.approx(expected, abs=1e-9), slug
            checked += 1
    assert checked > 150
    changed = sorted(slug for slug, (_, left_out) in territories.items() if left_out)
    assert changed == ["fra", "nor", "usa"]


@pytest.mark.parametrize("slug, outside", [
    ("fra", [(4.9, -52.3), (36.8, 3.0)]),        # Cayenne; Algiers across the sea
    ("usa", [(61.2, -149.9), (21.3, -157.8)]),   # Anchorage, Honolulu
    ("can", [(61.2, -149.9), (30.0, -95.0)]),    # Alaska; the Gulf coast
])
def test_the_box_holds_the_main_territory_and_little_else(territories, countries, slug, outside):
    box = countries[slug]
    kept, left_out = territories[slug]
    points = np.concatenate(kept)
    assert all(in_box(box, lat, lon) for lon, lat in points), f"{slug}: a point of the main territory is outside"
    for part in left_out:
        lon, lat = part.mean(axis=0)
        assert not in_box(box, lat, lon), f"{slug}: a far part ({lat:.1f}, {lon:.1f}) is inside"
    for lat, lon in outside:
        assert not in_box(box, lat, lon), f"{slug}: ({lat}, {lon}) is inside"
    # Little else: the box is the main territory's range and its margins, nothing more.
    lon_span = points[:, 0].max() - points[:, 0].min()
    lat_span = points[:, 1].max() - points[:, 1].min()
    assert box["east"] - box["west"] == pytest.approx(lon_span + 2 * margin(lon_span), abs=1e-6)
    assert box["north"] - box["south"] == pytest.approx(lat_span + 2 * margin(lat_span), abs=1e-6)


# ---------------------------------------------------------------------------------------------
# the maps


def rgb(path):
    return np.asarray(Image.open(path).convert("RGB")).astype(int)


def render(work, env, *args):
    run_env = {k: v for k, v in env.items() if k not in LOOKS}
    out, _ = tool("render", work, *args, env=run_env)
    [record] = json.loads(Path(out["report"]).read_text())["recipes"]
    return rgb(record["output_path"])


def frame_lines(image):
    """The rows and columns of the frame's lines: black across most of the canvas."""
    dark = image.max(axis=2) < 60
    rows = np.where(dark.mean(axis=1) > 0.7)[0]
    cols = np.where(dark.mean(axis=0) > 0.7)[0]
    return rows, cols


@pytest.fixture(scope="module")
def country_maps(sample_run, countries, tmp_path_factory):
    """{slug: the 500 mb map} of fra, can and usa on their catalogue boxes, through one mirror."""
    work = tmp_path_factory.mktemp("country_maps")
    proc, env = start_mirror(sample_run / "mirror", work)
    try:
        maps = {}
        for slug in ("fra", "can", "usa"):
            b = countries[slug]
            maps[slug] = render(work / slug, env, "gfs", DATE, CYCLE_HOUR, 0, "nomads", "500mb_height_winds",
                                "--domain", f"{slug},{b['west']!r},{b['east']!r},{b['south']!r},{b['north']!r}",
                                "--override", "pgrb2.0p25=pgrb2.1p00")
        return maps
    finally:
        stop_mirror(proc)


@pytest.mark.parametrize("slug", ["fra", "can", "usa"])
def test_one_frame_and_the_data_reaches_it(country_maps, slug):
    """The frame is one line and a double line close inside it on each side, and nothing else
    runs across the map; right inside it the data fill begins: no band
    of canvas white (where a plate carree fit once drew a second frame 20 pixels in, with the
    isolines and barbs crossing the white between) and under 0.5 % white in the whole frame."""
    image = country_maps[slug]
    h, w, _ = image.shape
    rows, cols = frame_lines(image)
    top = [r for r in rows if r < h // 2]
    bottom = [r for r in rows if r > h // 2]
    left = [c for c in cols if c < w // 2]
    # Right of the frame's lines come the colour bar's edges.
    right = [c for c in cols if c > w // 2][:3]
    for side in (top, bottom, left, right):
        assert len(side) == 3 and side[-1] - side[0] <= 6, (slug, top, bottom, left, right)
    y0, y1, x0, x1 = max(top) + 1, min(bottom) - 1, max(left) + 1, min(right) - 1
    inside = image[y0:y1 + 1, x0:x1 + 1]
    white = (inside == CANVAS).all(axis=2)
    for name, band in (("top", white[:20]), ("bottom", white[-20:]), ("left", white[:, :20]),
                       ("right", white[:, -20:])):
        assert band.mean() < 0.02, f"{slug}: {band.mean():.1%} of the {name} band inside the frame is canvas"
    assert white.mean() < 0.005, f"{slug}: {white.mean():.2%} of the frame is canvas"


# ---------------------------------------------------------------------------------------------
# the ground fill


def seam_pixels(image):
    """Pixels of the canvas's white with a ground-fill pixel on one side and a data-fill pixel
    (a colour of the temperature palette: neither the ground's nor the grey or black of lines
    and ink) on the other, across a row or a column."""
    white = (image == CANVAS).all(axis=2)
    ground = (np.abs(image - GROUND).max(axis=2) <= 2)
    data = ~ground & (image.max(axis=2) - image.min(axis=2) > 40)
    found = np.zeros_like(white)
    for axis in (0, 1):
        before = np.roll(ground, 1, axis=axis), np.roll(data, 1, axis=axis)
        after = np.roll(ground, -1, axis=axis), np.roll(data, -1, axis=axis)
        found |= white & ((before[0] & after[1]) | (before[1] & after[0]))
    found[0, :] = found[-1, :] = found[:, 0] = found[:, -1] = False
    return found


def test_conus_850mb_ground_fill_meets_the_data_fill(mirror, tmp_path):
    image = render(tmp_path / "conus", mirror, "hrrr", DATE, CYCLE_HOUR, HOUR, "aws",
                   "850mb_temperature_height_winds", "--domain", "conus,-127,-66,23,51.5", "--size", "1400x1100")
    rows, cols = frame_lines(image)
    y0, y1 = rows.min(), rows.max()
    x0, x1 = cols.min(), cols.max()
    ground = (np.abs(image - GROUND).max(axis=2) <= 2)
    assert ground.sum() > 20000, "the sample's Rockies lie below 850 hPa"
    seam = seam_pixels(image)[y0:y1 + 1, x0:x1 + 1]
    where = np.argwhere(seam)[:5] + [y0, x0]
    assert seam.sum() == 0, f"{seam.sum()} canvas pixels between the data and the ground fill, first at {where}"
