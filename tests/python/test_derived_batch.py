"""Derived batches of the sample run (through derived_tool, from the loopback mirror).

Every map is checked with Pillow (template name, canvas size), the report with Python's json
(sorted keys at every level, planned order, empty lists left out) and hashlib (each PNG's length
and SHA-256, each input file's SHA-256). Also: fastest mode's native routes, worker counts,
the seam's failures, the derived lane on the hour's shared fields (the pair's, and the surface
set's alone), the run resolution without a cycle, the heavy cell guard and crops, ECAPE values
against single-column runs, and refused domain slugs.
"""
import hashlib
import json
import os
import re
import subprocess
import sys
from pathlib import Path

import numpy as np
import pytest
from PIL import Image

from derived_support import digests, tool
from sample_run_support import DATE, MIRROR, hrrr_file, sorted_everywhere, start_mirror, stop_mirror

ROOT = Path(__file__).resolve().parents[2]
CYCLE = 18
HOUR = 6
NAME = re.compile(r"^velmora_hrrr_(\d{8})_(\d+)z_f(\d{3})_([a-z0-9_]+?)_([a-z0-9_]+)\.png$")
NATIVE = ["sbcape", "sbcin", "sblcl", "mlcape", "mlcin", "mucape", "mucin"]
POINTWISE = ["sbcape", "mlcape", "vpd_2m", "dewpoint_depression_2m", "lapse_rate_700_500", "srh_0_1km"]
SURFACE = ["vpd_2m", "dewpoint_depression_2m", "wetbulb_2m"]
NO_FAST = "recipe '{}' has no fast native/cheap route; fastest mode will not fall back to canonical-derived compute"
HEAVY_FAST = ("recipe '{}' uses the cropped heavy ECAPE path; fastest mode will not fall back to "
              "canonical-derived compute")


@pytest.fixture(scope="module")
def hrrr_list():
    return tool("supported", "hrrr")


@pytest.fixture()
def mirror(sample_run, tmp_path):
    log = tmp_path / "requests.jsonl"
    proc, env = start_mirror(sample_run / "mirror", tmp_path, log=log, lifetime=600)
    env["MIRROR_LOG"] = str(log)
    try:
        yield env
    finally:
        stop_mirror(proc)


def requests_of(env):
    log = Path(env["MIRROR_LOG"])
    return [json.loads(line) for line in log.read_text().splitlines()] if log.exists() else []


def batch(work, recipes, env, *options, date=DATE, cycle=CYCLE, hour=HOUR, threads=None, command="batch",
          model="hrrr"):
    run_env = dict(env)
    if threads is not None:
        run_env["VELMORA_RENDER_THREADS"] = str(threads)
    return tool(command, work, model, date, cycle, hour, "nomads", ",".join(recipes), *options, env=run_env)


def load_report(out):
    assert "error" not in out, out.get("error")
    text = Path(out["report"]).read_text()
    assert sorted_everywhere(text)
    return json.loads(text)


def check_maps(report, domain="conus", size=(1200, 900), date=DATE, cycle=CYCLE):
    for record in report["recipes"]:
        path = Path(record["output_path"])
        data = path.read_bytes()
        assert record["content_identity"] == {"bytes_len": len(data), "sha256": hashlib.sha256(data).hexdigest()}
        m = NAME.match(path.name)
        assert m, path.name
        assert m.groups() == (date, str(cycle), f"{HOUR:03d}", domain, record["recipe_slug"])
        with Image.open(path) as image:
            image.load()
            assert image.size == size, record["recipe_slug"]


