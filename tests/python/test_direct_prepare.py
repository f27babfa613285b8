"""Direct batches prepared from loaded bundles (through the direct_tool test program).

The sample run is served by the loopback mirror in place of the data services; the tool plans the
requested recipes, records their fetch groups in an execution plan, loads it and prepares the
batch. Every prepared field is compared with ecCodes' decode of its message in the same file,
fetch identities with hashlib's digest of the file, the timing records with Python's json of the
same object. Mirror faults (a 404, a file without a message, a product left out of the plan)
become recipe blockers; the selected-field cache serves a second preparation without decoding.
"""
import hashlib
import json
import os
import shutil
from pathlib import Path

import numpy as np
import pytest

eccodes = pytest.importorskip("eccodes")

from direct_support import CYCLE_HOUR, HOUR, WORDS, ecc_message, f32, idx_entries, tool  # noqa: E402
from sample_run_support import DATE, HRRR_DIR, hrrr_file, start_mirror, stop_mirror  # noqa: E402

ROOT = Path(__file__).resolve().parents[2]
NOMADS_PATH = "/" + HRRR_DIR.removeprefix("mirror/")

# The ".idx" text (variable:level, optional third column) of each selector in the sample run, and
# the file word that holds it. Written from the GRIB2 inventories, independently of velmora.
SELECTOR_MESSAGES = {
    "categorical_freezing_rain_surface": ("sfc", "CFRZR:surface"),
    "categorical_ice_pellets_surface": ("sfc", "CICEP:surface"),
    "categorical_rain_surface": ("sfc", "CRAIN:surface"),
    "categorical_snow_surface": ("sfc", "CSNOW:surface"),
    "column_integrated_smoke_entire_atmosphere": ("nat", "COLMD:entire atmosphere (considered as a single layer)"),
    "composite_reflectivity_entire_atmosphere": ("sfc", "REFC:entire atmosphere"),
    "dewpoint_2m_agl": ("sfc", "DPT:2 m above ground"),
    "high_cloud_cover_entire_atmosphere": ("sfc", "HCDC:high cloud layer"),
    "low_cloud_cover_entire_atmosphere": ("sfc", "LCDC:low cloud layer"),
    "middle_cloud_cover_entire_atmosphere": ("sfc", "MCDC:middle cloud layer"),
    "precipitable_water_entire_atmosphere": ("sfc", "PWAT:entire atmosphere (considered as a single layer)"),
    # Planned with every isobaric fill, for its below-ground mask, from the fill's own file.
    "pressure_surface": ("prs", "PRES:surface"),
    # The sample run carries the MAPS reduction only (no PRMSL message).
    "pressure_reduced_to_mean_sea_level_mean_sea_level": ("sfc", "MSLMA:mean sea level"),
    "radar_reflectivity_1000m_agl": ("sfc", "REFD:1000 m above ground"),
    "relative_humidity_2m_agl": ("sfc", "RH:2 m above ground"),
    "simulated_infrared_brightness_temperature_nominal_top": ("sfc", "SBT113:top of atmosphere"),
    "smoke_mass_density_8m_agl": ("nat", "MASSDEN:8 m above ground"),
    "temperature_2m_agl": ("sfc", "TMP:2 m above ground"),
    "total_cloud_cover_entire_atmosphere": ("sfc", "TCDC:entire atmosphere"),
    # The run total, not the last hour's accumulation.
    "total_precipitation_surface": ("sfc", "APCP:surface:0-6 hour acc fcst"),
    "u_wind_10m_agl": ("sfc", "UGRD:10 m above ground"),
    "v_wind_10m_agl": ("sfc", "VGRD:10 m above ground"),
    "updraft_helicity_2000m_to_5000m_agl": ("sfc", "MXUPHL:5000-2000 m above ground"),
    "visibility_surface": ("sfc", "VIS:surface"),
    "wind_gust_10m_agl": ("sfc", "GUST:surface"),
}
for _level in (200, 250, 300, 500, 700, 850):
    for _field, _var in (("absolute_vorticity", "ABSV"), ("geopotential_height", "HGT"), ("temperature", "TMP"),
                         ("dewpoint", "DPT"), ("relative_humidity", "RH"), ("u_wind", "UGRD"), ("v_wind", "VGRD")):
        SELECTOR_MESSAGES[f"{_field}_{_level}hpa"] = ("prs", f"{_var}:{_level} mb")

def prepare(work, recipes, env, *options, source="nomads", hour=HOUR):
    return tool("prepare", work, "hrrr", DATE, CYCLE_HOUR, hour, source, ",".join(recipes), *options, env=env)


@pytest.fixture(scope="module")
def hrrr_recipes():
    listed, _ = tool("supported", "hrrr")
    return listed


