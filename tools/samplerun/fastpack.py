"""GRIB2 messages packed with NumPy, for grids too large to pack field by field with ecCodes.

ecCodes builds the layout of each message (sections 1 to 4: identification, grid and product
definition) on a constant field, which costs nothing; the data sections are packed here the
way NCEP packs HRRR's files:

* simple packing (data representation template 5.0), as HRRR's wind components;
* complex packing with second-order spatial differencing (template 5.3) and groups of a fixed
  length, as most other HRRR fields;
* a constant field as simple packing with no bits, as HRRR's all-zero fields.

Values are scaled by a binary scale factor only (decimal scale factor 0), like HRRR's files.
`check_with_eccodes` decodes a message with ecCodes and compares it with the values packed.
"""
from __future__ import annotations

import struct
from typing import Optional

import eccodes as ec
import numpy as np

from .gribwrite import Cycle, Grid, Level, Param, Stat

GROUP_LENGTH = 16      # a multiple of 8: every group fills whole octets


def _bit_length(x: np.ndarray) -> np.ndarray:
    """Bits needed for each non-negative integer of x (0 for 0)."""
    _, e = np.frexp(np.asarray(x, dtype=np.float64))
    return e.astype(np.int64)


def _sign_magnitude(v: int, bits: int) -> int:
    return (1 << (bits - 1)) | -v if v < 0 else v


def pack_rows(rows: np.ndarray, width: int) -> np.ndarray:
    """Packs each row of 8 non-negative integers of `width` bits (<= 32), most significant bit
    first, into `width` octets: gives an array of rows x width octets."""
    rows = np.asarray(rows, dtype=np.uint64)
    nwords = (8 * width + 63) // 64
    words = [np.zeros(rows.shape[0], dtype=np.uint64) for _ in range(nwords)]   # least significant first
    for i in range(8):
        s = width * (7 - i)
        a, o = divmod(s, 64)
        v = rows[:, i]
        words[a] |= v << np.uint64(o)
        if o + width > 64:
            words[a + 1] |= v >> np.uint64(64 - o)
    octets = np.empty((rows.shape[0], nwords), dtype=">u8")
    for k, w in enumerate(reversed(words)):
        octets[:, k] = w
    return octets.view(np.uint8)[:, 8 * nwords - width:]


