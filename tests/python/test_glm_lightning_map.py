"""The GLM lightning map through the module and the command, on folders of the real GLM files
that the collection reads (those with the flash time offsets, and the empty file beside
another): counts against netCDF4 and NumPy's box test (a CONUS box; the G18 file across 180
degrees and on the whole globe), glm_flashes.json equal to a JSON oracle written from netCDF4,
the report's form, a failed JSON write leaving the earlier file, a Python thread running
meanwhile, and the map image against its baseline.

Image baselines at 600 x 480: the G18 flashes across 180 degrees, and the G16 flashes re-stamped
as one storm hour on the conus, southern_plains and ok_oklahoma_city domains. Tolerance 24 levels on 1 % of
the pixels, for the antialiased edges of text and markers (FreeType and the supersampled
shrink are deterministic here, but the basemap's vertices go through libm's trigonometry).
"""
import datetime as dt
import json
import math
import os
import subprocess
import sys
from pathlib import Path

import netCDF4
import numpy as np
import pytest
from PIL import Image

import velmora
from goes_support import GLM, goes_name, place, restamped_glm, ticks_during, unpacked
from image_baselines import check_baseline

ROOT = Path(__file__).resolve().parents[2]
BASELINES = ROOT / "tests" / "lightning" / "baselines"
# The baseline carries the 1:10m coasts that tools/setup.sh assembles; without that set the map
# falls back to 1:110m lines and is not compared.
BASEMAP_10M = ROOT / "assets" / "basemap" / "natural_earth_10m" / "ne_10m_coastline.shp"
OFFSET = "flash_frame_time_offset_of_first_event"
STAC = GLM / "stactools-goes-glm"
G18 = STAC / "OR_GLM-L2-LCFA_G18_s20230261900000_e20230261900200_c20230261900213.nc"
G19 = STAC / "OR_GLM-L2-LCFA_G19_s20250971300200_e20250971300400_c20250971300420.nc"
EMPTY = STAC / "OR_GLM-L2-LCFA_G17_s20200160612000_e20200160612110_c20200160612335.nc"
G16 = sorted(STAC.glob("OR_GLM-L2-LCFA_G16_*.nc"))
READABLE_G16 = [f for f in G16 if OFFSET in netCDF4.Dataset(f).variables]
CONUS = [-130.0, -60.0, 20.0, 55.0]


def folder_of(tmp_path, name, files):
    folder = tmp_path / name
    for f in files:
        place(f, folder / f.name)
    return folder


def render(tmp_path, folder, **over):
    req = {"data_dir": str(folder), "out_dir": str(tmp_path / "out"), "width": 600, "height": 480}
    req.update(over)
    text = velmora.render_glm_lightning_json(json.dumps(req))
    return text, json.loads(text)


def wrap(lon):
    w = math.fmod(lon + 180.0, 360.0)
    w = (w + 360.0 if w < 0 else w) - 180.0
    return 180.0 if w == -180.0 else w


def rfc3339(ns):
    seconds, frac = divmod(ns, 10**9)
    text = dt.datetime.fromtimestamp(seconds, dt.timezone.utc).strftime("%Y-%m-%dT%H:%M:%S")
    if frac:
        digits = f"{frac:09d}"
        for n in (3, 6, 9):
            if digits[n:].strip("0") == "":
                text += "." + digits[:n]
                break
    return text + "Z"


def oracle_flashes(files):
    """Every flash of the files (path order, index order) as the JSON artifact lists it, with its
    time in nanoseconds."""
    out = []
    for path in sorted(files):
        with netCDF4.Dataset(path) as ds:
            if ds.dimensions["number_of_flashes"].size == 0:
                continue
            lat, lon = unpacked(ds, "flash_lat"), unpacked(ds, "flash_lon")
            offset, energy, area = unpacked(ds, OFFSET), unpacked(ds, "flash_energy"), unpacked(ds, "flash_area")
        start = dt.datetime.strptime(path.name.split("_")[3][1:14], "%Y%j%H%M%S").replace(tzinfo=dt.timezone.utc)
        start_ns = int(start.timestamp()) * 10**9 + int(path.name.split("_")[3][14]) * 10**8
        for i in range(len(lat)):
            if not (np.isfinite(lat[i]) and np.isfinite(lon[i])):
                continue
            x = offset[i] * 1e9
            ns = start_ns + int(math.copysign(math.floor(abs(x) + 0.5), x))
            out.append(({"lat": float(lat[i]), "lon": wrap(float(lon[i])),
                         "energy_j": None if np.isnan(energy[i]) else float(energy[i]),
                         "area_m2": None if np.isnan(area[i]) else float(area[i]),
                         "time_utc": rfc3339(ns), "source_file": path.name}, ns))
    return out


