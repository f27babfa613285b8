"""Text and fonts of the renderer, checked from outside the library.

The renderer is driven through the text_probe test tool (tests/render/tool), one process per
case: the process-wide font faces load once per process, so every choice of font settings needs
a fresh process.

- Fall-through order of the font settings, the embedded faces and refused font files.
- Layout against fontTools: glyph choice, pen positions (advances plus kern-table pairs), widths
  (right edge of the last inked glyph's control box) and line heights from the font's own tables.
- Coverage against unhinted FreeType rendering through freetype-py.
- A sample line rendered to PNG (kept under build/ for a look).
"""
import json
import math
import os
import subprocess
from fractions import Fraction
from pathlib import Path

import numpy as np
import pytest

from built_tools import find_built_tool

fontTools = pytest.importorskip("fontTools")
from fontTools.fontBuilder import FontBuilder  # noqa: E402
from fontTools.pens.ttGlyphPen import TTGlyphPen  # noqa: E402
from fontTools.ttLib import TTFont, newTable  # noqa: E402
from fontTools.ttLib.tables._k_e_r_n import KernTable_format_0  # noqa: E402

ROOT = Path(__file__).resolve().parents[2]
SHARED = Path(os.environ.get("VELMORA_SHARED_DATA") or ROOT.parent / "shared" / "data")
FONTS = ROOT / "src" / "render" / "fonts"
REGULAR = FONTS / "SourceSans3-Regular.ttf"
SEMIBOLD = FONTS / "SourceSans3-Semibold.ttf"
FONT_VARS = ["VELMORA_RENDER_FONT_REGULAR", "VELMORA_RENDER_FONT_BOLD",
             "WRF_RENDER_FONT_REGULAR", "WRF_RENDER_FONT_BOLD"]


def probe(requests, env=None):
    """Runs text_probe once with the font variables cleared and then `env` applied."""
    tool = find_built_tool("VELMORA_TEXT_PROBE", "render", "text_probe")
    environ = {k: v for k, v in os.environb.items()
               if k.decode(errors="replace") not in FONT_VARS}
    for k, v in (env or {}).items():
        environ[k.encode()] = v if isinstance(v, bytes) else os.fsencode(str(v))
    out = subprocess.run([str(tool)], input=json.dumps(requests), env=environ, check=True,
                         capture_output=True, text=True, timeout=120).stdout
    return json.loads(out)


# ---------------------------------------------------------------- a test font with kerning
def make_test_font(path, *, family="Velmora Test", typo_metrics=False, hhea=(900, -300, 0)):
    """A small TrueType font unlike Source Sans 3: 1000 units per em; hhea ascender 900,
    descender -300, no line gap; OS/2 typographic 800 / -200 / 100 (used only when
    `typo_metrics` sets USE_TYPO_METRICS); a kern table with the pairs AV and To."""
    order = [".notdef", "space", "A", "V", "T", "o"]
    fb = FontBuilder(1000, isTTF=True)
    fb.setupGlyphOrder(order)
    fb.setupCharacterMap({0x20: "space", 0x41: "A", 0x56: "V", 0x54: "T", 0x6F: "o"})

    def poly(points):
        pen = TTGlyphPen(None)
        for contour in points:
            pen.moveTo(contour[0])
            for p in contour[1:]:
                pen.lineTo(p)
            pen.closePath()
        return pen.glyph()

    def curve_o():
        pen = TTGlyphPen(None)
        pen.moveTo((300, 0))
        pen.qCurveTo((560, 0), (560, 250))
        pen.qCurveTo((560, 500), (300, 500))
        pen.qCurveTo((40, 500), (40, 250))
        pen.qCurveTo((40, 0), (300, 0))
        pen.closePath()
        return pen.glyph()

    glyphs = {
        ".notdef": poly([[(50, 0), (50, 700), (450, 700), (450, 0)]]),
        "space": TTGlyphPen(None).glyph(),
        "A": poly([[(10, 0), (310, 700), (610, 0), (480, 0), (310, 400), (140, 0)]]),
        "V": poly([[(10, 700), (140, 700), (310, 300), (480, 700), (610, 700), (310, 0)]]),
        "T": poly([[(20, 620), (20, 700), (580, 700), (580, 620), (340, 620), (340, 0),
                    (260, 0), (260, 620)]]),
        "o": curve_o(),
    }
    fb.setupGlyf(glyphs)
    advances = {".notdef": 500, "space": 230, "A": 620, "V": 620, "T": 600, "o": 600}
    fb.setupHorizontalMetrics({g: (advances[g], glyphs[g].xMin if hasattr(glyphs[g], "xMin") else 0)
                               for g in order})
    fb.setupHorizontalHeader(ascent=hhea[0], descent=hhea[1], lineGap=hhea[2])
    fb.setupNameTable({"familyName": family, "styleName": "Regular"})
    fb.setupOS2(sTypoAscender=800, sTypoDescender=-200, sTypoLineGap=100, usWinAscent=900,
                usWinDescent=300, fsSelection=(0x40 | 0x80) if typo_metrics else 0x40)
    fb.setupPost()
    kern = newTable("kern")
    kern.version = 0
    sub = KernTable_format_0()
    sub.version, sub.format, sub.coverage, sub.tupleIndex = 0, 0, 1, None
    sub.kernTable = {("A", "V"): -80, ("T", "o"): -120}
    kern.kernTables = [sub]
    fb.font["kern"] = kern
    fb.save(str(path))
    return path