def same_f32(a, b):
    a = np.asarray(a, dtype="<f4")
    b = np.asarray(b, dtype="<f4")
    return a.shape == b.shape and np.array_equal(a, b, equal_nan=True)


def assert_fields_equal_ecc(out, run_dir, hour=HOUR):
    for field in out["fields"]:
        word, text = SELECTOR_MESSAGES[field["key"]]
        ref = ecc_message(run_dir, word, text, hour)
        assert (field["nx"], field["ny"]) == (180, 106), field["key"]
        assert field["projection"] == "lambert"
        values = f32(field["values"])
        assert same_f32(values, ref["values"]), field["key"]
        assert np.array_equal(np.isnan(values), np.isnan(ref["values"])), field["key"]
        assert same_f32(f32(field["lat"]), ref["lat"]), field["key"]
        assert same_f32(f32(field["lon"]), ref["lon"]), field["key"]
        assert field["lat"] and f32(field["lat"])[0] > f32(field["lat"])[-1], "north row first"


def group_selectors(out):
    return sorted(s for g in out["groups"] for s in g["selectors"])


def fetch_records(out):
    return [json.loads(text) for text in out["fetches"]]


def test_every_hrrr_recipe_equals_ecc_and_records_match_python_json(tmp_path, mirror, sample_run, hrrr_recipes):
    env = mirror
    out, _ = prepare(tmp_path / "w", hrrr_recipes, env)
    assert out["fetch_failures"] == {}
    assert out["blockers"] == []
    assert out["recipes"] == hrrr_recipes, "every listed HRRR recipe is prepared, in request order"
    assert out["run"] == [DATE, str(CYCLE_HOUR), "Nomads", "Hrrr"]
    assert [g["product"] for g in out["groups"]] == ["nat", "prs", "sfc"]
    assert out["extract_calls"] == 3, "one decode per bundle"
    assert sorted(f["key"] for f in out["fields"]) == group_selectors(out)
    assert set(group_selectors(out)) <= set(SELECTOR_MESSAGES)
    assert_fields_equal_ecc(out, sample_run)

    nomads = env["VELMORA_NOMADS_BASE_URL"]
    aliases = {"nat": ["nat"], "prs": ["prs"], "sfc": ["nat", "sfc"]}
    for record, text, group in zip(fetch_records(out), out["fetches"], out["groups"]):
        product = group["product"]
        path = hrrr_file(sample_run, WORDS[product], HOUR)
        url = f"{nomads}{NOMADS_PATH}/{path.name}"
        runtime = {
            "fetch_key": f"hrrr:{DATE}:{CYCLE_HOUR:02d}z:f{HOUR:03d}:{product}->{product}",
            "planned_product": product, "fetched_product": product, "planned_family_aliases": aliases[product],
            "requested_source": "Nomads", "resolved_source": "Nomads", "resolved_url": url,
        }
        identity = {
            "fetch_key": runtime["fetch_key"], "planned_family": product,
            "request": {"model": "Hrrr", "cycle": {"date_yyyymmdd": DATE, "hour_utc": CYCLE_HOUR},
                        "forecast_hour": HOUR, "product": product},
            "source_override": "Nomads", "resolved_source": "Nomads", "resolved_url": url,
            "resolved_family": product, "bytes_len": path.stat().st_size,
            "bytes_sha256": hashlib.sha256(path.read_bytes()).hexdigest(),
        }
        if product == "sfc":
            identity["planned_family_aliases"] = ["nat"]
        expected = {
            "product": product, "fetch_mode": "WholeFileStructuredExtract", "fetch_cache_hit": False,
            "extract_cache_hits": 0, "extract_cache_misses": len(group["selectors"]),
            "runtime_fetch": runtime, "input_fetch": identity,
        }
        for key in ("fetch_ms", "parse_ms", "extract_ms", "total_ms"):
            assert isinstance(record[key], int) and record[key] >= 0
            expected[key] = record[key]
        assert record["parse_ms"] <= record["extract_ms"] <= record["total_ms"]
        assert text == json.dumps(expected, indent=2, sort_keys=True), product
    assert fetch_records(out)[2]["runtime_fetch"]["fetch_key"] == "hrrr:20260615:18z:f006:sfc->sfc"


