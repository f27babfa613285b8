"""The supersampled render's shrink and sharpening against independent references.

The shrink (resize_lanczos3) is compared with Pillow's LANCZOS resize band by band in mode "F"
(32-bit float, no fixed-point weights, no premultiplied alpha). Both use the same separable
Lanczos3 kernel, support 3 widened by the shrink ratio; they differ in pass order (ours
vertical first, Pillow's horizontal first) and in precision (ours 64-bit sums, Pillow's float
intermediate image), and ours ends in bytes: clamped to 0..255 and rounded half away from zero.
So the reference is Pillow's value clamped and rounded the same way, and every byte must lie
within 1 of it (the order and precision can move a value across a .5 boundary, never more).

The sharpening is compared with the formula 1.88 c - 0.22 (u + d + l + r) in 64-bit floats,
clamped and truncated: within 1 (ours computes it exactly in integers, so a value that is
mathematically an integer is not truncated to the one below), exact on flat areas, and a
transparent one-pixel border.
"""
import subprocess

import numpy as np
import pytest
from PIL import Image

from built_tools import find_built_tool


@pytest.fixture(scope="module")
def probe():
    return find_built_tool("VELMORA_RENDER_PROBE", "render", "render_probe")


def canvas(kind, w, h, seed):
    rng = np.random.default_rng(seed)
    if kind == "noise":
        return rng.integers(0, 256, size=(h, w, 4), dtype=np.uint8)
    if kind == "gradient":
        x = np.linspace(0, 255, w)[None, :, None]
        y = np.linspace(0, 255, h)[:, None, None]
        img = np.concatenate([np.broadcast_to(x, (h, w, 1)), np.broadcast_to(y, (h, w, 1)),
                              np.broadcast_to((x + y) / 2, (h, w, 1)), np.full((h, w, 1), 255.0)], axis=2)
        return np.round(img).astype(np.uint8)
    if kind == "map":
        # Flat colour areas crossed by thin dark lines and a transparent hole: the ringing case.
        img = np.zeros((h, w, 4), dtype=np.uint8)
        img[..., :] = (240, 244, 248, 255)
        img[: h // 2, : w // 2] = (90, 160, 210, 255)
        img[h // 3: h // 3 + 2, :] = (20, 20, 20, 255)
        img[:, w // 3: w // 3 + 1] = (0, 0, 0, 255)
        img[h // 2: h // 2 + h // 6, w // 2: w // 2 + w // 6] = (0, 0, 0, 0)
        return img
    raise ValueError(kind)


def run_probe(probe, tmp_path, args):
    subprocess.run([str(probe), *map(str, args)], check=True, capture_output=True)


def pillow_reference(img, ow, oh):
    bands = []
    for c in range(4):
        band = Image.fromarray(img[..., c].astype(np.float32), mode="F")
        out = np.asarray(band.resize((ow, oh), Image.Resampling.LANCZOS), dtype=np.float64)
        bands.append(np.floor(np.clip(out, 0.0, 255.0) + 0.5))
    return np.stack(bands, axis=2)


SHRINKS = [
    ("noise", 64, 48, 32, 24),        # factor 2
    ("noise", 99, 66, 33, 22),        # factor 3
    ("gradient", 2200, 1700, 1100, 850),  # a full 1100 x 850 map at factor 2
    ("map", 440, 340, 110, 85),       # factor 4
    ("map", 301, 203, 100, 67),       # ratios that are not whole numbers
    ("noise", 37, 23, 11, 7),
    ("noise", 40, 30, 40, 10),        # only the rows shrink
    ("map", 50, 60, 7, 60),           # only the columns shrink
    ("noise", 5, 5, 1, 1),            # down to one pixel
]


@pytest.mark.parametrize("kind,w,h,ow,oh", SHRINKS)
def test_lanczos_shrink_matches_pillow_band_by_band(probe, tmp_path, kind, w, h, ow, oh):
    img = canvas(kind, w, h, seed=w * 7 + h)
    src = tmp_path / "in.rgba"
    dst = tmp_path / "out.rgba"
    src.write_bytes(img.tobytes())
    run_probe(probe, tmp_path, ["lanczos", src, w, h, ow, oh, dst])
    ours = np.frombuffer(dst.read_bytes(), dtype=np.uint8).reshape(oh, ow, 4).astype(np.float64)
    ref = pillow_reference(img, ow, oh)
    diff = np.abs(ours - ref)
    assert diff.max() <= 1.0, (kind, w, h, ow, oh, diff.max(), np.argwhere(diff > 1)[:5])


def test_lanczos_same_size_is_a_copy(probe, tmp_path):
    img = canvas("noise", 21, 13, seed=3)
    src = tmp_path / "in.rgba"
    dst = tmp_path / "out.rgba"
    src.write_bytes(img.tobytes())
    run_probe(probe, tmp_path, ["lanczos", src, 21, 13, 21, 13, dst])
    assert dst.read_bytes() == img.tobytes()


def test_lanczos_empty_source_gives_transparent_canvas(probe, tmp_path):
    src = tmp_path / "in.rgba"
    dst = tmp_path / "out.rgba"
    src.write_bytes(b"")
    run_probe(probe, tmp_path, ["lanczos", src, 0, 0, 5, 3, dst])
    assert dst.read_bytes() == bytes(5 * 3 * 4)


@pytest.mark.parametrize("kind,w,h", [("noise", 40, 30), ("map", 120, 90), ("gradient", 64, 3)])
def test_sharpen_matches_the_formula(probe, tmp_path, kind, w, h):
    img = canvas(kind, w, h, seed=11)
    src = tmp_path / "in.rgba"
    dst = tmp_path / "out.rgba"
    src.write_bytes(img.tobytes())
    run_probe(probe, tmp_path, ["sharpen", src, w, h, dst])
    ours = np.frombuffer(dst.read_bytes(), dtype=np.uint8).reshape(h, w, 4).astype(np.int64)
    c = img.astype(np.float64)
    inner = 1.88 * c[1:-1, 1:-1] - 0.22 * (c[:-2, 1:-1] + c[2:, 1:-1] + c[1:-1, :-2] + c[1:-1, 2:])
    ref = np.trunc(np.clip(inner, 0, 255))
    assert np.abs(ours[1:-1, 1:-1] - ref).max() <= 1
    # The outermost rows and columns are transparent black.
    assert not ours[0].any() and not ours[-1].any() and not ours[:, 0].any() and not ours[:, -1].any()
    # Exactly: the integer form 188 c - 22 (sum) over 100, clamped, truncated.
    ci = img.astype(np.int64)
    exact = (188 * ci[1:-1, 1:-1] - 22 * (ci[:-2, 1:-1] + ci[2:, 1:-1] + ci[1:-1, :-2] + ci[1:-1, 2:]))
    assert (ours[1:-1, 1:-1] == np.clip(exact, 0, 25500) // 100).all()


@pytest.mark.parametrize("value", [5, 10, 27, 99, 128, 255])
def test_sharpen_keeps_flat_areas(probe, tmp_path, value):
    # 1.88 x 5 - 0.22 x 20 is 5 exactly; in binary floating point it lands just below 5 and a
    # plain truncation would give 4.
    img = np.full((6, 7, 4), value, dtype=np.uint8)
    src = tmp_path / "in.rgba"
    dst = tmp_path / "out.rgba"
    src.write_bytes(img.tobytes())
    run_probe(probe, tmp_path, ["sharpen", src, 7, 6, dst])
    ours = np.frombuffer(dst.read_bytes(), dtype=np.uint8).reshape(6, 7, 4)
    assert (ours[1:-1, 1:-1] == value).all()


def test_sharpen_small_canvas_is_transparent(probe, tmp_path):
    img = np.full((2, 9, 4), 200, dtype=np.uint8)
    src = tmp_path / "in.rgba"
    dst = tmp_path / "out.rgba"
    src.write_bytes(img.tobytes())
    run_probe(probe, tmp_path, ["sharpen", src, 9, 2, dst])
    assert dst.read_bytes() == bytes(9 * 2 * 4)
