"""Execution plans loaded by velmora's pipeline (through the pipeline_tool test program).

Real bytes: the sample run served by the loopback mirror in place of the data services; the
decoded volumes are read back from their decode-cache files with the independent reader of
volume_format_support and compared with ecCodes' values of the same files. Failures: local files
written with ecCodes (the sample run's writer) decoded in place of the plan's downloads.
"""
import json
import os
import subprocess
import sys
from pathlib import Path

import numpy as np
import pytest

eccodes = pytest.importorskip("eccodes")

import volume_decode_support as vd  # noqa: E402
from built_tools import find_built_tool  # noqa: E402
from sample_run_support import DATE, hrrr_file  # noqa: E402
from volume_format_support import parse_pressure, parse_surface, read_envelope  # noqa: E402

ROOT = Path(__file__).resolve().parents[2]
MIRROR = ROOT / "tools" / "mirror_server.py"
CYCLE_HOUR = 18
HRRR_LEVELS = [1000, 975, 950, 925, 900, 875, 850, 825, 800, 775, 750, 725, 700, 650, 600, 550, 500, 450,
               400, 350, 300, 250, 200, 150, 100]


def tool(*args, env=None, notes=None):
    """The tool's report; its standard-error lines are added to `notes` when given."""
    exe = find_built_tool("VELMORA_PIPELINE_TOOL", "pipeline", "pipeline_tool")
    out = subprocess.run([str(exe), *map(str, args)], check=True, capture_output=True, text=True, env=env)
    if notes is not None:
        notes.extend(out.stderr.splitlines())
    return json.loads(out.stdout)


@pytest.fixture()
def services(sample_run, tmp_path):
    """The sample run's mirror: object stores on 127.0.0.1, NOMADS on 127.0.0.2. Gives the
    environment for the tool and the request log."""
    log = tmp_path / "requests.jsonl"
    proc = subprocess.Popen([sys.executable, str(MIRROR), "--root", str(sample_run / "mirror"),
                             "--host", "127.0.0.1", "--host", "127.0.0.2", "--log", str(log),
                             "--lifetime", "300"], stdout=subprocess.PIPE, text=True)
    try:
        ports = json.loads(proc.stdout.readline())["ports"]
        buckets = f"http://127.0.0.1:{ports['127.0.0.1']}"
        env = dict(os.environ)
        env["VELMORA_NOMADS_BASE_URL"] = f"http://127.0.0.2:{ports['127.0.0.2']}"
        for role in ("HRRR_BUCKET", "GFS_BUCKET", "GOOGLE_STORAGE", "AZURE_HRRR"):
            env[f"VELMORA_{role}_BASE_URL"] = buckets
        env["VELMORA_NOMADS_MIN_INTERVAL_MS"] = "20"
        env["VELMORA_NOMADS_RATE_STATE"] = str(tmp_path / "pace.state")
        env.pop("VELMORA_PRESSURE_OPTIONAL_FIELDS", None)
        yield env, log
    finally:
        proc.terminate()
        proc.wait()


def requests(log):
    return [json.loads(line) for line in log.read_text().splitlines()] if log.exists() else []


def volume(path, parse):
    return parse(read_envelope(Path(path).read_bytes())["payload"])