@pytest.fixture(scope="module")
def test_font(tmp_path_factory):
    return make_test_font(tmp_path_factory.mktemp("fonts") / "VelmoraTest.ttf")


# ---------------------------------------------------------------- fall-through order
def faces(env):
    return probe([{"op": "faces"}], env)[0]


def is_embedded(face, style):
    return face is not None and face["embedded"] and face["family"] == "Source Sans 3" \
        and face["style"] == style


def test_no_settings_use_the_embedded_faces():
    got = faces({})
    assert is_embedded(got["regular"], "Regular")
    assert is_embedded(got["bold"], "Semibold")
    assert (got["regular"]["ascender"], got["regular"]["descender"], got["regular"]["line_gap"]) \
        == (1000, -326, 0)


def test_first_setting_names_the_face(test_font):
    got = faces({"VELMORA_RENDER_FONT_REGULAR": test_font})
    assert got["regular"]["family"] == "Velmora Test" and not got["regular"]["embedded"]
    assert is_embedded(got["bold"], "Semibold")
    got = faces({"VELMORA_RENDER_FONT_BOLD": test_font, "WRF_RENDER_FONT_BOLD": REGULAR})
    assert got["bold"]["family"] == "Velmora Test"
    assert is_embedded(got["regular"], "Regular")


def test_failed_first_setting_skips_the_second(tmp_path, test_font):
    # The first variable is set but names no font: the embedded face, not the second variable's.
    got = faces({"VELMORA_RENDER_FONT_REGULAR": tmp_path / "missing.ttf",
                 "WRF_RENDER_FONT_REGULAR": test_font})
    assert is_embedded(got["regular"], "Regular")
    # Set but empty counts as set.
    got = faces({"VELMORA_RENDER_FONT_REGULAR": "", "WRF_RENDER_FONT_REGULAR": test_font})
    assert is_embedded(got["regular"], "Regular")


def test_second_setting_when_the_first_is_unset(test_font):
    got = faces({"WRF_RENDER_FONT_BOLD": test_font})
    assert got["bold"]["family"] == "Velmora Test"
    assert is_embedded(got["regular"], "Regular")
    # A first variable that is not valid Unicode counts as unset.
    got = faces({"VELMORA_RENDER_FONT_REGULAR": b"/tmp/\xff\xfe.ttf",
                 "WRF_RENDER_FONT_REGULAR": test_font})
    assert got["regular"]["family"] == "Velmora Test"


@pytest.mark.parametrize("kind", ["folder", "fifo", "device", "oversized", "garbage", "empty",
                                  "bitmap-only", "no-vertical-extent"])
def test_files_that_cannot_be_loaded_fall_through(tmp_path, kind):
    """A setting naming something that is not a sane font file: the embedded face, promptly
    (a FIFO must not block the loader, a device must not be read without end)."""
    if kind == "folder":
        target = tmp_path
    elif kind == "fifo":
        target = tmp_path / "pipe.ttf"
        os.mkfifo(target)
    elif kind == "device":
        target = Path("/dev/zero")
    elif kind == "oversized":
        # A real font padded past 64 MiB (sparse): refused before it is parsed.
        target = tmp_path / "big.ttf"
        target.write_bytes(REGULAR.read_bytes())
        os.truncate(target, 64 * 1024 * 1024 + 1)
    elif kind == "garbage":
        target = tmp_path / "garbage.ttf"
        target.write_bytes(b"\x00\x01\x00\x00" + os.urandom(4000))
    elif kind == "empty":
        target = tmp_path / "empty.ttf"
        target.write_bytes(b"")
    elif kind == "bitmap-only":
        # A font format FreeType reads but that has no outlines (a BDF bitmap font).
        target = tmp_path / "bitmap.bdf"
        target.write_text(BDF_FONT)
    else:
        # ascender - descender is 0: text could not be scaled to a pixel size.
        target = make_test_font(tmp_path / "flat.ttf", hhea=(0, 0, 0))
    got = faces({"VELMORA_RENDER_FONT_REGULAR": target, "VELMORA_RENDER_FONT_BOLD": target})
    assert is_embedded(got["regular"], "Regular")
    assert is_embedded(got["bold"], "Semibold")


