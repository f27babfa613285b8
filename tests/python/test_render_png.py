"""PNG files written by the renderer's encoder, read back by independent tools.

The render_png_tool test program (tests/render/tool) draws test canvases (a map-like scene of
antialiased lines, discs, rings and the grid outline; noise over every byte value, alpha
included; gradients; one pixel) and encodes each in the three compression modes, writing the
canvas's raw RGBA bytes beside the files (and in the sounding image's "fast_adaptive" mode). Here:
- Pillow decodes every PNG to exactly the canvas bytes (lossless, no tolerance);
- pngcheck reports every file clean;
- the file is signature, IHDR (RGBA, 8 bits, no interlace), IDAT..., IEND and nothing else;
- the filter-type byte of every row of the inflated image data is the mode's filter: Up (2)
  for "default" and "fast", None (0) for "fastest" (the writer writes an image one row high with
  None in every mode: Up over the implicit all-zero row above is the identity, so the bytes
  are the same either way); "fast_adaptive" picks the filter per row, so its rows carry several
  filter types where the rows differ (the noise and gradient scenes);
- the zlib stream header's FLEVEL names the deflate effort: "fast" (1) for "default",
  "fastest" (0) for "fast", "fastest" and "fast_adaptive";
- "fast_adaptive" gives each row the filter with the smallest sum of signed byte sizes;
- an image whose compressed data passes one IDAT chunk (the large noise) is split over several.
"""
import json
import shutil
import struct
import subprocess
import zlib

import numpy as np
import pytest
from PIL import Image

from built_tools import find_built_tool
from image_baselines import png_chunks

MODE_FILTER = {"default": 2, "fast": 2, "fastest": 0, "fast_adaptive": None}
MODE_FLEVEL = {"default": 1, "fast": 0, "fastest": 0, "fast_adaptive": 0}


@pytest.fixture(scope="module")
def written(tmp_path_factory):
    tool = find_built_tool("VELMORA_RENDER_PNG_TOOL", "render", "render_png_tool")
    out = tmp_path_factory.mktemp("render_png")
    run = subprocess.run([str(tool), str(out)], check=True, capture_output=True, text=True)
    items = [json.loads(line) for line in run.stdout.splitlines() if line.strip()]
    assert {i["mode"] for i in items} == set(MODE_FILTER)
    return items


def test_pillow_decodes_the_canvas(written):
    for item in written:
        raw = open(item["rgba"], "rb").read()
        with Image.open(item["png"]) as im:
            assert im.mode == "RGBA", item
            assert im.size == (item["width"], item["height"]), item
            assert im.tobytes() == raw, item


def test_pngcheck_reports_clean(written):
    if shutil.which("pngcheck") is None:
        pytest.skip("pngcheck is not installed (tools/setup.sh installs it)")
    for item in written:
        run = subprocess.run(["pngcheck", "-v", item["png"]], capture_output=True, text=True)
        assert run.returncode == 0, run.stdout + run.stderr
        assert "No errors detected" in run.stdout, run.stdout


def test_chunks_header_and_row_filters(written):
    adaptive_kinds = set()
    for item in written:
        data = open(item["png"], "rb").read()
        parts = png_chunks(data)
        kinds = [k for k, _ in parts]
        assert kinds[0] == "IHDR" and kinds[-1] == "IEND", kinds
        assert set(kinds[1:-1]) == {"IDAT"}, kinds
        w, h, depth, colour, compression, filtering, interlace = struct.unpack(">IIBBBBB", parts[0][1])
        assert (w, h) == (item["width"], item["height"])
        assert (depth, colour, compression, filtering, interlace) == (8, 6, 0, 0, 0)
        stream = b"".join(body for k, body in parts if k == "IDAT")
        flevel = stream[1] >> 6
        assert flevel == MODE_FLEVEL[item["mode"]], item
        image = zlib.decompress(stream)
        stride = 1 + 4 * w
        assert len(image) == h * stride
        filters = set(image[row * stride] for row in range(h))
        if MODE_FILTER[item["mode"]] is None:
            assert filters <= {0, 1, 2, 3, 4}, (item, filters)
            if item["scene"] in ("noise", "gradient"):
                adaptive_kinds |= filters
            continue
        want = MODE_FILTER[item["mode"]] if h > 1 else 0
        assert filters == {want}, (item, filters)
    assert len(adaptive_kinds) > 1, adaptive_kinds


def unfilter_costs(prior, row):
    """The five filters' outputs of one row (4 bytes a pixel; `prior` is the row above, zeros
    on the first row) and each one's cost: the sum of the bytes read as signed values' sizes."""
    cur = row.astype(np.int32)
    up = prior.astype(np.int32)
    left = np.concatenate([np.zeros(4, np.int32), cur[:-4]])
    upleft = np.concatenate([np.zeros(4, np.int32), up[:-4]])
    p = left + up - upleft
    pa, pb, pc = np.abs(p - left), np.abs(p - up), np.abs(p - upleft)
    paeth = np.where((pa <= pb) & (pa <= pc), left, np.where(pb <= pc, up, upleft))
    outs = [cur, cur - left, cur - up, cur - (left + up) // 2, cur - paeth]
    costs = []
    for out in outs:
        b = out & 0xFF
        costs.append(int(np.where(b < 128, b, 256 - b).sum()))
    return costs


def test_adaptive_rows_take_the_cheapest_filter(written):
    """"fast_adaptive" gives each row the filter whose bytes have the smallest sum of signed
    sizes, the first of equals in the order None, Sub, Up, Average, Paeth."""
    for item in written:
        if item["mode"] != "fast_adaptive":
            continue
        data = open(item["png"], "rb").read()
        stream = b"".join(body for k, body in png_chunks(data) if k == "IDAT")
        image = zlib.decompress(stream)
        w, h = item["width"], item["height"]
        stride = 1 + 4 * w
        raw = np.frombuffer(open(item["rgba"], "rb").read(), dtype=np.uint8).reshape(h, 4 * w)
        for y in range(h):
            prior = raw[y - 1] if y > 0 else np.zeros(4 * w, np.uint8)
            costs = unfilter_costs(prior, raw[y])
            assert image[y * stride] == costs.index(min(costs)), (item["scene"], y, costs)


def test_large_image_data_spans_several_idat_chunks(written):
    for item in written:
        if item["scene"] != "large_noise":
            continue
        kinds = [k for k, _ in png_chunks(open(item["png"], "rb").read())]
        assert kinds.count("IDAT") > 1, (item["mode"], kinds)


def test_scene_end_to_end(written):
    """The drawn scene survives the round trip pixel for pixel in every mode, and its pixels
    are all opaque (every drawn pixel ends opaque on an opaque background)."""
    scene = [i for i in written if i["scene"] == "scene"]
    assert len(scene) == len(MODE_FILTER)
    raw = np.frombuffer(open(scene[0]["rgba"], "rb").read(), dtype=np.uint8)
    raw = raw.reshape(scene[0]["height"], scene[0]["width"], 4)
    assert (raw[..., 3] == 255).all()
    assert len(np.unique(raw.reshape(-1, 4), axis=0)) > 100  # antialiased edges
    for item in scene:
        with Image.open(item["png"]) as im:
            assert np.array_equal(np.asarray(im.convert("RGBA")), raw), item
