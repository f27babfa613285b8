"""Shared helpers of the calculation tests: the column probe and the real soundings.

The probe (tests/calc/calc_probe, built with the C++ tests) reads a JSON array of
requests on stdin and prints one JSON array of results. Holds no tests itself.
"""
import json
import math
import os
import subprocess
from pathlib import Path

import numpy as np

from built_tools import not_built

ROOT = Path(__file__).resolve().parents[2]
SOUNDINGS = Path(os.environ.get("VELMORA_SHARED_DATA") or ROOT.parent / "shared" / "data") / "soundings"


def find_probe(folder, name, build_names, env_var=None):
    """The probe program `name` of tests/`folder`: the path in `env_var` when it is set, then the one
    in $VELMORA_BUILD_DIR, then the one of the build whose module is on $PYTHONPATH, then the one
    in each of build/`build_names`. None when none of these is built."""
    candidates = []
    if env_var and os.environ.get(env_var):
        candidates.append(Path(os.environ[env_var]))
    if os.environ.get("VELMORA_BUILD_DIR"):
        candidates.append(Path(os.environ["VELMORA_BUILD_DIR"]) / "tests" / folder / name)
    for entry in os.environ.get("PYTHONPATH", "").split(os.pathsep):
        if entry.endswith(os.path.join("src", "python")):
            candidates.append(Path(entry).parents[1] / "tests" / folder / name)
    candidates += [ROOT / "build" / b / "tests" / folder / name for b in build_names]
    for c in candidates:
        if c.is_file() and os.access(c, os.X_OK):
            return c
    return None


def probe_path():
    return find_probe("calc", "calc_probe", ("calc", "dev"), "VELMORA_CALC_PROBE")


def _clean(x):
    if isinstance(x, (list, tuple, np.ndarray)):
        return [_clean(v) for v in x]
    if isinstance(x, dict):
        return {k: _clean(v) for k, v in x.items()}
    if isinstance(x, (float, np.floating)):
        return None if not math.isfinite(float(x)) else float(x)
    if isinstance(x, np.integer):
        return int(x)
    return x


def call_probe(path, name, requests, timeout):
    """The results of probe `name` at `path` (from find_probe) for the requests, non-finite numbers
    sent as null. Skips the calling test when the probe is not built (see built_tools.not_built)."""
    if path is None:
        not_built(f"{name} is not built (build target {name} with VELMORA_BUILD_TESTS=ON)")
    done = subprocess.run([str(path)], input=json.dumps(_clean(requests)), capture_output=True, text=True,
                          timeout=timeout, check=False)
    assert done.returncode == 0, done.stderr
    return json.loads(done.stdout)


def run_probe(requests):
    return call_probe(probe_path(), "calc_probe", requests, 120)


def nan(x):
    return float("nan") if x is None else x


class Sounding:
    """Levels with pressure (hPa), height (m MSL), temperature and dewpoint (C), and
    wind components (m/s, NaN where missing)."""

    def __init__(self, name, p, h, t, td, u, v):
        self.name, self.p, self.h, self.t, self.td, self.u, self.v = name, p, h, t, td, u, v

    def thermo(self):
        ok = np.isfinite(self.p) & np.isfinite(self.h) & np.isfinite(self.t) & np.isfinite(self.td)
        # strictly decreasing pressure and increasing height
        keep = [i for i in np.nonzero(ok)[0]]
        out = []
        for i in keep:
            if out and not (self.p[i] < self.p[out[-1]] and self.h[i] > self.h[out[-1]]):
                continue
            out.append(i)
        return np.array(out)

    def winds(self):
        idx = self.thermo()
        return idx[np.isfinite(self.u[idx]) & np.isfinite(self.v[idx])]


def _components(speed_kt, direction_deg):
    speed = speed_kt * 0.514444
    rad = np.deg2rad(direction_deg)
    return -speed * np.sin(rad), -speed * np.cos(rad)


def read_wyoming(path):
    rows = []
    for line in Path(path).read_text().splitlines():
        cols = [line[i:i + 7].strip() for i in range(0, 77, 7)]
        try:
            rows.append([float(c) if c else float("nan") for c in cols])
        except ValueError:
            continue  # header and ruler lines
    a = np.array(rows)
    u, v = _components(a[:, 7], a[:, 6])
    return Sounding(Path(path).name, a[:, 0], a[:, 1], a[:, 2], a[:, 3], u, v)


def read_spc(path):
    rows, on = [], False
    for line in Path(path).read_text().splitlines():
        if line.startswith("%RAW%"):
            on = True
            continue
        if line.startswith("%END%"):
            break
        if on and line.strip():
            rows.append([float(x) for x in line.split(",")])
    a = np.array(rows)
    a[a <= -9998] = np.nan
    u, v = _components(a[:, 5], a[:, 4])
    return Sounding(Path(path).name, a[:, 0], a[:, 1], a[:, 2], a[:, 3], u, v)


def real_soundings():
    return [
        read_wyoming(SOUNDINGS / "metpy" / "may4_sounding.txt"),
        read_wyoming(SOUNDINGS / "metpy" / "20110522_OUN_12Z.txt"),
        read_spc(SOUNDINGS / "sharppy" / "14061619.OAX"),
        read_spc(SOUNDINGS / "sharppy" / "14072800.BNA"),
    ]


def analytic_sounding(t_sfc=30.0, rh0=0.85, nz=40, dz=350.0):
    """A hydrostatic sounding with a 6.5 K/km lapse rate to 12 km and veering winds."""
    z = 100.0 + dz * np.arange(nz)
    t = np.where(z < 12000.0, t_sfc - 6.5e-3 * z, t_sfc - 78.0)
    p = np.empty(nz)
    p_prev, z_prev, tk_prev = 1000.0, 0.0, t_sfc + 273.15
    for i in range(nz):
        tk = t[i] + 273.15
        p_prev = p_prev * math.exp(-9.80665 * (z[i] - z_prev) / (287.04 * 0.5 * (tk + tk_prev)))
        p[i], z_prev, tk_prev = p_prev, z[i], tk
    rh = rh0 * np.exp(-z / 5000.0)
    es = 6.112 * np.exp(17.67 * t / (t + 243.5))
    e = rh * es
    lnr = np.log(e / 6.112)
    td = 243.5 * lnr / (17.67 - lnr)
    speed = 5.0 + 3.0e-3 * z
    direction = 135.0 + 90.0 * np.minimum(z, 6000.0) / 6000.0
    u, v = _components(speed / 0.514444, direction)
    return Sounding(f"analytic_{t_sfc:g}_{rh0:g}", p, z, t, td, u, v)


def column_to_100_hpa(s):
    """A sounding's thermodynamic levels up to 100 hPa, with its winds interpolated to their
    heights: (p, h, t, td, u, v)."""
    i, w = s.thermo(), s.winds()
    keep = i[s.p[i] >= 100.0]
    p, h, t, td = s.p[keep], s.h[keep], s.t[keep], s.td[keep]
    u = np.interp(h, s.h[w], s.u[w])
    v = np.interp(h, s.h[w], s.v[w])
    return p, h, t, td, u, v