def test_font_at_the_size_limit_still_loads(tmp_path):
    target = tmp_path / "padded.ttf"
    target.write_bytes(SEMIBOLD.read_bytes())
    os.truncate(target, 64 * 1024 * 1024)
    got = faces({"VELMORA_RENDER_FONT_REGULAR": target})
    assert got["regular"]["style"] == "Semibold" and not got["regular"]["embedded"]


BDF_FONT = """STARTFONT 2.1
FONT -misc-test-medium-r-normal--8-80-75-75-c-80-iso10646-1
SIZE 8 75 75
FONTBOUNDINGBOX 8 8 0 0
STARTPROPERTIES 2
FONT_ASCENT 8
FONT_DESCENT 0
ENDPROPERTIES
CHARS 1
STARTCHAR A
ENCODING 65
SWIDTH 500 0
DWIDTH 8 0
BBX 8 8 0 0
BITMAP
18
3C
66
66
7E
66
66
00
ENDCHAR
ENDFONT
"""


def test_threads_share_the_faces_from_their_first_use():
    """Threads that all start with text: the faces load once while the others wait, and every
    thread measures and draws the same."""
    got = probe([{"op": "threads", "count": 8, "text": "Concurrent 123"}, {"op": "faces"}])
    assert got[0]["same"] and got[0]["width"] > 0
    assert is_embedded(got[1]["regular"], "Regular")


# ---------------------------------------------------------------- layout against fontTools
def pixel_size(step, bold, factor, step_as_given=False):
    """The pixel size in 32-bit floats: base x clamp(factor, 0.65, 2.0). Measuring and drawing
    treat step 0 as 1; line heights take the step as given (step 0: base 8 or 11)."""
    step = step if step_as_given else max(step, 1)
    base = (15 if bold else 12) + 4 * (step - 1)
    s = np.float32(min(max(np.float32(factor), np.float32(0.65)), np.float32(2.0)))
    return float(np.float32(base) * s)


def vertical_metrics(font):
    os2 = font["OS/2"]
    if os2.fsSelection & 0x80:
        return os2.sTypoAscender, os2.sTypoDescender, os2.sTypoLineGap
    hhea = font["hhea"]
    return hhea.ascent, hhea.descent, hhea.lineGap


def reference_layout(font, text, p):
    """Glyph ids, pen positions, advances and control-box right edges as fontTools reads them,
    with the scale k = p / (ascender - descender) and the pen moved in 64-bit floats."""
    asc, desc, _ = vertical_metrics(font)
    k = p / (asc - desc)
    cmap = font.getBestCmap()
    glyf = font["glyf"]
    kern = {}
    if "kern" in font:
        for sub in font["kern"].kernTables:
            kern.update(sub.kernTable)
    caret, prev, out = 0.0, None, []
    for ch in text:
        name = cmap.get(ord(ch), ".notdef")
        if prev is not None and (prev, name) in kern:
            caret += kern[(prev, name)] * k
        g = glyf[name]
        g.recalcBounds(glyf)
        inked = g.numberOfContours != 0
        out.append({"glyph": font.getGlyphID(name), "x": caret,
                    "advance": font["hmtx"][name][0] * k,
                    "right": math.ceil(caret + g.xMax * k) if inked else None})
        caret += font["hmtx"][name][0] * k
        prev = name
    return out


def reference_width(glyphs):
    inked = [g for g in glyphs if g["right"] is not None]
    if inked:
        return max(inked[-1]["right"], 0)
    if glyphs:
        return math.ceil(max(0.0, glyphs[-1]["x"] + glyphs[-1]["advance"]))
    return 0


def reference_line_height(font, p):
    asc, desc, gap = vertical_metrics(font)
    exact = Fraction(p) * (asc - desc + gap) / (asc - desc)
    return max(math.ceil(exact), math.ceil(p))


SAMPLES = ["Temperature (°F)", "850 hPa Geopotential Height", "AVAWAY To Tokyo", "ab ", " ",
           "  ", "0.5", "-12", "Wind gust 45 kt @ 10 m", "ÄÖÜ äöü ß € ±", "日本", "",
           "MUCAPE/MUCIN", "iiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiii"]
