"""GLM folders of every layout read by one rule, and the lightning map over wide boxes.

Loose files and the bucket's hour folders are read together whatever their age (the recency
window only colours the flashes), newest first up to the file limit, which counts both: every
flash is counted and every other .nc file under the folder (unreadable, a non-GLM file, past the
limit, in other subfolders, a FIFO named .nc, which is never waited on) is named in skipped_files
with its reason, a file in a subfolder by its path below the folder; the same files laid flat, in hour folders or both give the same
flashes; a folder too large to list whole leaves out its oldest hours; offsets whose units write
the epoch unpadded, as CF allows, are read. Boxes too wide for the lightning cone (the whole
circle in each form, half the circle, a near-global box, a box across 180 degrees, a box round the
south pole) draw the basemap and each flash where it lies, on the plate carree frame of the map
lanes.
"""
import datetime as dt
import json
import os
from pathlib import Path

import netCDF4
import numpy as np
import pytest
from PIL import Image
from scipy import ndimage

from goes_support import GLM, place, render_lightning, render_lightning_in_child, restamped_glm
from goes_support import glm_flash_count as flashes_of

STAC = GLM / "stactools-goes-glm"
G19 = STAC / "OR_GLM-L2-LCFA_G19_s20250971300200_e20250971300400_c20250971300420.nc"
G18 = STAC / "OR_GLM-L2-LCFA_G18_s20230261900000_e20230261900200_c20230261900213.nc"
FRAME = "flash_frame_time_offset_of_first_event"
UTC = dt.timezone.utc
WORLD = [-180.0, 180.0, -90.0, 90.0]


def render(tmp_path, folder, bounds=WORLD, **over):
    return render_lightning(tmp_path, folder, bounds, **over)


def scan_name(platform, start):
    end = start + dt.timedelta(seconds=20)
    return f"OR_GLM-L2-LCFA_{platform}_s{start:%Y%j%H%M%S}0_e{end:%Y%j%H%M%S}0_c{end:%Y%j%H%M%S}9.nc"


def write_scan(path, start, flashes, platform="G19"):
    """A GLM scan of 20 s from `start` (UTC) holding `flashes`: (lat, lon, offset seconds, area m2)."""
    path.parent.mkdir(parents=True, exist_ok=True)
    lat, lon, offset, area = (np.array(v, "f8") for v in zip(*flashes)) if flashes else ([],) * 4
    with netCDF4.Dataset(path, "w") as ds:
        ds.createDimension("number_of_flashes", None)
        ds.platform_ID = platform
        ds.time_coverage_start = f"{start:%Y-%m-%dT%H:%M:%S}.0Z"
        ds.time_coverage_end = f"{start + dt.timedelta(seconds=20):%Y-%m-%dT%H:%M:%S}.0Z"
        for name, values in (("flash_lat", lat), ("flash_lon", lon), (FRAME, offset), ("flash_area", area),
                             ("flash_energy", np.full(len(lat), 1e-14))):
            v = ds.createVariable(name, "f4", ("number_of_flashes",))
            if name == FRAME:
                v.units = f"seconds since {start:%Y-%m-%d %H:%M:%S}.000"
            v[:] = np.asarray(values, "f4")
    return path


def readme_nc(path):
    """A netCDF file that is no GLM file."""
    path.parent.mkdir(parents=True, exist_ok=True)
    with netCDF4.Dataset(path, "w") as ds:
        ds.title = "what this folder holds"
        ds.createDimension("n", 1)
        ds.createVariable("version", "i4", ("n",))[:] = [1]
    return path


def every_nc_below(folder):
    """Each .nc file under the folder as skipped_files names it when it is not read: its name at the
    top, its path below the folder in any subfolder (an hour folder too)."""
    return {path: path.relative_to(folder).as_posix() for path in folder.rglob("*") if path.suffix.lower() == ".nc"}


