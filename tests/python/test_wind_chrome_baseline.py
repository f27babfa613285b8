"""Image baselines of the wind, linework, place-label and chrome stages.

The wind_chrome_scene test program draws a 640 x 480 synthetic map (a warm dome under a vortex
in a westerly current on a 41 x 31 grid) with streamlines, wind barbs, a generic polyline, two
markers, five place labels of the three tiers (one of them blank: a dot only), titles and the
colour bar, in the clean-atlas style (colour bar below the map, labels above it) and in the
operational style (vertical colour bar, pixel border). The map fill is painted by the program
itself, so the pictures depend only on the stages under test.

The baselines in tests/render/baselines/ were looked at before they were kept. The comparison
is the one of the projected-map seam baselines (test_projected_map.py): a pixel differs when a
channel differs by more than 16 (antialiased edges may round differently with another libm or
FreeType build), and at most 0.5 % of the pixels may differ. A barb drawn on the wrong side of
its staff, a lost pennant or a shifted label row changes several tenths of a percent of the
picture at once. A failing case writes "<name>.diff.png" (differing pixels in red over a faded
baseline) beside its output; VELMORA_UPDATE_BASELINES=1 rewrites the baselines.
"""
import subprocess

import numpy as np
import pytest
from PIL import Image

from built_tools import ROOT, find_built_tool
from image_baselines import check_baseline

BASELINES = ROOT / "tests" / "render" / "baselines"
PIXEL_CHANNEL_TOL = 16
MAX_DIFFERING_FRACTION = 0.005

STYLES = ["clean_atlas", "operational"]


@pytest.fixture(scope="module")
def tool():
    return find_built_tool("VELMORA_WIND_CHROME_SCENE", "render", "wind_chrome_scene")


def render(tool, style, out):
    subprocess.run([str(tool), style, str(out)], check=True, timeout=120)
    return np.asarray(Image.open(out).convert("RGBA"))


@pytest.mark.parametrize("style", STYLES)
def test_scene_matches_baseline(tool, style, tmp_path):
    name = f"wind_chrome_{style}"
    out = tmp_path / f"{name}.png"
    got = render(tool, style, out)
    assert got.shape == (480, 640, 4)
    assert (got[..., 3] == 255).all()
    check_baseline(got, BASELINES / f"{name}.png", tmp_path, name, PIXEL_CHANNEL_TOL, MAX_DIFFERING_FRACTION)


def test_scene_is_the_same_on_every_run(tool, tmp_path):
    a = render(tool, "clean_atlas", tmp_path / "a.png")
    b = render(tool, "clean_atlas", tmp_path / "b.png")
    assert np.array_equal(a, b)
