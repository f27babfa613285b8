"""GLM folders of every layout read by one rule, and the lightning map over wide boxes.

Loose files and the bucket's hour folders are read together: every flash of the recency window is
counted and every other .nc file under the folder (older scans, hour folders not opened, a
non-GLM file, files in other subfolders) is named in skipped_files with its reason; the same
files laid flat, in hour folders or both give the same flashes; offsets whose units write the
epoch unpadded, as CF allows, are read. Boxes too wide for the lightning cone (the whole circle
in each form, half the circle, a near-global box) draw the basemap and each flash where it lies,
on the plate carree frame of the map lanes.
"""
import datetime as dt
import json
from pathlib import Path

import netCDF4
import numpy as np
import pytest
from PIL import Image
from scipy import ndimage

import velmora
from goes_support import GLM, copy_with, place, run_tool, unpacked

STAC = GLM / "stactools-goes-glm"
G19 = STAC / "OR_GLM-L2-LCFA_G19_s20250971300200_e20250971300400_c20250971300420.nc"
G18 = STAC / "OR_GLM-L2-LCFA_G18_s20230261900000_e20230261900200_c20230261900213.nc"
FRAME = "flash_frame_time_offset_of_first_event"
UTC = dt.timezone.utc
WORLD = [-180.0, 180.0, -90.0, 90.0]


def render(tmp_path, folder, **over):
    req = {"data_dir": str(folder), "out_dir": str(tmp_path / "out"), "bounds": WORLD, "width": 600, "height": 480}
    req.update(over)
    return json.loads(velmora.render_glm_lightning_json(json.dumps(req)))


