"""GLM folders as downloads leave them, through the lightning map of the module and the command:
a file renamed with another start stamp keeps its own times (and folder), one scan kept under two
creation stamps counts once with the copy named, a truncated file and a file that is no netCDF
are skipped and named beside good files, and a folder of unreadable files fails naming each.
Beside them the lightning request's bounds as render-maps reads them (west equal to east refused,
a box wider than 180 degrees across 180 named) and a VELMORA_GLM_DIR that is no folder.
"""
import json
import shutil
import warnings

import netCDF4
import pytest

import velmora
from cli_support import run_cli
from goes_support import GLM

STAC = GLM / "stactools-goes-glm"
G18 = STAC / "OR_GLM-L2-LCFA_G18_s20230261900000_e20230261900200_c20230261900213.nc"
G19 = STAC / "OR_GLM-L2-LCFA_G19_s20250971300200_e20250971300400_c20250971300420.nc"
G16 = STAC / "OR_GLM-L2-LCFA_G16_s20182901026200_e20182901026400_c20182901026423.nc"
# The G19 scan under another creation stamp (a re-download), and under another start stamp.
G19_COPY = "OR_GLM-L2-LCFA_G19_s20250971300200_e20250971300400_c20250971300999.nc"
G19_RENAMED = "OR_GLM-L2-LCFA_G19_s20240011200000_e20240011200200_c20240011200210.nc"
TRUNCATED = "OR_GLM-L2-LCFA_G16_s20182901026200_e20182901026400_c20182901026423.nc"
NOT_NETCDF = "OR_GLM-L2-LCFA_G16_s20182901026400_e20182901026600_c20182901026623.nc"
WORLD = [-180.0, 180.0, -70.0, 70.0]


def flash_count(path):
    with netCDF4.Dataset(path) as ds:
        return ds.dimensions["number_of_flashes"].size


def copy(src, folder, name):
    folder.mkdir(parents=True, exist_ok=True)
    shutil.copyfile(src, folder / name)


def render(tmp_path, folder, bounds=WORLD, **over):
    req = {"data_dir": str(folder), "out_dir": str(tmp_path / "out"), "bounds": bounds, "width": 600, "height": 480}
    req.update(over)
    return json.loads(velmora.render_glm_lightning_json(json.dumps(req)))


def test_renamed_file_keeps_its_own_times_and_folder(tmp_path):
    folder = tmp_path / "glm"
    copy(G19, folder, G19_RENAMED)
    report = render(tmp_path, folder)
    assert report["time_window"]["first"].startswith("2025-04-07T13:00:")
    assert report["time_window"]["last"].startswith("2025-04-07T13:00:")
    assert "/20250407T1300Z/" in report["png_path"]
    assert report["n_files"] == 1 and report["flash_count_total"] == flash_count(G19)
    assert report["skipped_files"] == []
    artifact = json.loads(open(report["data_json_path"]).read())
    assert {f["source_file"] for f in artifact["flashes"]} == {G19_RENAMED}
    assert all(f["time_utc"].startswith("2025-04-07T13:00:") for f in artifact["flashes"])


def test_copies_and_damaged_files_beside_good_ones(tmp_path):
    folder = tmp_path / "glm"
    copy(G18, folder, G18.name)
    copy(G19, folder, G19.name)
    copy(G19, folder, G19_COPY)
    (folder / TRUNCATED).write_bytes(G16.read_bytes()[:200000])
    (folder / NOT_NETCDF).write_text("<html>503 Service Unavailable</html>\n")
    report = render(tmp_path, folder)
    # Each scan once: the G18 scan and the G19 scan, the copy named.
    assert report["n_files"] == 2
    assert report["flash_count_total"] == flash_count(G18) + flash_count(G19)
    assert report["time_window"]["first"].startswith("2023-01-26T19:00:")
    assert report["time_window"]["last"].startswith("2025-04-07T13:00:")
    skipped = report["skipped_files"]
    assert [s["file"] for s in skipped] == [TRUNCATED, NOT_NETCDF, G19_COPY]
    assert skipped[0]["reason"].startswith("NetCDF read error: ")
    assert skipped[1]["reason"] == "NetCDF read error: invalid NetCDF magic bytes"
    assert skipped[2]["reason"] == (f"same scan as {G19.name} (G19 2025-04-07T13:00:20Z to 2025-04-07T13:00:40Z), "
                                    "counted once")
    artifact = json.loads(open(report["data_json_path"]).read())
    assert artifact["flash_count_total"] == report["flash_count_total"]
    assert {f["source_file"] for f in artifact["flashes"]} == {G18.name, G19.name}