def accounted(report):
    """Every .nc file under the folder gave flashes, or is a quiet file, or is named."""
    artifact = json.loads(Path(report["data_json_path"]).read_text(encoding="utf-8"))
    return {f["source_file"] for f in artifact["flashes"]}, {s["file"]: s["reason"] for s in report["skipped_files"]}


# ---- Loose files, hour folders and other subfolders together ---------------------------------------

NOT_IN_LAYOUT = ("not read: only the .nc files at the top of the folder and in the bucket's hour folders "
                 "([GLM-L2-LCFA/]YYYY/DDD/HH/) are read")


def mixed_folder(folder):
    """The G19 scan of 13:00:20, 7 April 2025 (day 097) in its hour folder; a G18 scan of 12:50 and
    the G18 file of 2023 loose at the top, beside a readme.nc that is no GLM file; a scan of 11:10
    in hour 11; and .nc files where nothing is read: another subfolder, inside an hour folder, at
    the day level."""
    files = {
        "g19": folder / "GLM-L2-LCFA/2025/097/13" / G19.name,
        "g18_1250": write_scan(folder / scan_name("G18", dt.datetime(2025, 4, 7, 12, 50, tzinfo=UTC)),
                               dt.datetime(2025, 4, 7, 12, 50, tzinfo=UTC),
                               [(30.0, -90.0, 1.0, 1e8), (31.0, -91.0, 2.5, 1e8), (32.0, -92.0, 4.0, 1e8)], "G18"),
        "g18_2023": folder / G18.name,
        "readme": readme_nc(folder / "readme.nc"),
        "hour_11": write_scan(folder / "GLM-L2-LCFA/2025/097/11" / scan_name("G19", dt.datetime(2025, 4, 7, 11, 10)),
                              dt.datetime(2025, 4, 7, 11, 10, tzinfo=UTC), [(20.0, -70.0, 3.0, 1e8)]),
        "notes": write_scan(folder / "notes/april/spare.nc", dt.datetime(2025, 4, 7, 13, 0, tzinfo=UTC),
                            [(10.0, -60.0, 1.0, 1e8)]),
        "inside_hour": write_scan(folder / "GLM-L2-LCFA/2025/097/13/old/again.nc",
                                  dt.datetime(2025, 4, 7, 13, 0, tzinfo=UTC), [(11.0, -61.0, 1.0, 1e8)]),
        "day_level": write_scan(folder / "2025/097/loose.NC", dt.datetime(2025, 4, 7, 13, 0, tzinfo=UTC),
                                [(12.0, -62.0, 1.0, 1e8)]),
    }
    place(G19, files["g19"])
    place(G18, files["g18_2023"])
    return files


EVERY_GLM = {"g19", "g18_1250", "g18_2023", "hour_11"}


def check_mixed_folder(folder, files, report, read):
    assert report["n_files"] == len(read)
    assert report["flash_count_total"] == sum(flashes_of(files[k]) for k in read)
    drawn, skipped = accounted(report)
    names = every_nc_below(folder)
    assert drawn == {files[k].name for k in read}
    # Every other .nc file is named once, with its reason.
    assert sorted(skipped) == sorted(names[p] for p in names if p not in {files[k] for k in read})
    assert len(report["skipped_files"]) == len(skipped)
    assert skipped["readme.nc"] == "variable not found: flash_lat"
    for key in ("notes", "inside_hour", "day_level"):
        assert skipped[names[files[key]]] == NOT_IN_LAYOUT
    assert names[files["notes"]] == "notes/april/spare.nc"


# Every GLM file is read whatever the window: years apart, loose or in an hour folder.
@pytest.mark.parametrize("minutes", [1, 30, 2_000_000])
def test_loose_files_and_hour_folders_are_read_together(tmp_path, minutes):
    folder = tmp_path / "glm"
    files = mixed_folder(folder)
    report = render(tmp_path, folder, max_age_min=minutes)
    check_mixed_folder(folder, files, report, EVERY_GLM)
    assert report["time_window"]["first"].startswith("2023-01-26T19:00:")
    assert report["time_window"]["last"].startswith("2025-04-07T13:00:")


