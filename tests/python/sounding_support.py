"""Shared helpers of the sounding tests: the sounding probe (tests/sounding/sounding_probe,
built with the C++ tests) and the soundings it is fed. Holds no tests itself.

The probe reads a JSON array of requests on stdin and prints one JSON array of results; a
sounding goes in as an SPC text file ("spc_path") or as arrays (hPa, m, degC, kt).
"""
import math
from pathlib import Path

import numpy as np

from calc_support import (SOUNDINGS, _clean, analytic_sounding, call_probe, find_probe, nan,  # noqa: F401
                          read_spc, read_wyoming)

ROOT = Path(__file__).resolve().parents[2]
OAX = SOUNDINGS / "sharppy" / "14061619.OAX"
BNA = SOUNDINGS / "sharppy" / "14072800.BNA"


def probe_path():
    return find_probe("sounding", "sounding_probe", ("dev",))


def run_probe(requests):
    return call_probe(probe_path(), "sounding_probe", requests, 300)


def arrays(s):
    """A calc_support Sounding as probe arrays."""
    return {"pres": s.p, "hght": s.h, "tmpc": s.t, "dwpc": s.td, "u": s.u, "v": s.v}


def column(t_sfc, dd, lapse=6.5, p_top=100.0, veer=60.0, gain=5.0, cap=0.0, p_sfc=1000.0):
    """A synthetic column every 10 hPa: temperature falling `lapse` degC/km (an inversion of
    `cap` degC between 900 and 850 hPa), dewpoint depression growing from `dd`, winds from
    150 degrees at 10 kt veering `veer` degrees and gaining `gain` kt per km up to 6 km."""
    p = np.arange(p_sfc, p_top - 1e-9, -10.0)
    t = np.empty_like(p)
    h = np.empty_like(p)
    h[0], t[0] = 100.0, t_sfc
    for i in range(1, len(p)):
        tk0 = t[i - 1] + 273.15
        dz = 287.04 * tk0 / 9.80665 * math.log(p[i - 1] / p[i])
        ti = max(-65.0, t[i - 1] - lapse * dz / 1000.0)
        if 850.0 <= p[i] < 900.0:
            ti = t[i - 1] + cap * 10.0 / 50.0
        dz = 287.04 * ((t[i - 1] + ti) / 2 + 273.15) / 9.80665 * math.log(p[i - 1] / p[i])
        t[i], h[i] = ti, h[i - 1] + dz
    km = (h - h[0]) / 1000.0
    td = t - dd - 1.5 * km
    direction = 150.0 + veer * np.minimum(km, 6.0) / 6.0
    speed = 10.0 + gain * np.minimum(km, 10.0)
    u = -speed * np.sin(np.radians(direction))
    v = -speed * np.cos(np.radians(direction))
    return {"pres": p, "hght": h, "tmpc": t, "dwpc": td, "u": u, "v": v}


# The synthetic set: warm and moist, capped, cold and dry, straight and curved hodographs.
SYNTHETIC = {
    "warm_moist": column(32.0, 3.0, lapse=7.5),
    "capped": column(30.0, 4.0, lapse=7.0, cap=6.0),
    "cold_dry": column(2.0, 12.0, lapse=5.5),
    "straight_hodograph": column(28.0, 5.0, lapse=7.0, veer=0.0, gain=8.0),
    "curved_hodograph": column(28.0, 5.0, lapse=7.0, veer=150.0, gain=6.0),
}