def test_every_hrrr_recipe_canonical_on_conus(tmp_path, mirror, sample_run, hrrr_list):
    assert len(hrrr_list) == 45
    report = load_report(batch(tmp_path / "w", hrrr_list, mirror))
    assert [r["recipe_slug"] for r in report["recipes"]] == hrrr_list, "planned order"
    assert "blockers" not in report and "native_thermo_artifacts" not in report
    assert report["model"] == "Hrrr" and report["source"] == "Nomads" and report["source_mode"] == "canonical"
    assert (report["date_yyyymmdd"], report["cycle_utc"], report["forecast_hour"]) == (DATE, CYCLE, HOUR)
    assert {r["source_route"] for r in report["recipes"]} == {"canonical_derived"}
    check_maps(report)
    assert len(list((tmp_path / "w" / "out").iterdir())) == 45
    # One identity per fetched file, with the file's own digest.
    files = {"sfc": hrrr_file(sample_run, "wrfsfc", HOUR), "prs": hrrr_file(sample_run, "wrfprs", HOUR)}
    fetched = {f["request"]["product"]: f for f in report["input_fetches"]}
    assert set(fetched) == set(files)
    for product, path in files.items():
        data = path.read_bytes()
        assert fetched[product]["bytes_sha256"] == hashlib.sha256(data).hexdigest()
        assert fetched[product]["bytes_len"] == len(data)
    keys = [f["fetch_key"] for f in report["input_fetches"]]
    assert all(r["input_fetch_keys"] == keys for r in report["recipes"])
    timing = report["shared_timing"]
    assert "fetch_decode" in timing and "memory_profile" not in timing
    heavy = timing["heavy_timing"]
    assert heavy["crop_kind"] == "full" and heavy["full_cells"] == heavy["cropped_cells"]
    assert heavy["broadcast_pressure_ms"] == 0 and heavy["pressure_3d_bytes"] == 0 and heavy["severe_fields_ms"] == 0


def test_fastest_mode_draws_native_routes_and_blocks_the_rest(tmp_path, mirror, hrrr_list):
    report = load_report(batch(tmp_path / "w", hrrr_list, mirror, "--mode", "fastest"))
    assert report["source_mode"] == "fastest"
    assert [r["recipe_slug"] for r in report["recipes"]] == NATIVE
    routes = {r["recipe_slug"]: r["source_route"] for r in report["recipes"]}
    assert routes["sbcape"] == "native_exact" and routes["mlcape"] == "native_proxy"
    assert [a["recipe_slug"] for a in report["native_thermo_artifacts"]] == NATIVE
    assert all(a["native_fetch_product"] == "sfc" for a in report["native_thermo_artifacts"])
    check_maps(report)
    blocked = {b["recipe_slug"]: b for b in report["blockers"]}
    assert set(blocked) == set(hrrr_list) - set(NATIVE)
    for slug, b in blocked.items():
        assert b["source_route"] == "blocked_no_fast_route"
        heavy = "ecape" in slug or slug in ("sbncape", "sbecin", "mlecin")
        assert b["reason"] == (HEAVY_FAST if heavy else NO_FAST).format(slug)
    timing = report["shared_timing"]
    assert timing["compute_ms"] == 0 and "fetch_decode" not in timing and "heavy_timing" not in timing


def test_native_routes_on_one_grid_share_one_map(tmp_path, mirror):
    one = batch(tmp_path / "one", ["sbcape"], mirror, "--mode", "fastest")
    assert one["native_map_builds"] == 1
    seven = batch(tmp_path / "seven", NATIVE, mirror, "--mode", "fastest")
    assert seven["native_map_builds"] == 1, "later routes on the same grid reuse the first route's map"
    report = load_report(seven)
    assert report["shared_timing"]["native_extract_ms"] >= 0 and len(report["recipes"]) == 7


def test_png_bytes_do_not_depend_on_the_worker_count(tmp_path, mirror, hrrr_list):
    light = [s for s in hrrr_list if "ecape" not in s][:20]
    one = load_report(batch(tmp_path / "w1", light, mirror, threads=1))
    four = load_report(batch(tmp_path / "w4", light, mirror, threads=4))
    assert digests(one) == digests(four)