def test_a_file_of_a_far_future_time_hides_no_other(tmp_path):
    folder = tmp_path / "glm"
    files = mixed_folder(folder)
    future = dt.datetime(2150, 1, 1, tzinfo=UTC)
    files["future"] = write_scan(folder / scan_name("G19", future), future, [(15.0, -65.0, 1.0, 1e8)])
    report = render(tmp_path, folder)
    check_mixed_folder(folder, files, report, EVERY_GLM | {"future"})
    assert report["time_window"]["first"].startswith("2023-01-26T19:00:")
    assert report["time_window"]["last"] == "2150-01-01T00:00:01Z"


def test_a_fifo_named_like_a_glm_file_is_named_and_never_waited_on(tmp_path):
    """A FIFO named .nc at the top of the folder and in an hour folder is never opened for a read
    that waits for a writer (the map is drawn in a child with a time bound): the map is the one of
    the folder without them, and each is named with its reason."""
    clean = tmp_path / "clean"
    place(G19, clean / G19.name)
    folder = tmp_path / "glm"
    place(G19, folder / G19.name)
    os.mkfifo(folder / "pipe.nc")
    (folder / "GLM-L2-LCFA/2025/097/13").mkdir(parents=True)
    os.mkfifo(folder / "GLM-L2-LCFA/2025/097/13/late.nc")
    report = render_lightning_in_child(tmp_path / "fifo", folder, WORLD)
    want = render(tmp_path / "clean", clean)
    reason = "NetCDF read error: I/O error: the path holds a FIFO, not a regular file: only regular files are read"
    assert report["skipped_files"] == [{"file": "GLM-L2-LCFA/2025/097/13/late.nc", "reason": reason},
                                       {"file": "pipe.nc", "reason": reason}]
    assert report["n_files"] == want["n_files"] == 1
    assert report["flash_count_total"] == want["flash_count_total"] == flashes_of(G19)
    assert accounted(report)[0] == accounted(want)[0]
    assert Path(report["png_path"]).read_bytes() == Path(want["png_path"]).read_bytes()


def test_a_readme_at_the_top_alone_is_still_refused_naming_it(tmp_path):
    folder = tmp_path / "glm"
    readme_nc(folder / "readme.nc")
    with pytest.raises(RuntimeError) as raised:
        render(tmp_path, folder)
    assert str(raised.value) == f"no readable GLM file in {folder}: readme.nc: variable not found: flash_lat"
    # With a scan in an hour folder below, the call draws and names the readme.
    place(G19, folder / "2025/097/13" / G19.name)
    report = render(tmp_path, folder)
    assert report["n_files"] == 1 and report["flash_count_total"] == flashes_of(G19)
    assert report["skipped_files"] == [{"file": "readme.nc", "reason": "variable not found: flash_lat"}]


def test_a_folder_too_deep_to_search_is_named(tmp_path):
    folder = tmp_path / "glm"
    place(G19, folder / G19.name)
    deep = folder.joinpath(*[f"d{i}" for i in range(16)])
    write_scan(deep / "lost.nc", dt.datetime(2025, 4, 7, 13, 0, tzinfo=UTC), [(1.0, 1.0, 1.0, 1e8)])
    write_scan(deep.parent / "found.nc", dt.datetime(2025, 4, 7, 13, 0, tzinfo=UTC), [(1.0, 1.0, 1.0, 1e8)])
    report = render(tmp_path, folder)
    assert report["n_files"] == 1
    assert report["skipped_files"] == [
        {"file": "/".join(f"d{i}" for i in range(15)) + "/found.nc", "reason": NOT_IN_LAYOUT},
        {"file": str(deep), "reason": "not searched: this folder lies 16 folders or more below the GLM folder, "
                                      "so .nc files in it are not named"}]


# ---- The same files in every layout --------------------------------------------------------------

