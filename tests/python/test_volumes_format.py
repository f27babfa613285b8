"""An independent reader and writer of velmora's decode-cache files, written from the
format's description with struct and hashlib: a versioned envelope
(u32 version, u64 payload length, text SHA-256, byte list payload) around a compact
little-endian record of the surface or pressure volume."""
import hashlib
import struct

import numpy as np

SURFACE_LISTS_AFTER_ORO = ("t2_k", "q2_kgkg", "u10_ms", "v10_ms")
SURFACE_NATIVES = ("native_sbcape_jkg", "native_mlcape_jkg", "native_mucape_jkg", "native_pblh_m")
PRESSURE_REQUIRED = ("temperature_c_3d", "qvapor_kgkg_3d", "u_ms_3d", "v_ms_3d", "gh_m_3d")
PRESSURE_OPTIONAL = ("omega_pa_s_3d", "absolute_vorticity_s_3d", "cloud_liquid_kgkg_3d",
                     "cloud_ice_kgkg_3d", "rain_kgkg_3d", "snow_kgkg_3d", "graupel_kgkg_3d")
PROJECTIONS = ("LatLon", "LambertConformal", "PolarStereographic", "Mercator", "Unsupported")


class DecodeError(Exception):
    pass


class Reader:
    def __init__(self, data: bytes):
        self.b = memoryview(data)
        self.pos = 0

    def take(self, n):
        if n > len(self.b) - self.pos:
            raise DecodeError("past the end")
        out = self.b[self.pos:self.pos + n]
        self.pos += n
        return out

    def u8(self):
        return self.take(1)[0]

    def u16(self):
        return struct.unpack("<H", self.take(2))[0]

    def u32(self):
        return struct.unpack("<I", self.take(4))[0]

    def u64(self):
        return struct.unpack("<Q", self.take(8))[0]

    def f64(self):
        return struct.unpack("<d", self.take(8))[0]

    def boolean(self):
        b = self.u8()
        if b > 1:
            raise DecodeError("bool")
        return b == 1

    def list_f64(self):
        n = self.u64()
        return np.frombuffer(bytes(self.take(8 * n)), dtype="<f8").copy()

    def opt_list(self):
        return self.list_f64() if self.boolean() else None

    def byte_list(self):
        return bytes(self.take(self.u64()))

    def text(self):
        return self.byte_list().decode("utf-8")


def read_envelope(data: bytes):
    r = Reader(data)
    return dict(schema_version=r.u32(), payload_len=r.u64(), payload_sha256=r.text(), payload=r.byte_list())


def parse_surface(payload: bytes) -> dict:
    r = Reader(payload)
    d = dict(lat_deg=r.list_f64(), lon_deg=r.list_f64(), nx=r.u64(), ny=r.u64())
    proj = None
    if r.boolean():
        idx = r.u32()
        name = PROJECTIONS[idx]
        if name == "LatLon":
            proj = (name,)
        elif name == "LambertConformal":
            proj = (name, r.f64(), r.f64(), r.f64())
        elif name == "PolarStereographic":
            proj = (name, r.f64(), r.f64(), r.boolean())
        elif name == "Mercator":
            proj = (name, r.f64(), r.f64())
        else:
            proj = (name, r.u16())
    d["projection"] = proj
    d["psfc_pa"] = r.list_f64()
    d["orog_m"] = r.list_f64()
    d["orog_missing"] = r.boolean()
    for k in SURFACE_LISTS_AFTER_ORO:
        d[k] = r.list_f64()
    for k in SURFACE_NATIVES:
        d[k] = r.opt_list()
    return d


def parse_pressure(payload: bytes) -> dict:
    r = Reader(payload)
    d = dict(pressure_levels_hpa=r.list_f64(), pressure_3d_pa=r.opt_list())
    for k in PRESSURE_REQUIRED:
        d[k] = r.list_f64()
    for k in PRESSURE_OPTIONAL:
        d[k] = r.opt_list()
    return d


def _list(v) -> bytes:
    a = np.ascontiguousarray(v, dtype="<f8")
    return struct.pack("<Q", a.size) + a.tobytes()


def _opt(v) -> bytes:
    return b"\x00" if v is None else b"\x01" + _list(v)