def flashes_of(path):
    with netCDF4.Dataset(path) as ds:
        lat, lon = unpacked(ds, "flash_lat"), unpacked(ds, "flash_lon")
    return int((np.isfinite(lat) & np.isfinite(lon)).sum())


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
    top and in an hour folder, its path below the folder elsewhere."""
    out = {}
    for path in folder.rglob("*"):
        if path.suffix.lower() != ".nc":
            continue
        parts = path.relative_to(folder).parts[:-1]
        if parts and parts[0] == "GLM-L2-LCFA":
            parts = parts[1:]
        hour = len(parts) == 3 and [len(p) for p in parts] == [4, 3, 2] and all(p.isdigit() for p in parts)
        out[path] = path.name if not parts or hour else path.relative_to(folder).as_posix()
    return out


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


@pytest.mark.parametrize("minutes,read", [
    (30, {"g19", "g18_1250"}),
    (150, {"g19", "g18_1250", "hour_11"}),
    (2_000_000, {"g19", "g18_1250", "hour_11", "g18_2023"}),  # about 3.8 years: the 2023 scan too
])
def test_loose_files_and_hour_folders_are_read_together(tmp_path, minutes, read):
    folder = tmp_path / "glm"
    files = mixed_folder(folder)
    report = render(tmp_path, folder, max_age_min=minutes)
    assert report["n_files"] == len(read)
    assert report["flash_count_total"] == sum(flashes_of(files[k]) for k in read)
    assert report["time_window"]["last"].startswith("2025-04-07T13:00:")
    drawn, skipped = accounted(report)
    names = every_nc_below(folder)
    assert drawn == {names[files[k]] for k in read}
    # Every other .nc file is named once, with its reason.
    assert sorted(skipped) == sorted(names[p] for p in names if p not in {files[k] for k in read})
    assert len(report["skipped_files"]) == len(skipped)
    assert skipped["readme.nc"] == "variable not found: flash_lat"
    for key in ("notes", "inside_hour", "day_level"):
        assert skipped[names[files[key]]] == NOT_IN_LAYOUT
    assert names[files["notes"]] == "notes/april/spare.nc"
    if "g18_2023" not in read:
        assert skipped[G18.name].startswith(f"older than the {minutes}-minute recency window, which starts 2025-04-07T")
        assert skipped[G18.name].endswith(": the file's times end 2023-01-26T19:00:20Z")
    if "hour_11" not in read:
        assert skipped[files["hour_11"].name].startswith(
            f"not read: its hour folder 2025/097/11 ends before the {minutes}-minute recency window, which starts "
            "2025-04-07T12:30:")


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


@pytest.mark.parametrize("minutes", [5, 30, 90, 100_000])
def test_the_same_files_in_every_layout_give_the_same_flashes(tmp_path, minutes):
    newest = STARTS[-1] + dt.timedelta(seconds=15)  # the last flash
    window_start = newest - dt.timedelta(minutes=minutes)
    # A scan is read when its times (to its end, 20 s after its start) reach into the window.
    want = {scan_name("G19", s) for s in STARTS if s + dt.timedelta(seconds=20) >= window_start}
    results = {}
    for layout in ("flat", "bucket", "bare", "mixed"):
        folder = tmp_path / layout
        paths = scans(folder, layout)
        report = render(tmp_path, folder, max_age_min=minutes)
        artifact = json.loads(Path(report["data_json_path"]).read_text(encoding="utf-8"))
        drawn, skipped = accounted(report)
        assert drawn == want, layout
        assert set(skipped) | drawn | {paths[-1].name} == {p.name for p in paths}, layout
        assert report["flash_count_total"] == 2 * len(want)
        # Flashes come in the path order of their files, which the layout changes.
        flashes = sorted(artifact["flashes"], key=lambda f: (f["time_utc"], f["lat"], f["lon"]))
        results[layout] = (flashes, report["n_files"], report["time_window"], set(skipped))
    for layout, result in results.items():
        assert result == results["flat"], layout


# ---- Offsets whose units write the epoch unpadded ------------------------------------------------

SHIFT_2000 = (dt.datetime(2025, 4, 7, 13, 0, 20) - dt.datetime(2000, 1, 1, 12)).total_seconds()


@pytest.mark.parametrize("units,scale,shift", [
    ("seconds since 2000-1-1 12:0:0", 1.0, SHIFT_2000),
    ("seconds since 2025-4-7 13:0:20", 1.0, 0.0),
    ("seconds since 2025-4-7T13:0:20Z", 1.0, 0.0),
    ("milliseconds since 2025-4-7 13:0:20.0", 1000.0, 0.0),
    ("seconds since 2025-4-7 13:0", 1.0, 20.0),
    ("seconds since 2025-4-7", 1.0, 13 * 3600 + 20.0),
    ("seconds since 2025-4-7 1:0:20 -12:00", 1.0, 0.0),
], ids=["epoch 2000", "unpadded", "unpadded T", "milliseconds", "no seconds", "date alone", "offset"])
def test_offsets_from_an_unpadded_epoch_are_read(tmp_path, units, scale, shift):
    original = tmp_path / "original"
    place(G19, original / G19.name)
    want = [f["time"]["s"] * 10**9 + f["time"]["ns"] for f in run_tool("glm-collect", original)["flashes"]]

    def edit(ds):
        v = ds.variables[FRAME]
        v.units = units
        v.scale_factor = float(np.asarray(v.scale_factor)) * scale
        v.add_offset = float(np.asarray(v.add_offset)) * scale + shift * scale

    folder = tmp_path / "glm"
    copy_with(G19, folder / G19.name, edit)
    collected = run_tool("glm-collect", folder)
    got = [f["time"]["s"] * 10**9 + f["time"]["ns"] for f in collected["flashes"]]
    assert len(got) == len(want) == flashes_of(G19)
    assert max(abs(a - b) for a, b in zip(got, want)) <= 1000  # within a microsecond of the original


# ---- Wide boxes ------------------------------------------------------------------------------------

# Flashes at known places, aged past the window (drawn dark red), and one new flash (white) that
# makes them old.
PLACES = [(40.0, -100.0), (-30.0, -60.0), (50.0, 10.0), (-25.0, 134.0), (60.0, -150.0), (5.0, 100.0),
          (-45.0, 170.0), (20.0, -20.0)]
NEW = (0.0, -140.0)
# Points on coasts (Cape Hatteras, Walvis Bay, Chile at 30 S, Western Australia, Somalia, the
# Bay of Biscay) and in the open sea.
COASTS = [(35.25, -75.53), (-22.95, 14.5), (-30.0, -71.4), (-25.0, 113.6), (5.0, 48.3), (44.0, -1.3)]
SEA = [(0.0, -120.0), (-40.0, -20.0), (-30.0, 80.0), (30.0, -45.0), (-50.0, 160.0), (-10.0, -30.0)]


def dark_red(rgb):
    r, g, b = rgb[..., 0].astype(int), rgb[..., 1].astype(int), rgb[..., 2].astype(int)
    return (r > 110) & (g < 60) & (b < 70)


@pytest.mark.parametrize("bounds,centre", [([-180, 180, -90, 90], 0.0), ([0, 360, -90, 90], 0.0),
                                           ([-180, 0, -90, 90], -90.0), ([-179, 179, -80, 80], 0.0),
                                           ([-150, 150, -70, 70], 0.0)])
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