@pytest.mark.parametrize("option,expected", [
    ("--fail", "seam failure for vpd_2m"),
    ("--throw", "render worker panicked: seam throw for vpd_2m"),
    ("--throw-bare", "render worker panicked: unknown panic"),
])
@pytest.mark.parametrize("threads", [1, 3])
def test_seam_failures_end_the_batch_with_their_text(tmp_path, mirror, option, expected, threads):
    out = batch(tmp_path / "w", POINTWISE, mirror, option, "vpd_2m", threads=threads)
    assert out == {"error": expected}
    assert not (tmp_path / "w" / "report.json").exists()


def test_the_first_failure_in_recipe_order_wins_on_one_worker(tmp_path, mirror):
    out = batch(tmp_path / "w", POINTWISE, mirror, "--fail", "vpd_2m", "--throw", "srh_0_1km", threads=1)
    assert out == {"error": "seam failure for vpd_2m"}


@pytest.mark.parametrize("recipes", [POINTWISE, SURFACE], ids=["pair", "surface_only"])
def test_lane_on_shared_fields_matches_the_batch(tmp_path, mirror, recipes):
    # Shared fields of the pair, and of the surface set alone (a list without pressure recipes):
    # the lane draws the batch's maps from them without computing.
    single = load_report(batch(tmp_path / "b", recipes, mirror))
    lane = load_report(batch(tmp_path / "l", recipes, mirror, "--shared", command="lane"))
    assert lane["shared_timing"]["compute_ms"] == 0
    assert ("fetch_decode" in lane["shared_timing"]) == ("fetch_decode" in single["shared_timing"]) == (
        recipes is POINTWISE)
    assert digests(lane) == digests(single)
    check_maps(lane)


def test_lane_preparation_failure_and_errors_become_blockers(tmp_path, mirror):
    failed = load_report(batch(tmp_path / "p", POINTWISE, mirror, "--prep-failure", "hour preparation broke",
                               "--no-loaded", command="lane"))
    assert failed["recipes"] == [] and failed["total_ms"] == 0
    assert [(b["recipe_slug"], b["reason"]) for b in failed["blockers"]] == [
        (s, "hour preparation broke") for s in POINTWISE]
    errored = load_report(batch(tmp_path / "e", POINTWISE, mirror, "--shared", "--fail", "sbcape", command="lane"))
    assert errored["recipes"] == []
    assert {b["reason"] for b in errored["blockers"]} == {"derived lane failed: seam failure for sbcape"}
    assert [b["recipe_slug"] for b in errored["blockers"]] == POINTWISE


def test_all_blocked_gives_the_early_report_without_fetching(tmp_path, mirror):
    report = load_report(batch(tmp_path / "w", ["dcape", "vpd_2m"], mirror, "--mode", "fastest"))
    assert report["recipes"] == [] and report["input_fetches"] == [] and report["total_ms"] == 0
    assert [b["recipe_slug"] for b in report["blockers"]] == ["dcape", "vpd_2m"]
    timing = report["shared_timing"]
    assert "fetch_decode" not in timing and "heavy_timing" not in timing and "memory_profile" not in timing
    assert requests_of(mirror) == [], "a given cycle makes no probe and nothing is fetched"


def test_without_a_cycle_the_run_used_names_maps_and_report(tmp_path, mirror):
    report = load_report(batch(tmp_path / "w", ["sbcape", "sbecape", "vpd_2m"], mirror, date="20260616", cycle="-"))
    assert (report["date_yyyymmdd"], report["cycle_utc"], report["source"]) == (DATE, CYCLE, "Nomads")
    check_maps(report)
    names = sorted(p.name for p in (tmp_path / "w" / "out").iterdir())
    assert all(n.startswith(f"velmora_hrrr_{DATE}_18z_") for n in names), names


def test_a_path_like_slug_is_refused_before_any_fetch_or_folder(tmp_path, mirror):
    out = batch(tmp_path / "w", ["sbcape"], mirror, "--domain", "../x,-127,-66,23,51.5")
    assert out["error"].startswith("refusing domain slug '../x'")
    assert not (tmp_path / "w" / "out").exists() and not (tmp_path / "w" / "cache").exists()
    assert requests_of(mirror) == []


