"""Maps across the 180th meridian drawn from the sample's 1-degree GFS file, whose grid is stored
from 179 W to 180 E: its own seam (between the last column, 180, and the first, 181 = -179) lies
in the middle of a domain from 150 E to 150 W. With the default inverse-raster margin the direct
lane keeps every column, and the derived lane computes on the whole grid; contour lines and
contour-filled bands are drawn cell by cell, so the one cell between 180 and 181 must be a cell
between two neighbouring columns of what is drawn.

The pixels along 180 degrees (the middle of the map frame, as the frame is centred on the domain)
are read with Pillow and NumPy: every contour of the direct height maps that crosses the middle
of the map is followed through it without a break, and the derived SRH map, whose filled bands
are contour polygons, has no blank strip there where its bands fill both sides.
"""
import json
import subprocess
from pathlib import Path

import numpy as np
import pytest
from PIL import Image

from built_tools import find_built_tool
from sample_run_support import DATE, start_mirror, stop_mirror

DOMAIN = "dateline,150,-150,20,60"
CYCLE = 18
# Contour lines are near black; the fill and the basemap colours are lighter.
DARK = 90


def run_tool(variable, folder, name, *args, env):
    exe = find_built_tool(variable, folder, name)
    out = subprocess.run([str(exe), *map(str, args)], capture_output=True, text=True, env=env)
    assert out.returncode == 0, out.stderr
    result = json.loads(out.stdout)
    assert "error" not in result, result.get("error")
    return json.loads(Path(result["report"]).read_text())


@pytest.fixture()
def mirror(sample_run, tmp_path):
    proc, env = start_mirror(sample_run / "mirror", tmp_path)
    env.pop("VELMORA_INVERSE_RASTER_CROP_PAD_CELLS", None)  # the default margin keeps every column
    try:
        yield env
    finally:
        stop_mirror(proc)


def longest_run(mask):
    """(length, first, last) of the longest run of True."""
    best, start = (0, 0, -1), None
    for i, on in enumerate(list(mask) + [False]):
        if on and start is None:
            start = i
        if not on and start is not None:
            if i - start > best[0]:
                best = (i - start, start, i - 1)
            start = None
    return best


