"""A synthetic field drawn end to end through the renderer's PNG entry point.

render_probe (tests/render/tool) builds a palette-fill request of a 181 x 121 field (a warm dome
over a west-east gradient with a hole of missing values) and writes it through
MapRenderer::save_png_profile_with_options_and_style, on a plain grid and on its Lambert
conformal projected map with the Filled and White basemaps. Pillow reads the files back.

The data layers and chrome drawn here are the renderer's first step (nearest-point raster fill,
titles, colour-bar boxes); these checks hold for the finished layers as well: the canvas size,
an opaque image, the field's colours inside the map, dark title text in the header, and the
same bytes on every run.
"""
import json
import subprocess

import numpy as np
import pytest
from PIL import Image

from built_tools import find_built_tool


@pytest.fixture(scope="module")
def probe():
    return find_built_tool("VELMORA_RENDER_PROBE", "render", "render_probe")


def render(probe, out, *args):
    run = subprocess.run([str(probe), *args[:1], str(out), *map(str, args[1:])], check=True,
                         capture_output=True, text=True)
    return json.loads(run.stdout)


CASES = [
    ("synthetic", "baseline", ["synthetic", 0]),
    ("synthetic", "operational", ["synthetic", 5]),
    ("synthetic", "combined, supersampled and sharpened", ["synthetic", 4]),
    ("projected", "operational, Filled basemap", ["projected", 5, "filled"]),
    ("projected", "clean atlas, White basemap", ["projected", 1, "white"]),
    ("projected", "operational quality, Filled basemap", ["projected", 7, "filled"]),
]


@pytest.mark.parametrize("kind,name,args", CASES, ids=[c[1] for c in CASES])
def test_synthetic_map(probe, tmp_path, kind, name, args):
    out = tmp_path / "map.png"
    info = render(probe, out, *args)
    with Image.open(out) as im:
        assert im.size == (1100, 850)
        assert im.mode == "RGBA"
        img = np.asarray(im)
    sharpened = args[1] == 4  # the combined style sharpens: a transparent one-pixel border
    inner = img[1:-1, 1:-1] if sharpened else img
    assert (inner[..., 3] == 255).all()
    # The map area holds many field colours.
    h, w = img.shape[:2]
    map_colours = {tuple(p) for p in img[h // 4: 3 * h // 4: 7, w // 4: 3 * w // 4: 7].reshape(-1, 4)}
    assert len(map_colours) >= 8, name
    # The title row has dark text.
    header = img[5:30, 10:400, :3].astype(int).sum(axis=2)
    assert (header < 150).sum() > 100, name
    assert info["map_w"] > 900 and info["map_h"] > 700
    # Deterministic: the same bytes again.
    again = tmp_path / "again.png"
    render(probe, again, *args)
    assert again.read_bytes() == out.read_bytes()