def test_native_ratios_without_native_grids_are_blockers(tmp_path, mirror):
    recipes = ["sbecape", "sb_ecape_native_cape_ratio", "ml_ecape_native_cape_ratio", "mu_ecape_native_cape_ratio",
               "vpd_2m"]
    report = load_report(batch(tmp_path / "w", recipes, mirror, "--surface-product", "pgrb2.1p00",
                               "--pressure-product", "pgrb2.1p00", "--domain", "global,-180,180,-90,90",
                               "--allow-large", hour=0, model="gfs"))
    assert [r["recipe_slug"] for r in report["recipes"]] == ["sbecape", "vpd_2m"]
    # Each names the native CAPE message that the 1 degree file does not hold.
    messages = ["CAPE:surface", "CAPE:90-0 mb above ground", "CAPE:255-0 mb above ground"]
    assert [(b["recipe_slug"], b["reason"], b["source_route"]) for b in report["blockers"]] == [
        (s, f"heavy derived ECAPE renderer missing field for recipe '{s}': the surface file holds no {m} message",
         "blocked_no_fast_route") for s, m in zip(recipes[1:4], messages)]
    for r in report["recipes"]:
        assert Path(r["output_path"]).is_file()


def test_heavy_cell_guard_and_crop_kinds(tmp_path, mirror):
    env = dict(mirror)
    env["VELMORA_MAX_HEAVY_CELLS"] = "100"
    # The refusal blocks the domain's heavy maps; the batch's other maps are drawn.
    refused = load_report(batch(tmp_path / "r", ["sbecape", "vpd_2m"], env))
    assert [r["recipe_slug"] for r in refused["recipes"]] == ["vpd_2m"]
    assert refused["blockers"] == [{
        "recipe_slug": "sbecape", "source_route": "canonical_derived",
        "reason": "Refusing heavy ECAPE/severe compute on 19080 cells × 25 levels for domain conus: more than the "
                  "limit of 100 cells (VELMORA_MAX_HEAVY_CELLS). Use a smaller region or pass "
                  "--allow-large-heavy-domain."}]
    assert not list((tmp_path / "r").rglob("*sbecape*.png"))
    lifted = load_report(batch(tmp_path / "l", ["sbecape"], env, "--allow-large"))
    assert lifted["shared_timing"]["heavy_timing"]["crop_kind"] == "full"
    # A domain inside the projected grid is framed on its box and the grid cut to that frame.
    framed = dict(mirror)
    framed["VELMORA_PROJECTED_FRAME_SOURCE"] = "bounds"
    crop = load_report(batch(tmp_path / "c", ["sbecape", "mu_ecape_derived_cape_ratio"], framed,
                             "--domain", "plains,-104,-88,30,42"))
    heavy = crop["shared_timing"]["heavy_timing"]
    assert heavy["crop_kind"] == "crop" and heavy["cropped_cells"] < heavy["full_cells"] == 19080
    assert heavy["render_ms"] >= 0 and heavy["ecape_triplet_ms"] <= heavy["total_ms"]
    check_maps(crop, domain="plains")


def test_ecape_values_equal_single_column_runs_and_buried_cells_are_nan(tmp_path, mirror):
    mirror = dict(mirror)
    mirror["VELMORA_PROJECTED_FRAME_SOURCE"] = "bounds"
    out = tool("ecape", tmp_path / "e", "hrrr", DATE, CYCLE, HOUR, "nomads", "--domain", "plains,-104,-88,30,42",
               env=mirror)
    assert "error" not in out, out
    sb = np.fromfile(tmp_path / "e" / "sbecape.f64")
    ml = np.fromfile(tmp_path / "e" / "mlecape.f64")
    mu = np.fromfile(tmp_path / "e" / "muecape.f64")
    assert sb.size == out["nx"] * out["ny"] < 19080
    assert np.isfinite(sb).any() and (sb > 0).any()
    for c in out["columns"]:
        i = c["index"]
        for grid, key in ((sb, "sb"), (ml, "ml"), (mu, "mu")):
            if c["sb_failed"] and key == "sb":
                assert np.isnan(grid[i])
            else:
                assert grid[i] == pytest.approx(c[key], rel=1e-12, abs=1e-9), (i, key)
    cell = out["columns"][0]["index"]
    buried = tool("ecape", tmp_path / "b", "hrrr", DATE, CYCLE, HOUR, "nomads", "--domain", "plains,-104,-88,30,42",
                  "--bury", cell, env=mirror)
    assert "error" not in buried, buried
    for name in buried["panels"]:
        values = np.fromfile(tmp_path / "b" / f"{name}.f64")
        assert np.isnan(values[cell]), name