def test_hrrr_hour_from_the_mirror_equals_ecc_and_second_load_decodes_nothing(tmp_path, services, sample_run):
    env, log = services
    cache = tmp_path / "cache"
    out = tool("load", cache, "hrrr", DATE, CYCLE_HOUR, 3, "aws", env=env)
    assert [k["product"] for k in out["keys"]] == ["prs", "sfc"], "two keys, prs first"
    assert out["fetch_failures"] == {} and out["bundle_failures"] == {}
    assert out["fetch_calls"] == 2 and len(out["fetched"]) == 2
    assert all(f["patterns"] for f in out["fetched"]), "object stores are asked for subsets"
    assert out["pair"] == "ok"
    [s], [p] = out["surface"], out["pressure"]
    assert s["id"] == f"surface_analysis@hrrr:{DATE}{CYCLE_HOUR}z+f003:sfc"
    assert s["from_cache"] is False and p["from_cache"] is False
    assert s["written"] and p["written"]
    assert p["levels_hpa"] == HRRR_LEVELS, "levels descending, in hPa"

    grib = hrrr_file(sample_run, "wrfprs", 3)
    msgs = vd.ec_messages(grib)
    pv = volume(p["path"], parse_pressure)
    assert pv["pressure_levels_hpa"].tolist() == HRRR_LEVELS

    def vol(c, n):
        return np.concatenate([vd.grid_order(vd.find(msgs, 0, c, n, 100, lv * 100.0)) for lv in HRRR_LEVELS])

    vd.close(pv["temperature_c_3d"], vol(0, 0) - 273.15)
    vd.close(pv["u_ms_3d"], vol(2, 2))
    vd.close(pv["gh_m_3d"], vol(3, 5))
    sv = volume(s["path"], parse_surface)
    smsgs = vd.ec_messages(hrrr_file(sample_run, "wrfsfc", 3))
    vd.close(sv["t2_k"], vd.grid_order(vd.find(smsgs, 0, 0, 0, 103, 2)))
    assert (sv["nx"], sv["ny"]) == (s["nx"], s["ny"]) == (180, 106)

    # Again, with every download's bytes replaced by junk: the decodes come from the decode
    # cache, so no decoder ever sees the junk.
    again = tool("load", cache, "hrrr", DATE, CYCLE_HOUR, 3, "aws", "--junk-bytes", env=env)
    assert again["bundle_failures"] == {} and again["pair"] == "ok"
    assert [d["from_cache"] for d in again["surface"] + again["pressure"]] == [True, True]
    assert all(f["from_cache"] for f in again["fetched"]), "served by the fetch cache"


def test_gfs_like_hour_is_one_download_and_two_decodes(tmp_path, services):
    env, log = services
    out = tool("load", tmp_path / "cache", "gfs", DATE, CYCLE_HOUR, 0, "aws",
               "--surface-product", "pgrb2.1p00", "--pressure-product", "pgrb2.1p00", env=env)
    assert [k["product"] for k in out["keys"]] == ["pgrb2.1p00"]
    assert out["fetch_calls"] == 1 and len(out["fetched"]) == 1
    assert out["bundle_failures"] == {} and out["pair"] == "ok"
    assert len(out["surface"]) == 1 and len(out["pressure"]) == 1
    assert out["pressure"][0]["levels_hpa"] == [1000, 850, 700, 500, 250]
    paths = {r["path"] for r in requests(log) if r["method"] == "GET"}
    assert paths and all(p.split("/")[-1].startswith("gfs.t18z.pgrb2.1p00.f000") for p in paths), paths
    # The one file's patterns are the surface defaults followed by the pressure defaults.
    patterns = out["fetched"][0]["patterns"]
    assert patterns.index("TMP:2 m above ground") < patterns.index("HGT")


def test_pressure_cache_name_carries_the_optional_fields_setting(tmp_path, services):
    """Whole files from NOMADS: the same request whatever the setting, so only the cache file's
    name keeps a set decoded without the optional volumes from being served where they are
    wanted (and the reverse)."""
    env, _ = services
    cache = tmp_path / "cache"

    def load(setting):
        e = dict(env, VELMORA_PRESSURE_OPTIONAL_FIELDS=setting)
        out = tool("load", cache, "hrrr", DATE, CYCLE_HOUR, 3, "nomads", env=e)
        assert out["bundle_failures"] == {}
        assert all(f["patterns"] == [] for f in out["fetched"]), "NOMADS: whole files"
        return out["pressure"][0]

    off = load("off")
    assert Path(off["path"]).name == "pressure_core.bin" and off["optional"] == [] and not off["from_cache"]
    on = load("on")
    assert Path(on["path"]).name == "pressure.bin" and not on["from_cache"]
    assert len(on["optional"]) == 7
    assert Path(on["path"]).parent == Path(off["path"]).parent
    again_off = load("0")
    assert again_off["from_cache"] and again_off["optional"] == []
    again_on = load("yes")
    assert again_on["from_cache"] and len(again_on["optional"]) == 7