# Nine scans 20 minutes apart from 10:35 to 13:15 on 7 April 2025, two flashes each at their own
# places, and a quiet scan at 12:58.
STARTS = [dt.datetime(2025, 4, 7, 10, 35, tzinfo=UTC) + dt.timedelta(minutes=20 * i) for i in range(9)]


def scans(folder, layout):
    """The scans written into `folder` laid out as `layout` says: "flat", "bucket" (GLM-L2-LCFA/
    YYYY/DDD/HH/), "bare" (YYYY/DDD/HH/) or "mixed" (every other scan loose)."""
    paths = []
    for i, start in enumerate(STARTS + [dt.datetime(2025, 4, 7, 12, 58, tzinfo=UTC)]):
        name = scan_name("G19", start)
        hour = f"{start:%Y/%j/%H}"
        where = {"flat": "", "bucket": f"GLM-L2-LCFA/{hour}/", "bare": f"{hour}/",
                 "mixed": "" if i % 2 else f"GLM-L2-LCFA/{hour}/"}[layout]
        flashes = [] if i == len(STARTS) else [(20.0 + i, -100.0 + i, 2.0, 1e8), (21.0 + i, -99.0 + i, 15.0, 1e8)]
        paths.append(write_scan(folder / (where + name), start, flashes))
    return paths


@pytest.mark.parametrize("minutes", [5, 30, 100_000])
def test_the_same_files_in_every_layout_give_the_same_flashes(tmp_path, minutes):
    want = {scan_name("G19", s) for s in STARTS}
    results = {}
    for layout in ("flat", "bucket", "bare", "mixed"):
        folder = tmp_path / layout
        scans(folder, layout)
        report = render(tmp_path, folder, max_age_min=minutes)
        artifact = json.loads(Path(report["data_json_path"]).read_text(encoding="utf-8"))
        drawn, skipped = accounted(report)
        # Every scan is read, the quiet one too: nothing is named.
        assert drawn == want and skipped == {}, layout
        assert report["flash_count_total"] == 2 * len(want) and report["n_files"] == len(want)
        # Flashes come in the path order of their files, which the layout changes.
        flashes = sorted(artifact["flashes"], key=lambda f: (f["time_utc"], f["lat"], f["lon"]))
        results[layout] = (flashes, report["n_files"], report["time_window"])
    for layout, result in results.items():
        assert result == results["flat"], layout


# ---- The file limit, and the listing's entry limit -------------------------------------------------

LIMIT = ("not read: the 20000 newest GLM files of the folder were read, the most one run reads (newest by the scan "
         "start in the file name, else by the hour folder)")


def stub(path):
    """An empty file: a GLM name that holds no GLM file."""
    path.parent.mkdir(parents=True, exist_ok=True)
    os.close(os.open(path, os.O_CREAT | os.O_WRONLY, 0o644))
    return path


def test_the_newest_files_of_every_layout_are_read_up_to_the_limit(tmp_path):
    folder = tmp_path / "glm"
    # The newest scans: one loose, one in its hour folder, and an empty file without a time in its
    # name in hour 11 of the same day (newer by its hour folder); then 20,000 empty files named like
    # scans of January 2024, every other one loose and the rest in their hour folders; the G18 scan
    # of 2023 in its hour folder, and an empty file at the top whose name gives no time.
    place(G19, folder / G19.name)
    s1245 = dt.datetime(2025, 4, 7, 12, 45, tzinfo=UTC)
    restamped_glm(G19, folder / "GLM-L2-LCFA/2025/097/12" / scan_name("G19", s1245), s1245)
    stub(folder / "2025/097/11/partial.nc")
    olds = [dt.datetime(2024, 1, 1, tzinfo=UTC) + dt.timedelta(seconds=20 * i) for i in range(20000)]
    stubs = [stub(folder / ("" if i % 2 == 0 else f"{t:%Y/%j/%H}/") / scan_name("G19", t)) for i, t in enumerate(olds)]
    place(G18, folder / "2023/026/19" / G18.name)
    stub(folder / "notes.nc")
    report = render(tmp_path, folder)
    assert report["n_files"] == 2 and report["flash_count_total"] == 2 * flashes_of(G19)
    skipped = {s["file"]: s["reason"] for s in report["skipped_files"]}
    assert len(skipped) == len(report["skipped_files"]) == 20003
    # Past the limit: the three oldest stubs, the 2023 scan and the file without a time.
    names = every_nc_below(folder)
    assert {f for f, r in skipped.items() if r == LIMIT} == {
        names[stubs[0]], names[stubs[1]], names[stubs[2]], f"2023/026/19/{G18.name}", "notes.nc"}
    assert names[stubs[0]] == stubs[0].name and names[stubs[1]] == f"2024/001/00/{stubs[1].name}"
    # Opened: the rest, unreadable, each named.
    opened = {f for f, r in skipped.items() if r != LIMIT}
    assert opened == {names[p] for p in stubs[3:]} | {"2025/097/11/partial.nc"}
    assert all(skipped[f].startswith("NetCDF read error: ") for f in opened)


