"""GLM flash collection held against netCDF4: the real LCFA files (counts, times to the
nanosecond, energies, areas and wrapped longitudes), those of 2018 without the frame offset read
from their event offsets in milliseconds, and the empty file (a collection of no flash), the
collection's edge cases on small files made here, and the default folder as subprocesses see it."""
import datetime as dt
import math
import os
import shutil

import netCDF4
import numpy as np
import pytest

from goes_support import GLM, place, run_tool, tool, unpacked

FILES = sorted(GLM.glob("*/*.nc"))
OFFSET = "flash_frame_time_offset_of_first_event"
EVENT_OFFSET = "flash_time_offset_of_first_event"


def has_offset(f):
    with netCDF4.Dataset(f) as ds:
        return OFFSET in ds.variables


def round_half_away(x):
    return int(math.copysign(math.floor(abs(x) + 0.5), x))


WITH = [f for f in FILES if has_offset(f) and "G17_s20200160612000" not in f.name]
WITHOUT = [f for f in FILES if not has_offset(f)]
EMPTY = next(f for f in FILES if "G17_s20200160612000" in f.name)


def test_the_real_files_split_as_expected():
    assert len(WITH) == 7 and len(WITHOUT) == 5


@pytest.mark.parametrize("path", WITH + WITHOUT, ids=[f.name[:40] for f in WITH + WITHOUT])
def test_real_lcfa_flashes_equal_netcdf4(tmp_path, path):
    """Offsets from the frame offset where the file has it, else from the event offset; in the
    unit their units name, from the scan's start that the units and the name both give."""
    place(path, tmp_path / path.name)
    got = run_tool("glm-collect", tmp_path)
    with netCDF4.Dataset(path) as ds:
        name = OFFSET if OFFSET in ds.variables else EVENT_OFFSET
        unit = ds.variables[name].units.split(" since ")[0]
        lat, lon = unpacked(ds, "flash_lat"), unpacked(ds, "flash_lon")
        offset, energy, area = unpacked(ds, name), unpacked(ds, "flash_energy"), unpacked(ds, "flash_area")
    per_unit = {"seconds": 1e9, "milliseconds": 1e6}[unit]
    start = dt.datetime.strptime(path.name.split("_")[3][1:14], "%Y%j%H%M%S").replace(tzinfo=dt.timezone.utc)
    start_ns = int(start.timestamp()) * 10**9
    keep = np.isfinite(lat) & np.isfinite(lon)
    flashes = got["flashes"]
    assert len(flashes) == int(keep.sum()) and got["n_files"] == 1
    for f, i in zip(flashes, np.nonzero(keep)[0]):
        assert f["lat"] == lat[i]
        want_lon = math.fmod(lon[i] + 180.0, 360.0)
        want_lon = (want_lon + 360.0 if want_lon < 0 else want_lon) - 180.0
        assert f["lon"] == (180.0 if want_lon == -180.0 else want_lon)
        assert f["time"]["s"] * 10**9 + f["time"]["ns"] == start_ns + round_half_away(offset[i] * per_unit)
        assert f["energy_j"] == (None if np.isnan(energy[i]) else energy[i])
        assert f["area_m2"] == (None if np.isnan(area[i]) else area[i])
        assert f["source_file"] == path.name
    times = [f["time"]["s"] * 10**9 + f["time"]["ns"] for f in flashes]
    assert got["first_time"]["s"] * 10**9 + got["first_time"]["ns"] == min(times)


def test_g18_flashes_are_not_early_and_areas_are_positive(tmp_path):
    """Read at the unsigned width, the G18 offsets lie inside the file's 20 s and no area is negative."""
    path = next(f for f in WITH if "_G18_" in f.name)
    place(path, tmp_path / path.name)
    got = run_tool("glm-collect", tmp_path)
    start = dt.datetime(2023, 1, 26, 19, 0, tzinfo=dt.timezone.utc).timestamp()
    assert all(0 <= f["time"]["s"] - start <= 20 for f in got["flashes"])
    assert all(f["area_m2"] > 0 for f in got["flashes"] if f["area_m2"] is not None)
    assert any(f["lon"] > 170 for f in got["flashes"]) and any(f["lon"] < -170 for f in got["flashes"])