def test_hrrr_run_resolution_finds_the_newest_run_with_the_hour(services):
    env, _ = services
    assert tool("resolve-hrrr", DATE, "-", 3, "aws", env=env) == {"date": DATE, "hour": CYCLE_HOUR, "source": "aws"}
    assert tool("resolve-hrrr", DATE, 7, 3, "aws", env=env) == {"date": DATE, "hour": 7, "source": "aws"}, \
        "a named cycle is not probed"
    assert tool("resolve-hrrr", "20240230", 7, 3, "aws", env=env) == {
        "error": "invalid cycle date '20240230', expected YYYYMMDD"}


# ---- The decode failure table on ecCodes-made files ------------------------------------------

GRID = vd.REGIONAL_LL     # 12 x 8
OTHER = vd.GLOBAL_SN      # 36 x 19
LEVELS = vd.LEVELS


def surface_fields():
    return [("PRES", vd.SFC, 90000.0, 12000.0, None), ("TMP", vd.M2, 250.0, 60.0, None),
            ("SPFH", vd.M2, 0.001, 0.01, None), ("UGRD", vd.M10, -20.0, 40.0, None),
            ("VGRD", vd.M10, -20.0, 40.0, None)]


def write(tmp_path, name, grid, fields):
    """A file of the hour `decode` asks for (3): the decoders read only that hour's messages."""
    return vd.write_grib(tmp_path / name, grid, fields, hour=3)


def bundle(word, hour=3):
    return f"{word}_analysis@hrrr:{DATE}{CYCLE_HOUR}z+f{hour:03d}:" + {"surface": "sfc", "pressure": "prs",
                                                                        "native": "nat"}[word]


def decode(tmp_path, *extra, cache=None, env=None, notes=None):
    return tool("decode", cache or tmp_path / "cache", "hrrr", DATE, CYCLE_HOUR, 3, "aws", *extra, env=env,
                notes=notes)


def garbage_text(tmp_path):
    """The GRIB2 parser's text for the garbage file, as the volume decoders display it."""
    bad = tmp_path / "garbage.grib2"
    bad.write_bytes(b"GRIB\x00\x00\x00\x02not a message")
    return bad, vd.run_tool("pressure", bad, tmp_path / "g.bin", "nocache")["error"]


def pressure_case(tmp_path, case):
    fields = {
        "no isobaric": lambda: surface_fields(),
        "inconsistent grids": None,
        "no v wind": lambda: [f for f in vd.pressure_fields() if f[0] != "VGRD"],
        "no height": lambda: [f for f in vd.pressure_fields() if f[0] != "GP"],
        "no humidity": lambda: [f for f in vd.pressure_fields() if f[0] != "DPT"],
        "no common level": lambda: ([("TMP", vd.iso(lv), 200.0, 100.0, None) for lv in LEVELS[:3]] +
                                    [f for f in vd.pressure_fields(tmp_levels=[]) if f[1].value1 / 100.0
                                     not in LEVELS[:3]]),
    }[case]
    if fields is None:
        a = write(tmp_path, "a.grib2", GRID, vd.pressure_fields())
        b = write(tmp_path, "b.grib2", OTHER, [("VVEL", vd.iso(500), 0.0, 1.0, None)])
        both = tmp_path / "both.grib2"
        both.write_bytes(a.read_bytes() + b.read_bytes())
        return both
    return write(tmp_path, "p.grib2", GRID, fields())


@pytest.mark.parametrize("case,text", [
    ("no isobaric", "pressure family had no isobaric GRIB messages"),
    ("inconsistent grids", "pressure family contained inconsistent grid shapes"),
    ("no v wind", "missing GRIB records for discipline=0 category=2 number=3 level_type=100"),
    ("no height", "missing pressure-level height/geopotential field"),
    ("no humidity", "missing pressure-level specific humidity/dewpoint/RH field for thermodynamics"),
    ("no common level", "pressure family had no common thermodynamic levels"),
])
def test_pressure_decode_failures(tmp_path, case, text):
    sfc = write(tmp_path, "s.grib2", GRID, surface_fields())
    out = decode(tmp_path, "--surface", sfc, "--pressure", pressure_case(tmp_path, case))
    assert out["bundle_failures"] == {bundle("pressure"): text}
    assert len(out["surface"]) == 1 and out["pressure"] == []
    # Only the family that failed is named.
    assert out["pair"] == f"pressure bundle failed: {text}"


