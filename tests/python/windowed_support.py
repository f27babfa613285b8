"""Shared pieces of the windowed-product tests: the loopback mirror with its fault rules and
request log, and the NumPy oracle of the hourly reductions (maxima, minima, the 2 m snapshot
quantities) with its f32 comparison.

A helper module for the test files; holds no tests itself.
"""
import json

import numpy as np

from sample_run_support import start_mirror, stop_mirror

CYCLE = 18


class Mirror:
    def __init__(self, root, tmp_path):
        self.log = tmp_path / "requests.jsonl"
        self.faults = tmp_path / "faults.json"
        self.faults.write_text("{}")
        self.proc, self.env = start_mirror(root, tmp_path, faults=self.faults, log=self.log, lifetime=600)

    def fault(self, rules):
        self.faults.write_text(json.dumps(rules))

    def stop(self):
        stop_mirror(self.proc)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()


def reduce_max(grids):
    acc = np.full(len(grids[0]), -np.inf)
    for g in grids:
        acc = np.where(g > acc, g, acc)
    return acc


def reduce_min(grids):
    acc = np.full(len(grids[0]), np.inf)
    for g in grids:
        acc = np.where(g < acc, g, acc)
    return acc


def es(t):
    return 6.112 * np.exp(17.67 * t / (t + 243.5))


def snapshot_quantity(q, fields):
    t = fields.get("temperature_2m")
    if q == "temp":
        return t - 273.15
    if q == "dewpoint":
        return fields["dewpoint_2m"] - 273.15
    rh = fields.get("relative_humidity_2m")
    if q == "rh":
        return np.where(np.isnan(rh), rh, np.clip(rh, 0.0, 100.0))
    if rh is not None:
        r = np.where(np.isnan(rh), rh, np.clip(rh / 100.0, 0.0, 1.0))
        return (1.0 - r) * es(t - 273.15)
    d = es(t - 273.15) - es(fields["dewpoint_2m"] - 273.15)
    return np.where(np.isnan(d), d, np.maximum(d, 0.0))


def assert_same_f32(got, want, ulps=0):
    want32 = want.astype(np.float32)
    assert np.array_equal(np.isnan(got), np.isnan(want32))
    ok = ~np.isnan(got)
    if ulps == 0:
        assert np.array_equal(got[ok].view(np.uint32), want32[ok].view(np.uint32)), (got, want32)
    else:
        gi = got[ok].view(np.int32).astype(np.int64)
        wi = want32[ok].view(np.int32).astype(np.int64)
        assert np.all(np.abs(gi - wi) <= ulps), (got, want32)