def test_a_folder_past_the_entry_limit_loses_its_oldest_hours(tmp_path):
    # 49 days of a copy of the bucket, 180 empty scans an hour (211,680 files), and the newest scan
    # weeks later; a real scan in the oldest hour. The listing stops after 200,000 entries: in one
    # of the oldest days, so the newest scan is read and the oldest hour is not listed.
    folder = tmp_path / "glm"
    root = folder / "GLM-L2-LCFA"
    place(G19, root / "2025/097/13" / G19.name)
    first = dt.datetime(2025, 1, 1, tzinfo=UTC)
    old = first + dt.timedelta(seconds=10)
    restamped_glm(G19, root / "2025/001/00" / scan_name("G19", old), old)
    for hour in range(49 * 24):
        start = first + dt.timedelta(hours=hour)
        where = root / f"{start:%Y/%j/%H}"
        where.mkdir(parents=True, exist_ok=True)
        for i in range(180):
            t = start + dt.timedelta(seconds=20 * i)
            os.close(os.open(where / f"OR_GLM-L2-LCFA_G19_s{t:%Y%j%H%M%S}0_e{t:%Y%j%H%M%S}9_c0.nc",
                             os.O_CREAT | os.O_WRONLY, 0o644))
    report = render(tmp_path, folder)
    assert report["n_files"] == 1 and report["flash_count_total"] == flashes_of(G19)
    assert report["time_window"]["first"].startswith("2025-04-07T13:00:")
    last = report["skipped_files"][-1]
    assert last["reason"] == ("not searched: the listing of the GLM folder stopped here after 200000 entries, so the "
                              ".nc files of this folder, of older hour folders and of other subfolders are not named")
    stopped = Path(last["file"]).relative_to(root).parts
    assert stopped[0] == "2025" and "002" <= stopped[1] <= "010", stopped
    # Every file named lies in an hour listed before the folder where the listing stopped.
    named = [s["file"] for s in report["skipped_files"][:-1]]
    assert named and all(Path(f).parts[0] == "GLM-L2-LCFA" for f in named)
    assert all(Path(f).parts[1:1 + len(stopped)] > stopped for f in named)
    # The newest 20,000 empty files were opened, the rest listed are past the file limit.
    assert sum(s["reason"] == LIMIT for s in report["skipped_files"]) == len(named) - 20000 + 1


# ---- Wide boxes ------------------------------------------------------------------------------------

# Flashes at known places, aged past the window (drawn dark red), and one new flash (white) that
# makes them old.
PLACES = [(40.0, -100.0), (-30.0, -60.0), (50.0, 10.0), (-25.0, 134.0), (60.0, -150.0), (5.0, 100.0),
          (-45.0, 170.0), (20.0, -20.0), (-65.0, -95.0), (-55.0, -40.0)]
