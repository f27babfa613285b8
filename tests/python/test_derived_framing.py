"""Derived maps framed on their domain, on the sample run's Lambert (HRRR) grid and its
1-degree global (GFS) grid, through derived_tool from the loopback mirror.

On a projected grid a named domain's derived maps are framed as the direct and windowed maps
are: on the grid cut to the domain's box (padded by VELMORA_DOMAIN_CROP_PAD_CELLS, 6 cells),
the frame fitted to the map's aspect; the grid is then cut to that frame (2 more cells) before
anything is computed or drawn, so the heavy ECAPE maps of a small domain report a "crop". The
batch (computing on its own cut) and the hour's lane (cutting the fields computed once on the
full grid) cut the same window. A domain whose box holds no grid point draws nothing, whether it
misses the grid's extent or only the grid's Lambert fan: each recipe is blocked with the box and
the extent. VELMORA_PROJECTED_FRAME_SOURCE=native still frames a projected grid on
its whole extent (for any box); latitude/longitude grids keep the frame they had.
"""
import hashlib
import json
from pathlib import Path

import numpy as np
import pytest
from PIL import Image

from derived_support import digests, tool
from sample_run_support import DATE, hrrr_file, start_mirror, stop_mirror

eccodes = pytest.importorskip("eccodes")

CYCLE = 18
HOUR = 6
PLAINS = ("southern_plains", -109.0, -90.0, 25.0, 40.5)
OKC = ("ok_oklahoma_city", -99.85, -95.19, 33.57, 37.37)
FRANCE = ("france", -5.5, 10.0, 41.0, 51.5)
# Inside the grid's extent box, beyond the Lambert grid's south-west edge: no grid point.
CORNER = ("corner", -133.0, -131.0, 22.0, 23.0)
LIGHT = ["sbcape", "srh_0_1km"]
OFF_GRID = "domain '{}' (bounds {}) does not overlap the hrrr grid (-133.97,-61.33,21.14,52.41)"


def domain_option(domain):
    return ",".join(str(v) for v in domain)


def run(work, recipes, env, domain, *options, command="batch", model="hrrr", hour=HOUR, frame=None):
    run_env = dict(env)
    run_env.pop("VELMORA_PROJECTED_FRAME_SOURCE", None)
    if frame is not None:
        run_env["VELMORA_PROJECTED_FRAME_SOURCE"] = frame
    return tool(command, work, model, DATE, CYCLE, hour, "nomads", ",".join(recipes), "--domain",
                domain_option(domain), *options, env=run_env)


def report_of(out):
    assert "error" not in out, out.get("error")
    return json.loads(Path(out["report"]).read_text())


def pixels(report, slug):
    path = next(Path(r["output_path"]) for r in report["recipes"] if r["recipe_slug"] == slug)
    assert hashlib.sha256(path.read_bytes()).hexdigest() == digests(report)[slug]
    with Image.open(path) as image:
        return np.asarray(image.convert("RGB"), dtype=np.int16)


def box_window_cells(sample_run, domain, pad=0):
    """Cells of the smallest grid window that holds every sample HRRR point inside the box,
    grown by `pad` cells on every side within the grid, and the grid's cells."""
    with open(hrrr_file(sample_run, "wrfsfc", HOUR), "rb") as f:
        h = eccodes.codes_grib_new_from_file(f)
        nx, ny = eccodes.codes_get(h, "Nx"), eccodes.codes_get(h, "Ny")
        lat = eccodes.codes_get_array(h, "latitudes").reshape(ny, nx)
        lon = eccodes.codes_get_array(h, "longitudes").reshape(ny, nx)
        eccodes.codes_release(h)
    lon = np.where(lon > 180.0, lon - 360.0, lon)
    _, west, east, south, north = domain
    rows, cols = np.nonzero((lat >= south) & (lat <= north) & (lon >= west) & (lon <= east))
    assert rows.size > 0
    height = min(rows.max() + pad, ny - 1) - max(rows.min() - pad, 0) + 1
    width = min(cols.max() + pad, nx - 1) - max(cols.min() - pad, 0) + 1
    return height * width, nx * ny


@pytest.fixture()
def mirror(sample_run, tmp_path):
    proc, env = start_mirror(sample_run / "mirror", tmp_path, lifetime=600)
    try:
        yield env
    finally:
        stop_mirror(proc)


