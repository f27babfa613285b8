"""The sample-run maker's NumPy packer (used for its finer grids): bits in the order GRIB2 wants,
messages that ecCodes and velmora's decoder read back to within half a packing step, and the
maker's check of its spacing argument. Runs on small grids; the 3 km run itself is made only
by the benchmarks."""
from __future__ import annotations

import json
import subprocess
import sys
from pathlib import Path

import eccodes as ec
import numpy as np
import pytest

from built_tools import find_built_tool

ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "tools"))

from samplerun.fastpack import (FastEncoder, check_with_eccodes, pack_groups,  # noqa: E402
                                pack_uniform)
from samplerun.gribwrite import Cycle, Grid, Level, Param  # noqa: E402


def bit_string(values, widths) -> bytes:
    text = "".join(format(int(v), f"0{w}b") for v, w in zip(values, widths) if w)
    text += "0" * (-len(text) % 8)
    return int(text, 2).to_bytes(len(text) // 8, "big") if text else b""


@pytest.mark.parametrize("width", [0, 1, 5, 8, 9, 16, 17, 25, 32])
@pytest.mark.parametrize("count", [1, 7, 8, 13, 64])
def test_uniform_widths_pack_most_significant_bit_first(width, count):
    rng = np.random.default_rng(width * 100 + count)
    values = rng.integers(0, 2 ** width, count, dtype=np.uint64) if width else np.zeros(count, np.uint64)
    assert pack_uniform(values, width) == bit_string(values, [width] * count)


@pytest.mark.parametrize("count", [16, 21, 160, 333])
def test_groups_pack_each_in_its_own_width(count):
    rng = np.random.default_rng(count)
    widths = rng.integers(0, 19, -(-count // 16))
    per_value = np.repeat(widths, 16)[:count]
    values = np.array([rng.integers(0, 2 ** int(w)) if w else 0 for w in per_value], dtype=np.uint64)
    assert pack_groups(values, widths, 16) == bit_string(values, per_value)


def small_grid(nx=37, ny=23) -> Grid:
    keys = dict(Nx=nx, Ny=ny, latitudeOfFirstGridPointInDegrees=21.138123,
                longitudeOfFirstGridPointInDegrees=237.280472, LaDInDegrees=38.5, LoVInDegrees=262.5,
                Latin1InDegrees=38.5, Latin2InDegrees=38.5, DxInMetres=90000, DyInMetres=90000,
                scanningMode=0x40, shapeOfTheEarth=6, resolutionAndComponentFlags=8,
                latitudeOfSouthernPoleInDegrees=0.0, longitudeOfSouthernPoleInDegrees=0.0)
    return Grid(keys, nx, ny, 30)


FIELDS = [
    # name, bits, values(yy, xx), the data representation template HRRR uses for it
    ("TMP", 12, lambda y, x: 280.0 + 12.0 * np.sin(x / 5.0) + 0.3 * y, 3),
    ("SPFH", 14, lambda y, x: 0.012 + 0.004 * np.cos(x / 3.0 + y / 4.0), 3),
    ("CAPE", 12, lambda y, x: np.maximum(0.0, 3000.0 * np.sin(x / 6.0) * np.cos(y / 5.0)), 3),
    ("UGRD", 12, lambda y, x: -20.0 + 0.8 * x - 0.5 * y, 0),
    ("CFRZR", 1, lambda y, x: np.zeros_like(x, dtype=float), 0),
]


@pytest.mark.parametrize("name,bits,make,template", FIELDS, ids=[f[0] for f in FIELDS])
def test_messages_read_back_through_eccodes(name, bits, make, template):
    grid = small_grid()
    yy, xx = np.indices((grid.ny, grid.nx))
    values = make(yy, xx)
    enc = FastEncoder(grid, Cycle(2026, 6, 15, 18))
    param = Param(name, 0, 1, 2, bits)
    message = enc.encode(param, Level(103, 2), 6, values)
    check_with_eccodes(message, values)
    h = ec.codes_new_from_message(message)
    try:
        assert ec.codes_get(h, "dataRepresentationTemplateNumber") == template
        assert ec.codes_get(h, "totalLength") == len(message)
        assert (ec.codes_get(h, "Nx"), ec.codes_get(h, "Ny")) == (grid.nx, grid.ny)
        assert ec.codes_get(h, "forecastTime") == 6
        if template == 3:
            assert ec.codes_get(h, "orderOfSpatialDifferencing") == 2
    finally:
        ec.codes_release(h)


def test_velmora_decodes_the_packed_messages(tmp_path):
    grid = small_grid()
    yy, xx = np.indices((grid.ny, grid.nx))
    enc = FastEncoder(grid, Cycle(2026, 6, 15, 18))
    path = tmp_path / "packed.grib2"
    wanted = []
    with open(path, "wb") as f:
        for name, bits, make, _ in FIELDS:
            values = make(yy, xx)
            message = enc.encode(Param(name, 0, 1, 2, bits), Level(103, 2), 6, values)
            f.write(message)
            h = ec.codes_new_from_message(message)
            wanted.append((values, ec.codes_get_values(h)))
            ec.codes_release(h)
    tool = find_built_tool("VELMORA_KELVOR_DUMP", "grib", "kelvor_dump")
    (tmp_path / "dump").mkdir()
    out = subprocess.run([str(tool), str(path), str(tmp_path / "dump"), "values"], check=True,
                         capture_output=True, text=True).stdout
    metas = [json.loads(line) for line in out.splitlines() if line.strip()]
    indices = [m["index"] for m in metas if "index" in m]
    assert len(indices) == len(wanted)
    for i, (values, by_eccodes) in zip(indices, wanted):
        got = np.fromfile(tmp_path / "dump" / f"{i}.values", dtype="<f8")
        # velmora reads the same numbers as ecCodes (both from one reference value and scale)
        np.testing.assert_allclose(got, by_eccodes, rtol=0, atol=1e-9 * max(1.0, np.max(np.abs(values))))


def test_spacing_must_be_a_multiple_of_three(tmp_path):
    done = subprocess.run([sys.executable, str(ROOT / "tools" / "make_sample_run.py"), str(tmp_path),
                           "--spacing-km", "4"], capture_output=True, text=True)
    assert done.returncode == 2
    assert "--spacing-km 4" in done.stderr and "multiple of 3" in done.stderr
    assert not (tmp_path / "sample_run.json").exists()