RRFS_DIR = f"rrfs_a/rrfs.{DATE}/{CYCLE}"
PLAINS = "plains,-104,-88,30,42"


@pytest.fixture()
def rrfs_mirror(sample_run, tmp_path):
    """The sample's HRRR sfc and prs files of f006 served as an RRFS-A run's natlev and prslev files."""
    root = tmp_path / "rrfs_root"
    folder = root / RRFS_DIR
    folder.mkdir(parents=True)
    for word, name in (("wrfsfc", "natlev"), ("wrfprs", "prslev")):
        src = hrrr_file(sample_run, word, HOUR)
        for suffix in ("", ".idx"):
            (folder / f"rrfs.t{CYCLE}z.{name}.3km.f{HOUR:03d}.na.grib2{suffix}").write_bytes(
                Path(str(src) + suffix).read_bytes())
    log = tmp_path / "rrfs_requests.jsonl"
    proc = subprocess.Popen([sys.executable, str(MIRROR), "--root", str(root), "--host", "127.0.0.1", "--lifetime",
                             "600", "--log", str(log)], stdout=subprocess.PIPE, text=True)
    port = json.loads(proc.stdout.readline())["ports"]["127.0.0.1"]
    env = dict(os.environ)
    env["VELMORA_RRFS_BUCKET_BASE_URL"] = f"http://127.0.0.1:{port}"
    env["VELMORA_PROJECTED_FRAME_SOURCE"] = "bounds"
    env["MIRROR_LOG"] = str(log)
    try:
        yield env
    finally:
        proc.terminate()
        proc.wait()


def rrfs_batch(work, recipes, env, domain=PLAINS):
    return tool("batch", work, "rrfs-a", DATE, CYCLE, HOUR, "aws", ",".join(recipes), "--domain", domain, env=env)


def isobaric_level_count(path):
    eccodes = pytest.importorskip("eccodes")
    levels = set()
    with open(path, "rb") as f:
        while True:
            h = eccodes.codes_grib_new_from_file(f)
            if h is None:
                break
            if eccodes.codes_get(h, "typeOfLevel") == "isobaricInhPa" and eccodes.codes_get(h, "shortName") == "t":
                levels.add(eccodes.codes_get(h, "level"))
            eccodes.codes_release(h)
    return len(levels)


