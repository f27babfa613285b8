"""Projected polygon fill against an independent even-odd reference, and a rendered scene.

The C++ fill is driven through the polygon_tool test program (scene JSON in, raw RGBA out).
The reference is a ray-casting point-in-polygon test in numpy: pixel (c, r) must be painted
exactly when its centre (c + 0.5, r + 0.5) has an odd number of polygon sides strictly left of
it (the map raster's rule). Sample points within 1e-6 pixels of a side are left out of the comparison: the fill paints
the closed span [a, b] between crossings, the reference decides strictly, and the canvas
mapping adds rounding of about 1e-13, so only those points may differ.
"""
import json
import math
import os
import shutil
import subprocess

import numpy as np
import pytest
from PIL import Image

from built_tools import find_built_tool

W, H = 160, 120
BOUNDARY_TOL = 1e-6


@pytest.fixture(scope="module")
def tool():
    return find_built_tool("VELMORA_POLYGON_TOOL", "render", "polygon_tool")


def run(tool, scene):
    out = subprocess.run([str(tool)], input=json.dumps(scene).encode(), capture_output=True, check=True)
    w, h = scene["width"], scene["height"]
    assert len(out.stdout) == w * h * 4
    return np.frombuffer(out.stdout, dtype=np.uint8).reshape(h, w, 4)


def pixel_scene(polygons, **extra):
    """A W x H canvas whose projected coordinates are canvas pixels with y flipped: the
    map is the whole canvas and the extent 0..W-1 by 0..H-1, so canvas (px, py) is projected
    (px, H - 1 - py)."""
    scene = {
        "width": W, "height": H, "background": [255, 255, 255, 255],
        "map": [0, 0, W, H], "extent": [0, W - 1, 0, H - 1], "clip": None,
        "style": "ops", "mode": 2,
        "polygons": [
            {"rings": [[[x, H - 1 - y] for x, y in ring] for ring in rings], "color": colour, "role": 3}
            for rings, colour in polygons
        ],
    }
    scene.update(extra)
    return scene


def star(rng, cx, cy, r_min, r_max, n):
    angles = np.sort(rng.uniform(0, 2 * math.pi, n))
    radii = rng.uniform(r_min, r_max, n)
    return [(cx + r * math.cos(a), cy + r * math.sin(a)) for a, r in zip(angles, radii)]


def sides(rings):
    segs = []
    for ring in rings:
        if len(ring) < 2:
            continue
        for i in range(len(ring)):
            segs.append((*ring[i], *ring[(i + 1) % len(ring)]))
    return np.array(segs, dtype=np.float64)


def even_odd_reference(rings, width, height):
    """(inside, ambiguous) boolean masks for the pixel centres (c + 0.5, r + 0.5)."""
    cx, cy = np.meshgrid(np.arange(width, dtype=np.float64) + 0.5, np.arange(height, dtype=np.float64) + 0.5)
    count = np.zeros(cx.shape, dtype=np.int64)
    near = np.zeros(cx.shape, dtype=bool)
    for x0, y0, x1, y1 in sides(rings):
        # distance from the sample points to the side
        dx, dy = x1 - x0, y1 - y0
        length2 = dx * dx + dy * dy
        t = np.clip(((cx - x0) * dx + (cy - y0) * dy) / length2, 0, 1) if length2 > 0 else 0.0
        near |= np.hypot(cx - (x0 + t * dx), cy - (y0 + t * dy)) < BOUNDARY_TOL
        if abs(dy) < 1e-9:
            continue
        spans = (np.minimum(y0, y1) <= cy) & (cy < np.maximum(y0, y1))
        x_at = x0 + (cy - y0) * dx / dy
        count += spans & (x_at < cx)
    return count % 2 == 1, near


def painted(canvas, colour):
    return np.all(canvas == np.array(colour, dtype=np.uint8), axis=2)


CASES = {
    # name: (seed, builder)
    "star with a hole": 1,
    "star with two holes": 2,
    "self-intersecting ring": 3,
    "overlapping rings of one polygon": 4,
    "ring crossing the canvas edges": 5,
    "dense rings of 2000 vertices": 6,
}


def case_rings(name, seed):
    rng = np.random.default_rng(seed)
    if name == "star with a hole":
        return [star(rng, 80, 60, 40, 55, 24), star(rng, 80, 60, 10, 25, 12)]
    if name == "star with two holes":
        return [star(rng, 80, 60, 45, 58, 30), star(rng, 60, 60, 5, 12, 9), star(rng, 100, 60, 5, 12, 9)]
    if name == "self-intersecting ring":
        pts = rng.uniform([5, 5], [155, 115], size=(9, 2))
        return [[tuple(p) for p in pts]]
    if name == "overlapping rings of one polygon":
        return [star(rng, 60, 60, 25, 40, 16), star(rng, 100, 60, 25, 40, 16)]
    if name == "ring crossing the canvas edges":
        return [star(rng, 10, 10, 60, 90, 20), star(rng, 150, 110, 20, 50, 11)]
    if name == "dense rings of 2000 vertices":
        return [star(rng, 80, 60, 45, 58, 2000), star(rng, 80, 60, 15, 25, 500)]
    raise KeyError(name)