@pytest.mark.parametrize("domain", [PLAINS, OKC], ids=lambda d: d[0])
def test_a_domain_on_the_lambert_grid_is_framed_and_cut_to_the_domain(tmp_path, mirror, sample_run, domain):
    recipes = LIGHT + ["sbecape"]
    framed = report_of(run(tmp_path / "d", recipes, mirror, domain))
    heavy = framed["shared_timing"]["heavy_timing"]
    # The frame holds the box's window padded by 6 cells; the cut adds 2 more around the frame.
    box_cells, full_cells = box_window_cells(sample_run, domain)
    framed_cells, _ = box_window_cells(sample_run, domain, pad=8)
    assert heavy["full_cells"] == full_cells == 19080
    assert heavy["crop_kind"] == "crop"
    assert box_cells < framed_cells <= heavy["cropped_cells"] < full_cells // 2
    # An empty or "auto" frame source is the default.
    for frame in ("", "auto"):
        assert digests(report_of(run(tmp_path / f"a{frame}", recipes, mirror, domain, frame=frame))) == digests(framed)
    # The native words still frame the whole grid: the whole conus-wide grid is drawn.
    native = report_of(run(tmp_path / "n", recipes, mirror, domain, frame="native"))
    whole = native["shared_timing"]["heavy_timing"]
    assert whole["crop_kind"] == "full" and whole["cropped_cells"] == full_cells
    for slug in recipes:
        a, b = pixels(framed, slug), pixels(native, slug)
        assert a.shape == b.shape == (900, 1200, 3)
        assert np.abs(a - b).sum(axis=2).astype(bool).mean() > 0.2, slug


def test_the_lane_on_shared_fields_cuts_what_the_batch_cuts(tmp_path, mirror):
    batch = report_of(run(tmp_path / "b", LIGHT, mirror, PLAINS))
    lane = report_of(run(tmp_path / "l", LIGHT, mirror, PLAINS, "--shared", command="lane"))
    assert lane["shared_timing"]["compute_ms"] == 0
    assert digests(lane) == digests(batch)


@pytest.mark.parametrize("command,options", [("batch", ()), ("lane", ("--shared",))])
def test_a_domain_off_the_grid_or_its_fan_is_blocked(tmp_path, mirror, command, options):
    recipes = LIGHT + ["sbecape"]
    for domain, bounds in ((FRANCE, "-5.50,10.00,41.00,51.50"), (CORNER, "-133.00,-131.00,22.00,23.00")):
        slug = domain[0]
        report = report_of(run(tmp_path / slug, recipes, mirror, domain, *options, command=command))
        assert report["recipes"] == []
        assert [(b["recipe_slug"], b["reason"], b["source_route"]) for b in report["blockers"]] == [
            (r, OFF_GRID.format(slug, bounds), "canonical_derived") for r in recipes]
        out_dir = tmp_path / slug / "out"
        assert not out_dir.exists() or not any(out_dir.iterdir()), f"no map is drawn under {slug}'s name"
    # Forced onto the whole grid's frame, the operator gets the whole grid drawn.
    native = report_of(run(tmp_path / "n", LIGHT, mirror, FRANCE, frame="native"))
    assert [r["recipe_slug"] for r in native["recipes"]] == LIGHT


GFS = ("--surface-product", "pgrb2.1p00", "--pressure-product", "pgrb2.1p00")


@pytest.mark.parametrize("domain", [PLAINS, ("global", -180.0, 180.0, -90.0, 90.0)], ids=lambda d: d[0])
def test_latlon_grid_maps_keep_their_frame(tmp_path, mirror, domain):
    recipes = ["vpd_2m", "srh_0_1km", "sbecape"]
    default = report_of(run(tmp_path / "d", recipes, mirror, domain, *GFS, "--allow-large", model="gfs", hour=0))
    assert [r["recipe_slug"] for r in default["recipes"]] == recipes
    for frame in ("auto", "bounds"):
        forced = report_of(run(tmp_path / frame, recipes, mirror, domain, *GFS, "--allow-large", model="gfs", hour=0,
                               frame=frame))
        assert digests(forced) == digests(default), frame
