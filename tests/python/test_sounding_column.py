"""The sounding column functions: render_sounding_column and render_sounding_column_json.

One table holds the requests and what each must give: the exception class with its exact text
(or its start, where Python's json module words the position), or a report. Beside it: the path
cases (folders made, folders left after a refusal, an existing folder, a NUL), the report's
form, the mends (an absurd pressure refused at once, a repeated level that keeps its ECAPE, a
failed write that leaves the old image), the image as Pillow reads it (2400 x 1800 RGBA, only
IHDR, IDAT and IEND, the title, table and separator colours, the location panel with and
without a position) and two image baselines.

Baselines (tests/sounding/baselines/, looked at before they were kept, the Omaha one beside
SPC's own rendering 14061619.OAX.spc.png): a pixel differs when a channel differs by more than
16 (antialiased text and lines may round differently with another FreeType or libm build), and
at most 0.5 % of the pixels may differ; a moved label, a lost trace or a changed number in the
table changes more than that. VELMORA_UPDATE_BASELINES=1 rewrites them.
"""
import json
import os
import struct
import time
from pathlib import Path

import numpy as np
import pytest
from PIL import Image

import velmora
from image_baselines import check_baseline, png_chunks
from sounding_columns import MISSING, oax_column, synthetic_column

ROOT = Path(__file__).resolve().parents[2]
BASELINES = ROOT / "tests" / "sounding" / "baselines"
PIXEL_CHANNEL_TOL = 16
MAX_DIFFERING_FRACTION = 0.005
RENDERER = "velmora-sounding native skew-T and hodograph renderer"


def rgb(word):
    """A 0xAABBGGRR colour as Pillow's (r, g, b, a)."""
    return (word & 0xFF, (word >> 8) & 0xFF, (word >> 16) & 0xFF, word >> 24)


TITLE_BAR = rgb(0xFF1F1612)
SLATE = rgb(0xFF52423A)
DARK_SLATE = rgb(0xFF362922)
TABLE_BACKGROUND = rgb(0xFF100A07)
PANEL = rgb(0xFF160E0A)
MUTED = rgb(0xFFA89A91)
CAPE_COLOURS = {rgb(0xFFF1EBE7), rgb(0xFF58D2FF), rgb(0xFF4F97FF), rgb(0xFF5F56FF)}


def changed(**edits):
    """The synthetic column with entries replaced: key -> value, or key -> (index, value)."""
    def build():
        col = synthetic_column()
        for key, value in edits.items():
            if isinstance(value, tuple):
                col[key][value[0]] = value[1]
            elif value is None:
                del col[key]
            else:
                col[key] = value
        return col
    return build


def without_v():
    col = synthetic_column()
    del col["v_ms"]
    return col


def marker_lowest_row():
    col = synthetic_column()
    for key in ("temperature_c", "dewpoint_c", "u_ms", "v_ms"):
        col[key][0] = MISSING
    return col


def both_short():
    col = synthetic_column()
    col["temperature_c"].pop()
    col["height_m_msl"].pop()
    return col


def array_form():
    col = synthetic_column()
    keys = ("pressure_hpa", "height_m_msl", "temperature_c", "dewpoint_c", "u_ms", "v_ms")
    return [col[k] for k in keys] + [[], ["ARR", "00Z"]]


def one_level():
    return {"pressure_hpa": [1000.0], "height_m_msl": [100.0], "temperature_c": [20.0], "dewpoint_c": [10.0],
            "u_ms": [1.0], "v_ms": [1.0]}


N = len(synthetic_column()["pressure_hpa"])
P = synthetic_column()["pressure_hpa"]
T = synthetic_column()["temperature_c"]


def shortest(x):
    """A number as the messages write it: shortest round trip, no ".0"."""
    text = repr(float(x))
    return text[:-2] if text.endswith(".0") else text


def report(station="SYN", valid="2024-05-20 21Z", levels=N):
    return ("report", {"station_id": station, "valid_time": valid, "levels": levels})