def test_a_folder_of_unreadable_files_fails_naming_each(tmp_path):
    folder = tmp_path / "glm"
    folder.mkdir()
    (folder / "a.nc").write_bytes(G16.read_bytes()[:1000])
    (folder / "b.nc").write_text("not netCDF")
    with pytest.raises(RuntimeError) as raised:
        render(tmp_path, folder)
    text = str(raised.value)
    assert text.startswith(f"no readable GLM file in {folder}: a.nc: NetCDF read error: ")
    assert text.endswith("; b.nc: NetCDF read error: invalid NetCDF magic bytes")
    assert not (tmp_path / "out").exists()


# ---- Bounds as render-maps reads them --------------------------------------------------------

NO_WIDTH = ("bounds -97,-97,35,36 have west equal to east and hold no longitude: bounds must be "
            "[west,east,south,north] with west < east (west > east for a box across 180°)")
ACROSS = "velmora: bounds 100,-60 are read as a box across 180° (200° of longitude); for the 160° box give -60,100"


def test_lightning_bounds_through_the_module(tmp_path):
    folder = tmp_path / "glm"
    copy(G18, folder, G18.name)
    with pytest.raises(ValueError) as raised:
        render(tmp_path, folder, bounds=[-97, -97, 35, 36])
    assert str(raised.value) == NO_WIDTH
    assert not (tmp_path / "out").exists()
    with pytest.warns(RuntimeWarning) as warned:
        report = render(tmp_path, folder, bounds=[100, -60, 20, 50])
    assert [str(w.message) for w in warned] == [ACROSS]
    assert report["ok"] is True and report["bounds"] == [100.0, -60.0, 20.0, 50.0]
    # A box across 180 degrees narrower than 180 degrees is what it says: no word.
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        report = render(tmp_path, folder, bounds=[160, -160, -60, 60])
    assert report["flash_count_in_domain"] > 0


@pytest.mark.parametrize("bounds,code,stderr", [
    ("-97,-97,35,36", 2, NO_WIDTH + "\n"),
    ("100,-60,20,50", 0, ACROSS + "\n"),
])
def test_lightning_bounds_through_the_command(tmp_path, bounds, code, stderr):
    folder = tmp_path / "glm"
    copy(G18, folder, G18.name)
    done = run_cli(["render-lightning", "--data-dir", folder, "--out-dir", tmp_path / "out", "--bounds", bounds,
                    "--width", 600, "--height", 480])
    # The refusal's prefix ("velmora: ", the class) is the command's own.
    assert done.returncode == code and done.stderr.startswith("velmora: ") and done.stderr.endswith(stderr)
    assert done.stderr.count("\n") == 1


# ---- The data folder's setting ---------------------------------------------------------------

@pytest.mark.parametrize("kind,what", [
    ("file", "which names a file, not a folder"),
    ("missing", "which does not exist"),
])
def test_glm_dir_setting_that_is_no_folder(tmp_path, monkeypatch, kind, what):
    value = tmp_path / "glm.nc"
    if kind == "file":
        shutil.copyfile(G18, value)
    text = (f"VELMORA_GLM_DIR is '{value}', {what}: set VELMORA_GLM_DIR to the folder of the GLM files, "
            "or give data_dir (--data-dir)")
    monkeypatch.setenv("VELMORA_GLM_DIR", str(value))
    with pytest.raises(RuntimeError) as raised:
        velmora.render_glm_lightning_json(json.dumps({"out_dir": str(tmp_path / "out"), "bounds": WORLD}))
    assert str(raised.value) == text
    done = run_cli(["render-lightning", "--out-dir", tmp_path / "out"])
    assert done.returncode == 2 and done.stderr.endswith(text + "\n")
    assert not (tmp_path / "out").exists()