def test_object_store_subsets_prepare_the_same_fields(tmp_path, mirror, sample_run, hrrr_recipes):
    """From the object store the groups' ".idx" patterns select byte ranges: smaller downloads,
    the same fields."""
    out, _ = prepare(tmp_path / "w", hrrr_recipes, mirror, source="aws")
    assert out["fetch_failures"] == {} and out["blockers"] == []
    assert out["recipes"] == hrrr_recipes
    assert out["run"][2] == "Aws"
    for fetched in out["fetched"]:
        assert fetched["bytes"] < hrrr_file(sample_run, WORDS[fetched["product"]], HOUR).stat().st_size
    assert sorted(f["key"] for f in out["fields"]) == group_selectors(out)
    assert_fields_equal_ecc(out, sample_run)
    sfc = [r for r in fetch_records(out) if r["product"] == "sfc"][0]
    assert sfc["runtime_fetch"]["fetch_key"] == "hrrr:20260615:18z:f006:sfc->sfc"
    assert sfc["runtime_fetch"]["requested_source"] == "Aws"


def test_second_preparation_is_served_by_the_cache_without_decoding(tmp_path, mirror, sample_run, hrrr_recipes):
    work = tmp_path / "w"
    first, _ = prepare(work, hrrr_recipes, mirror)
    saved = {f["key"]: f32(f["values"]).tobytes() for f in first["fields"]}
    again, _ = prepare(work, hrrr_recipes, mirror)
    assert again["extract_calls"] == 0, "all hits: the decoder is not called"
    assert again["blockers"] == [] and again["recipes"] == hrrr_recipes
    for record, group in zip(fetch_records(again), again["groups"]):
        assert record["extract_cache_hits"] == len(group["selectors"])
        assert record["extract_cache_misses"] == 0
        assert record["fetch_cache_hit"] is True
    assert {f["key"]: f32(f["values"]).tobytes() for f in again["fields"]} == saved
    assert_fields_equal_ecc(again, sample_run)


def test_cache_off_creates_no_cache_folder(tmp_path, mirror, sample_run):
    out, _ = prepare(tmp_path / "w", ["2m_temperature", "500mb_height_winds"], mirror, "--no-cache")
    assert out["cache_exists"] is False
    assert not (tmp_path / "w" / "cache").exists()
    assert all(r["extract_cache_hits"] == 0 for r in fetch_records(out))
    assert out["extract_calls"] == 2
    assert_fields_equal_ecc(out, sample_run)


def test_native_file_404_blocks_the_smoke_recipes_twice(tmp_path, sample_run):
    faults = tmp_path / "faults.json"
    faults.write_text(json.dumps({f"{NOMADS_PATH}/hrrr.t18z.wrfnatf{HOUR:02d}.grib2": [{"status": 404}]}))
    proc, env = start_mirror(sample_run / "mirror", tmp_path, faults)
    try:
        out, _ = prepare(tmp_path / "w", ["smoke_pm25_native", "2m_temperature", "smoke_column"], env)
    finally:
        stop_mirror(proc)
    failure = out["fetch_failures"]["nat"]
    reason = f"direct fetch failed for canonical family 'nat' from Nomads: {failure}"
    assert out["blockers"] == [
        ["smoke_pm25_native", reason],
        ["smoke_column", reason],
    ]
    assert out["recipes"] == ["2m_temperature"]
    assert [r["product"] for r in fetch_records(out)] == ["sfc"]


def without_lcdc_mirror(sample_run, root):
    """A NOMADS mirror of hour 6 whose surface file lacks its LCDC message (idx rewritten)."""
    folder = root / NOMADS_PATH.lstrip("/")
    folder.mkdir(parents=True)
    for word in ("wrfprs", "wrfnat"):
        src = hrrr_file(sample_run, word, HOUR)
        for suffix in ("", ".idx"):
            shutil.copyfile(str(src) + suffix, folder / (src.name + suffix))
    src = hrrr_file(sample_run, "wrfsfc", HOUR)
    data = b""
    idx = []
    for name, message in idx_entries(src):
        if name.startswith("LCDC:"):
            continue
        idx.append(f"{len(idx) + 1}:{len(data)}:d={DATE}{CYCLE_HOUR}:{name}:")
        data += message
    (folder / src.name).write_bytes(data)
    (folder / (src.name + ".idx")).write_text("\n".join(idx) + "\n")


def test_surface_file_without_lcdc_blocks_low_cloud_cover_and_the_cloud_composite(tmp_path, sample_run, hrrr_recipes):
    root = tmp_path / "mirror"
    without_lcdc_mirror(sample_run, root)
    proc, env = start_mirror(root, tmp_path)
    try:
        out, _ = prepare(tmp_path / "w", hrrr_recipes, env)
    finally:
        stop_mirror(proc)
    key = "low_cloud_cover_entire_atmosphere"
    assert out["fetch_failures"] == {}
    assert out["blockers"] == [
        ["low_cloud_cover", f"missing GRIB message for filled selector {key}"],
        ["cloud_cover_levels", f"composite component 'low_cloud_cover' missing selector {key}"],
    ]
    assert out["recipes"] == [r for r in hrrr_recipes if r not in ("low_cloud_cover", "cloud_cover_levels")]
    sfc = [r for r in fetch_records(out) if r["product"] == "sfc"][0]
    sfc_group = [g for g in out["groups"] if g["product"] == "sfc"][0]
    assert sfc["extract_cache_misses"] == len(sfc_group["selectors"]) - 1, "found selectors only"