# (name, column builder, expected): expected is ("report", members), (exception, text) or
# (exception, "^prefix") for a text that must start so.
CASES = [
    ("plain dict", synthetic_column, report()),
    ("none column", lambda: None,
     (ValueError, "Invalid sounding column: the column must be an object (a dict) with members pressure_hpa, "
                  "height_m_msl, temperature_c, dewpoint_c, u_ms and v_ms (hPa, m above sea level, °C, °C, m/s, m/s; "
                  "one number per level, the ground first), omega_pa_s (Pa/s) and metadata optional, or a list of "
                  "those members in that order; got null")),
    ("not serialisable", lambda: {"pressure_hpa": {1, 2}}, (TypeError, "Object of type set is not JSON serializable")),
    ("NaN in a dict", changed(temperature_c=(2, float("nan"))),
     (ValueError, "temperature_c[2] is NaN: expected a number, or -9999 for a missing value")),
    ("missing v_ms", without_v, (ValueError, "missing")),
    ("extra member", changed(comment={"any": [1, None, "x"]}), report()),
    ("array form", array_form, report("ARR", "00Z")),
    ("no metadata", changed(metadata=None), report("", "")),
    ("one level", one_level, (RuntimeError, "field `pressure_hpa` needs at least 2 values, got 1")),
    ("temperature_c short", changed(temperature_c=T[:-1]),
     (RuntimeError, f"field `temperature_c` length mismatch: expected {N}, got {N - 1}")),
    ("height_m_msl named first", both_short,
     (RuntimeError, f"field `height_m_msl` length mismatch: expected {N}, got {N - 1}")),
    ("omega_pa_s of length 0", changed(omega_pa_s=[]), report()),
    ("omega_pa_s of length n", changed(omega_pa_s=[0.1] * N), report()),
    ("omega_pa_s of length n-1", changed(omega_pa_s=[0.1] * (N - 1)),
     (RuntimeError, f"field `omega_pa_s` length mismatch: expected {N}, got {N - 1}")),
    ("pressure rising by 1e-6", changed(pressure_hpa=(5, P[4] + 1e-6)), report()),
    ("pressure rising by 0.01", changed(pressure_hpa=(5, P[4] + 0.01)),
     (RuntimeError, "field `pressure_hpa` contains invalid data: values must be monotonic non-increasing, but "
                    "index 5 rose from 900 to 900.01")),
    ("dewpoint above temperature at index 3", changed(dewpoint_c=(3, T[3] + 0.5)),
     (RuntimeError, f"field `dewpoint_c` contains invalid data: index 3 has dewpoint {shortest(T[3] + 0.5)} C "
                    f"above temperature {shortest(T[3])} C")),
    ("marker lowest row", marker_lowest_row, report()),
    ("absurd pressure", changed(pressure_hpa=(0, 1e12)),
     (RuntimeError, "field `pressure_hpa` contains invalid data: index 0 is 1000000000000 hPa, above the highest "
                    "accepted pressure of 1100 hPa")),
]


@pytest.mark.parametrize("name,build,expected", CASES, ids=[c[0] for c in CASES])
def test_column_requests(name, build, expected, tmp_path):
    column = build()
    out = tmp_path / "s.png"
    if expected[0] == "report":
        got = velmora.render_sounding_column(column, str(out))
        assert got == {"renderer": RENDERER, "output_path": str(out), **expected[1]}
        assert out.read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"
        return
    exception, text = expected
    start = time.monotonic()
    with pytest.raises(exception) as raised:
        velmora.render_sounding_column(column, str(out))
    assert time.monotonic() - start < 2.0  # refusals come at once (a 1e12 hPa column used to hang)
    message = str(raised.value)
    if name == "missing v_ms":
        # The member and what the column takes; no place in a text the caller never wrote.
        assert message.startswith("Invalid sounding column: the column has no member 'v_ms': expected pressure_hpa, ")
        assert " at line " not in message
    elif text.startswith("^"):
        assert message.startswith(text[1:]) and " at line 1 column " in message
    else:
        assert message == text
    assert not out.exists()


def test_dict_and_json_text_give_the_same_image_and_report(tmp_path):
    col = synthetic_column()
    text = json.dumps(col)
    a = velmora.render_sounding_column(col, str(tmp_path / "a.png"))
    b = velmora.render_sounding_column(text, str(tmp_path / "b.png"))
    c = json.loads(velmora.render_sounding_column_json(text, str(tmp_path / "c.png")))
    png = (tmp_path / "a.png").read_bytes()
    assert (tmp_path / "b.png").read_bytes() == png
    assert (tmp_path / "c.png").read_bytes() == png
    for r, name in ((a, "a"), (b, "b"), (c, "c")):
        assert r.pop("output_path") == str(tmp_path / f"{name}.png")
    assert a == b == c