NEW = (0.0, -140.0)
# Points on coasts (Cape Hatteras, Walvis Bay, Chile at 30 S, Western Australia, Somalia, the
# Bay of Biscay) and in the open sea.
COASTS = [(35.25, -75.53), (-22.95, 14.5), (-30.0, -71.4), (-25.0, 113.6), (5.0, 48.3), (44.0, -1.3)]
SEA = [(0.0, -120.0), (-40.0, -20.0), (-30.0, 80.0), (30.0, -45.0), (-50.0, 160.0), (-10.0, -30.0),
       (-60.0, -110.0)]


def dark_red(rgb):
    r, g, b = rgb[..., 0].astype(int), rgb[..., 1].astype(int), rgb[..., 2].astype(int)
    return (r > 110) & (g < 60) & (b < 70)


@pytest.mark.parametrize("bounds,centre", [([-180, 180, -90, 90], 0.0), ([0, 360, -90, 90], 0.0),
                                           ([-180, 0, -90, 90], -90.0), ([-179, 179, -80, 80], 0.0),
                                           ([-150, 150, -70, 70], 0.0), ([90, -90, -70, 70], 180.0),
                                           ([-120, -30, -90, -20], -75.0)])
def test_wide_boxes_draw_the_basemap_and_each_flash_where_it_lies(tmp_path, bounds, centre):
    start = dt.datetime(2025, 4, 7, 13, 0, tzinfo=UTC)
    flashes = [(lat, lon, 0.0, 1e9) for lat, lon in PLACES] + [(NEW[0], NEW[1], 120.0, 1e9)]
    write_scan(tmp_path / "glm" / scan_name("G19", start), start, flashes)
    west, east, south, north = bounds

    def inside(lat, lon):
        if not south <= lat <= north:
            return False
        span = (east - west) % 360 or 360
        return (lon - west) % 360 <= span

    report = render(tmp_path, tmp_path / "glm", bounds=bounds, max_age_min=1, width=1000, height=700)
    places = [p for p in PLACES if inside(*p)]
    assert report["flash_count_drawn"] == len(places) + inside(*NEW)
    rgb = np.asarray(Image.open(report["png_path"]).convert("RGB"))
    labels, n = ndimage.label(dark_red(rgb))
    centres = ndimage.center_of_mass(np.ones_like(labels), labels, range(1, n + 1))
    sizes = ndimage.sum(np.ones_like(labels), labels, range(1, n + 1))
    blobs = [c for c, s in zip(centres, sizes) if s >= 20]
    # One marker per place, each apart from the others.
    assert len(blobs) == len(places), (len(blobs), len(places))
    # Plate carree: x and y are linear in longitude and latitude, at one scale, y down. The markers
    # are matched to the places by longitude order (all lie at distinct longitudes).
    rel = [((lon - centre + 180.0) % 360.0) - 180.0 for _, lon in places]
    order = np.argsort(rel)
    xs = np.array(sorted(c[1] for c in blobs))
    lon = np.array(rel)[order]
    lat = np.array([places[i][0] for i in order])
    ys = np.array([c[0] for c in sorted(blobs, key=lambda c: c[1])])
    ax, bx = np.polyfit(lon, xs, 1)
    ay, by = np.polyfit(lat, ys, 1)
    assert np.max(np.abs(ax * lon + bx - xs)) < 3 and np.max(np.abs(ay * lat + by - ys)) < 3
    assert ax > 0 and abs(ax + ay) < 0.03 * ax
    # The basemap: coasts pass by their places, and the open sea far from any coast is empty.
    def near_line(lat, lon, radius=4):
        x = int(round(ax * (((lon - centre + 180.0) % 360.0) - 180.0) + bx))
        y = int(round(ay * lat + by))
        patch = rgb[y - radius:y + radius + 1, x - radius:x + radius + 1].astype(int)
        return bool((patch.min(axis=2) < 200).any())

    coasts = [p for p in COASTS if inside(*p)]
    seas = [p for p in SEA if inside(*p)]
    assert coasts and seas
    assert [p for p in coasts if not near_line(*p)] == []
    assert [p for p in seas if near_line(*p, radius=6)] == []
