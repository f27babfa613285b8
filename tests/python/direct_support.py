"""Shared pieces of the direct-lane tests: the direct_tool test program, the sample run's hour,
and ecCodes' decode of one message of an HRRR file (found through its .idx text).

A helper module for the test files; holds no tests itself.
"""
import json
import subprocess
from pathlib import Path

import numpy as np
import pytest

import volume_decode_support as vd
from built_tools import find_built_tool
from frame_support import map_area
from sample_run_support import hrrr_file

eccodes = pytest.importorskip("eccodes")

CYCLE_HOUR = 18
HOUR = 6
WORDS = {"sfc": "wrfsfc", "prs": "wrfprs", "nat": "wrfnat"}


def drawn_map(report):
    """The first map of a direct_tool render report: its pixels (RGB, int) and its map area
    (x0, x1, y0, y1) on the canvas, found from the frame's outer line, the first black pixel from
    the left (top) edge along the middle row (column)."""
    [record] = json.loads(Path(report).read_text())["recipes"]
    return map_area(record)


def tool(*args, env=None):
    exe = find_built_tool("VELMORA_DIRECT_TOOL", "products/direct", "direct_tool")
    out = subprocess.run([str(exe), *map(str, args)], capture_output=True, text=True, env=env)
    assert out.returncode == 0, out.stderr
    return json.loads(out.stdout), out.stderr


def idx_entries(path):
    """(idx text "VAR:level:third column", message bytes) of each message of a file with its .idx."""
    data = path.read_bytes()
    lines = [line.split(":") for line in Path(str(path) + ".idx").read_text().splitlines()]
    out = []
    for i, parts in enumerate(lines):
        start = int(parts[1])
        end = int(lines[i + 1][1]) if i + 1 < len(lines) else len(data)
        out.append((":".join(parts[3:6]), data[start:end]))
    return out


def ecc_message(run_dir, word, text, hour=HOUR):
    """ecCodes' decode of the first message whose idx text starts with `text`: values, latitudes and
    longitudes, north up, NaN where the bitmap is off."""
    for name, message in idx_entries(hrrr_file(run_dir, WORDS[word], hour)):
        if name == text or name.startswith(text + ":"):
            h = eccodes.codes_new_from_message(message)
            try:
                get = lambda k: eccodes.codes_get(h, k, ktype=int)  # noqa: E731
                ni, nj, scan = get("Nx"), get("Ny"), get("scanningMode")
                values = eccodes.codes_get_values(h).astype(float)
                if get("bitmapPresent"):
                    values[values == eccodes.codes_get(h, "missingValue")] = np.nan
                lat = eccodes.codes_get_array(h, "latitudes").astype(float)
                lon = eccodes.codes_get_array(h, "longitudes").astype(float)
            finally:
                eccodes.codes_release(h)
            lon = np.where(lon > 180.0, lon - 360.0, lon)
            return {key: vd.north_up(a, ni, nj, scan).ravel() for key, a in
                    (("values", values), ("lat", lat), ("lon", lon))}
    raise AssertionError(f"no message {text} in the {word} file")


def f32(path):
    return np.fromfile(path, dtype="<f4")
