"""GLM folders read within bounds and times read as the files write them: a copy of the bucket's
hour folders is read whole, whatever the recency window (which only colours the flashes), as the
same files laid flat are, and every file not read is named by its path below the folder; the
platform comes from a file name in any letter case; offset units are read with "since" in any
case and spacing, and with a date-only or minute epoch; a time outside the years a file can hold
makes the file unread, named; and an empty data_dir is refused, naming it.
"""
import datetime as dt
import json
import re

import numpy as np
import pytest

from cli_support import run_cli
from goes_support import GLM, copy_with, place, render_lightning, restamped_glm, run_tool
from goes_support import glm_flash_count as flashes_of

STAC = GLM / "stactools-goes-glm"
G19 = STAC / "OR_GLM-L2-LCFA_G19_s20250971300200_e20250971300400_c20250971300420.nc"
G18 = STAC / "OR_GLM-L2-LCFA_G18_s20230261900000_e20230261900200_c20230261900213.nc"
FRAME = "flash_frame_time_offset_of_first_event"
WORLD = [-180.0, 180.0, -70.0, 70.0]
UTC = dt.timezone.utc


def render(tmp_path, folder, bounds=WORLD, **over):
    return render_lightning(tmp_path, folder, bounds, **over)


def collected_ns(folder):
    return [f["time"]["s"] * 10**9 + f["time"]["ns"] for f in run_tool("glm-collect", folder)["flashes"]]


# ---- The bucket's hour folders, newest first ---------------------------------------------------

def bucket(folder):
    """A copy of the bucket: the G19 scan of 13:00:20 on 7 April 2025 (day 097) in hour 13, the
    same satellite's scans re-stamped to 12:45 and 11:50, an unreadable file in hour 23 of the day
    before and one in 2023. The names of the files read are returned by hour."""
    root = folder / "GLM-L2-LCFA"
    place(G19, root / "2025/097/13" / G19.name)
    scans = {}
    for hour, start in (("12", dt.datetime(2025, 4, 7, 12, 45, tzinfo=UTC)),
                        ("11", dt.datetime(2025, 4, 7, 11, 50, tzinfo=UTC))):
        name = f"OR_GLM-L2-LCFA_G19_s{start:%Y%j%H%M%S}0_c1.nc"
        restamped_glm(G19, root / "2025/097" / hour / name, start)
        scans[hour] = name
    for hour in ("2025/096/23", "2023/026/19"):
        (root / hour).mkdir(parents=True)
        (root / hour / "OR_GLM-L2-LCFA_G19_broken.nc").write_text("not a netCDF file")
    return {"13": G19.name, **scans}


BROKEN = "OR_GLM-L2-LCFA_G19_broken.nc"


# Every hour is read whatever the window; the two unreadable files share a name, so each is named
# by its path below the folder, in path order.
@pytest.mark.parametrize("minutes", [5, 30, 900])
def test_every_hour_is_read_whatever_the_window(tmp_path, minutes):
    folder = tmp_path / "glm"
    names = bucket(folder)
    report = render(tmp_path, folder, max_age_min=minutes)
    assert report["n_files"] == 3
    assert report["flash_count_total"] == 3 * flashes_of(G19)
    artifact = json.loads(open(report["data_json_path"]).read())
    assert {f["source_file"] for f in artifact["flashes"]} == set(names.values())
    assert [s["file"] for s in report["skipped_files"]] == [
        f"GLM-L2-LCFA/{hour}/{BROKEN}" for hour in ("2023/026/19", "2025/096/23")]
    assert all(s["reason"].startswith("NetCDF read error: ") for s in report["skipped_files"])
    assert report["time_window"]["first"].startswith("2025-04-07T11:")  # the scan of 11:50
    assert report["time_window"]["last"].startswith("2025-04-07T13:00:")


def test_the_collection_reads_every_hour_as_the_same_files_laid_flat(tmp_path):
    folder = tmp_path / "glm"
    names = bucket(folder)
    collected = run_tool("glm-collect", folder)
    assert collected["n_files"] == 3
    assert {f["source_file"] for f in collected["flashes"]} == set(names.values())
    flat = tmp_path / "flat"
    for hour in ("13", "12", "11"):
        place(folder / "GLM-L2-LCFA/2025/097" / hour / names[hour], flat / names[hour])
    assert run_tool("glm-collect", flat) == collected


# ---- The platform from the file name -----------------------------------------------------------

@pytest.mark.parametrize("copy_name", [
    "glm_G19.nc", "glm_g19.NC", "or_glm-l2-lcfa_g19_s20250971300200_e20250971300400_c20250971300999.nc"])
