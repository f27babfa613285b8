"""Image baselines: a rendered image compared with a stored PNG under a stated threshold; and the
chunks of a PNG file read with struct and zlib.

A helper module for the test files; holds no tests itself.

A pixel differs when one of its channels differs by more than `pixel_tolerance`; the image
matches when at most `max_differing_fraction` of its pixels differ. On a mismatch the rendered
image and a diff image "<name>.diff.png" (differing pixels in red over a faded copy of the baseline) are
written beside each other in the test's temporary folder and named in the failure message.
VELMORA_UPDATE_BASELINES=1 rewrites the baseline instead (and skips the comparison).
"""
import os
import struct
import zlib

import numpy as np
import pytest
from PIL import Image


def diff_image(got, want, pixel_tolerance):
    """The mask of differing pixels and the diff image."""
    bad = (np.abs(got.astype(np.int16) - want.astype(np.int16)) > pixel_tolerance).any(axis=2)
    faded = (want[..., :3].astype(np.float64) * 0.3 + 255 * 0.7).astype(np.uint8)
    faded[bad] = (255, 0, 0)
    return bad, Image.fromarray(faded, "RGB")


def check_baseline(got, baseline, tmp_path, name, pixel_tolerance, max_differing_fraction):
    """Compares the RGBA array `got` with the PNG `baseline` (see the module text)."""
    if os.environ.get("VELMORA_UPDATE_BASELINES") == "1":
        baseline.parent.mkdir(parents=True, exist_ok=True)
        Image.fromarray(got[..., :3], "RGB").save(baseline, optimize=True)
        pytest.skip(f"rewrote {baseline}")
    want = np.asarray(Image.open(baseline).convert("RGBA"))
    assert want.shape == got.shape, f"{baseline} is {want.shape}, the render {got.shape}"
    bad, diff = diff_image(got, want, pixel_tolerance)
    fraction = bad.mean()
    if fraction > max_differing_fraction:
        out = tmp_path / f"{name}.png"
        Image.fromarray(got, "RGBA").save(out)
        diff_path = tmp_path / f"{name}.diff.png"
        diff.save(diff_path)
        pytest.fail(f"{bad.sum()} pixels ({fraction:.3%}) differ from {baseline} by more than {pixel_tolerance} "
                    f"(allowed {max_differing_fraction:.1%}); rendered {out}, diff {diff_path}")


def rgba(path):
    """The image file at `path` as an RGBA array (rows, columns, 4)."""
    return np.asarray(Image.open(path).convert("RGBA"))


def png_chunks(data):
    """(type, body) of each chunk of the PNG bytes `data`, in order; checks the signature, every
    CRC and that the last chunk ends the file."""
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    at = 8
    out = []
    while at < len(data):
        (length,) = struct.unpack(">I", data[at:at + 4])
        kind = data[at + 4:at + 8].decode("ascii")
        body = data[at + 8:at + 8 + length]
        (crc,) = struct.unpack(">I", data[at + 8 + length:at + 12 + length])
        assert zlib.crc32(data[at + 4:at + 8 + length]) == crc, kind
        out.append((kind, body))
        at += 12 + length
    assert at == len(data)
    return out
