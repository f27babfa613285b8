"""The sounding image's drawing, checked from outside the library through the
sounding_image_tool test program (tests/sounding/tool).

- Canvas text widths against fontTools: the embedded Source Sans 3 Regular face laid out at
  20 s + 2 pixels from its descender to its ascender, advances without kerning, the width being
  the right edge of the last inked glyph's box (glyf xMax, which is the outline's control box).
- The composed image of 14061619.OAX: a 2400 x 1800 RGBA PNG with IHDR, IDAT and IEND only, the
  title bar, separators and table background in their colours, and a baseline.
"""
import json
import math
import struct
import subprocess
import zlib
from pathlib import Path

import numpy as np
import pytest
from PIL import Image

from built_tools import find_built_tool
from image_baselines import check_baseline, png_chunks

fontTools = pytest.importorskip("fontTools")
from fontTools.ttLib import TTFont  # noqa: E402

ROOT = Path(__file__).resolve().parents[2]
REGULAR = ROOT / "src" / "render" / "fonts" / "SourceSans3-Regular.ttf"
SHARED = ROOT.parent / "shared" / "data"
OAX = SHARED / "soundings" / "sharppy" / "14061619.OAX"
BASELINES = ROOT / "tests" / "sounding" / "baselines"

# The sondrel image is drawn by our own code only (no outside renderer), so it should match its
# baseline nearly exactly; the tolerance covers FreeType versions that round coverage a level
# differently at glyph edges (a channel off by a few units) and anti-aliased line ends.
PIXEL_CHANNEL_TOL = 16
MAX_DIFFERING_FRACTION = 0.002


def tool():
    return find_built_tool("VELMORA_SOUNDING_IMAGE_TOOL", "sounding", "sounding_image_tool")


def widths(requests):
    out = subprocess.run([str(tool()), "widths"], input=json.dumps(requests), check=True, capture_output=True,
                         text=True, timeout=60).stdout
    return json.loads(out)


def expected_width(font, text, scale):
    """The width from the font's own tables, computed as the canvas lays text out."""
    if not text:
        return 0
    head, hhea = font["head"], font["hhea"]
    cmap = font.getBestCmap()
    glyf, hmtx = font["glyf"], font["hmtx"]
    k = (20 * max(scale, 1) + 2) / (hhea.ascent - hhea.descent)
    assert head.unitsPerEm == 1000 and (hhea.ascent, hhea.descent) == (1000, -326)
    pen = 0.0
    right = None
    last_advance_end = 0.0
    for ch in text:
        name = cmap.get(ord(ch), ".notdef")
        advance = hmtx[name][0]
        g = glyf[name]
        if g.numberOfContours != 0 and hasattr(g, "xMax"):
            right = math.ceil(pen + g.xMax * k)
        pen += advance * k
        last_advance_end = pen
    if right is not None:
        return max(right, 0)
    return max(math.ceil(last_advance_end), 0)


TEXTS = ["Hodograph (kts)", "Storm Slinky", "Critical Angle = 106 deg", "0-1 KM", "226/26 RM", "MW=210/41",
         "velmora Sounding Analysis - OAX 140616/1900", "5769 J/KG", "LCL", "1000", "-30C", "82F", "9-12KM",
         "Temp Adv: WAA (WARM)", "trailing  ", "   ", "W", "jjj", "°C", "AVAWAV"]


def test_canvas_text_widths_match_font_tables():
    font = TTFont(str(REGULAR))
    assert "kern" not in font  # the face has no kern table: the canvas lays out without kerning
    requests = [{"text": t, "scale": s} for t in TEXTS for s in (1, 2, 3, 0, -3)]
    got = widths(requests)
    assert got["face"] is True
    want = [expected_width(font, r["text"], r["scale"]) for r in requests]
    mismatches = [(r, g, w) for r, g, w in zip(requests, got["widths"], want) if g != w]
    assert not mismatches, mismatches[:5]


def test_blank_text_measures_its_advances():
    got = widths([{"text": "", "scale": 1}, {"text": " ", "scale": 1}, {"text": "  ", "scale": 2}])["widths"]
    font = TTFont(str(REGULAR))
    space = font["hmtx"]["space"][0]
    assert got == [0, math.ceil(space * 22 / 1326), math.ceil(2 * space * 42 / 1326)]


@pytest.fixture(scope="module")
def oax_png(tmp_path_factory):
    if not OAX.is_file():
        pytest.skip(f"{OAX} is not present")
    out = tmp_path_factory.mktemp("sounding_image") / "oax.png"
    subprocess.run([str(tool()), "render", str(OAX), str(out)], check=True, timeout=120)
    return out


def test_oax_image_png_form(oax_png):
    data = oax_png.read_bytes()
    parts = png_chunks(data)
    kinds = [k for k, _ in parts]
    assert kinds[0] == "IHDR" and kinds[-1] == "IEND" and set(kinds[1:-1]) == {"IDAT"}, kinds
    w, h, depth, colour, compression, filtering, interlace = struct.unpack(">IIBBBBB", parts[0][1])
    assert (w, h, depth, colour, compression, filtering, interlace) == (2400, 1800, 8, 6, 0, 0, 0)
    # Fast deflate, the row filter chosen row by row (several filter types in use).
    stream = b"".join(body for k, body in parts if k == "IDAT")
    assert stream[1] >> 6 == 0
    raw = zlib.decompress(stream)
    stride = 1 + 4 * w
    assert len({raw[r * stride] for r in range(h)}) > 1


def test_oax_image_regions_and_baseline(oax_png, tmp_path):
    with Image.open(oax_png) as im:
        assert im.mode == "RGBA" and im.size == (2400, 1800)
        got = np.asarray(im)
    assert (got[..., 3] == 255).all()
    assert tuple(got[5, 5]) == (0x1E, 0x1E, 0x32, 255)  # title bar 0xff321e1e
    for x, y in [(0, 1164), (1200, 1164), (1680, 44), (1680, 900), (1680, 644), (2399, 644)]:
        assert tuple(got[y, x]) == (0x32, 0x32, 0x46, 255), (x, y)  # separators 0xff463232
    assert tuple(got[1795, 2395]) == (0, 0, 0, 255)  # table background
    # The table's section titles are cyan (0xffffff00: red 0, green and blue 255).
    title = got[1164 + 6:1164 + 26, 16:16 + 7 * 12]
    assert ((title[..., 0] == 0) & (title[..., 1] == 255) & (title[..., 2] == 255)).any()
    check_baseline(got, BASELINES / "sondrel_oax.png", tmp_path, "sondrel_oax", PIXEL_CHANNEL_TOL,
                   MAX_DIFFERING_FRACTION)
