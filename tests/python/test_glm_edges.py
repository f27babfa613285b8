"""GLM folders of every age and layout through the lightning map of the module and the command:
a quiet minute (the real empty file, and a copy of a scan rewritten with no flash) is a map of
0 flashes; the 2018 files that carry only flash_time_offset_of_first_event (in milliseconds)
are read; flash times count from the offsets' own epoch, whatever time_coverage_start says; a
copy without platform_ID is the same scan; files kept in the bucket's GLM-L2-LCFA/YYYY/DDD/HH/
folders are read, and files in other subfolders are named; the map of a window across days
dates its subtitle; and the default folder's refusal says how to give one.
"""
import datetime as dt
import json

import netCDF4
import numpy as np
import pytest
from PIL import Image

import velmora
from cli_support import run_cli
from goes_support import GLM, copy_with, place, render_lightning, restamped_glm, run_tool, unpacked

STAC = GLM / "stactools-goes-glm"
EARLY = sorted((GLM / "glmtools").glob("*.nc"))  # 2018 day 183, without the frame offset
G16 = STAC / "OR_GLM-L2-LCFA_G16_s20182901026200_e20182901026400_c20182901026423.nc"
G18 = STAC / "OR_GLM-L2-LCFA_G18_s20230261900000_e20230261900200_c20230261900213.nc"
G19 = STAC / "OR_GLM-L2-LCFA_G19_s20250971300200_e20250971300400_c20250971300420.nc"
EMPTY = STAC / "OR_GLM-L2-LCFA_G17_s20200160612000_e20200160612110_c20200160612335.nc"
FRAME = "flash_frame_time_offset_of_first_event"
EVENT = "flash_time_offset_of_first_event"
WORLD = [-180.0, 180.0, -70.0, 70.0]
EPOCH = dt.datetime(1970, 1, 1, tzinfo=dt.timezone.utc)


def render(tmp_path, folder, bounds=WORLD, **over):
    return render_lightning(tmp_path, folder, bounds, **over)


def ns_of(t):
    return t["s"] * 10**9 + t["ns"]


def collected_ns(folder):
    """The flash times the collection gives, in nanoseconds, in its order."""
    return [ns_of(f["time"]) for f in run_tool("glm-collect", folder)["flashes"]]


def no_flash_copy(src, dest):
    """The scan of `src` rewritten as a quiet one: its global attributes, and the flash variables
    with their attributes on a flash dimension of length 0."""
    with netCDF4.Dataset(src) as ds, netCDF4.Dataset(dest, "w") as out:
        out.setncatts({k: ds.getncattr(k) for k in ds.ncattrs()})
        out.createDimension("number_of_flashes", 0)
        for name in ("flash_lat", "flash_lon", FRAME, EVENT, "flash_energy", "flash_area"):
            v = ds.variables[name]
            attrs = {k: v.getncattr(k) for k in v.ncattrs() if k != "_FillValue"}
            fill = v.getncattr("_FillValue") if "_FillValue" in v.ncattrs() else None
            w = out.createVariable(name, v.dtype, ("number_of_flashes",), fill_value=fill)
            w.setncatts(attrs)
    return dest


# ---- A quiet minute --------------------------------------------------------------------------

@pytest.mark.parametrize("make", ["real empty file", "rewritten copy"])
def test_a_quiet_minute_is_a_map_of_no_flash(tmp_path, make):
    folder = tmp_path / "glm"
    folder.mkdir()
    if make == "real empty file":
        place(EMPTY, folder / EMPTY.name)
        stamp, name = "20200116T0612Z", EMPTY.name
    else:
        no_flash_copy(G19, folder / G19.name)
        stamp, name = "20250407T1300Z", G19.name
    report = render(tmp_path, folder)
    assert report["ok"] is True
    assert (report["flash_count_total"], report["flash_count_in_domain"], report["flash_count_drawn"]) == (0, 0, 0)
    assert report["n_files"] == 0 and report["skipped_files"] == []
    assert report["time_window"] == {"first": None, "last": None}
    # The folder is stamped with the quiet scan's time, not the time of the run.
    assert f"/{stamp}/raw/" in report["png_path"]
    artifact = json.loads(open(report["data_json_path"]).read())
    assert artifact["flashes"] == [] and artifact["flash_count_total"] == 0
    assert Image.open(report["png_path"]).size == (600, 480)
    # Beside a scan with flashes, the quiet one adds nothing.
    place(G18, folder / G18.name)
    report = render(tmp_path, folder)
    assert report["n_files"] == 1 and report["flash_count_total"] > 0 and report["skipped_files"] == []
    artifact = json.loads(open(report["data_json_path"]).read())
    assert {f["source_file"] for f in artifact["flashes"]} == {G18.name} and name != G18.name


