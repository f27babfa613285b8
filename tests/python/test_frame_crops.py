"""Maps whose frame is filled wherever the model has data.

Every country domain of the catalogue (presentation_probe's table, all 177) drawn by the direct
lane (direct_tool) on the sample's 1-degree GFS file at hour 0: a country map is framed on its
box fitted to the canvas, so on a small country in the polar or conic view a grid cell is larger
than a tenth of the frame and crosses its edge; such cells are drawn to the edge, and no pixel of
the canvas's white lies inside the frame. Two boxes round the whole circle (polar continents)
show no white either: their rows reach the frame's corners and the cells between the grid's last
column and its first (the 1-degree sector up to 360) are drawn.

The fill-only 2 m temperature map is read (no contour labels, whose boxes are white by design);
the frame is found as the map area of the report's clip rectangle, placed at the frame's outer
line.
"""
import json
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

import pytest

from direct_support import CYCLE_HOUR, drawn_map, tool
from frame_support import LOOKS, WHOLE_CIRCLE, box_option, country_boxes, white_inside
from sample_run_support import DATE, start_mirror, stop_mirror

RECIPE = "2m_temperature"


def white_inside_frame(work, env, slug, box):
    """The share of canvas-white pixels inside the frame of the domain's map."""
    out, _ = tool("render", work / slug, "gfs", DATE, CYCLE_HOUR, 0, "nomads", RECIPE, "--domain", f"{slug},{box}",
                  "--override", "pgrb2.0p25=pgrb2.1p00", env=env)
    assert "error" not in out, (slug, out.get("error"))
    return white_inside(*drawn_map(out["report"]))


@pytest.fixture(scope="module")
def drawn(sample_run, tmp_path_factory):
    """{slug: white share} of every country and the whole-circle boxes, through one mirror."""
    work = tmp_path_factory.mktemp("frame_crops")
    proc, env = start_mirror(sample_run / "mirror", work)
    env = {k: v for k, v in env.items() if k not in LOOKS}
    boxes = {slug: box_option(b) for slug, b in country_boxes().items()}
    boxes.update(WHOLE_CIRCLE)
    try:
        with ThreadPoolExecutor(4) as pool:
            shares = pool.map(lambda item: (item[0], white_inside_frame(work, env, *item)), boxes.items())
            return dict(shares)
    finally:
        stop_mirror(proc)


def test_every_country_fills_its_frame(drawn):
    countries = [slug for slug in drawn if slug not in WHOLE_CIRCLE]
    assert len(countries) == 177
    # Small polar and conic countries whose cells cross the frame's edge among them.
    assert {"est", "isl", "lva", "ata"} <= set(countries)
    unfilled = {slug: f"{share:.3%}" for slug, share in drawn.items() if slug in countries and share > 0}
    assert unfilled == {}


@pytest.mark.parametrize("slug", list(WHOLE_CIRCLE))
def test_a_box_round_the_whole_circle_fills_its_frame(drawn, slug):
    """No white corners and no white wedge along the grid's seam."""
    assert drawn[slug] == 0.0


# Boxes between the grid's 1-degree points: (box, the blocker or None for a map drawn). Between
# two rows the frame fitted to the canvas holds points and the map is drawn; a box inside one
# cell whose frame holds none is refused with the text that gives the spacing.
NO_POINT = ("domain 'custom' (bounds {}) lies inside the gfs grid but its map would show no grid point: "
            "the points lie 1.00 degrees apart there; give a box larger than that")
BETWEEN = {
    "between two rows": ("-100,-90,35.2,35.4", None),
    "inside one cell": ("-97.35,-97.25,38.61,38.71", NO_POINT.format("-97.35,-97.25,38.61,38.71")),
}


@pytest.mark.parametrize("case", list(BETWEEN))
def test_boxes_between_the_points_of_a_latitude_longitude_grid(sample_run, tmp_path, case):
    box, reason = BETWEEN[case]
    proc, env = start_mirror(sample_run / "mirror", tmp_path)
    env = {k: v for k, v in env.items() if k not in LOOKS}
    try:
        if reason is None:
            assert white_inside_frame(tmp_path, env, "custom", box) == 0.0
            return
        out, _ = tool("render", tmp_path / "work", "gfs", DATE, CYCLE_HOUR, 0, "nomads", RECIPE, "--domain",
                      f"custom,{box}", "--override", "pgrb2.0p25=pgrb2.1p00", env=env)
    finally:
        stop_mirror(proc)
    report = json.loads(Path(out["report"]).read_text())
    assert report["recipes"] == []
    assert [b["reason"] for b in report["blockers"]] == [reason]
