"""velmora's decode-cache files checked with the independent reader and writer of
volume_format_support: velmora's files equal the independent encoding, corrupt files are
quarantined with their reason, files written here round-trip through velmora, and concurrent
stores leave one complete file. velmora is driven through the volume_tool test program
(tests/volumes/tool)."""
import hashlib
import json
import struct
import subprocess
from pathlib import Path

import numpy as np
import pytest

from sample_run_support import hrrr_file
from volume_format_support import (PRESSURE_OPTIONAL, PRESSURE_REQUIRED, encode_pressure, encode_surface, envelope,
                                   find_volume_tool, parse_pressure, parse_surface, read_envelope, run_tool)


def corrupt_names(folder: Path):
    return sorted(p.name for p in folder.iterdir() if ".corrupt-" in p.name)


@pytest.mark.parametrize("kind,word,parse,encode", [
    ("surface", "wrfsfc", parse_surface, encode_surface),
    ("pressure", "wrfprs", parse_pressure, encode_pressure),
])
def test_cache_file_matches_the_independent_encoder(tmp_path, sample_run, kind, word, parse, encode):
    cache = tmp_path / "decoded" / f"{kind}.bin"
    first = run_tool(kind, hrrr_file(sample_run, word), cache)
    assert first["from_cache"] is False and first["stored"] is True and first["gaps"] == []
    data = cache.read_bytes()
    env = read_envelope(data)
    assert env["schema_version"] == 5
    assert env["payload_len"] == len(env["payload"])
    assert env["payload_sha256"] == hashlib.sha256(env["payload"]).hexdigest()
    record = parse(env["payload"])
    assert encode(record) == env["payload"]
    assert envelope(env["payload"]) == data
    # A second decode is served from the file; a hit carries no decoded shape.
    second = run_tool(kind, hrrr_file(sample_run, word), cache)
    assert second["from_cache"] is True
    if kind == "pressure":
        assert first["shape"] == [180, 106] and second["shape"] is None


def _pressure_record():
    levels = np.array([1000.0, 850.0])
    vol = np.arange(8, dtype=float)
    d = dict(pressure_levels_hpa=levels, pressure_3d_pa=None)
    for i, k in enumerate(PRESSURE_REQUIRED):
        d[k] = vol + i
    for k in PRESSURE_OPTIONAL:
        d[k] = None
    d["rain_kgkg_3d"] = vol * 1e-4
    return d


# The older forms without a digest decode but are never served: a miss that leaves the file in
# place for the store after the fresh decode to replace.
KEPT = "kept"


def _corrupt_cases():
    p = encode_pressure(_pressure_record())
    tag2 = bytearray(p)
    tag2[8 + 16] = 2  # pressure_3d_pa's option tag
    legacy = struct.pack("<I", 1) + p
    return [
        ("empty", b"", "decode_error"),
        ("upper-case digest", envelope(p, digest=hashlib.sha256(p).hexdigest().upper()),
         "payload_attestation_mismatch"),
        ("payload_len plus one", envelope(p, payload_len=len(p) + 1), "payload_attestation_mismatch"),
        ("envelope version 1", envelope(p, version=1), "schema_mismatch"),
        # Written by a version that decoded whatever run or hour the file held: never served.
        ("envelope version 2", envelope(p, version=2), KEPT),
        # Written by a version that stored volumes which left a level out: never served either.
        ("envelope version 3", envelope(p, version=3), KEPT),
        # Written by a version that floored a missing humidity to bone-dry air: never served either.
        ("envelope version 4", envelope(p, version=4), KEPT),
        ("optional tag 2", envelope(bytes(tag2)), "payload_decode_error"),
        ("legacy version 3", struct.pack("<I", 3) + p, "schema_mismatch"),
        ("legacy version 1", legacy, KEPT),
        ("bare record", p, KEPT),
        ("trailing bytes", envelope(p) + b"\x07\x07", None),
        ("envelope of python's encoder", envelope(p), None),
    ]


@pytest.mark.parametrize("name,data,reason", _corrupt_cases(), ids=[c[0] for c in _corrupt_cases()])
def test_corrupt_files_are_quarantined_with_their_reason(tmp_path, name, data, reason):
    path = tmp_path / "pressure.bin"
    path.write_bytes(data)
    out = run_tool("load-pressure", path)
    if reason in (None, KEPT):
        assert out == {"hit": reason is None}
        assert path.read_bytes() == data and corrupt_names(tmp_path) == []
        return
    assert out == {"hit": False}
    assert not path.exists()
    names = corrupt_names(tmp_path)
    assert len(names) == 1
    prefix = f"pressure.bin.corrupt-{reason}-"
    assert names[0].startswith(prefix)
    pid, nanos = names[0][len(prefix):].split("-")
    assert pid.isdigit() and nanos.isdigit()


def _surface_record(projection=("LambertConformal", 38.5, 38.5, -97.5)):
    n = 6
    d = dict(lat_deg=np.linspace(50.0, 45.0, n), lon_deg=np.linspace(-100.0, -95.0, n), nx=3, ny=2,
             projection=projection, psfc_pa=np.full(n, 97000.0), orog_m=np.arange(n, dtype=float),
             orog_missing=False, t2_k=np.array([290.0, 291.0, np.nan, 293.0, 294.0, 295.0]),
             q2_kgkg=np.full(n, 0.01), u10_ms=-np.arange(n, dtype=float), v10_ms=np.arange(n) * 0.5,
             native_sbcape_jkg=None, native_mlcape_jkg=np.full(n, 1500.0), native_mucape_jkg=None,
             native_pblh_m=np.full(n, 800.0))
    return d


