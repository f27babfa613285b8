"""Inputs a user gets wrong, and what each call answers: a sounding column in kelvin, a GLM
folder whose file lacks a required variable, maps written where no file can be, and render
batches on parallel workers where one recipe fails.

One table holds the calls and their exact outcomes (exception class and text, or the report).
Beside it: the parallel direct and derived batches (4 workers, 8 recipes, the second failing),
where the other workers go on drawing, so the other seven maps reach the disk, and the error
names the lowest failing recipe whatever order the workers finish in.
"""
import json
import os
import re
import shutil

import netCDF4
import numpy as np
import pytest

import velmora
import derived_support
from goes_support import GLM, place
from sample_run_support import DATE
from render_support import projected_spec
from sounding_columns import MISSING, synthetic_column
from sounding_columns import edited_column as column

OFFSET = "flash_frame_time_offset_of_first_event"


def has_offset(path):
    with netCDF4.Dataset(path) as ds:
        return OFFSET in ds.variables


# A file of the real GLM set that has no frame offsets.
GLM_WITHOUT_OFFSET = next(f for f in sorted(GLM.glob("*/*.nc")) if not has_offset(f))
RENDERER = "velmora-sounding native skew-T and hodograph renderer"
RANGE = ("expected degrees Celsius between -150 and 60 (no air temperature reaches 60 °C; convert a column in °F "
         "or kelvin)")


def shortest(x):
    """A number as the messages write it: shortest round trip, no ".0"."""
    text = repr(float(x))
    return text[:-2] if text.endswith(".0") else text


# ---- Sounding columns --------------------------------------------------------------------------

def kelvin(values):
    return [v + 273.15 for v in values]


def as_array(col):
    keys = ("pressure_hpa", "height_m_msl", "temperature_c", "dewpoint_c", "u_ms", "v_ms")
    return [col[k] for k in keys]


N = len(synthetic_column()["pressure_hpa"])
REPORT = {"renderer": RENDERER, "levels": N, "station_id": "SYN", "valid_time": "2024-05-20 21Z"}

# (name, call of (column, output path), column, expected): expected is the report's members
# or (exception, text).
DICT = velmora.render_sounding_column
TEXT = lambda col, out: json.loads(velmora.render_sounding_column_json(json.dumps(col), out))  # noqa: E731
SOUNDING_CASES = [
    ("kelvin column", DICT, column(temperature_c=kelvin, dewpoint_c=kelvin),
     (ValueError, f"temperature_c[0] is 300.15: {RANGE}")),
    ("kelvin column as JSON text", TEXT, column(temperature_c=kelvin, dewpoint_c=kelvin),
     (ValueError, f"temperature_c[0] is 300.15: {RANGE}")),
    ("kelvin column in the array form", DICT, as_array(column(temperature_c=kelvin, dewpoint_c=kelvin)),
     (ValueError, f"temperature_c[0] is 300.15: {RANGE}")),
    ("kelvin dewpoints only", DICT, column(dewpoint_c=kelvin),
     (ValueError, f"dewpoint_c[0] is {shortest(synthetic_column(t_sfc=27.0)['dewpoint_c'][0] + 273.15)}: {RANGE}")),
    ("temperature named before dewpoint", DICT, column(temperature_c=(3, 80.5), dewpoint_c=(1, -150.5)),
     (ValueError, f"temperature_c[3] is 80.5: {RANGE}")),
    ("dewpoint below -150", DICT, column(dewpoint_c=(30, -151.0)), (ValueError, f"dewpoint_c[30] is -151: {RANGE}")),
    ("the ends of the range", DICT, column(temperature_c=(0, 60.0), dewpoint_c=(36, -150.0)), REPORT),
    ("missing marker", DICT, column(temperature_c=(0, MISSING), dewpoint_c=(0, MISSING)), REPORT),
]


@pytest.mark.parametrize("name,call,col,expected", SOUNDING_CASES, ids=[c[0] for c in SOUNDING_CASES])
def test_sounding_columns(tmp_path, name, call, col, expected):
    out = tmp_path / "sub" / "s.png"
    if isinstance(expected, dict):
        assert call(col, str(out)) == {**expected, "output_path": str(out)}
        assert out.read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"
        return
    exception, text = expected
    with pytest.raises(exception) as raised:
        call(col, str(out))
    assert str(raised.value) == text
    assert not (tmp_path / "sub").exists(), "a refused column makes no folder"


def test_a_kelvin_column_with_an_unread_member_is_named_first(tmp_path):
    col = {**column(temperature_c=kelvin, dewpoint_c=kelvin), "units": "K"}
    with pytest.warns(RuntimeWarning, match="^velmora: request member 'units' is not read$"):
        with pytest.raises(ValueError) as raised:
            velmora.render_sounding_column(col, str(tmp_path / "s.png"))
    assert str(raised.value) == f"temperature_c[0] is 300.15: {RANGE}"


# ---- File errors that name the file ------------------------------------------------------------

def glm_folder_without_offset(tmp_path):
    """A copy of a 2018 file (no frame offsets) with its event offsets renamed: no flash time."""
    folder = tmp_path / "glm"
    folder.mkdir()
    shutil.copyfile(GLM_WITHOUT_OFFSET, folder / GLM_WITHOUT_OFFSET.name)
    with netCDF4.Dataset(folder / GLM_WITHOUT_OFFSET.name, "a") as ds:
        ds.renameVariable("flash_time_offset_of_first_event", "flash_time_offset_renamed")
    req = {"data_dir": str(folder), "out_dir": str(tmp_path / "out"), "width": 600, "height": 480}
    return lambda: velmora.render_glm_lightning_json(json.dumps(req)), (
        RuntimeError, f"no readable GLM file in {folder}: {GLM_WITHOUT_OFFSET.name}: variable not found: {OFFSET}")