def test_report_text_form_and_levels(tmp_path, monkeypatch):
    # levels counts every given pressure, also the rows the bridge drops for missing values.
    monkeypatch.chdir(tmp_path)
    text = velmora.render_sounding_column_json(json.dumps(marker_lowest_row()), "a/b/c/out.png")
    assert text == ('{\n  "renderer": "' + RENDERER + '",\n  "output_path": "a/b/c/out.png",\n'
                    f'  "levels": {N},\n  "station_id": "SYN",\n  "valid_time": "2024-05-20 21Z"\n}}')
    assert (tmp_path / "a" / "b" / "c" / "out.png").is_file()


@pytest.mark.parametrize("call,message", [
    (lambda: velmora.render_sounding_column_json(b"{}", "x.png"),
     "argument 'column_json': 'bytes' object cannot be converted to 'str'"),
    (lambda: velmora.render_sounding_column({}, 5),
     "argument 'output_path': 'int' object cannot be converted to 'str'"),
    (lambda: velmora.render_sounding_column(output_path="x.png"),
     "render_sounding_column() missing 1 required positional argument: 'column'"),
])
def test_binding_errors(call, message):
    with pytest.raises(TypeError) as raised:
        call()
    assert str(raised.value) == message


def test_existing_folder_is_refused_and_nothing_written(tmp_path):
    with pytest.raises(RuntimeError) as raised:
        velmora.render_sounding_column(synthetic_column(), str(tmp_path))
    assert str(raised.value) == f"cannot write '{tmp_path}': Is a directory (os error 21)"
    assert list(tmp_path.iterdir()) == []


def test_refused_column_leaves_its_folders_and_no_image(tmp_path):
    out = tmp_path / "x" / "y" / "z.png"
    with pytest.raises(RuntimeError):
        velmora.render_sounding_column(one_level(), str(out))
    assert (tmp_path / "x" / "y").is_dir()
    assert not out.exists()


def test_refused_column_keeps_the_old_image(tmp_path):
    out = tmp_path / "old.png"
    out.write_bytes(b"old image")
    with pytest.raises(RuntimeError):
        velmora.render_sounding_column(changed(pressure_hpa=(0, 1e12))(), str(out))
    assert out.read_bytes() == b"old image"


def test_nul_in_the_path_makes_nothing(tmp_path):
    with pytest.raises(RuntimeError) as raised:
        velmora.render_sounding_column(synthetic_column(), str(tmp_path / "a") + "\0/b/c.png")
    assert str(raised.value) == "output_path must not contain a NUL character"
    assert list(tmp_path.iterdir()) == []


def test_folder_under_a_file_is_the_system_text(tmp_path):
    (tmp_path / "file").write_text("x")
    with pytest.raises(RuntimeError) as raised:
        velmora.render_sounding_column(synthetic_column(), str(tmp_path / "file" / "sub" / "s.png"))
    assert str(raised.value) == f"cannot create '{tmp_path / 'file' / 'sub'}': Not a directory (os error 20)"


@pytest.mark.skipif(os.geteuid() == 0, reason="permission bits do not stop the superuser")
def test_failed_write_keeps_the_old_image_byte_for_byte(tmp_path):
    folder = tmp_path / "ro"
    folder.mkdir()
    old = folder / "s.png"
    old.write_bytes(b"\x89PNG old")
    folder.chmod(0o555)
    try:
        with pytest.raises(RuntimeError) as raised:
            velmora.render_sounding_column(synthetic_column(), str(old))
    finally:
        folder.chmod(0o755)
    assert str(raised.value) == f"cannot write '{old}': Permission denied (os error 13)"
    assert old.read_bytes() == b"\x89PNG old"
    assert sorted(p.name for p in folder.iterdir()) == ["s.png"]


# ---- The image ---------------------------------------------------------------------------------


def chunks(data):
    """The chunk types of a PNG file, in order, with IHDR's fields."""
    parts = png_chunks(data)
    ihdr = next((struct.unpack(">IIBBBBB", body) for kind, body in parts if kind == "IHDR"), None)
    return [kind for kind, _ in parts], ihdr


@pytest.fixture(scope="module")
def oax_image(tmp_path_factory):
    out = tmp_path_factory.mktemp("sounding") / "oax.png"
    velmora.render_sounding_column(oax_column(), str(out))
    return out


def pixels(path):
    with Image.open(path) as im:
        assert im.mode == "RGBA"
        return np.asarray(im)