def frame_box(rgb):
    """The map frame (left, right, top, bottom): its top and bottom edges are the longest dark
    horizontal runs in the top and bottom fifths of the image (the colour bar is a run apart)."""
    dark = rgb.max(axis=2) < DARK
    h = dark.shape[0]
    top = max(range(h // 5), key=lambda r: longest_run(dark[r])[0])
    bottom = max(range(h - h // 5, h), key=lambda r: longest_run(dark[r])[0])
    _, left, right = longest_run(dark[top])
    return left, right, top, bottom


def trace(dark, x_from, x_to, y):
    """Follows a dark line from (x_from, y) to x_to one column at a time, within 2 rows of where
    it was: the row reached, or None where the line breaks."""
    step = 1 if x_to >= x_from else -1
    for x in range(x_from, x_to + step, step):
        r = int(round(y))
        hits = np.nonzero(dark[r - 2:r + 3, x])[0]
        if hits.size == 0:
            return None
        y = r - 2 + hits.mean()
    return y


def seam_crossings(path):
    """The contours crossing the middle column of the map: each line that runs unbroken from 45
    to 15 pixels left of the middle and on from 25 to 55 pixels right of it (so not a wind barb,
    about 17 pixels long), with whether it also runs unbroken between them, over the cell from
    180 to 181 degrees (about 15 pixels east of the middle)."""
    rgb = np.asarray(Image.open(path).convert("RGB")).astype(int)
    left, right, top, bottom = frame_box(rgb)
    middle = (left + right) // 2
    dark = rgb.max(axis=2) < DARK
    rows = np.nonzero(dark[top + 8:bottom - 8, middle - 45])[0] + top + 8
    starts = [r for i, r in enumerate(rows) if i == 0 or r - rows[i - 1] > 1]
    crossings = []
    for y in starts:
        y_left = trace(dark, middle - 45, middle - 15, y)
        if y_left is None:
            continue
        near = range(int(y_left) - 6, int(y_left) + 7)
        if not any(dark[r, middle + 25] and trace(dark, middle + 25, middle + 55, r) is not None for r in near):
            continue
        crossings.append((int(y), trace(dark, middle - 15, middle + 25, y_left) is not None))
    return crossings


def test_direct_contours_run_through_the_grid_seam(tmp_path, mirror):
    # Not 850 hPa: the sample's 1-degree file repeats its Rocky Mountain ridge around the globe,
    # over this part of the Pacific, so the 850 hPa map there is ground (below-ground mask).
    recipes = ["250mb_height_winds", "500mb_height_winds", "500mb_rh_height_winds", "700mb_temperature_height_winds",
               "500mb_temperature_height_winds", "mslp_10m_winds"]
    report = run_tool("VELMORA_DIRECT_TOOL", "products/direct", "direct_tool", "render", tmp_path / "w", "gfs", DATE,
                      CYCLE, 0, "nomads", ",".join(recipes), "--domain", DOMAIN, "--override",
                      "pgrb2.0p25=pgrb2.1p00", env=mirror)
    assert [r["recipe_slug"] for r in report["recipes"]] == recipes
    total = 0
    for record in report["recipes"]:
        crossings = seam_crossings(record["output_path"])
        # Each map has isolines across the middle (the heights fall poleward over the whole domain).
        assert len(crossings) >= 2, f"{record['recipe_slug']}: no two contours run across the middle: {crossings}"
        broken = [y for y, whole in crossings if not whole]
        assert not broken, f"{record['recipe_slug']}: contours broken at 180 degrees at rows {broken}"
        total += len(crossings)
    assert total >= 20


def test_derived_contour_bands_fill_the_grid_seam(tmp_path, mirror):
    report = run_tool("VELMORA_DERIVED_TOOL", "products/derived", "derived_tool", "batch", tmp_path / "w", "gfs", DATE,
                      CYCLE, 0, "nomads", "srh_0_1km", "--surface-product", "pgrb2.1p00", "--pressure-product",
                      "pgrb2.1p00", "--domain", DOMAIN, env=mirror)
    [record] = report["recipes"]
    assert record["recipe_slug"] == "srh_0_1km"
    rgb = np.asarray(Image.open(record["output_path"]).convert("RGB")).astype(int)
    left, right, top, bottom = frame_box(rgb)
    middle = (left + right) // 2
    # The cell from 180 to 181 degrees is about 18 pixels wide here. The sample's ground stands
    # high over this ocean, and its SRH falls below the colour scale (left blank) over part of the
    # frame; on every row where the bands fill the columns a little west and east of the seam,
    # no column of the seam's cell is blank.
    rows = slice(top + 8, bottom - 7)
    west = (rgb[rows, middle - 60:middle - 40].min(axis=2) <= 245).all(axis=1)
    east = (rgb[rows, middle + 40:middle + 60].min(axis=2) <= 245).all(axis=1)
    both = west & east
    assert both.mean() > 0.3, both.mean()  # the check is not vacuous
    band = rgb[rows, middle - 4:middle + 20][both]
    blank = (band.min(axis=2) > 245).mean(axis=0)
    assert blank.max() < 0.05, blank.round(2).tolist()


def test_direct_contours_run_through_the_grid_seam_beyond_the_box(tmp_path, mirror):
    """New Zealand's box (the Natural Earth catalogue's, rounded) ends west of 180 degrees, but its
    Lambert frame, widened to the canvas, reaches past it: the grid's seam lies inside the frame
    though not inside the box. The sample's mean-sea-level isobar that crosses the map runs
    unbroken from the frame's left edge to its right edge."""
    report = run_tool("VELMORA_DIRECT_TOOL", "products/direct", "direct_tool", "render", tmp_path / "w", "gfs", DATE,
                      CYCLE, 0, "nomads", "mslp_10m_winds", "--domain", "nzl,165.7887,179.2376,-47.3727,-33.7192",
                      "--size", "1400x1100", "--override", "pgrb2.0p25=pgrb2.1p00", env=mirror)
    [record] = report["recipes"]
    rgb = np.asarray(Image.open(record["output_path"]).convert("RGB")).astype(int)
    left, right, top, bottom = frame_box(rgb)
    # The isobars of this map are one pixel wide: their antialiased pixels are a little lighter.
    dark = rgb.max(axis=2) < 170
    x_from, x_to = left + 12, right - 12
    rows = np.nonzero(dark[top + 12:bottom - 12, x_from])[0] + top + 12
    starts = [r for i, r in enumerate(rows) if i == 0 or r - rows[i - 1] > 1]
    assert starts, "no isobar meets the frame's left edge"
    whole = [y for y in starts if trace(dark, x_from, x_to, y) is not None]
    assert whole, f"the isobars from rows {starts} break before the frame's right edge"