def pack_uniform(values: np.ndarray, width: int) -> bytes:
    """Packs non-negative integers, each in `width` bits, into octets (the last one padded)."""
    n = values.size
    if n == 0 or width == 0:
        return b""
    padded = np.zeros(-(-n // 8) * 8, dtype=np.uint64)
    padded[:n] = values
    return pack_rows(padded.reshape(-1, 8), width).tobytes()[:(n * width + 7) // 8]


def pack_groups(values: np.ndarray, widths: np.ndarray, group: int) -> bytes:
    """Packs `values` in groups of `group` (a multiple of 8) values, each group in its own width:
    every full group fills whole octets, so each width is packed on its own."""
    n = values.size
    full = n // group
    sizes = widths[:full] * (group // 8)
    ends = np.cumsum(sizes)
    starts = ends - sizes
    out = np.zeros(int(ends[-1]) if full else 0, dtype=np.uint8)
    body = values[:full * group].reshape(full, group)
    for w in np.nonzero(np.bincount(widths[:full]))[0]:
        w = int(w)
        if w == 0:
            continue
        sel = np.nonzero(widths[:full] == w)[0]
        packed = pack_rows(body[sel].reshape(-1, 8), w).reshape(sel.size, -1)
        out[starts[sel][:, None] + np.arange(packed.shape[1])] = packed
    tail = pack_uniform(values[full * group:], int(widths[full])) if n > full * group else b""
    return out.tobytes() + tail


def _scale(values: np.ndarray, bits: int):
    """Reference value (float32), binary scale factor and the scaled integers of a field."""
    vmin, vmax = float(values.min()), float(values.max())
    ref = np.float32(vmin)
    if float(ref) > vmin:
        ref = np.nextafter(ref, np.float32(-np.inf))
    span = vmax - float(ref)
    if span <= 0.0:
        return ref, 0, None
    e = int(np.ceil(np.log2(span / (2.0 ** bits - 1))))
    # (vmax - ref) * 2**-e <= 2**bits - 1 by the choice of e (the product by 2**-e is exact).
    t = values - float(ref)
    t *= 2.0 ** -e
    np.rint(t, out=t)
    return ref, e, t.astype(np.int64)


def simple_sections(values: np.ndarray, bits: int) -> tuple[bytes, bytes]:
    """Sections 5 and 7 of simple packing (template 5.0)."""
    ref, e, x = _scale(values, bits)
    nbits = 0 if x is None else int(_bit_length(x.max())) if x.max() > 0 else 0
    sec5 = struct.pack(">IBIH4sHHBB", 21, 5, values.size, 0, struct.pack(">f", float(ref)),
                       _sign_magnitude(e, 16), 0, nbits, 0)
    data = b"" if nbits == 0 else pack_uniform(x, nbits)
    return sec5, struct.pack(">IB", 5 + len(data), 7) + data


def complex_sections(values: np.ndarray, bits: int, group: int = GROUP_LENGTH) -> tuple[bytes, bytes]:
    """Sections 5 and 7 of complex packing with second-order spatial differencing (template 5.3),
    general group splitting into groups of `group` values."""
    n = values.size
    ref, e, x = _scale(values, bits)
    if x is None or n < 3:
        return simple_sections(values, bits)
    ng = -(-n // group)
    d = np.empty(ng * group, dtype=np.int64)
    np.subtract(x[2:], x[1:-1], out=d[2:n])
    d[2:n] -= x[1:-1]
    d[2:n] += x[:-2]
    dmin = int(d[2:n].min())
    d[:2] = dmin
    d[n:] = d[n - 1]          # padding of the last group, not packed
    d -= dmin
    starts = np.arange(0, n, group)
    blocks = d.reshape(ng, group)
    gmin = blocks.min(axis=1)
    gmax = blocks.max(axis=1)
    d = d[:n]
    widths = _bit_length(gmax - gmin)
    ref_bits = int(_bit_length(gmin.max()))
    wref = int(widths.min())
    wbits = int(_bit_length(widths.max() - wref))
    last = n - (ng - 1) * group
    h1, h2 = int(x[0]), int(x[1])
    octets = max(1, (int(_bit_length(max(h1, h2, abs(dmin)))) + 1 + 7) // 8)
    extras = b"".join(_sign_magnitude(v, 8 * octets).to_bytes(octets, "big") for v in (h1, h2, dmin))
    lengths = np.diff(np.append(starts, n))
    d -= np.repeat(gmin, lengths)
    body = (extras + pack_uniform(gmin, ref_bits) + pack_uniform(widths - wref, wbits)
            + pack_groups(d, widths, group))
    sec5 = struct.pack(">IBIH4sHHBBBBIIIBBIBIBBB", 49, 5, n, 3, struct.pack(">f", float(ref)),
                       _sign_magnitude(e, 16), 0, ref_bits, 0, 1, 0, 0, 0, ng, wref, wbits, group, 1, last, 0,
                       2, octets)
    return sec5, struct.pack(">IB", 5 + len(body), 7) + body


def _sections(message: bytes) -> dict:
    out, pos = {}, 16
    while message[pos:pos + 4] != b"7777":
        length = struct.unpack(">I", message[pos:pos + 4])[0]
        out[message[pos + 4]] = message[pos:pos + length]
        pos += length
    return out


class FastEncoder:
    """Builds messages on one grid: ecCodes' layout of sections 1 to 4 and NumPy's data sections."""

    SIMPLE = ("UGRD", "VGRD")     # packed simply in HRRR's files

    def __init__(self, grid: Grid, cycle: Cycle, centre: int = 7):
        from .gribwrite import Encoder
        self.grid, self.cycle = grid, cycle
        base = ec.codes_clone(Encoder(grid, cycle, centre)._base())
        ec.codes_set(base, "bitsPerValue", 0)
        ec.codes_set_values(base, np.zeros(grid.nx * grid.ny))
        self._base = base
        self._fixed = None

    def layout(self, param: Param, level: Level, hour: int, stat: Optional[Stat]) -> bytes:
        """Section 4 of one field, from ecCodes on a constant field."""
        h = ec.codes_clone(self._base)
        try:
            if stat is not None:
                ec.codes_set(h, "productDefinitionTemplateNumber", 8)
            ec.codes_set(h, "discipline", param.discipline)
            ec.codes_set(h, "parameterCategory", param.category)
            ec.codes_set(h, "parameterNumber", param.number)
            ec.codes_set(h, "typeOfFirstFixedSurface", level.type1)
            for which, value, scale in (("First", level.value1, level.scale1),
                                        ("Second", level.value2, level.scale2)):
                if which == "Second":
                    ec.codes_set(h, "typeOfSecondFixedSurface", level.type2)
                if value is None:
                    ec.codes_set_missing(h, f"scaleFactorOf{which}FixedSurface")
                    ec.codes_set_missing(h, f"scaledValueOf{which}FixedSurface")
                else:
                    ec.codes_set(h, f"scaleFactorOf{which}FixedSurface", scale)
                    ec.codes_set(h, f"scaledValueOf{which}FixedSurface", int(round(value * 10 ** scale)))
            ec.codes_set(h, "indicatorOfUnitOfTimeRange", 1)
            if stat is None:
                ec.codes_set(h, "forecastTime", hour)
            else:
                ec.codes_set(h, "typeOfStatisticalProcessing", stat.process)
                ec.codes_set(h, "stepRange", f"{stat.start}-{stat.end}")
            secs = _sections(ec.codes_get_message(h))
        finally:
            ec.codes_release(h)
        if self._fixed is None:
            self._fixed = b"".join(secs[k] for k in (1, 2, 3) if k in secs)
        return secs[4]

    def encode(self, param: Param, level: Level, hour: int, values: np.ndarray,
               stat: Optional[Stat] = None) -> bytes:
        sec4 = self.layout(param, level, hour, stat)
        vals = np.ascontiguousarray(values, dtype=np.float64).ravel()
        if param.name in self.SIMPLE:
            sec5, sec7 = simple_sections(vals, param.bits)
        else:
            sec5, sec7 = complex_sections(vals, param.bits)
        template = struct.unpack(">H", sec5[9:11])[0]
        self.last_kind = "constant" if sec5[19] == 0 and template == 0 else f"5.{template}"
        body = self._fixed + sec4 + sec5 + struct.pack(">IBB", 6, 6, 255) + sec7 + b"7777"
        return b"GRIB" + bytes([0, 0, param.discipline, 2]) + struct.pack(">Q", 16 + len(body)) + body


def check_with_eccodes(message: bytes, values: np.ndarray) -> float:
    """Decodes `message` with ecCodes; raises unless every value is within half a packing step of
    `values`. Gives the largest difference."""
    h = ec.codes_new_from_message(message)
    try:
        decoded = ec.codes_get_values(h)
        e = ec.codes_get(h, "binaryScaleFactor")
    finally:
        ec.codes_release(h)
    want = np.ascontiguousarray(values, dtype=np.float64).ravel()
    worst = float(np.max(np.abs(decoded - want)))
    step = 2.0 ** e
    if decoded.size != want.size or worst > 0.5 * step * (1 + 1e-6) + 1e-6 * np.max(np.abs(want)):
        raise RuntimeError(f"ecCodes reads the packed field back {worst} off (step {step})")
    return worst


class StreamingFileWriter:
    """Writes the messages of one file as they come (nothing kept in memory) with the same
    .idx inventory as GribFileWriter; the file appears under its name when closed."""

    def __init__(self, cycle: Cycle, path):
        self.cycle, self.path = cycle, str(path)
        self.lines: list[str] = []
        self.offset = 0
        self._f = open(self.path + ".part", "wb")

    def add(self, message: bytes, param: Param, level: Level, hour: int, stat: Optional[Stat] = None):
        from .gribwrite import time_text
        self.lines.append(f"{len(self.lines) + 1}:{self.offset}:d={self.cycle.stamp()}:{param.name}:"
                          f"{level.text()}:{time_text(hour, stat)}:")
        self._f.write(message)
        self.offset += len(message)

    def abort(self):
        import os
        self._f.close()
        os.unlink(self.path + ".part")

    def close(self) -> int:
        import os
        self._f.close()
        with open(self.path + ".idx", "w", encoding="ascii") as f:
            f.write("\n".join(self.lines) + "\n")
        os.replace(self.path + ".part", self.path)
        return self.offset
