"""Copies of the sample run's 1-degree GFS hour written with ecCodes on other latitude/longitude
grids: a coarser global grid (every n-th row and column) and a regional grid cut out of it whose
points outside a footprint are missing (a bitmap), each served by a mirror of its own at the
sample's address, with its .idx.

A helper module for the test files; holds no tests itself.
"""
import json
from pathlib import Path

import numpy as np
import pytest

from sample_run_support import DATE, gfs_file, point_process_at, start_mirror, stop_mirror

eccodes = pytest.importorskip("eccodes")

CYCLE = 18
# Where the mirror serves the hour to NOMADS requests (the sample's own path).
NOMADS_PATH = f"pub/data/nccf/com/gfs/prod/gfs.{DATE}/{CYCLE:02d}/atmos/gfs.t{CYCLE:02d}z.pgrb2.1p00.f000"
MISSING = 9999.0
GFS_1DEG = "pgrb2.1p00"


def write_gfs_copy(sample_run, root, rows, cols, footprint=None, only=None):
    """The sample's GFS hour under `root` (at NOMADS_PATH, with its .idx), every message cut to the
    rows and columns given (index arrays of the 1-degree grid: latitudes 90 to -90, longitudes 0
    to 359, both evenly spaced), with every point where `footprint`(lat, lon) is false missing
    (a bitmap): in every message, or with `only` (a text of the .idx line, as ":RH:700 mb:") in
    that message alone. Gives the copy's latitudes and longitudes (2-D, north row first) and the
    inside mask."""
    source = gfs_file(sample_run)
    target = root / NOMADS_PATH
    target.parent.mkdir(parents=True, exist_ok=True)
    source_idx = Path(str(source) + ".idx").read_text().splitlines()
    lines = []
    lat2 = lon2 = inside = None
    with open(source, "rb") as f, open(target, "wb") as out:
        for line in source_idx:
            h = eccodes.codes_grib_new_from_file(f)
            try:
                nj, ni = eccodes.codes_get(h, "Nj"), eccodes.codes_get(h, "Ni")
                values = eccodes.codes_get_values(h).reshape(nj, ni)
                lat = eccodes.codes_get_array(h, "latitudes").reshape(nj, ni)[:, 0][rows]
                lon = eccodes.codes_get_array(h, "longitudes").reshape(nj, ni)[0][cols]
                cut = values[np.ix_(rows, cols)]
                lat2, lon2 = np.meshgrid(lat, lon, indexing="ij")
                inside = np.ones(cut.shape, bool) if footprint is None else footprint(lat2, (lon2 + 180.0) % 360.0 - 180.0)
                masked = footprint is not None and (only is None or only in line)
                copy = eccodes.codes_clone(h)
                try:
                    for key, value in [("Ni", len(cols)), ("Nj", len(rows)),
                                       ("latitudeOfFirstGridPointInDegrees", float(lat[0])),
                                       ("longitudeOfFirstGridPointInDegrees", float(lon[0])),
                                       ("latitudeOfLastGridPointInDegrees", float(lat[-1])),
                                       ("longitudeOfLastGridPointInDegrees", float(lon[-1])),
                                       ("iDirectionIncrementInDegrees", float(abs(lon[1] - lon[0]))),
                                       ("jDirectionIncrementInDegrees", float(abs(lat[1] - lat[0])))]:
                        eccodes.codes_set(copy, key, value)
                    if masked:
                        eccodes.codes_set(copy, "missingValue", MISSING)
                        eccodes.codes_set(copy, "bitmapPresent", 1)
                        cut = np.where(inside, cut, MISSING)
                    eccodes.codes_set_values(copy, cut.ravel())
                    parts = line.split(":")
                    parts[1] = str(out.tell())
                    lines.append(":".join(parts))
                    eccodes.codes_write(copy, out)
                finally:
                    eccodes.codes_release(copy)
            finally:
                eccodes.codes_release(h)
    Path(str(target) + ".idx").write_text("\n".join(lines) + "\n")
    return lat2, lon2, inside


def render_maps(root, work, bounds, direct=(), derived=(), size=(900, 640)):
    """The maps of the copy under `root` on `bounds` (direct recipes, and derived ones, the heavy
    entraining-CAPE recipes among them), served by a mirror of its own: {slug: record}; the report
    must hold every recipe asked for and no blocker."""
    import velmora
    (work / "state").mkdir(parents=True, exist_ok=True)
    proc, env = start_mirror(root, work / "state")
    try:
        with pytest.MonkeyPatch.context() as mp:
            point_process_at(mp, env)
            request = {"model": "gfs", "date": DATE, "cycle": CYCLE, "forecast_hour": 0, "source": "nomads",
                       "direct_recipes": list(direct), "derived_recipes": list(derived), "bounds": list(bounds),
                       "direct_product_overrides": {"pgrb2.0p25": GFS_1DEG}, "surface_product_override": GFS_1DEG,
                       "pressure_product_override": GFS_1DEG, "out_dir": str(work / "maps"),
                       "cache_dir": str(work / "cache"), "output_width": size[0], "output_height": size[1]}
            [report] = json.loads(velmora.render_maps_json(json.dumps(request)))["domains"]
    finally:
        stop_mirror(proc)
    lanes = [report[lane] for lane in ("direct", "derived", "heavy_derived") if report.get(lane) is not None]
    for lane in lanes:
        assert not lane.get("blockers"), lane["blockers"]
    drawn = {r["recipe_slug"]: r for lane in lanes for r in lane["recipes"]}
    assert set(drawn) == set(direct) | set(derived), (sorted(drawn), report["summary"])
    return drawn