def test_fetch_failures_missed_fetches_and_parse_errors(tmp_path):
    bad, parse_text = garbage_text(tmp_path)
    prs = write(tmp_path, "p.grib2", GRID, vd.pressure_fields())
    # A fetch failure is the bundle's text unchanged; no bytes and no failure is a missed fetch.
    out = decode(tmp_path, "--surface-failure", "download client error: gone", "--pressure", prs, "--native")
    assert out["bundle_failures"] == {
        bundle("surface"): "download client error: gone",
        bundle("native"): f"planner missed fetch for bundle {bundle('native')}",
    }
    assert len(out["pressure"]) == 1, "a failed surface does not stop the pressure decode (no check)"
    # Parse errors are stored as their display text; a native bundle with bytes gets no entry.
    out = decode(tmp_path, "--surface", bad, "--pressure", bad, "--native", "--native-file", bad,
                 cache=tmp_path / "other-cache")
    assert out["bundle_failures"] == {bundle("surface"): vd.run_tool("surface", bad, tmp_path / "s.bin",
                                                                      "nocache")["error"],
                                      bundle("pressure"): parse_text}
    assert parse_text.startswith("Parse error: "), "the decoder's own text, without a prefix"
    assert out["surface"] == [] and out["pressure"] == []


def test_pressure_on_another_grid_than_its_surface(tmp_path):
    sfc = write(tmp_path, "s.grib2", OTHER, [("PRES", vd.SFC, 90000.0, 12000.0, None),
                                              ("TMP", vd.M2, 250.0, 60.0, None),
                                              ("RH", vd.M2, 10.0, 80.0, None),
                                              ("UGRD", vd.M10, -20.0, 40.0, None),
                                              ("VGRD", vd.M10, -20.0, 40.0, None)])
    prs = write(tmp_path, "p.grib2", GRID, vd.pressure_fields())
    out = decode(tmp_path, "--surface", sfc, "--pressure", prs)
    assert out["bundle_failures"] == {bundle("pressure"): "pressure decode shape 12x8 did not match surface shape 36x19"}
    # Read back from the decode cache, the set has no shape: the volume lengths are checked.
    out = decode(tmp_path, "--surface", sfc, "--pressure", prs)
    assert out["bundle_failures"] == {bundle("pressure"): "pressure decode fields did not match the surface grid shape"}


def test_cache_switch_and_cache_write_error(tmp_path):
    sfc = write(tmp_path, "s.grib2", GRID, surface_fields())
    prs = write(tmp_path, "p.grib2", GRID, vd.pressure_fields())
    off = decode(tmp_path, "--surface", sfc, "--pressure", prs, "--no-cache")
    assert off["bundle_failures"] == {}
    for d in off["surface"] + off["pressure"]:
        assert d["from_cache"] is False and d["path"] and not d["written"], "path filled, nothing written"
    assert not (tmp_path / "cache").exists()
    # A decode-cache write error keeps the decode, and one line names the file not kept.
    decoded = Path(off["surface"][0]["path"]).parent
    decoded.parent.mkdir(parents=True)
    decoded.write_text("a file where the folder belongs")
    notes = []
    out = decode(tmp_path, "--surface", sfc, "--pressure", prs, notes=notes)
    assert out["bundle_failures"] == {} and out["pair"] == "ok"
    assert [(d["from_cache"], d["written"]) for d in out["surface"]] == [(False, False)]
    assert f"  decode cache could not keep {off['surface'][0]['path']}; the fresh decode is used: cache error: " \
        "Not a directory (os error 20)" in notes, notes
    on = decode(tmp_path, "--surface", sfc, "--pressure", prs, cache=tmp_path / "cache2")
    assert on["bundle_failures"] == {} and on["pair"] == "ok"
    assert all(d["written"] and not d["from_cache"] for d in on["surface"] + on["pressure"])
    pv = volume(on["pressure"][0]["path"], parse_pressure)
    msgs = vd.ec_messages(prs)
    t = np.concatenate([vd.grid_order(vd.find(msgs, 0, 0, 0, 100, lv * 100.0)) for lv in LEVELS])
    vd.close(pv["temperature_c_3d"], t - 273.15)