def test_the_empty_file_alone_gives_no_flashes(tmp_path):
    place(EMPTY, tmp_path / EMPTY.name)
    assert run_tool("glm-collect", tmp_path) == {"flashes": [], "n_files": 0, "first_time": None, "last_time": None}
    other = WITH[0]
    place(other, tmp_path / other.name)
    got = run_tool("glm-collect", tmp_path)
    assert got["n_files"] == 1 and {f["source_file"] for f in got["flashes"]} == {other.name}


def write_glm(path, lat, lon, offset, energy=None, area=None, coverage=None, fill=None):
    with netCDF4.Dataset(path, "w") as ds:
        ds.createDimension("n", None)
        for name, values in (("flash_lat", lat), ("flash_lon", lon), (OFFSET, offset)):
            ds.createVariable(name, "f4", ("n",))[:] = np.asarray(values, "f4")
        if energy is not None:
            v = ds.createVariable("flash_energy", "f4", ("n",), fill_value=fill)
            v.set_auto_maskandscale(False)
            v[:] = np.asarray(energy, "f4")
        if area is not None:
            ds.createDimension("m", len(area))
            ds.createVariable("flash_area", "f4", ("m",))[:] = np.asarray(area, "f4")
        if coverage is not None:
            ds.time_coverage_start = coverage


def test_collection_edge_cases(tmp_path):
    d = tmp_path / "a"
    d.mkdir()
    name = "OR_GLM-L2-LCFA_G16_s20240010000000_e20240010000200_c20240010000210.nc"
    write_glm(d / "b.nc", [10, 11, 12], [190, -180, 5], [0.5, 0.0, float("nan")], coverage="2024-05-01T12:00:00Z")
    write_glm(d / "a.NC", [1, np.nan, 3, 4, 5], [1, 2, 3, 4, 5], [0, 0, 0, 0, 0], energy=[-1, -0.6, -1.4, -1.6, -0.5],
              area=[7, 8], coverage="  2024-05-01T12:00:00+02:00 ", fill=-1.0)
    write_glm(d / name, [], [], [])
    (d / "notes.txt").write_text("x")
    got = run_tool("glm-collect", d)
    assert got["n_files"] == 2
    flashes = got["flashes"]
    assert [f["source_file"] for f in flashes] == ["a.NC"] * 4 + ["b.nc"] * 2
    a = flashes[:4]  # the flash with a NaN latitude is skipped
    assert [f["energy_j"] for f in a] == [None, None, float(np.float32(-1.6)), -0.5]
    assert [f["area_m2"] for f in a] == [7.0, None, None, None]
    assert a[0]["time"]["text"] == "2024-05-01T10:00:00Z"
    b = flashes[4:]  # the flash without an offset (NaN) is skipped
    assert [f["lon"] for f in b] == [-170.0, 180.0]
    assert b[0]["time"]["text"] == "2024-05-01T12:00:00.500Z"
    assert b[1]["time"]["text"] == "2024-05-01T12:00:00Z" and b[0]["energy_j"] is None
    # The start comes from the file, never its name: a file without time_coverage_start (or
    # units on its offsets) is unreadable, and a folder of nothing else fails naming it.
    e = tmp_path / "e"
    e.mkdir()
    bad = e / "OR_GLM-L2-LCFA_G16_s20240010000000_e20240010000200_c20240010000210.nc"
    write_glm(bad, [1], [1], [0])
    assert run_tool("glm-collect", e) == {
        "error": f"no readable GLM file in {e}: {bad.name}: could not resolve GLM file start time from {bad}"}
    for files in (["x.txt"], [".nc"]):
        f = tmp_path / files[0].replace(".", "_")
        f.mkdir()
        (f / files[0]).write_text("x")
        assert run_tool("glm-collect", f) == {"error": f"no .nc GLM files found in {f}"}


@pytest.mark.parametrize("env,want", [
    ({"VELMORA_GLM_DIR": ""}, ""),
    ({"VELMORA_GLM_DIR": "/v", "ZJQ_GLM_DIR": "/z"}, "/v"),
    ({"ZJQ_GLM_DIR": "/z", "HOME": "/home/u"}, "/z"),
    ({"HOME": "/home/u"}, "/home/u/lightning-test/data/glm"),
    ({"USERPROFILE": "/p", "HOME": "/home/u"}, "/p/lightning-test/data/glm"),
    ({}, "glm"),
])
def test_default_folder_in_subprocesses(env, want):
    base = {k: v for k, v in os.environ.items()
            if k not in ("VELMORA_GLM_DIR", "ZJQ_GLM_DIR", "HOME", "USERPROFILE")}
    assert run_tool("glm-dir", env={**base, **env}) == want
