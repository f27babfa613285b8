"""A regular latitude/longitude grid whose first longitude is 180 (half a degree from 180 W
eastward, as ECMWF's -180..179.5 grids are) drawn round the whole circle.

The fields hang on longitude alone and jump at the 180th meridian: hot just west of it (179.5 E),
cold just east of it (180 W); they are missing from 170 E to 175 E and from 175 W to 170 W, white
bands that mark where a map puts those meridians. A plate carree frame fitted to the canvas reaches
a few degrees past either end of the box [-180, 180, -90, 90]. On both lanes each 180th meridian
of that map lies five degrees (in the map's own scale) from a white band on either side, and the
colours beside it are those the boxes [150, 180, -90, 90] and [-180, -150, -90, 90] give the same
side: the strips past the box's ends run on across the seam (175-180 E west of 180 W, 180-175 W
east of 180 E), as the smaller boxes draw them.
"""
import json

import numpy as np
import pytest

import velmora
import rotated_grid_support as rg
from frame_support import map_area
from sample_run_support import DATE, start_mirror, stop_mirror

BOXES = {"globe": [-180, 180, -90, 90], "east": [150, 180, -90, 90], "west": [-180, -150, -90, 90]}
RECIPES = ["2m_temperature", "wetbulb_2m"]
JUMP = 30
EDGE = 2  # the least colour step (largest channel) taken for the seam


@pytest.fixture(scope="module")
def maps(tmp_path_factory):
    """{box: {slug: each column's median colour inside the map}} of a twin-shaped grid from 180."""
    base = tmp_path_factory.mktemp("seam180")
    root = base / "root"
    lat, lon = rg.grid_coordinates(rg.TWIN_GRID)
    messages = rg.surface_fields(np.full_like(lat, 10.0), lon)
    messages += [((0, 2, 2, 103, 10), np.zeros(lat.size)), ((0, 2, 3, 103, 10), np.full(lat.size, 5.0))]
    # Missing from 170 E to 175 E and from 175 W to 170 W: white bands that mark where the map
    # puts those meridians.
    east = (lon + 180.0) % 360.0 - 180.0
    bands = ((east >= 170.0) & (east < 175.0)) | ((east > -175.0) & (east <= -170.0))
    messages = [(key, np.where(bands, np.nan, values)) for key, values in messages]
    for key in (rg.NAT_KEY, rg.PRS_KEY):
        rg.write_messages(root / key, rg.TWIN_GRID, 0, messages, bitmap=True)
    proc, env = start_mirror(root, base)
    out = {}
    try:
        with pytest.MonkeyPatch.context() as mp:
            rg.use_mirror(mp, env)
            for box, bounds in BOXES.items():
                request = {"model": "rrfs-a", "date": DATE, "cycle": rg.CYCLE, "forecast_hour": rg.HOUR,
                           "source": "aws", "direct_recipes": RECIPES[:1], "derived_recipes": RECIPES[1:],
                           "out_dir": str(base / box), "cache_dir": str(base / "cache"), "output_width": 800,
                           "output_height": 640, "bounds": bounds}
                [report] = json.loads(velmora.render_maps_json(json.dumps(request)))["domains"]
                records = {r["recipe_slug"]: r for lane in ("direct", "derived") for r in report[lane]["recipes"]}
                assert set(records) == set(RECIPES), report["summary"]
                out[box] = {}
                for slug, record in records.items():
                    image, (x0, x1, y0, y1) = map_area(record)
                    # All the frame holds but its outer line: the strips past the box's ends lie within
                    # the inset other tests leave out.
                    inside = image[y0 + EDGE:y1 - EDGE + 1, x0 + EDGE:x1 - EDGE + 1]
                    # Each column's median over the rows with data (the grid ends at the equator): the
                    # field is one colour down a column, coastlines apart.
                    filled = ~(inside == 255).all(axis=2)
                    rows = filled.sum(axis=1) > 0.5 * filled.shape[1]
                    out[box][slug] = np.median(inside[rows].astype(int), axis=0)
    finally:
        stop_mirror(proc)
    return out


def seams(row):
    """The columns after which the colour jumps (the 180th meridian), a run of jumps taken once;
    the edges of the white bands are not seams."""
    white = (row >= 250).all(axis=1)
    steps = np.abs(np.diff(row, axis=0)).max(axis=1)
    near_white = np.convolve(white.astype(int), np.ones(7, dtype=int), mode="same") > 0
    steps[near_white[1:] | near_white[:-1]] = 0
    at = np.flatnonzero(steps >= JUMP)
    return [int(c) for i, c in enumerate(at) if i == 0 or c > at[i - 1] + 2]


def band_width(row):
    """The width in columns of the widest white run with columns of data on both sides."""
    white = (row >= 250).all(axis=1)
    edges = np.flatnonzero(np.diff(white.astype(int)))
    runs = [b - a for a, b in zip(edges[:-1], edges[1:]) if white[a + 1]]
    return max(runs)


def check_bands_beside(row, seam, width):
    """Five degrees of data on each side of the seam, then five white (where inside the map; the
    columns within 3 of each change are not judged)."""
    white = (row >= 250).all(axis=1)
    n = row.shape[0]
    for side in (-1, 1):
        data = [seam + 1 + side * k if side > 0 else seam - k for k in range(3, width - 2)]
        band = [seam + 1 + side * k if side > 0 else seam - k for k in range(width + 3, 2 * width - 2)]
        assert not white[[c for c in data if 0 <= c < n]].any(), (seam, side, width)
        assert white[[c for c in band if 0 <= c < n]].all(), (seam, side, width)


def near(a, b, tolerance=12):
    return int(np.abs(np.asarray(a) - np.asarray(b)).max()) <= tolerance


@pytest.mark.parametrize("slug", RECIPES)
def test_whole_circle_box_draws_each_side_of_180_as_the_smaller_boxes(maps, slug):
    hot = maps["east"][slug]
    cold = maps["west"][slug]
    [east_seam] = seams(hot)
    [west_seam] = seams(cold)
    for row in (hot, cold):
        check_bands_beside(row, seams(row)[0], band_width(row))
    hot_side = hot[east_seam - 4:east_seam - 1].mean(axis=0)
    cold_side = cold[west_seam + 2:west_seam + 5].mean(axis=0)
    assert not near(hot_side, cold_side)
    row = maps["globe"][slug]
    found = seams(row)
    # Both ends of the box: 180 W near the left edge, 180 E near the right.
    assert len(found) == 2, found
    left, right = found
    assert left < 0.1 * row.shape[0] and right > 0.9 * row.shape[0], (found, row.shape)
    width = band_width(row)
    for seam in found:
        check_bands_beside(row, seam, width)
    # Left of 180 W (the strip past the box's west end) as west of 180 E, and right of 180 E (past
    # its east end) as east of 180 W.
    assert left >= 4 and right + 5 <= row.shape[0], found
    for seam in (left, right):
        assert near(row[seam - 4:seam - 1].mean(axis=0), hot_side), (seam, row[seam - 4:seam - 1], hot_side)
        assert near(row[seam + 2:seam + 5].mean(axis=0), cold_side), (seam, row[seam + 2:seam + 5], cold_side)