def _surface_offsets():
    """Byte offsets in _surface_record()'s payload (Lambert projection), from the layout."""
    tag = 2 * (8 + 6 * 8) + 16          # lat, lon, nx, ny
    orog_missing = tag + 1 + 4 + 24 + 2 * (8 + 6 * 8)
    return tag, orog_missing


def _surface_corrupt_cases():
    p = encode_surface(_surface_record())
    tag, orog_missing = _surface_offsets()

    def mutated(at, value):
        b = bytearray(p)
        assert b[at] <= 1 or at == tag + 1
        b[at] = value
        return envelope(bytes(b))

    d = hashlib.sha256(p).hexdigest()
    bad_digest = struct.pack("<IQ", 4, len(p)) + struct.pack("<Q", 64) + b"\xff" + d[1:].encode() \
        + struct.pack("<Q", len(p)) + p
    return [
        ("projection tag 2", mutated(tag, 2), "payload_decode_error"),
        ("projection variant 5", mutated(tag + 1, 5), "payload_decode_error"),
        ("orog_missing byte 2", mutated(orog_missing, 2), "payload_decode_error"),
        ("envelope version 6", envelope(p, version=6), "schema_mismatch"),
        ("digest of other bytes", envelope(p, digest=hashlib.sha256(p + b"x").hexdigest()),
         "payload_attestation_mismatch"),
        ("digest not UTF-8", bad_digest, "decode_error"),
        ("truncated envelope", envelope(p)[:19], "decode_error"),
    ]


@pytest.mark.parametrize("name,data,reason", _surface_corrupt_cases(),
                         ids=[c[0] for c in _surface_corrupt_cases()])
def test_corrupt_surface_files_are_quarantined_with_their_reason(tmp_path, name, data, reason):
    path = tmp_path / "surface.bin"
    path.write_bytes(data)
    assert run_tool("load-surface", path) == {"hit": False}
    assert not path.exists()
    names = corrupt_names(tmp_path)
    assert len(names) == 1 and names[0].startswith(f"surface.bin.corrupt-{reason}-"), names


@pytest.mark.parametrize("projection", [None, ("LatLon",), ("LambertConformal", 38.5, 25.0, -97.5),
                                        ("PolarStereographic", 60.0, -135.0, True),
                                        ("PolarStereographic", -60.0, 20.0, False),
                                        ("Mercator", 0.0, 180.0), ("Unsupported", 90)],
                         ids=lambda p: "none" if p is None else p[0] + str(len(p)) + str(p[-1]))
@pytest.mark.parametrize("form", ["envelope", "legacy", "bare"])
def test_python_encoded_surface_round_trips_through_velmora(tmp_path, projection, form):
    """A file written here is read by velmora and stored again byte for byte as this
    module's envelope of the same record. The older forms without a digest are never served:
    velmora leaves them as they are and reads nothing from them."""
    record = _surface_record(projection)
    payload = encode_surface(record)
    data = dict(envelope=envelope(payload), legacy=struct.pack("<I", 1) + payload, bare=payload)[form]
    src, dst = tmp_path / "in.bin", tmp_path / "out" / "surface.bin"
    src.write_bytes(data)
    if form != "envelope":
        assert run_tool("copy-surface", src, dst) == {"hit": False}
        assert src.read_bytes() == data and corrupt_names(tmp_path) == [] and not dst.exists()
        return
    assert run_tool("copy-surface", src, dst) == {"hit": True}
    assert dst.read_bytes() == envelope(payload)
    back = parse_surface(read_envelope(dst.read_bytes())["payload"])
    assert back["projection"] == projection


@pytest.mark.parametrize("present", [(), ("rain_kgkg_3d",), PRESSURE_OPTIONAL])
def test_python_encoded_pressure_round_trips_through_velmora(tmp_path, present):
    record = _pressure_record()
    for k in PRESSURE_OPTIONAL:
        record[k] = np.arange(8, dtype=float) * 1e-3 if k in present else None
    record["pressure_3d_pa"] = np.array([1e5, 1e5, 1e5, 1e5, 85e3, 85e3, 85e3, 85e3]) if present else None
    payload = encode_pressure(record)
    src, dst = tmp_path / "in.bin", tmp_path / "pressure.bin"
    src.write_bytes(envelope(payload))
    assert run_tool("copy-pressure", src, dst) == {"hit": True}
    assert dst.read_bytes() == envelope(payload)


def test_concurrent_stores_leave_one_complete_file(tmp_path, sample_run):
    cache = tmp_path / "decoded" / "surface.bin"
    tool = find_volume_tool()
    grib = hrrr_file(sample_run, "wrfsfc")
    procs = [subprocess.Popen([str(tool), "store-surface", str(grib), str(cache), "15"],
                              stdout=subprocess.PIPE, text=True) for _ in range(4)]
    # A reader meanwhile sees no file or one complete file: never a fault to quarantine.
    loads = 0
    while loads < 200 and any(p.poll() is None for p in procs):
        out = run_tool("load-surface", cache)
        assert out in ({"hit": True}, {"hit": False}), out
        assert not corrupt_names(cache.parent) if cache.parent.exists() else True
        loads += 1
    for p in procs:
        out, _ = p.communicate(timeout=120)
        assert json.loads(out) == {"stored": 15}
        assert p.returncode == 0
    assert sorted(x.name for x in cache.parent.iterdir()) == ["surface.bin"]
    env = read_envelope(cache.read_bytes())
    assert env["payload_sha256"] == hashlib.sha256(env["payload"]).hexdigest()
    record = parse_surface(env["payload"])
    assert record["nx"] * record["ny"] == record["t2_k"].size
    assert run_tool("load-surface", cache) == {"hit": True}