def numpy_in_box(flashes, west, east, south, north):
    """NumPy's box test: latitude within [south, north]; longitude on the eastward arc from west
    to east (every longitude for an arc of 359 degrees or more, or |east - west| >= 359)."""
    lat = np.array([f["lat"] for f, _ in flashes])
    lon = np.array([f["lon"] for f, _ in flashes])
    inside = (lat >= south) & (lat <= north)
    if abs(east - west) >= 359:
        return inside
    w, e = np.mod(west, 360.0), np.mod(east, 360.0)
    span = e - w if e >= w else e - w + 360.0
    if span >= 359:
        return inside
    lon360 = np.mod(lon, 360.0)
    on_arc = (lon360 >= w) & (lon360 <= e) if w <= e else (lon360 >= w) | (lon360 <= e)
    return inside & on_arc


# ---- Counts and the JSON artifact ---------------------------------------------------------

def test_conus_box_counts_and_the_json_oracle(tmp_path):
    files = READABLE_G16
    assert len(files) == 4
    folder = folder_of(tmp_path, "g16", files)
    text, report = render(tmp_path, folder, bounds=CONUS, domain="CONUS Box")
    flashes = oracle_flashes(files)
    inside = numpy_in_box(flashes, *CONUS)
    assert report["flash_count_total"] == len(flashes)
    assert report["flash_count_in_domain"] == report["flash_count_drawn"] == int(inside.sum()) > 0
    assert report["n_files"] == 4
    times = [ns for _, ns in flashes]
    assert report["time_window"] == {"first": rfc3339(min(times)), "last": rfc3339(max(times))}
    stamp = dt.datetime.fromtimestamp(max(times) // 10**9, dt.timezone.utc).strftime("%Y%m%dT%H%MZ")
    raw = tmp_path / "out" / "lightning" / "conus_box" / stamp / "raw"
    assert report["png_path"] == str(raw / "glm_flashes.png")
    assert report["data_json_path"] == str(raw / "glm_flashes.json")
    want = {"domain": "conus_box", "domain_label": "Conus Box", "bounds": CONUS,
            "time_window": report["time_window"], "flash_count_total": len(flashes),
            "flash_count_in_domain": int(inside.sum()),
            "flashes": [f for (f, _), keep in zip(flashes, inside) if keep]}
    assert (raw / "glm_flashes.json").read_text(encoding="utf-8") == json.dumps(want, indent=2, ensure_ascii=False)
    # The report: its keys in order and Python's own pretty form.
    assert list(report) == ["ok", "domain", "domain_label", "bounds", "png_path", "data_json_path",
                            "flash_count_total", "flash_count_in_domain", "flash_count_drawn", "n_files",
                            "time_window", "data_dir", "timing", "skipped_files"]
    assert list(report["timing"]) == ["ingest_ms", "render_request_ms", "render_ms", "write_json_ms", "total_ms"]
    assert report["ok"] is True and report["data_dir"] == str(folder)
    assert text == json.dumps(report, indent=2, ensure_ascii=False)


@pytest.mark.parametrize("bounds,count", [([170, -170, -40, 50], 2), ([-180, 180, -40, 50], 34),
                                          ([-179.5, 179.5, -40, 50], 34), ([-10, 10, -40, 50], 0)],
                         ids=["across_180", "globe", "span_359", "none"])
def test_g18_across_180(tmp_path, bounds, count):
    folder = folder_of(tmp_path, "g18", [G18])
    _, report = render(tmp_path, folder, bounds=bounds)
    flashes = oracle_flashes([G18])
    assert report["flash_count_total"] == len(flashes) == 34
    assert report["flash_count_in_domain"] == int(numpy_in_box(flashes, *bounds).sum()) == count
    written = json.loads(Path(report["data_json_path"]).read_text(encoding="utf-8"))
    assert len(written["flashes"]) == count
    assert all(-180 < f["lon"] <= 180 for f in written["flashes"])


def test_empty_file_beside_another(tmp_path):
    folder = folder_of(tmp_path, "mixed", [EMPTY, G19])
    _, report = render(tmp_path, folder, bounds=[-180, 180, -90, 90])
    flashes = oracle_flashes([G19])
    assert report["flash_count_total"] == report["flash_count_in_domain"] == len(flashes) == 115
    assert report["n_files"] == 1


def test_every_readable_file_counted_like_netcdf4(tmp_path):
    files = [f for f in STAC.glob("*.nc") if OFFSET in netCDF4.Dataset(f).variables]
    folder = folder_of(tmp_path, "all", files)
    _, report = render(tmp_path, folder, bounds=CONUS)
    total = 0
    for f in files:
        with netCDF4.Dataset(f) as ds:
            lat, lon = unpacked(ds, "flash_lat"), unpacked(ds, "flash_lon")
            total += int((np.isfinite(lat) & np.isfinite(lon)).sum())
    assert report["flash_count_total"] == total
    assert report["n_files"] == len(files) - 1  # the empty file gives no flash


# ---- Failures -----------------------------------------------------------------------------

def test_missing_folder_is_a_runtime_error(tmp_path):
    with pytest.raises(RuntimeError) as raised:
        render(tmp_path, tmp_path / "nowhere", bounds=CONUS)
    assert str(raised.value) == f"GLM data dir not found: {tmp_path / 'nowhere'}"
    with pytest.raises(ValueError) as raised:
        velmora.render_glm_lightning_json('{"out": "a", "out_dir": "b"}')
    assert str(raised.value) == "Invalid render-glm-lightning request: duplicate field `out_dir` at line 1 column 22"
    with pytest.raises(ValueError, match=r"^bounds 1,2,3 have 3 values: bounds must be \[west,east,south,north\]$"):
        velmora.render_glm_lightning_json('{"bounds": [1, 2, 3]}')


FAILING_JSON_WRITE = """
import json, resource, sys, velmora
resource.setrlimit(resource.RLIMIT_FSIZE, (int(sys.argv[2]), int(sys.argv[2])))
try:
    velmora.render_glm_lightning_json(sys.argv[1])
except RuntimeError as e:
    print(e)
    sys.exit(3)
"""


def test_failed_json_write_leaves_the_earlier_file(tmp_path):
    """Files of the child may not grow past a limit above the map's PNG and below the JSON
    file: the JSON write fails, and the earlier run's file stays whole."""
    files = [f for f in STAC.glob("*.nc") if OFFSET in netCDF4.Dataset(f).variables]
    folder = folder_of(tmp_path, "all", files)
    request = {"data_dir": str(folder), "out_dir": str(tmp_path / "out"), "width": 200, "height": 160,
               "bounds": [-180, 180, -90, 90]}
    report = json.loads(velmora.render_glm_lightning_json(json.dumps(request)))
    earlier = Path(report["data_json_path"]).read_bytes()
    png_size = Path(report["png_path"]).stat().st_size
    assert len(earlier) > 2 * png_size
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))
    run = subprocess.run([sys.executable, "-c", FAILING_JSON_WRITE, json.dumps(request),
                          str((len(earlier) + png_size) // 2)], capture_output=True, text=True, env=env, timeout=300)
    assert run.returncode == 3, run.stderr
    assert "File too large" in run.stdout
    assert Path(report["data_json_path"]).read_bytes() == earlier
    assert sorted(p.name for p in Path(report["data_json_path"]).parent.iterdir()) == ["glm_flashes.json",
                                                                                       "glm_flashes.png"]


# ---- The module boundary, the command and the image ---------------------------------------

def test_other_threads_run_during_the_map(tmp_path):
    folder = folder_of(tmp_path, "g16", READABLE_G16)
    during = ticks_during(lambda: render(tmp_path, folder, bounds=CONUS, width=1500, height=1300))
    assert during >= 10, during


def test_command_in_a_subprocess(tmp_path):
    folder = folder_of(tmp_path, "g18", [G18])
    args = ["render-lightning", "--bounds", "170,-170,-40,50", "--label", "Date Line", "--data-dir", folder,
            "--out", tmp_path / "out", "--width", "300", "--height", "240", "--max-age-min", "1",
            "--high-speed-png"]
    run = subprocess.run([sys.executable, "-c", "import sys, velmora; sys.exit(velmora.cli_main())",
                          *map(str, args)], capture_output=True, text=True, timeout=300)
    assert (run.returncode, run.stderr) == (0, ""), run.stderr
    report = json.loads(run.stdout)
    assert run.stdout.endswith("}\n")
    assert (report["domain"], report["domain_label"], report["flash_count_in_domain"]) == ("custom", "Date Line", 2)
    assert Image.open(report["png_path"]).size == (300, 240)
    bad = subprocess.run([sys.executable, "-c", "import sys, velmora; sys.exit(velmora.cli_main())",
                          "render-lightning", "--data-dir", str(tmp_path / "none"), "--out", str(tmp_path / "o")],
                         capture_output=True, text=True, timeout=300)
    assert (bad.returncode, bad.stdout) == (2, "")
    assert bad.stderr == f"velmora: GLM data dir not found: {tmp_path / 'none'}\n"


def test_map_image_across_180(tmp_path):
    folder = folder_of(tmp_path, "g18", [G18])
    _, report = render(tmp_path, folder, bounds=[170, -170, -40, 50], domain="Date Line", max_age_min=1)
    img = np.asarray(Image.open(report["png_path"]).convert("RGBA"))
    assert img.shape == (480, 600, 4)
    if not BASEMAP_10M.exists():
        pytest.skip("the baseline was drawn with the 1:10m basemap (tools/setup.sh assembles it)")
    check_baseline(img, BASELINES / "glm_g18_across_180.png", tmp_path, "glm_g18_across_180", 24, 0.01)


# The four readable G16 files re-stamped (names and coverage times) as one storm hour: frames five
# minutes apart, so the map shows the recency of its flashes as a forecaster's feed would.
STORM_START = dt.datetime(2024, 5, 20, 21, 0, 0)


@pytest.mark.parametrize("domain,label,count", [("conus", "CONUS", 62), ("southern_plains", "Southern Plains", 35),
                                                ("ok_oklahoma_city", "Oklahoma City, OK", 2)])
def test_named_domain_map_matches_its_baseline(tmp_path, domain, label, count):
    """The lightning map on a national, a regional and a metro domain of the catalogue (bounds
    and label from the domain): flashes as recency markers over counties, states and coasts."""
    folder = tmp_path / "g16"
    for i, f in enumerate(READABLE_G16):
        start = STORM_START + dt.timedelta(minutes=5 * i)
        restamped_glm(f, folder / goes_name("GLM-L2-LCFA", "G16", start), start.replace(tzinfo=dt.timezone.utc))
    _, report = render(tmp_path, folder, domain=domain)
    flashes = oracle_flashes(sorted(folder.iterdir()))
    assert (report["domain"], report["domain_label"]) == (domain, label)
    assert report["flash_count_in_domain"] == report["flash_count_drawn"] == count
    assert count == int(numpy_in_box(flashes, *report["bounds"]).sum())
    img = np.asarray(Image.open(report["png_path"]).convert("RGBA"))
    assert img.shape == (480, 600, 4)
    if not BASEMAP_10M.exists():
        pytest.skip("the baseline was drawn with the 1:10m basemap (tools/setup.sh assembles it)")
    name = f"glm_g16_{domain}"
    check_baseline(img, BASELINES / f"{name}.png", tmp_path, name, 24, 0.01)