@pytest.mark.parametrize("name", list(CASES))
def test_fill_matches_even_odd_reference(tool, name):
    rings = case_rings(name, CASES[name])
    red = [200, 30, 40, 255]
    canvas = run(tool, pixel_scene([(rings, red)]))
    inside, near = even_odd_reference(rings, W, H)
    got = painted(canvas, red)
    untouched = painted(canvas, [255, 255, 255, 255])
    assert np.all(got | untouched), "an opaque fill leaves only fill or background"
    differ = (got != inside) & ~near
    assert not differ.any(), f"{differ.sum()} pixels differ, first at {np.argwhere(differ)[:5].tolist()}"
    assert inside[~near].sum() > 100


def test_clip_rectangle_limits_the_fill(tool):
    rings = case_rings("star with a hole", 1)
    red = [200, 30, 40, 255]
    full = painted(run(tool, pixel_scene([(rings, red)])), red)
    clipped = painted(run(tool, pixel_scene([(rings, red)], clip=[50, 20, 110, 70])), red)
    want = np.zeros_like(full)
    want[20:71, 50:111] = full[20:71, 50:111]
    assert np.array_equal(clipped, want)


def test_translucent_fill_blends_once_per_polygon(tool):
    square = [(20, 20), (60, 20), (60, 60), (20, 60)]
    canvas = run(tool, pixel_scene([([square], [0, 0, 255, 128]), ([square], [255, 0, 0, 64])]))
    # blend(dst, c, a) = round(dst (1 - a/255) + c a/255), half away from zero
    def blend(dst, c, a):
        return math.floor(dst * (1 - a / 255) + c * a / 255 + 0.5)
    first = [blend(255, 0, 128), blend(255, 0, 128), blend(255, 255, 128)]
    second = [blend(first[0], 255, 64), blend(first[1], 0, 64), blend(first[2], 0, 64)]
    assert canvas[30, 30].tolist() == second + [255]
    assert canvas[10, 10].tolist() == [255, 255, 255, 255]


def showcase_scene():
    """Land, lake and ocean polygons of the clean-atlas style with translucent contour bands
    over them, a hole, a clip rectangle and a mask outline."""
    rng = np.random.default_rng(7)
    outer = star(rng, 80, 60, 42, 55, 40)
    lake = star(rng, 55, 62, 8, 12, 14)
    band = star(rng, 105, 55, 24, 34, 18)
    band_hole = star(rng, 105, 55, 6, 10, 10)
    ocean = [(0, 0), (W - 1, 0), (W - 1, H - 1), (0, H - 1)]
    polys = [
        {"rings": [[[x, H - 1 - y] for x, y in ocean]], "color": [0, 0, 0, 255], "role": 0},
        {"rings": [[[x, H - 1 - y] for x, y in outer]], "color": [0, 0, 0, 255], "role": 1},
        {"rings": [[[x, H - 1 - y] for x, y in lake]], "color": [0, 0, 0, 255], "role": 2},
        {"rings": [[[x, H - 1 - y] for x, y in band], [[x, H - 1 - y] for x, y in band_hole]],
         "color": [220, 60, 40, 150], "role": 3},
    ]
    inside = [[c, r] for r in range(30) for c in range(40) if (c - 20) ** 2 + (r - 15) ** 2 < 180]
    return {
        "width": W, "height": H, "background": [255, 255, 255, 255],
        "map": [0, 0, W, H], "extent": [0, W - 1, 0, H - 1], "clip": [4, 4, W - 5, H - 5],
        "style": "clean", "mode": 0, "polygons": polys,
        "outline": {"origin": [10, 75], "width": 40, "height": 30, "inside": inside,
                    "color": [46, 56, 68, 255]},
    }


def test_showcase_png_round_trips_through_pillow(tool, tmp_path):
    canvas = run(tool, showcase_scene())
    image = Image.frombytes("RGBA", (W, H), canvas.tobytes())
    path = tmp_path / "polygons.png"
    image.save(path)
    with Image.open(path) as back:
        assert np.array_equal(np.asarray(back.convert("RGBA")), canvas)
    # clean-atlas filled_meteorology: ocean, land and lake by role, whatever their own colour
    assert canvas[10, 10].tolist() == [238, 244, 249, 255]  # ocean
    assert canvas[90, 80].tolist() == [250, 250, 246, 255]  # land
    assert canvas[62, 55].tolist() == [229, 239, 247, 255]  # lake
    assert canvas[55, 105].tolist() == [250, 250, 246, 255]  # land in the band's hole
    # the band blends its alpha 150 over the land
    band = [math.floor(c * (1 - 150 / 255) + k * 150 / 255 + 0.5) for c, k in zip([250, 250, 246], [220, 60, 40])]
    assert canvas[55, 125].tolist() == band + [255]
    # the clip rectangle leaves a 4-pixel white border
    assert canvas[0, 0].tolist() == [255, 255, 255, 255]
    assert canvas[H - 1, W - 1].tolist() == [255, 255, 255, 255]
    assert canvas[4, 4].tolist() == [238, 244, 249, 255]
    keep = os.environ.get("VELMORA_RENDER_ARTIFACTS")
    if keep:
        os.makedirs(keep, exist_ok=True)
        shutil.copy(path, os.path.join(keep, "polygons.png"))