def test_a_quiet_minute_through_the_command(tmp_path):
    folder = tmp_path / "glm"
    place(EMPTY, folder / EMPTY.name)
    done = run_cli(["render-lightning", "--data-dir", folder, "--out-dir", tmp_path / "out", "--bounds",
                    "-180,180,-70,70", "--width", 600, "--height", 480])
    assert done.returncode == 0 and done.stderr == ""
    report = json.loads(done.stdout)
    assert report["flash_count_total"] == 0 and report["png_path"].endswith("/20200116T0612Z/raw/glm_flashes.png")


# ---- Files written before late 2018 ----------------------------------------------------------

def epoch_and_scale(var):
    """The epoch (ns) and nanoseconds per unit that the variable's units "{unit} since {epoch}" give."""
    unit, since = var.units.split(" since ")
    t = dt.datetime.fromisoformat(since.strip()).replace(tzinfo=dt.timezone.utc)
    epoch = (t - EPOCH) // dt.timedelta(microseconds=1) * 1000
    return epoch, {"seconds": 10**9, "milliseconds": 10**6}[unit]


def test_the_2018_files_are_read_from_their_event_offsets(tmp_path):
    folder = tmp_path / "glm"
    want = []
    for path in EARLY:
        place(path, folder / path.name)
        with netCDF4.Dataset(path) as ds:
            assert FRAME not in ds.variables
            epoch, scale = epoch_and_scale(ds.variables[EVENT])
            assert scale == 10**6  # these offsets are in milliseconds
            lat, lon, offset = unpacked(ds, "flash_lat"), unpacked(ds, "flash_lon"), unpacked(ds, EVENT)
        keep = np.isfinite(lat) & np.isfinite(lon)
        want += [epoch + round(float(o) * scale) for o in offset[keep]]
    got = run_tool("glm-collect", folder)
    assert got["n_files"] == 3 and len(got["flashes"]) == len(want) == 302 + 277 + 274
    assert [ns_of(f["time"]) for f in got["flashes"]] == want
    report = render(tmp_path, folder)
    assert report["n_files"] == 3 and report["flash_count_total"] == len(want) and report["skipped_files"] == []
    # Offsets of -0.8 to 19.5 s around each 20 s scan of 04:33 UTC, 2 July 2018.
    assert report["time_window"] == {"first": "2018-07-02T04:32:59.214Z", "last": "2018-07-02T04:33:59.350Z"}
    assert "/20180702T0433Z/" in report["png_path"]


# ---- The offsets' own epoch ------------------------------------------------------------------

# Each copy of the G19 scan states its offsets from another epoch or in another unit, with the
# add_offset that keeps every flash where it was; time_coverage_start stays 13:00:20.
SHIFT_2000 = (dt.datetime(2025, 4, 7, 13, 0, 20) - dt.datetime(2000, 1, 1, 12)).total_seconds()


@pytest.mark.parametrize("units,scale,shift", [
    ("seconds since 2000-01-01 12:00:00", 1.0, SHIFT_2000),
    ("seconds since 2025-04-07T13:00:00Z", 1.0, 20.0),
    ("milliseconds since 2025-04-07 13:00:20.000", 1000.0, 0.0),
    ("seconds", 1.0, 0.0),  # no epoch: time_coverage_start
    # Epochs written unpadded, as CF allows.
    ("seconds since 2000-1-1 12:0:0", 1.0, SHIFT_2000),
    ("seconds since 2025-4-7 13:0:20", 1.0, 0.0),
    ("seconds since 2025-4-7T13:0:20Z", 1.0, 0.0),
    ("milliseconds since 2025-4-7 13:0:20.0", 1000.0, 0.0),
    ("seconds since 2025-4-7 13:0", 1.0, 20.0),
    ("seconds since 2025-4-7", 1.0, 13 * 3600 + 20.0),
    ("seconds since 2025-4-7 1:0:20 -12:00", 1.0, 0.0),
], ids=["epoch 2000", "epoch 20 s earlier", "milliseconds", "no epoch", "unpadded 2000", "unpadded",
        "unpadded T", "unpadded milliseconds", "unpadded without seconds", "date alone", "unpadded with a zone"])