def encode_surface(d: dict) -> bytes:
    out = [_list(d["lat_deg"]), _list(d["lon_deg"]), struct.pack("<QQ", d["nx"], d["ny"])]
    p = d["projection"]
    if p is None:
        out.append(b"\x00")
    else:
        out.append(b"\x01" + struct.pack("<I", PROJECTIONS.index(p[0])))
        if p[0] == "LambertConformal":
            out.append(struct.pack("<ddd", *p[1:]))
        elif p[0] == "PolarStereographic":
            out.append(struct.pack("<dd?", *p[1:]))
        elif p[0] == "Mercator":
            out.append(struct.pack("<dd", *p[1:]))
        elif p[0] == "Unsupported":
            out.append(struct.pack("<H", p[1]))
    out += [_list(d["psfc_pa"]), _list(d["orog_m"]), struct.pack("<?", d["orog_missing"])]
    out += [_list(d[k]) for k in SURFACE_LISTS_AFTER_ORO]
    out += [_opt(d[k]) for k in SURFACE_NATIVES]
    return b"".join(out)


def encode_pressure(d: dict) -> bytes:
    out = [_list(d["pressure_levels_hpa"]), _opt(d["pressure_3d_pa"])]
    out += [_list(d[k]) for k in PRESSURE_REQUIRED]
    out += [_opt(d[k]) for k in PRESSURE_OPTIONAL]
    return b"".join(out)


def envelope(payload: bytes, version=2, payload_len=None, digest=None) -> bytes:
    digest = hashlib.sha256(payload).hexdigest() if digest is None else digest
    payload_len = len(payload) if payload_len is None else payload_len
    d = digest.encode("utf-8")
    return (struct.pack("<IQ", version, payload_len) + struct.pack("<Q", len(d)) + d
            + struct.pack("<Q", len(payload)) + payload)


# ---- Tests of the cache file format against velmora's decode cache ------------------------
# velmora is driven through the volume_tool test program (tests/volumes/tool).

import json  # noqa: E402
import subprocess  # noqa: E402
from pathlib import Path  # noqa: E402

import pytest  # noqa: E402

from built_tools import find_built_tool  # noqa: E402
from sample_run_support import hrrr_file, make_sample_run  # noqa: E402

ROOT = Path(__file__).resolve().parents[2]


def find_volume_tool():
    return find_built_tool("VELMORA_VOLUME_TOOL", "volumes", "volume_tool")


def run_tool(*args, env=None):
    tool = find_volume_tool()
    out = subprocess.run([str(tool), *map(str, args)], check=True, capture_output=True, text=True,
                         env=env).stdout
    return json.loads(out.strip().splitlines()[-1])


@pytest.fixture(scope="session")
def sample_run() -> Path:
    return make_sample_run(capture_output=True)


def corrupt_names(folder: Path):
    return sorted(p.name for p in folder.iterdir() if ".corrupt-" in p.name)


@pytest.mark.parametrize("kind,word,parse,encode", [
    ("surface", "wrfsfc", parse_surface, encode_surface),
    ("pressure", "wrfprs", parse_pressure, encode_pressure),
])
def test_cache_file_matches_the_independent_encoder(tmp_path, sample_run, kind, word, parse, encode):
    cache = tmp_path / "decoded" / f"{kind}.bin"
    first = run_tool(kind, hrrr_file(sample_run, word), cache)
    assert first["from_cache"] is False
    data = cache.read_bytes()
    env = read_envelope(data)
    assert env["schema_version"] == 2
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
        ("optional tag 2", envelope(bytes(tag2)), "payload_decode_error"),
        ("legacy version 3", struct.pack("<I", 3) + p, "schema_mismatch"),
        ("legacy version 1", legacy, None),
        ("bare record", p, None),
        ("trailing bytes", envelope(p) + b"\x07\x07", None),
        ("envelope of python's encoder", envelope(p), None),
    ]


@pytest.mark.parametrize("name,data,reason", _corrupt_cases(), ids=[c[0] for c in _corrupt_cases()])
def test_corrupt_files_are_quarantined_with_their_reason(tmp_path, name, data, reason):
    path = tmp_path / "pressure.bin"
    path.write_bytes(data)
    out = run_tool("load-pressure", path)
    if reason is None:
        assert out == {"hit": True}
        assert path.exists()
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
    bad_digest = struct.pack("<IQ", 2, len(p)) + struct.pack("<Q", 64) + b"\xff" + d[1:].encode() \
        + struct.pack("<Q", len(p)) + p
    return [
        ("projection tag 2", mutated(tag, 2), "payload_decode_error"),
        ("projection variant 5", mutated(tag + 1, 5), "payload_decode_error"),
        ("orog_missing byte 2", mutated(orog_missing, 2), "payload_decode_error"),
        ("envelope version 3", envelope(p, version=3), "schema_mismatch"),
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
    module's envelope of the same record."""
    record = _surface_record(projection)
    payload = encode_surface(record)
    data = dict(envelope=envelope(payload), legacy=struct.pack("<I", 1) + payload, bare=payload)[form]
    src, dst = tmp_path / "in.bin", tmp_path / "out" / "surface.bin"
    src.write_bytes(data)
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