# ---- Local forecast archives ---------------------------------------------------------------

def archive_file(path):
    """A small archive file (netCDF-4): a 3 x 4 global grid, the surface set and two complete
    pressure levels with vertical velocity."""
    netCDF4 = pytest.importorskip("netCDF4")
    rng = np.random.default_rng(16)
    lat, lon = np.array([10.0, 0.0, -10.0]), np.array([0.0, 90.0, 180.0, 270.0])
    values = {}
    with netCDF4.Dataset(path, "w", format="NETCDF4") as ds:
        ds.createDimension("lat", 3)
        ds.createDimension("lon", 4)
        ds.createVariable("lat", "f8", ("lat",))[:] = lat
        ds.createVariable("lon", "f8", ("lon",))[:] = lon
        for name, lo, hi in [("sp", 90000, 101000), ("t2m", 260, 300), ("u10m", -9, 9), ("v10m", -9, 9),
                             ("t1000", 270, 300), ("q1000", 0.001, 0.02), ("u1000", -9, 9), ("v1000", -9, 9),
                             ("z1000", 100, 1000), ("w1000", -1, 1), ("t850", 260, 290), ("q850", 0.001, 0.01),
                             ("u850", -9, 9), ("v850", -9, 9), ("z850", 10000, 15000), ("w850", -1, 1)]:
            values[name] = rng.uniform(lo, hi, size=(3, 4))
            ds.createVariable(name, "f8", ("lat", "lon"))[:] = values[name]
        values["d2m"] = values["t2m"] - 5.0
        ds.createVariable("d2m", "f8", ("lat", "lon"))[:] = values["d2m"]
    order = np.argsort(np.where(lon > 180.0, lon - 360.0, lon), kind="stable")
    return {k: v[:, order].ravel() for k, v in values.items()}


@pytest.mark.parametrize("how", [(), ("--bytes-only",)], ids=["by path", "from bytes"])
def test_archive_bundles_decode_by_path_or_from_bytes(tmp_path, how):
    path = tmp_path / "lead003.nc"
    ref = archive_file(path)
    out = tool("decode", tmp_path / "cache", "hrrr", DATE, CYCLE_HOUR, 3, "earth2-archive",
               "--surface", path, "--pressure", path, *how)
    assert out["bundle_failures"] == {} and out["pair"] == "ok"
    [s], [p] = out["surface"], out["pressure"]
    assert (s["nx"], s["ny"]) == (4, 3)
    assert p["levels_hpa"] == [1000, 850] and p["optional"] == ["omega_pa_s_3d"]
    sv, pv = volume(s["path"], parse_surface), volume(p["path"], parse_pressure)
    vd.close(sv["t2_k"], ref["t2m"])
    assert sv["orog_missing"] is True
    vd.close(pv["temperature_c_3d"], np.concatenate([ref["t1000"], ref["t850"]]) - 273.15)
    q = np.concatenate([ref["q1000"], ref["q850"]])
    vd.close(pv["qvapor_kgkg_3d"], q / (1.0 - q))  # held as mixing ratio, as the surface volume holds it
    vd.close(pv["gh_m_3d"], np.concatenate([ref["z1000"], ref["z850"]]) * vd.G_INV)
    vd.close(pv["omega_pa_s_3d"], np.concatenate([ref["w1000"], ref["w850"]]))
    again = tool("decode", tmp_path / "cache", "hrrr", DATE, CYCLE_HOUR, 3, "earth2-archive",
                 "--surface", path, "--pressure", path, *how)
    assert [d["from_cache"] for d in again["surface"] + again["pressure"]] == [True, True]