def test_flash_times_count_from_the_units_epoch(tmp_path, units, scale, shift):
    original = tmp_path / "original"
    place(G19, original / G19.name)
    want = collected_ns(original)

    def edit(ds):
        v = ds.variables[FRAME]
        v.units = units
        v.scale_factor = float(np.asarray(v.scale_factor)) * scale
        v.add_offset = float(np.asarray(v.add_offset)) * scale + shift * scale

    folder = tmp_path / "glm"
    copy_with(G19, folder / G19.name, edit)
    got = collected_ns(folder)
    assert len(got) == len(want) > 0
    assert max(abs(a - b) for a, b in zip(got, want)) <= 1000  # within a microsecond of the original
    report = render(tmp_path, folder)
    assert report["time_window"]["first"].startswith("2025-04-07T13:00:")


@pytest.mark.parametrize("units", ["furlongs since 2000-01-01", "seconds since the start", "seconds since"])
def test_offsets_not_read_as_a_time_are_named(tmp_path, units):
    folder = tmp_path / "glm"
    copy_with(G19, folder / G19.name, lambda ds: ds.variables[FRAME].setncattr("units", units))
    with pytest.raises(RuntimeError) as raised:
        render(tmp_path, folder)
    assert str(raised.value) == (
        f"no readable GLM file in {folder}: {G19.name}: the units '{units}' of {FRAME} are not read as a time: "
        "expected seconds, milliseconds, microseconds, minutes, hours or days, optionally 'since' a date-time such "
        "as 2025-04-07 13:00:20")
    place(G18, folder / G18.name)
    report = render(tmp_path, folder)
    assert [s["file"] for s in report["skipped_files"]] == [G19.name] and report["n_files"] == 1


# ---- A copy without platform_ID ----------------------------------------------------------------

@pytest.mark.parametrize("stamp,kept", [("c20250971300999", "original"), ("c20250971300000", "copy")])
def test_a_copy_without_platform_id_is_the_same_scan(tmp_path, stamp, kept):
    folder = tmp_path / "glm"
    place(G19, folder / G19.name)
    copy = G19.name.replace("c20250971300420", stamp)
    copy_with(G19, folder / copy, lambda ds: ds.delncattr("platform_ID"))
    report = render(tmp_path, folder)
    with netCDF4.Dataset(G19) as ds:
        flashes = ds.dimensions["number_of_flashes"].size
    assert report["n_files"] == 1 and report["flash_count_total"] == flashes
    first, second = (G19.name, copy) if kept == "original" else (copy, G19.name)
    assert report["skipped_files"] == [{
        "file": second,
        "reason": f"same scan as {first} (G19 2025-04-07T13:00:20Z to 2025-04-07T13:00:40Z), counted once"}]


# ---- The bucket's folders --------------------------------------------------------------------

# Years apart, both hours are read: the recency window only colours the flashes.
@pytest.mark.parametrize("root", ["GLM-L2-LCFA/", ""], ids=["product folder", "year folders"])
def test_files_in_the_bucket_layout_are_read(tmp_path, root):
    folder = tmp_path / "glm"
    for path, hour in ((G18, "2023/026/19"), (G19, "2025/097/13")):
        place(path, folder / f"{root}{hour}" / path.name)
    (folder / "notes").mkdir()
    report = render(tmp_path, folder)
    assert report["n_files"] == 2 and report["skipped_files"] == []
    assert report["time_window"]["first"].startswith("2023-01-26T19:00:")
    assert report["time_window"]["last"].startswith("2025-04-07T13:00:")
    artifact = json.loads(open(report["data_json_path"]).read())
    assert {f["source_file"] for f in artifact["flashes"]} == {G18.name, G19.name}


