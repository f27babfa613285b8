"""An independent reader and writer of velmora's decode-cache files, written from the
format's description with struct and hashlib: a versioned envelope
(u32 version, u64 payload length, text SHA-256, byte list payload) around a compact
little-endian record of the surface or pressure volume; and the volume_tool test program
(tests/volumes/tool) that drives velmora's decode cache.

A helper module for the test files; holds no tests itself.
"""
import hashlib
import json
import struct
import subprocess

import numpy as np

from built_tools import ROOT, find_built_tool  # noqa: F401  (ROOT for the importers)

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


def envelope(payload: bytes, version=5, payload_len=None, digest=None) -> bytes:
    digest = hashlib.sha256(payload).hexdigest() if digest is None else digest
    payload_len = len(payload) if payload_len is None else payload_len
    d = digest.encode("utf-8")
    return (struct.pack("<IQ", version, payload_len) + struct.pack("<Q", len(d)) + d
            + struct.pack("<Q", len(payload)) + payload)


def find_volume_tool():
    return find_built_tool("VELMORA_VOLUME_TOOL", "volumes", "volume_tool")


def run_tool(*args, env=None):
    tool = find_volume_tool()
    out = subprocess.run([str(tool), *map(str, args)], check=True, capture_output=True, text=True,
                         env=env).stdout
    return json.loads(out.strip().splitlines()[-1])
