"""Shared pieces of the derived-lane tests: the derived_tool test program and the content
digests of a batch report's maps.

A helper module for the test files; holds no tests itself.
"""
import json
import math
import subprocess

import numpy as np

from built_tools import find_built_tool
from direct_support import CYCLE_HOUR, HOUR
from sample_run_support import DATE, start_mirror, stop_mirror

CONUS = "conus,-127,-66,23,51.5"


def tool(*args, env=None):
    """The JSON that the derived_tool test program prints for `args` (it must exit 0)."""
    exe = find_built_tool("VELMORA_DERIVED_TOOL", "products/derived", "derived_tool")
    out = subprocess.run([str(exe), *map(str, args)], capture_output=True, text=True, env=env)
    assert out.returncode == 0, out.stderr
    return json.loads(out.stdout)


def digests(report):
    """{recipe slug: SHA-256 of its map} of a batch report."""
    return {r["recipe_slug"]: r["content_identity"]["sha256"] for r in report["recipes"]}


def sample_hour_cape_grids(sample_run, work):
    """{name: grid} over the sample hour's full grid, made in folder `work`: the derived lane's
    sbcape, mlcape, mucape (J/kg) and the heavy lane's entraining-CAPE panels (sbecape, mlecape,
    muecape and the ratios of each to the CAPE of its own parcel)."""
    (work / "state").mkdir()
    proc, env = start_mirror(sample_run / "mirror", work / "state")
    try:
        computed = tool("compute", work / "cache", "hrrr", DATE, CYCLE_HOUR, HOUR, "nomads", work / "c", env=env)
        heavy = tool("ecape", work / "e", "hrrr", DATE, CYCLE_HOUR, HOUR, "nomads", "--domain", CONUS, env=env)
    finally:
        stop_mirror(proc)
    assert "error" not in computed and "error" not in heavy
    assert (heavy["nx"], heavy["ny"]) == (computed["nx"], computed["ny"]), "the heavy lane keeps the whole grid"
    grids = {name: np.fromfile(work / "c" / f"{name}_jkg.f64") for name in ("sbcape", "mlcape", "mucape")}
    for name in heavy["panels"]:
        grids[name] = np.fromfile(work / "e" / f"{name}.f64")
    return grids


def storm_motion(h, u, v):
    """The derived lane's storm motion (north of the equator): the height-weighted 0-6 km mean
    wind moved 7.5 m/s to the right of the 0-6 km bulk wind difference, for a column of heights
    above ground `h` and winds `u`, `v` starting at the ground."""
    dz = np.diff(np.minimum(h, 6000.0))
    keep = (h[:-1] < 6000.0) & (dz > 0)
    um = np.sum((dz * (u[:-1] + u[1:]) / 2)[keep]) / np.sum(dz[keep])
    vm = np.sum((dz * (v[:-1] + v[1:]) / 2)[keep]) / np.sum(dz[keep])
    du, dv = np.interp(6000.0, h, u) - u[0], np.interp(6000.0, h, v) - v[0]
    s = math.hypot(du, dv)
    return um + 7.5 * dv / s, vm - 7.5 * du / s