SIZES = [(1, 1.0), (2, 0.78), (3, 1.0), (2, 1.42), (5, 2.0), (1, 0.1), (0, 1.0), (12, 3.0)]


@pytest.mark.parametrize("bold", [False, True])
def test_layout_matches_fonttools(bold):
    font = TTFont(str(SEMIBOLD if bold else REGULAR))
    requests = [{"op": "measure", "text": t, "step": s, "bold": bold, "factor": f}
                for (s, f) in SIZES for t in SAMPLES]
    results = probe(requests)
    for req, got in zip(requests, results):
        p = pixel_size(req["step"], bold, req["factor"])
        ref = reference_layout(font, req["text"], p)
        what = f"{req['text']!r} step {req['step']} factor {req['factor']}"
        assert got["pixel_size"] == p, what
        assert [g["glyph"] for g in got["glyphs"]] == [g["glyph"] for g in ref], what
        # Same operations in the same order: equal to the last bit.
        assert [g["x"] for g in got["glyphs"]] == [g["x"] for g in ref], what
        assert [g["advance"] for g in got["glyphs"]] == [g["advance"] for g in ref], what
        assert [g["right"] if g["has_box"] else None for g in got["glyphs"]] == \
            [g["right"] for g in ref], what
        assert got["width"] == reference_width(ref), what
        p_line = pixel_size(req["step"], bold, req["factor"], step_as_given=True)
        assert got["line_height"] == reference_line_height(font, p_line), what


@pytest.mark.parametrize("typo_metrics", [False, True])
def test_layout_of_a_face_with_kerning_and_its_own_metrics(tmp_path, typo_metrics):
    path = make_test_font(tmp_path / "kern.ttf", typo_metrics=typo_metrics)
    font = TTFont(str(path))
    texts = ["AVAV", "To To", "TAVo", "A V", "VA"]
    requests = [{"op": "measure", "text": t, "step": s, "bold": False, "factor": f}
                for (s, f) in [(1, 1.0), (3, 1.3)] for t in texts]
    results = probe(requests, {"VELMORA_RENDER_FONT_REGULAR": path})
    for req, got in zip(requests, results):
        p = pixel_size(req["step"], False, req["factor"])
        ref = reference_layout(font, req["text"], p)
        assert [g["x"] for g in got["glyphs"]] == [g["x"] for g in ref], req
        assert got["width"] == reference_width(ref), req
        assert got["line_height"] == reference_line_height(font, p), req
    # The kern pair moves the V left: "AV" is narrower than "A" plus "V" laid out apart.
    av = results[0]["glyphs"]
    assert av[1]["x"] < av[0]["advance"]
    # Line height follows the face's own metrics: typographic (800 - -200 + 100) when the font
    # asks for them, else hhea (900 - -300 + 0), at p = 12.
    assert results[0]["line_height"] == (14 if typo_metrics else 12)


# ---------------------------------------------------------------- coverage against FreeType
freetype = pytest.importorskip("freetype")

# Thresholds: FreeType scales through a 26.6 character size (the em size is rounded to 1/64 px)
# and 16.16 fixed-point factors, while velmora scales the font units itself in 64-bit floats
# and rounds once to 26.6; both rasterise with the same analytic area coverage. Glyph edges
# therefore move by at most a few 1/64 px: per pixel at most 24 of 255 apart, and the total ink
# of a glyph within 1.5 %.
MAX_PIXEL_DIFF = 24
MAX_INK_DIFF = 0.015


def freetype_glyph(path, ch, p, x, baseline, width, height):
    """The glyph rendered unhinted by FreeType at the same em size and sub-pixel origin, as a
    coverage image on a canvas of the given size."""
    face = freetype.Face(str(path))
    font = TTFont(str(path))
    asc, desc, _ = vertical_metrics(font)
    ppem = p / (asc - desc) * font["head"].unitsPerEm
    face.set_char_size(int(round(ppem * 64)))
    ox, oy = math.floor(x), math.floor(baseline)
    fx, fy = x - ox, baseline - oy
    delta = freetype.FT_Vector(int(round(fx * 64)), int(round(-fy * 64)))
    face.set_transform(freetype.Matrix(0x10000, 0, 0, 0x10000), delta)
    face.load_char(ch, freetype.FT_LOAD_NO_HINTING | freetype.FT_LOAD_RENDER)
    bm = face.glyph.bitmap
    img = np.zeros((height, width), np.int32)
    buf = np.array(bm.buffer, np.uint8).reshape(bm.rows, bm.pitch)[:, :bm.width] \
        if bm.rows else np.zeros((0, 0), np.uint8)
    left, top = ox + face.glyph.bitmap_left, oy - face.glyph.bitmap_top
    for r in range(bm.rows):
        for c in range(bm.width):
            if 0 <= top + r < height and 0 <= left + c < width:
                img[top + r, left + c] = buf[r, c]
    return img