def sounding_onto_a_folder(tmp_path):
    target = tmp_path / "taken"
    target.mkdir()
    return lambda: velmora.render_sounding_column(synthetic_column(), str(target)), (
        RuntimeError, f"cannot write '{target}': Is a directory (os error 21)")


def sounding_under_a_file(tmp_path):
    (tmp_path / "file").write_text("x")
    target = tmp_path / "file" / "sub" / "s.png"
    return lambda: velmora.render_sounding_column(synthetic_column(), str(target)), (
        RuntimeError, f"cannot create '{target.parent}': Not a directory (os error 20)")


def projected_onto_a_folder(tmp_path):
    target = tmp_path / "taken.png"
    target.mkdir()
    lat, lon = np.meshgrid(np.linspace(30, 40, 4), np.linspace(-110, -90, 5), indexing="ij")
    return lambda: velmora.render_projected_map(projected_spec(target), lat, lon, np.zeros(lat.shape)), (
        RuntimeError, f"cannot write '{target}': Is a directory (os error 21)")


def projected_under_a_file(tmp_path):
    (tmp_path / "file").write_text("x")
    target = tmp_path / "file" / "map.png"
    lat, lon = np.meshgrid(np.linspace(30, 40, 4), np.linspace(-110, -90, 5), indexing="ij")
    return lambda: velmora.render_projected_map(projected_spec(target), lat, lon, np.zeros(lat.shape)), (
        RuntimeError, f"cannot write '{target}': Not a directory (os error 20)")


FILE_CASES = [glm_folder_without_offset, sounding_onto_a_folder, sounding_under_a_file, projected_onto_a_folder,
              projected_under_a_file]


@pytest.mark.parametrize("case", FILE_CASES, ids=[c.__name__ for c in FILE_CASES])
def test_file_errors_name_the_file(tmp_path, case):
    call, (exception, text) = case(tmp_path)
    with pytest.raises(exception) as raised:
        call()
    assert str(raised.value) == text
    assert not [p for p in tmp_path.rglob("*.png") if p.is_file()], "nothing is written"


@pytest.mark.skipif(os.geteuid() == 0, reason="permission bits do not stop the superuser")
def test_a_read_only_folder_names_the_file(tmp_path):
    folder = tmp_path / "ro"
    folder.mkdir()
    folder.chmod(0o555)
    lat, lon = np.meshgrid(np.linspace(30, 40, 4), np.linspace(-110, -90, 5), indexing="ij")
    try:
        with pytest.raises(RuntimeError) as sounding:
            velmora.render_sounding_column(synthetic_column(), str(folder / "s.png"))
        with pytest.raises(RuntimeError) as projected:
            velmora.render_projected_map(projected_spec(folder / "m.png"), lat, lon, np.zeros(lat.shape))
    finally:
        folder.chmod(0o755)
    assert str(sounding.value) == f"cannot write '{folder / 's.png'}': Permission denied (os error 13)"
    assert str(projected.value) == f"cannot write '{folder / 'm.png'}': Permission denied (os error 13)"


# ---- Parallel render workers -------------------------------------------------------------------

DIRECT = ["2m_temperature", "2m_dewpoint", "visibility", "cloud_cover", "precipitable_water",
          "2m_relative_humidity", "2m_temperature_10m_winds", "500mb_temperature_height_winds"]
DERIVED = ["sbcape", "mlcape", "vpd_2m", "dewpoint_depression_2m", "lapse_rate_700_500", "srh_0_1km", "wetbulb_2m",
           "mucape"]
SLUG = re.compile(r"^velmora_hrrr_\d{8}_\d+z_f\d{3}_conus_([a-z0-9_]+)\.png$")


def run_lane(lane, work, recipes, env, *options):
    run_env = dict(env, VELMORA_RENDER_THREADS="4")
    args = [work, "hrrr", DATE, 18, 6, "nomads", ",".join(recipes), *options]
    if lane == "direct":
        import direct_support  # needs ecCodes for its decodes, which this test does not use
        return direct_support.tool("render", *args, env=run_env)[0]
    return derived_support.tool("batch", *args, env=run_env)


def drawn(work):
    return sorted(SLUG.match(p.name).group(1) for p in (work / "out").rglob("*.png"))


# (lane, recipes, the error of the second recipe's failure)
LANES = [
    ("direct", DIRECT, "failed rendering recipe '2m_dewpoint': seam failure for 2m_dewpoint"),
    ("derived", DERIVED, "seam failure for mlcape"),
]


@pytest.mark.parametrize("lane,recipes,error", LANES, ids=[lane[0] for lane in LANES])
def test_a_failing_recipe_stops_no_other_worker(tmp_path, mirror, lane, recipes, error):
    out = run_lane(lane, tmp_path / "w", recipes, mirror, "--fail", recipes[1])
    assert out["error"] == error and "report" not in out
    assert drawn(tmp_path / "w") == sorted(recipes[:1] + recipes[2:])
    # A later recipe that throws besides: the second recipe is still the one named.
    out = run_lane(lane, tmp_path / "t", recipes, mirror, "--fail", recipes[1], "--throw", recipes[6])
    assert out["error"] == error and "report" not in out
    assert drawn(tmp_path / "t") == sorted(recipes[:1] + recipes[2:6] + recipes[7:])