def test_rrfs_a_sub_domain_decodes_only_its_window(tmp_path, rrfs_mirror, sample_run):
    recipes = ["sbcape", "srh_0_1km", "vpd_2m"]
    report = load_report(rrfs_batch(tmp_path / "w", recipes, rrfs_mirror))
    assert [r["recipe_slug"] for r in report["recipes"]] == recipes
    for r in report["recipes"]:
        assert Path(r["output_path"]).name.startswith(f"velmora_rrfs_a_{DATE}_{CYCLE}z_f006_plains_")
    p = report["shared_timing"]["memory_profile"]
    assert (p["source_grid_nx"], p["source_grid_ny"]) == (180, 106)
    assert p["crop_x_end"] - p["crop_x_start"] == p["cropped_grid_nx"] < 180
    assert p["crop_y_end"] - p["crop_y_start"] == p["cropped_grid_ny"] < 106
    sfc_file = hrrr_file(sample_run, "wrfsfc", HOUR)
    assert p["surface_fetch_bytes_len"] > 0 and p["pressure_fetch_bytes_len"] > 0
    cells = p["cropped_grid_nx"] * p["cropped_grid_ny"]
    levels = isobaric_level_count(hrrr_file(sample_run, "wrfprs", HOUR))
    assert p["pressure_level_count"] == levels
    assert p["thermo_volume_points"] == levels * cells
    assert p["compute_recipe_count"] == 3 and p["needs_volume"] and p["needs_height_agl"]
    assert p["canonical_pressure_3d_pa_bytes_estimate"] == 8 * levels * cells
    assert p["canonical_height_agl_3d_bytes_estimate"] == 8 * levels * cells
    assert p["canonical_shared_volume_work_bytes_estimate"] == 16 * levels * cells
    grids = (p["cropped_surface_decoded_bytes_estimate"] - 1) / (8 * cells)
    assert grids in (8, 9, 10, 11, 12)
    assert p["cropped_pressure_decoded_bytes_estimate"] == 8 * (levels + 5 * levels * cells)
    assert p["cropped_decoded_total_bytes_estimate"] == (p["cropped_surface_decoded_bytes_estimate"]
                                                         + p["cropped_pressure_decoded_bytes_estimate"])
    window = f"{p['crop_x_start']}_{p['crop_x_end']}_{p['crop_y_start']}_{p['crop_y_end']}"
    crops = sorted(x.name for x in (tmp_path / "w" / "cache").rglob("*_crop_*.bin"))
    assert crops == [f"pressure_crop_{window}.bin", f"surface_crop_{window}.bin"]
    assert sfc_file.exists()
    # A second run reads the window from the cache.
    again = load_report(rrfs_batch(tmp_path / "w", ["srh_0_1km"], rrfs_mirror))
    fd = again["shared_timing"]["fetch_decode"]
    assert fd["decode_surface_cache_hit"] and fd["decode_pressure_cache_hit"]
    p2 = again["shared_timing"]["memory_profile"]
    assert not p2["needs_volume"] and p2["needs_height_agl"] and p2["canonical_pressure_3d_pa_bytes_estimate"] == 0


def test_rrfs_a_whole_grid_loads_in_full_and_off_grid_is_refused(tmp_path, rrfs_mirror):
    whole = load_report(rrfs_batch(tmp_path / "w", ["sbcape"], rrfs_mirror, domain="all,-140,-50,10,60"))
    assert "memory_profile" not in whole["shared_timing"]
    assert not list((tmp_path / "w" / "cache").rglob("*_crop_*.bin"))
    # Off the grid, the domain's projected map is refused before the window is classified.
    off = rrfs_batch(tmp_path / "o", ["sbcape"], rrfs_mirror, domain="pacific,150,170,-40,-20")
    assert off == {"error": "requested geographic bounds crop does not intersect the model grid"}
    assert not (tmp_path / "o" / "out").exists()
    surface_only = load_report(rrfs_batch(tmp_path / "s", ["vpd_2m"], rrfs_mirror))
    assert "memory_profile" not in surface_only["shared_timing"]


def test_rrfs_a_under_the_default_frame_decodes_the_domain_cut_and_refuses_off_grid(tmp_path, rrfs_mirror):
    env = dict(rrfs_mirror)
    env.pop("VELMORA_PROJECTED_FRAME_SOURCE")
    report = load_report(rrfs_batch(tmp_path / "w", ["sbcape", "srh_0_1km"], env))
    p = report["shared_timing"]["memory_profile"]
    assert (p["source_grid_nx"], p["source_grid_ny"]) == (180, 106)
    assert p["cropped_grid_nx"] < 180 and p["cropped_grid_ny"] < 106
    for r in report["recipes"]:
        assert Path(r["output_path"]).name.startswith(f"velmora_rrfs_a_{DATE}_{CYCLE}z_f006_plains_")
    off = rrfs_batch(tmp_path / "o", ["sbcape"], env, domain="pacific,150,170,-40,-20")
    assert off == {"error": "rrfs derived projected crop for domain 'pacific' produced an empty domain"}
    assert not (tmp_path / "o" / "out").exists()