def test_set_without_the_group_product_is_a_planner_miss(tmp_path, mirror):
    out, _ = prepare(tmp_path / "w", ["smoke_column", "2m_temperature"], mirror, "--drop-product", "nat")
    assert out["blockers"] == [
        ["smoke_column", "direct planner missed fetch for canonical family 'nat'"],
    ]
    assert out["recipes"] == ["2m_temperature"]


def test_surface_loaded_at_hours_5_and_6_prepares_hour_6(tmp_path, mirror, sample_run):
    out, _ = prepare(tmp_path / "w", ["2m_temperature", "composite_reflectivity"], mirror, "--extra-hour", "5")
    assert sorted((k["product"], k["forecast_hour"]) for k in out["fetched"]) == [("sfc", 5), ("sfc", 6)]
    assert out["blockers"] == []
    assert_fields_equal_ecc(out, sample_run, HOUR)
    t2 = [f for f in out["fields"] if f["key"] == "temperature_2m_agl"][0]
    earlier = ecc_message(sample_run, "sfc", SELECTOR_MESSAGES["temperature_2m_agl"][1], 5)["values"]
    assert not same_f32(f32(t2["values"]), earlier), "the hours differ, so the check means something"
    assert fetch_records(out)[0]["runtime_fetch"]["fetch_key"] == "hrrr:20260615:18z:f006:sfc->sfc"


def test_failed_cache_stores_keep_every_field(tmp_path, mirror, sample_run, hrrr_recipes):
    text = "Read-only file system (os error 30)"
    out, stderr = prepare(tmp_path / "w", hrrr_recipes, mirror, "--store-error", text)
    assert out["blockers"] == [] and out["recipes"] == hrrr_recipes
    assert sorted(f["key"] for f in out["fields"]) == group_selectors(out)
    assert_fields_equal_ecc(out, sample_run)
    lines = [line for line in stderr.splitlines() if "selected-field cache store failed" in line]
    assert len(lines) == 1 and text in lines[0], stderr


@pytest.mark.skipif(os.geteuid() == 0, reason="permission bits do not stop the superuser")
def test_read_only_cache_root_prepares_every_field(tmp_path, mirror, sample_run):
    work = tmp_path / "w"
    (work / "cache").mkdir(parents=True)
    os.chmod(work / "cache", 0o555)
    try:
        out, stderr = prepare(work, ["2m_temperature"], mirror)
    finally:
        os.chmod(work / "cache", 0o755)
    assert out["blockers"] == [] and out["recipes"] == ["2m_temperature"]


def wrapped(grid, xs, xe, ys, ye):
    return np.concatenate([grid[ys:ye, xs:], grid[ys:ye, :xe]], axis=1)


@pytest.mark.parametrize("window", [
    (3, 2, 1, 3),    # across the seam
    (2, 0, 0, 4),    # x_end 0: a plain crop to the row end
    (7, 3, 0, 4),    # x_start = nx: the first columns only
    (0, 7, 1, 2),    # the whole row and the whole row again
    (5, 5, 2, 2),    # no rows
    (6, 1, 3, 4),    # the last row
])
def test_wrapped_crops_equal_numpy_slices(tmp_path, window):
    rng = np.random.default_rng(7)
    grid = rng.standard_normal((4, 7)).astype("<f4")
    grid[1, 3] = np.nan
    src, dst = tmp_path / "in.f32", tmp_path / "out.f32"
    grid.tofile(src)
    out, _ = tool("crop", 7, *window, src, dst)
    expected = wrapped(grid, *window)
    assert out["count"] == expected.size
    got = np.fromfile(dst, dtype="<f4") if expected.size else np.zeros(0, "<f4")
    assert np.array_equal(got, expected.ravel(), equal_nan=True)


@pytest.mark.parametrize("window,values,message", [
    ((8, 1, 0, 2), 28, "invalid grid shape: nx=7, ny=4"),
    ((2, 8, 0, 2), 28, "invalid grid shape: nx=7, ny=4"),
    ((2, 3, 1, 5), 28, "invalid field data length: expected 35, got 28"),
    ((2, 3, 0, 4), 27, "invalid field data length: expected 28, got 27"),
])
def test_wrapped_crops_past_the_row_or_the_list_are_refused(tmp_path, window, values, message):
    src = tmp_path / "in.f32"
    np.arange(values, dtype="<f4").tofile(src)
    out, _ = tool("crop", 7, *window, src, tmp_path / "out.f32")
    assert out == {"error": message}