def test_image_is_rgba8_with_only_ihdr_idat_iend(oax_image):
    types, ihdr = chunks(oax_image.read_bytes())
    assert types[0] == "IHDR" and types[-1] == "IEND"
    assert set(types[1:-1]) == {"IDAT"}
    assert ihdr == (2400, 1800, 8, 6, 0, 0, 0)
    with Image.open(oax_image) as im:
        assert im.size == (2400, 1800)
        assert im.mode == "RGBA"


@pytest.mark.parametrize("x,y,colour", [
    (5, 5, TITLE_BAR), (2399, 42, TITLE_BAR), (1000, 43, SLATE),  # title bar and its rule
    (0, 1164, SLATE), (2399, 1164, SLATE),                         # the table's top rule
    (5, 1170, TABLE_BACKGROUND), (5, 1799, TABLE_BACKGROUND),      # table background
    (15, 1790, TABLE_BACKGROUND), (15, 1789, PANEL), (1129, 1500, TABLE_BACKGROUND), (1135, 1500, PANEL),
    (1119, 1300, DARK_SLATE), (1739, 1300, DARK_SLATE),            # column dividers
    (1176, 604, SLATE), (1679, 1163, SLATE), (1180, 1160, PANEL),  # summary panel border and fill
    (1176, 44, SLATE), (1679, 603, SLATE), (1188, 110, DARK_SLATE),  # location panel and map frame
])
def test_title_table_and_separator_colours(oax_image, x, y, colour):
    assert tuple(pixels(oax_image)[y, x]) == colour


def test_location_panel_needs_a_position(tmp_path):
    with_position = tmp_path / "with.png"
    without = tmp_path / "without.png"
    velmora.render_sounding_column(synthetic_column(), str(with_position))
    col = synthetic_column()
    del col["metadata"]["latitude_deg"]
    velmora.render_sounding_column(col, str(without))
    a, b = pixels(with_position), pixels(without)
    strip = (slice(44, 604), slice(1176, 1680))
    # With a position: the panel's border all round, the map frame, the box outline in orange.
    assert (a[44, 1176:1680] == SLATE).all() and (a[603, 1176:1680] == SLATE).all()
    assert (a[strip] == rgb(0xFF4F97FF)).all(axis=2).sum() > 200
    # Without: the skew-T stays visible there (no panel fill or border); the summary is drawn.
    assert not (b[44, 1176:1680] == SLATE).all()
    assert (b[strip] == PANEL).all(axis=2).mean() < 0.2
    assert (b[604, 1176:1680] == SLATE).all()
    assert np.array_equal(a[604:], b[604:])


def ecape_cell(path):
    """The Surface row's ECAPE cell of the table."""
    return pixels(path)[1290:1334, 60:184]


def test_repeated_level_keeps_its_ecape(tmp_path):
    col = synthetic_column()
    repeated = synthetic_column()
    for key in ("pressure_hpa", "height_m_msl", "temperature_c", "dewpoint_c", "u_ms", "v_ms"):
        repeated[key].insert(5, repeated[key][5])
    velmora.render_sounding_column(col, str(tmp_path / "plain.png"))
    velmora.render_sounding_column(repeated, str(tmp_path / "repeated.png"))
    plain_cell, repeated_cell = ecape_cell(tmp_path / "plain.png"), ecape_cell(tmp_path / "repeated.png")
    assert np.array_equal(plain_cell, repeated_cell)
    colours = {tuple(p) for p in repeated_cell.reshape(-1, 4)}
    assert MUTED not in colours  # not "--"
    assert colours & CAPE_COLOURS


# ---- Baselines ---------------------------------------------------------------------------------


@pytest.mark.parametrize("name,column", [("sounding_oax", oax_column), ("sounding_synthetic", synthetic_column)])
def test_sounding_matches_baseline(name, column, tmp_path):
    out = tmp_path / f"{name}.png"
    velmora.render_sounding_column(column(), str(out))
    got = pixels(out)
    assert got.shape == (1800, 2400, 4)
    assert (got[..., 3] == 255).all()
    check_baseline(got, BASELINES / f"{name}.png", tmp_path, name, PIXEL_CHANNEL_TOL, MAX_DIFFERING_FRACTION)


def test_sounding_is_the_same_on_every_run(tmp_path):
    velmora.render_sounding_column(oax_column(), str(tmp_path / "a.png"))
    velmora.render_sounding_column(oax_column(), str(tmp_path / "b.png"))
    assert (tmp_path / "a.png").read_bytes() == (tmp_path / "b.png").read_bytes()