@pytest.mark.parametrize("bold", [False, True])
def test_glyph_coverage_is_close_to_unhinted_freetype(tmp_path, bold):
    path = SEMIBOLD if bold else REGULAR
    font = TTFont(str(path))
    asc, desc, _ = vertical_metrics(font)
    cases = []
    for ch in "AaBgQ@&%08sWe":
        for (step, factor) in [(1, 1.0), (3, 1.0), (8, 2.0)]:
            for x in (3, 7):
                cases.append((ch, step, factor, x))
    requests = []
    for i, (ch, step, factor, x) in enumerate(cases):
        requests.append({"op": "draw", "text": ch, "step": step, "bold": bold, "factor": factor,
                         "x": x, "y": 2, "colour": [255, 255, 255, 255], "width": 120,
                         "height": 110, "background": [0, 0, 0, 255],
                         "out": str(tmp_path / f"g{i}.rgba")})
    probe(requests)
    worst_pixel, worst_ink = 0, 0.0
    for i, (ch, step, factor, x) in enumerate(cases):
        ours = np.fromfile(tmp_path / f"g{i}.rgba", np.uint8).reshape(110, 120, 4)[:, :, 0]
        p = pixel_size(step, bold, factor)
        baseline = 2 + asc * p / (asc - desc)
        ref = freetype_glyph(path, ch, p, x, baseline, 120, 110)
        diff = np.abs(ours.astype(np.int32) - ref)
        ink = abs(int(ours.sum()) - int(ref.sum())) / max(int(ref.sum()), 1)
        worst_pixel, worst_ink = max(worst_pixel, int(diff.max())), max(worst_ink, ink)
        assert diff.max() <= MAX_PIXEL_DIFF, (ch, step, factor, x, int(diff.max()))
        assert ink <= MAX_INK_DIFF, (ch, step, factor, x, ink)
    print(f"worst pixel difference {worst_pixel}/255, worst ink difference {worst_ink:.4%}")


# ---------------------------------------------------------------- a look at the result
def test_sample_line_renders_to_png(tmp_path):
    from PIL import Image

    w, h = 640, 120
    lines = [
        ("HRRR 2 m Temperature (°F) - valid 12Z Tue 14 May", 3, True, 1.0, 6, 6, [20, 20, 20, 255]),
        ("850 hPa wind 45 kt, MUCAPE 2500 J/kg, -12.5 °C", 2, False, 1.0, 6, 40, [40, 40, 160, 255]),
        ("Translucent text over a blue band: 0 2.5 10 -3", 2, False, 1.0, 6, 72, [200, 30, 30, 128]),
        ("small step 1 factor 0.78", 1, False, 0.78, 6, 100, [0, 0, 0, 255]),
    ]
    raw = tmp_path / "canvas.rgba"
    # All lines on one canvas: each request redraws from the background, so draw line by line
    # into separate files and stack them.
    requests = [{"op": "draw", "text": t, "step": s, "bold": b, "factor": f, "x": x, "y": 0,
                 "colour": c, "width": w, "height": 30, "background": [245, 245, 240, 255]
                 if i != 2 else [150, 190, 255, 255], "out": str(raw) + str(i)}
                for i, (t, s, b, f, x, _y, c) in enumerate(lines)]
    results = probe(requests)
    assert all(r["ok"] for r in results)
    rows = [np.fromfile(str(raw) + str(i), np.uint8).reshape(30, w, 4) for i in range(len(lines))]
    image = np.concatenate(rows, axis=0)
    assert image.shape == (30 * len(lines), w, 4)
    assert (image[:, :, 3] == 255).all()  # text leaves the canvas opaque
    out_dir = ROOT / "build" / "test_outputs"
    out_dir.mkdir(parents=True, exist_ok=True)
    Image.fromarray(image, "RGBA").save(out_dir / "text_sample.png")
    Image.fromarray(image, "RGBA").save(tmp_path / "text_sample.png")
    # Every line put ink on its band.
    for i, row in enumerate(rows):
        assert (row[:, :, :3] != row[0, 0, :3]).any(axis=2).sum() > 200, lines[i][0]