def test_files_in_other_subfolders_are_named(tmp_path):
    folder = tmp_path / "glm"
    place(G19, folder / "goes19" / "april" / G19.name)
    (folder / "empty").mkdir()
    text = (f"no .nc GLM files found in {folder}, but its subfolder {folder / 'goes19' / 'april'} holds some: give "
            "that folder as data_dir (--data-dir), or keep the files in the bucket's GLM-L2-LCFA/YYYY/DDD/HH/ "
            "folders, which are read")
    with pytest.raises(RuntimeError) as raised:
        render(tmp_path, folder)
    assert str(raised.value) == text
    # Folders of the layout's depth with other names are not the layout.
    odd = tmp_path / "odd"
    place(G19, odd / "GLM-L2-LCFA" / "2025" / "97" / "13" / G19.name)
    with pytest.raises(RuntimeError) as raised:
        render(tmp_path, odd)
    assert str(raised.value).startswith(f"no .nc GLM files found in {odd}, but its subfolder "
                                        f"{odd / 'GLM-L2-LCFA' / '2025' / '97' / '13'} holds some")
    # Nothing below at all: the plain refusal.
    bare = tmp_path / "bare"
    (bare / "a" / "b").mkdir(parents=True)
    with pytest.raises(RuntimeError) as raised:
        render(tmp_path, bare)
    assert str(raised.value) == f"no .nc GLM files found in {bare}"
    assert not (tmp_path / "out").exists()


# ---- A window across days ----------------------------------------------------------------------

@pytest.mark.parametrize("older,first", [
    (G16, "2018-10-17T10:26:"),            # subtitle "2018-10-17 to 2025-04-07"
    ("2025-04-06T22:10:30", "2025-04-06T22:10:"),  # subtitle "04-06 22:10Z to 04-07 13:00Z"
], ids=["across years", "across a night"])
def test_a_window_across_days_draws(tmp_path, older, first):
    """The window's two ends fall on two dates, which the subtitle names (its text is held in the
    lightning map's own tests: LightningMap.WindowText and SubtitleOfAWindowAcrossDays)."""
    folder = tmp_path / "glm"
    place(G19, folder / G19.name)
    if isinstance(older, str):
        start = dt.datetime.fromisoformat(older).replace(tzinfo=dt.timezone.utc)
        restamped_glm(G19, folder / G19.name.replace("s20250971300200", "s20250962210000"), start)
    else:
        place(older, folder / older.name)
    report = render(tmp_path, folder, label="Southeast")
    assert report["time_window"]["first"].startswith(first)
    assert report["time_window"]["last"].startswith("2025-04-07T13:00:")
    assert report["flash_count_in_domain"] > 0 and report["n_files"] == 2
    assert Image.open(report["png_path"]).size == (600, 480)


# ---- The default folder ------------------------------------------------------------------------

def test_the_default_folder_refusal_says_how_to_give_one(tmp_path, monkeypatch):
    for name in ("VELMORA_GLM_DIR", "ZJQ_GLM_DIR", "USERPROFILE"):
        monkeypatch.delenv(name, raising=False)
    monkeypatch.setenv("HOME", str(tmp_path))
    default = tmp_path / "lightning-test" / "data" / "glm"
    text = (f"GLM data dir not found: {default}: give the folder of the GLM files as data_dir (--data-dir), "
            "or set VELMORA_GLM_DIR to it")
    with pytest.raises(RuntimeError) as raised:
        velmora.render_glm_lightning_json(json.dumps({"out_dir": str(tmp_path / "out"), "bounds": WORLD}))
    assert str(raised.value) == text
    done = run_cli(["render-lightning", "--out-dir", tmp_path / "out"])
    assert done.returncode == 2 and done.stderr == f"velmora: {text}\n"
    # A folder given that does not exist is named as it was.
    missing = tmp_path / "nowhere"
    done = run_cli(["render-lightning", "--data-dir", missing, "--out-dir", tmp_path / "out"])
    assert done.returncode == 2 and done.stderr == f"velmora: GLM data dir not found: {missing}\n"
    # Once the default folder exists it is read.
    place(G19, default / G19.name)
    report = velmora.render_glm_lightning_json(json.dumps({"out_dir": str(tmp_path / "out"), "bounds": WORLD}))
    assert json.loads(report)["data_dir"] == str(default)