def test_a_copy_named_in_any_case_is_the_same_scan(tmp_path, copy_name):
    folder = tmp_path / "glm"
    place(G19, folder / G19.name)
    copy_with(G19, folder / copy_name, lambda ds: ds.delncattr("platform_ID"))
    report = render(tmp_path, folder)
    assert report["n_files"] == 1 and report["flash_count_total"] == flashes_of(G19)
    first, second = sorted([G19.name, copy_name])
    assert report["skipped_files"] == [{
        "file": second,
        "reason": f"same scan as {first} (G19 2025-04-07T13:00:20Z to 2025-04-07T13:00:40Z), counted once"}]


# ---- Units as files write them -----------------------------------------------------------------

@pytest.mark.parametrize("units,shift", [
    ("Seconds Since 2025-04-07 13:00:20", 0.0),
    ("seconds\tsince  2025-04-07 13:00:20.000", 0.0),
    ("SECONDS SINCE 2025-04-07T13:00:20Z", 0.0),
    ("seconds since 2025-04-07", 13 * 3600 + 20.0),   # a date alone: its midnight
    ("seconds since 2025-04-07 13:00", 20.0),         # no seconds: second 0
    ("seconds since 2025-04-07 13:00 UTC", 20.0),
    ("seconds since 2025-04-07 08:00 -05:00", 20.0),
], ids=["title case", "tab and blanks", "upper case", "date alone", "no seconds", "no seconds, UTC", "offset"])
def test_units_are_read_as_files_write_them(tmp_path, units, shift):
    original = tmp_path / "original"
    place(G19, original / G19.name)
    want = collected_ns(original)

    def edit(ds):
        v = ds.variables[FRAME]
        v.units = units
        v.add_offset = float(np.asarray(v.add_offset)) + shift

    folder = tmp_path / "glm"
    copy_with(G19, folder / G19.name, edit)
    got = collected_ns(folder)
    assert len(got) == len(want) > 0
    assert max(abs(a - b) for a, b in zip(got, want)) <= 1000


# ---- Times outside the years a file can hold ----------------------------------------------------

def huge_scale(ds):
    ds.variables[FRAME].scale_factor = 1e300


def far_epoch(ds):
    ds.variables[FRAME].units = "days since 9999-12-31"


def early_start(ds):
    ds.time_coverage_start = "1960-01-01T00:00:00.0Z"


RANGE = "1970-01-01 to 2200-01-01: the file's times are not read"


@pytest.mark.parametrize("edit,reason", [
    (huge_scale, rf"flash 0 of {FRAME} is -?[0-9.]+e30[0-9] in units 'seconds since 2025-04-07 13:00:20\.000' "
                 rf"from 2025-04-07T13:00:20Z, which lies outside {RANGE}"),
    (far_epoch, rf"flash 0 of {FRAME} is -0\.5[0-9]* in units 'days since 9999-12-31' from 9999-12-31T00:00:00Z, "
                rf"which lies outside {RANGE}"),
    (early_start, rf"the scan's start 1960-01-01T00:00:00Z lies outside {RANGE}"),
], ids=["scale 1e300", "epoch 9999", "start 1960"])
def test_times_outside_the_years_skip_the_file_naming_it(tmp_path, edit, reason):
    folder = tmp_path / "glm"
    copy_with(G19, folder / G19.name, edit)
    with pytest.raises(RuntimeError) as raised:
        render(tmp_path, folder)
    assert re.fullmatch(re.escape(f"no readable GLM file in {folder}: {G19.name}: ") + reason, str(raised.value)), \
        str(raised.value)
    # Beside a readable scan, the file is skipped and named; nothing is stamped past 2200.
    place(G18, folder / G18.name)
    report = render(tmp_path, folder)
    assert report["n_files"] == 1 and [s["file"] for s in report["skipped_files"]] == [G19.name]
    assert "/20230126T1900Z/raw/" in report["png_path"]


# ---- An empty data_dir --------------------------------------------------------------------------

def test_an_empty_data_dir_is_refused_naming_it(tmp_path):
    text = ("data_dir (--data-dir) is empty: give the folder of the GLM files, or leave data_dir out to read "
            "VELMORA_GLM_DIR or ~/lightning-test/data/glm")
    with pytest.raises(ValueError) as raised:
        render(tmp_path, "")
    assert str(raised.value) == text
    done = run_cli(["render-lightning", "--data-dir", "", "--out-dir", tmp_path / "out"])
    assert done.returncode == 2 and done.stderr == f"velmora: {text}\n"
    assert not (tmp_path / "out").exists()