def layout_scene(style, mode, width, height):
    rng = np.random.default_rng(11)
    land = star(rng, 0.5, 0.5, 0.3, 0.45, 40)
    lake = star(rng, 0.4, 0.55, 0.04, 0.07, 12)
    band = star(rng, 0.62, 0.45, 0.12, 0.2, 20)
    band_hole = star(rng, 0.62, 0.45, 0.03, 0.05, 10)
    ocean = [(-0.1, -0.1), (1.1, -0.1), (1.1, 1.1), (-0.1, 1.1)]
    return {
        "width": width, "height": height, "background": [255, 255, 255, 255],
        "extent": [0, 1, 0, 1], "clip": None, "style": style, "mode": mode,
        "polygons": [
            {"rings": [ocean], "color": [0, 0, 0, 255], "role": 0},
            {"rings": [land], "color": [0, 0, 0, 255], "role": 1},
            {"rings": [lake], "color": [0, 0, 0, 255], "role": 2},
            {"rings": [band, band_hole], "color": [214, 60, 48, 140], "role": 3},
        ],
        "layout": {"colorbar": True, "title": "Surface-based CAPE (J/kg)",
                   "subtitle": "Valid 2024-05-06 21Z | F003"},
    }


def run_with_layout(tool, scene, tmp_path, png_path=None):
    layout_path = tmp_path / "layout.json"
    args = [str(tool), str(layout_path)] + ([str(png_path)] if png_path else [])
    out = subprocess.run(args, input=json.dumps(scene).encode(),
                         capture_output=True, check=True)
    canvas = np.frombuffer(out.stdout, dtype=np.uint8).reshape(scene["height"], scene["width"], 4)
    return canvas, json.loads(layout_path.read_text())


@pytest.mark.parametrize("style,mode,canvas_color,map_color", [
    ("clean", 0, [246, 248, 250], [249, 250, 248]),
    ("ops", 3, [255, 255, 255], [255, 255, 255]),
    ("baseline", 1, [246, 247, 249], [238, 235, 227]),
])
def test_laid_out_canvas_with_polygons(tool, tmp_path, style, mode, canvas_color, map_color):
    scene = layout_scene(style, mode, 1100, 850)
    path = tmp_path / f"layout-{style}.png"
    canvas, layout = run_with_layout(tool, scene, tmp_path, path)
    x, y, w, h = layout["map_x"], layout["map_y"], layout["map_width"], layout["map_height"]
    # the automatic chrome scale at 1100 x 850 is 1: text scale step 4, title band above the map
    assert layout["text_scale"] == 4
    assert 0 < layout["title_y"] < layout["subtitle_y"] < y
    # the whole map rectangle is painted by the ocean polygon, which covers the frame extent
    assert x > 0 and x + w < 1100 and y + h < 850
    assert not np.all(canvas[y:y + h, x:x + w, :3] == np.array(map_color, dtype=np.uint8))
    # outside the map, the frame, the bar and the title: the canvas colour
    assert canvas[h // 2 + y, x - 3, :3].tolist() == canvas_color
    assert canvas[845, 2, :3].tolist() == canvas_color
    # the colour bar sits below (or right of) the map, in its box
    bx, by, bw, bh = layout["colorbar_x"], layout["colorbar_y"], layout["colorbar_width"], layout["colorbar_height"]
    assert bw > 0 and bh > 0
    if style == "ops":
        assert bx > x + w and by == y and bh == h
    else:
        assert by >= y + h and bx > x and bx + bw < x + w
    assert canvas[by + bh // 2, bx + bw // 2, :3].tolist() != canvas_color
    # title text drawn in the title band
    band = canvas[layout["title_y"]:layout["subtitle_y"], x:x + 400, :3]
    assert np.any(np.any(band != np.array(canvas_color, dtype=np.uint8), axis=2))
    # the renderer's own PNG decodes with Pillow to exactly the canvas
    with Image.open(path) as back:
        assert back.mode == "RGBA"
        assert np.array_equal(np.asarray(back.convert("RGBA")), canvas)
    keep = os.environ.get("VELMORA_RENDER_ARTIFACTS")
    if keep:
        os.makedirs(keep, exist_ok=True)
        shutil.copy(path, os.path.join(keep, path.name))
