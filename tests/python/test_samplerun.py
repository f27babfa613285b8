"""The sample model run maker: files parse, inventories match, fields cover
what the volumes and products read, values are physically plausible."""
from __future__ import annotations

import functools
import hashlib
import json
import re
import sys
from pathlib import Path

import eccodes as ec
import numpy as np
import pytest

from sample_run_support import DATE, HRRR_DIR, hrrr_file, make_sample_run

ROOT = Path(__file__).resolve().parents[2]
BUDGET_BYTES = 30 * 1000 * 1000


@pytest.fixture(scope="session")
def run_dir() -> Path:
    return make_sample_run()


@pytest.fixture(scope="session")
def manifest(run_dir) -> dict:
    return json.loads((run_dir / "sample_run.json").read_text())


@functools.lru_cache(maxsize=None)
def messages(path: str):
    """Every message of a file: offset, identity keys and values."""
    out = []
    with open(path, "rb") as f:
        while True:
            h = ec.codes_grib_new_from_file(f)
            if h is None:
                break
            try:
                m = {k: ec.codes_get_long(h, k) for k in (
                    "offset", "totalLength", "discipline", "parameterCategory", "parameterNumber",
                    "typeOfFirstFixedSurface", "productDefinitionTemplateNumber",
                    "dataRepresentationTemplateNumber", "gridDefinitionTemplateNumber",
                    "scanningMode")}
                m["level"] = ec.codes_get_double(h, "level") if ec.codes_is_defined(h, "level") else None
                if m["dataRepresentationTemplateNumber"] == 3:
                    m["order"] = ec.codes_get_long(h, "orderOfSpatialDifferencing")
                m["stepRange"] = ec.codes_get_string(h, "stepRange")
                m["first"] = _surface_value(h, "First")
                m["second"] = _surface_value(h, "Second")
                m["values"] = ec.codes_get_values(h)
                m["nx"] = ec.codes_get_long(h, "Nx" if m["gridDefinitionTemplateNumber"] == 30 else "Ni")
                m["ny"] = ec.codes_get_long(h, "Ny" if m["gridDefinitionTemplateNumber"] == 30 else "Nj")
            finally:
                ec.codes_release(h)
            out.append(m)
    return out


def _surface_value(h, which):
    if ec.codes_is_missing(h, f"scaledValueOf{which}FixedSurface"):
        return None
    v = ec.codes_get_long(h, f"scaledValueOf{which}FixedSurface")
    s = ec.codes_get_long(h, f"scaleFactorOf{which}FixedSurface")
    return v / 10 ** s


def inventory(path: Path):
    lines = Path(str(path) + ".idx").read_text().splitlines()
    rows = []
    for line in lines:
        parts = line.split(":")
        rows.append(dict(n=int(parts[0]), offset=int(parts[1]), date=parts[2], var=parts[3],
                         level=parts[4], time=parts[5], line=line))
    return rows


def idx_matches(rows, pattern):
    """The download layer's rule: name equals, level text contains."""
    var, _, level = pattern.partition(":")
    return [r for r in rows if r["var"] == var and (level == "" or level in r["level"])]


def all_files(manifest, run_dir):
    return [run_dir / f["path"] for f in manifest["files"]]


# ------------------------------------------------------------------ structure
def test_every_file_parses_with_ecmwf_decoder_and_uses_ncep_packing(manifest, run_dir):
    for path in all_files(manifest, run_dir):
        msgs = messages(str(path))
        assert msgs, path
        for m in msgs:
            assert m["dataRepresentationTemplateNumber"] == 3, path
            assert m["order"] == 2, path
            assert np.isfinite(m["values"]).all() or path.name.startswith("ndfd"), path


@pytest.mark.parametrize("word", ["wrfsfc", "wrfprs", "wrfnat"])
def test_hrrr_files_are_lambert_south_to_north_on_one_grid(run_dir, manifest, word):
    for hour in range(7):
        for m in messages(str(hrrr_file(run_dir, word, hour))):
            assert m["gridDefinitionTemplateNumber"] == 30
            assert m["scanningMode"] == 0x40
            assert (m["nx"], m["ny"]) == (manifest["grid"]["nx"], manifest["grid"]["ny"])


def test_idx_offsets_are_the_message_offsets(manifest, run_dir):
    for path in all_files(manifest, run_dir):
        rows = inventory(path)
        msgs = messages(str(path))
        assert [r["offset"] for r in rows] == [m["offset"] for m in msgs], path
        assert [r["n"] for r in rows] == list(range(1, len(msgs) + 1))
        data = path.read_bytes()
        for r in rows:
            assert data[r["offset"]:r["offset"] + 4] == b"GRIB"
        last = msgs[-1]
        assert last["offset"] + last["totalLength"] == len(data)


IDX_LINE = re.compile(r"^\d+:\d+:d=\d{10}:[A-Z0-9]+:[^:]+:(anl|\d+ hour fcst|\d+-\d+ hour (acc|max|min) fcst|0-0 day (acc|max|min) fcst):$")

# Inventory names and the parameter identity each stands for.
NAMES = {
    "TMP": (0, 0, 0), "DPT": (0, 0, 6), "SPFH": (0, 1, 0), "RH": (0, 1, 1), "UGRD": (0, 2, 2),
    "VGRD": (0, 2, 3), "HGT": (0, 3, 5), "PRES": (0, 3, 0), "APCP": (0, 1, 8), "MXUPHL": (0, 7, 199),
    "WIND": (0, 2, 1), "CAPE": (0, 7, 6), "CIN": (0, 7, 7), "REFC": (0, 16, 196), "REFD": (0, 16, 195),
    "ABSV": (0, 2, 10), "VVEL": (0, 2, 8), "SBT113": (3, 192, 7), "PRMSL": (0, 3, 1), "MSLMA": (0, 3, 198),
}


def test_idx_lines_name_their_messages(manifest, run_dir):
    for path in all_files(manifest, run_dir):
        for row, m in zip(inventory(path), messages(str(path))):
            assert IDX_LINE.match(row["line"]), row["line"]
            assert row["date"] == "d=2026061518"
            ident = NAMES.get(row["var"])
            if ident:
                assert (m["discipline"], m["parameterCategory"], m["parameterNumber"]) == ident, row
            if row["level"].endswith(" mb") and "above" not in row["level"]:
                assert m["typeOfFirstFixedSurface"] == 100
                assert m["first"] == float(row["level"][:-3]) * 100.0
            stat = m["productDefinitionTemplateNumber"] == 8
            assert stat == (" acc " in row["time"] or " max " in row["time"]), row


# ------------------------------------------------------------------ coverage
SURFACE_VOLUME = ["PRES:surface", "HGT:surface", "TMP:2 m above ground", "SPFH:2 m above ground",
                  "DPT:2 m above ground", "RH:2 m above ground", "UGRD:10 m above ground",
                  "VGRD:10 m above ground", "CAPE:surface", "CAPE:90-0 mb above ground",
                  "CAPE:255-0 mb above ground", "HPBL:surface"]
DIRECT_SURFACE = ["MSLMA:mean sea level", "GUST:surface", "PWAT:entire atmosphere",
                  "TCDC:entire atmosphere", "LCDC:low cloud layer", "MCDC:middle cloud layer",
                  "HCDC:high cloud layer", "VIS:surface", "LTNGSD:1 m above ground",
                  "LTNGSD:2 m above ground", "LTNG:entire atmosphere", "APCP:surface", "CRAIN:surface",
                  "CFRZR:surface", "CICEP:surface", "CSNOW:surface"]
NATIVE_PRODUCTS = ["REFC:entire atmosphere", "REFD:1000 m above ground", "MXUPHL:5000-2000",
                   "SBT113:top of atmosphere", "MASSDEN:8 m above ground",
                   "COLMD:entire atmosphere (considered as a single layer)"]
DERIVED_NATIVE = ["CIN:surface", "CIN:90-0 mb above ground", "CIN:255-0 mb above ground",
                  "HGT:level of adiabatic condensation from sfc", "LAI:surface"]
WINDOWED = ["APCP:surface", "MXUPHL", "WIND:10 m above ground", "TMP:2 m above ground",
            "RH:2 m above ground", "DPT:2 m above ground"]
PRESSURE_FIELDS = ["HGT", "TMP", "RH", "DPT", "SPFH", "UGRD", "VGRD", "VVEL", "ABSV", "CLMR",
                   "CIMIXR", "RWMR", "SNMR", "GRLE"]


@pytest.mark.parametrize("hour", range(7))
def test_surface_file_carries_volume_direct_derived_and_windowed_fields(run_dir, hour):
    rows = inventory(hrrr_file(run_dir, "wrfsfc", hour))
    for pat in SURFACE_VOLUME + DIRECT_SURFACE + NATIVE_PRODUCTS + DERIVED_NATIVE + WINDOWED:
        assert idx_matches(rows, pat), (hour, pat)


@pytest.mark.parametrize("hour", [0, 3, 6])
def test_pressure_file_has_every_field_on_every_level(run_dir, manifest, hour):
    rows = inventory(hrrr_file(run_dir, "wrfprs", hour))
    for lev in manifest["pressure_levels_hpa"]:
        for name in PRESSURE_FIELDS:
            assert len(idx_matches(rows, f"{name}:{lev} mb")) == 1, (name, lev)


@pytest.mark.parametrize("hour", [0, 6])
def test_native_file_has_hybrid_columns_and_convective_products(run_dir, hour):
    rows = inventory(hrrr_file(run_dir, "wrfnat", hour))
    for pat in NATIVE_PRODUCTS:
        assert idx_matches(rows, pat), pat
    for name in ["PRES", "HGT", "TMP", "SPFH", "UGRD", "VGRD", "MASSDEN"]:
        assert len(idx_matches(rows, f"{name}:hybrid level")) >= 10, name


@pytest.mark.parametrize("hour", range(7))
def test_statistical_windows_follow_ncep(run_dir, hour):
    rows = inventory(hrrr_file(run_dir, "wrfsfc", hour))
    apcp = [r["time"] for r in idx_matches(rows, "APCP:surface")]
    uh = [r["time"] for r in idx_matches(rows, "MXUPHL:5000-2000")]
    wind = [r["time"] for r in idx_matches(rows, "WIND:10 m above ground")]
    if hour == 0:
        assert apcp == ["0-0 day acc fcst"]
        assert uh == wind == ["0-0 day max fcst"]
    else:
        expected = [f"0-{hour} hour acc fcst"] + ([f"{hour - 1}-{hour} hour acc fcst"] if hour > 1 else [])
        assert apcp == expected
        assert uh == wind == [f"{hour - 1}-{hour} hour max fcst"]


# ------------------------------------------------------------------ values
def field(path, disc, cat, num, ltype, first=None, step=None):
    for m in messages(str(path)):
        if ((m["discipline"], m["parameterCategory"], m["parameterNumber"], m["typeOfFirstFixedSurface"])
                == (disc, cat, num, ltype) and (first is None or m["first"] == first)
                and (step is None or m["stepRange"] == step)):
            return m["values"]
    raise KeyError((disc, cat, num, ltype, first, step))


def test_precipitation_accumulates_hour_by_hour(run_dir):
    prev = None
    for hour in range(1, 7):
        path = hrrr_file(run_dir, "wrfsfc", hour)
        total = field(path, 0, 1, 8, 1, step=f"0-{hour}")
        hourly = total if hour == 1 else field(path, 0, 1, 8, 1, step=f"{hour - 1}-{hour}")
        assert hourly.min() >= 0.0 and hourly.max() > 10.0
        if prev is not None:
            assert np.allclose(total, prev + hourly, atol=0.05)
            assert (total >= prev - 0.05).all()
        prev = total


def test_terrain_puts_low_pressure_levels_below_ground(run_dir):
    path = hrrr_file(run_dir, "wrfsfc", 0)
    psfc = field(path, 0, 3, 0, 1) / 100.0
    orog = field(path, 0, 3, 5, 1)
    assert orog.max() > 2500.0 and orog.min() >= 0.0
    assert (psfc < 1000.0).mean() > 0.5
    assert (psfc < 750.0).any() and psfc.max() > 1005.0
    # The 850 hPa surface lies below ground over the high terrain: its height
    # is then under the orography, as NCEP extrapolates it.
    prs = hrrr_file(run_dir, "wrfprs", 0)
    z850 = field(prs, 0, 3, 5, 100, first=85000.0)
    below = psfc < 850.0
    assert below.any() and (z850[below] < orog[below]).all()
    assert (z850[~below] >= orog[~below] - 1.0).all()


def test_heights_are_hydrostatic(run_dir):
    prs = hrrr_file(run_dir, "wrfprs", 2)
    z1000 = field(prs, 0, 3, 5, 100, first=100000.0)
    z500 = field(prs, 0, 3, 5, 100, first=50000.0)
    assert 5400.0 < z500.min() and z500.max() < 6050.0
    # Hypsometric thickness from the mean virtual temperature of the layer
    levels = [1000, 925, 850, 700, 500]
    tv = []
    for lev in levels:
        t = field(prs, 0, 0, 0, 100, first=lev * 100.0)
        q = field(prs, 0, 1, 0, 100, first=lev * 100.0)
        tv.append(t * (1.0 + 0.608 * q))
    lnp = np.log(np.array(levels, dtype=float))
    mean_tv = sum(0.5 * (tv[k] + tv[k + 1]) * (lnp[k] - lnp[k + 1]) for k in range(4)) / (lnp[0] - lnp[-1])
    thickness = 287.04 / 9.80665 * mean_tv * np.log(2.0)
    assert np.abs((z500 - z1000) - thickness).max() < 40.0


def sounding_at(run_dir, hour, i):
    sfc = hrrr_file(run_dir, "wrfsfc", hour)
    prs = hrrr_file(run_dir, "wrfprs", hour)
    ps = field(sfc, 0, 3, 0, 1)[i] / 100.0
    p, t, td = [ps], [field(sfc, 0, 0, 0, 103, 2.0)[i]], [field(sfc, 0, 0, 6, 103, 2.0)[i]]
    for m in messages(str(prs)):
        if m["typeOfFirstFixedSurface"] == 100 and m["first"] / 100.0 < ps - 1.0:
            key = (m["discipline"], m["parameterCategory"], m["parameterNumber"])
            if key == (0, 0, 0):
                p.append(m["first"] / 100.0)
                t.append(m["values"][i])
            elif key == (0, 0, 6):
                td.append(m["values"][i])
    return np.array(p), np.array(t), np.array(td)


def test_moist_sector_has_surface_based_cape_and_cold_sector_has_none(run_dir):
    from metpy.calc import surface_based_cape_cin
    from metpy.units import units
    sfc = hrrr_file(run_dir, "wrfsfc", 3)
    native = field(sfc, 0, 7, 6, 1)
    assert 3000.0 < native.max() < 7500.0
    assert 0.03 < (native > 1000.0).mean() < 0.4
    order = np.argsort(native)
    for i in (int(order[-1]), int(order[-400])):
        p, t, td = sounding_at(run_dir, 3, i)
        cape, _ = surface_based_cape_cin(p * units.hPa, (t - 273.15) * units.degC, (td - 273.15) * units.degC)
        assert cape.m > 1000.0
        assert abs(cape.m - native[i]) < 0.25 * native[i]
    dry = int(np.flatnonzero(native == 0.0)[len(np.flatnonzero(native == 0.0)) // 2])
    p, t, td = sounding_at(run_dir, 3, dry)
    cape, _ = surface_based_cape_cin(p * units.hPa, (t - 273.15) * units.degC, (td - 273.15) * units.degC)
    assert cape.m < 100.0


def test_warm_sector_winds_are_sheared(run_dir):
    sfc = hrrr_file(run_dir, "wrfsfc", 1)
    prs = hrrr_file(run_dir, "wrfprs", 1)
    cape = field(sfc, 0, 7, 6, 1)
    i = int(np.argmax(cape))
    u10, v10 = field(sfc, 0, 2, 2, 103, 10.0)[i], field(sfc, 0, 2, 3, 103, 10.0)[i]
    u5, v5 = field(prs, 0, 2, 2, 100, 50000.0)[i], field(prs, 0, 2, 3, 100, 50000.0)[i]
    assert np.hypot(u5 - u10, v5 - v10) > 15.0


def test_convective_products_sit_in_the_moist_sector(run_dir):
    sfc = hrrr_file(run_dir, "wrfsfc", 4)
    uh = field(sfc, 0, 7, 199, 103, 5000.0)
    refc = field(sfc, 0, 16, 196, 10)
    assert uh.max() > 75.0 and refc.max() > 45.0 and refc.min() >= -10.0
    assert refc[np.argmax(uh)] > 35.0


# ------------------------------------------------------------------ other grids
def test_global_file_wraps_at_the_greenwich_meridian(run_dir):
    path = run_dir / f"mirror/pub/data/nccf/com/gfs/prod/gfs.{DATE}/18/atmos/gfs.t18z.pgrb2.1p00.f000"
    msgs = messages(str(path))
    m = msgs[0]
    assert (m["gridDefinitionTemplateNumber"], m["nx"], m["ny"], m["scanningMode"]) == (0, 360, 181, 0)
    with open(path, "rb") as f:
        h = ec.codes_grib_new_from_file(f)
        assert ec.codes_get_double(h, "longitudeOfLastGridPointInDegrees") == 359.0
        ec.codes_release(h)
    t500 = field(path, 0, 0, 0, 100, 50000.0).reshape(181, 360)
    # the step from 359 E back to 0 E is as small as any step within the row
    assert np.abs(t500[:, 0] - t500[:, -1]).max() <= np.abs(np.diff(t500, axis=1)).max() + 1e-6


def test_ndfd_like_file_has_alternate_rows_and_primary_missing_values(run_dir, manifest):
    path = run_dir / "extra/ndfd.conus.ds.temp.grib2"
    with open(path, "rb") as f:
        h = ec.codes_grib_new_from_file(f)
        try:
            assert ec.codes_get_long(h, "scanningMode") == 0x50
            assert ec.codes_get_long(h, "alternativeRowScanning") == 1
            assert ec.codes_get_long(h, "missingValueManagementUsed") == 1
            assert ec.codes_get_long(h, "bitmapPresent") == 0
            assert ec.codes_get_long(h, "numberOfMissing") == manifest["ndfd_missing_points"] > 0
            nx, ny = ec.codes_get_long(h, "Nx"), ec.codes_get_long(h, "Ny")
            ec.codes_set_double(h, "missingValue", 1e30)
            vals = ec.codes_get_values(h).reshape(ny, nx)
        finally:
            ec.codes_release(h)
    # Undoing the alternate rows yields a smooth field (neighbours in x agree).
    logical = vals.copy()
    logical[1::2] = logical[1::2, ::-1]
    both = (logical[:-1] < 1e29) & (logical[1:] < 1e29)
    assert both.sum() > 1000
    assert np.abs(logical[1:] - logical[:-1])[both].max() < 3.0
    storage = (vals[:-1] < 1e29) & (vals[1:] < 1e29)
    assert np.abs(vals[1:] - vals[:-1])[storage].max() > 3.0


# ------------------------------------------------------------------ layout and budget
def test_mirrors_serve_the_same_paths(run_dir):
    names = [f"hrrr.t18z.{w}f{h:02d}.grib2" for w in ("wrfsfc", "wrfprs", "wrfnat") for h in range(7)]
    for name in names:
        primary = (run_dir / HRRR_DIR / name).read_bytes()
        digest = hashlib.sha256(primary).digest()
        for base in (f"mirror/hrrr.{DATE}/conus", f"mirror/high-resolution-rapid-refresh/hrrr.{DATE}/conus",
                     f"mirror/hrrr/hrrr.{DATE}/conus"):
            assert hashlib.sha256((run_dir / base / name).read_bytes()).digest() == digest
        for base in (f"mirror/hrrr.{DATE}/conus", f"mirror/high-resolution-rapid-refresh/hrrr.{DATE}/conus"):
            assert (run_dir / base / (name + ".idx")).exists()
    for base in (f"mirror/gfs.{DATE}/18/atmos", f"mirror/global-forecast-system/gfs.{DATE}/18/atmos"):
        assert (run_dir / base / "gfs.t18z.pgrb2.1p00.f000.idx").exists()


def test_run_fits_the_size_budget(manifest, run_dir):
    total = sum(p.stat().st_size + Path(str(p) + ".idx").stat().st_size for p in all_files(manifest, run_dir))
    assert total == manifest["total_bytes"]
    assert total < BUDGET_BYTES


def test_maker_is_deterministic(tmp_path, manifest, run_dir):
    sys.path.insert(0, str(ROOT / "tools"))
    try:
        import make_sample_run as maker
        from samplerun import atmosphere
    finally:
        sys.path.pop(0)
    ref = atmosphere.Reference(atmosphere.read_spc_sounding(maker.shared_data_dir() / maker.SOUNDING))
    (tmp_path / "a").mkdir()
    (tmp_path / "b").mkdir()
    a = maker.gfs_file(ref, tmp_path / "a")
    b = maker.gfs_file(ref, tmp_path / "b")
    assert a.read_bytes() == b.read_bytes()
    # The first two HRRR hours made afresh equal the run's files byte for byte.
    digests = {Path(f["path"]).name: f["sha256"] for f in manifest["files"]}
    for path in maker.hrrr_files(ref, tmp_path / "a", [0, 1]):
        assert hashlib.sha256(path.read_bytes()).hexdigest() == digests[path.name], path.name


def test_loopback_server_answers_mirror_paths(run_dir):
    import http.server
    import threading
    import urllib.request

    handler = functools.partial(http.server.SimpleHTTPRequestHandler, directory=str(run_dir / "mirror"))

    class Quiet(handler.func):
        def log_message(self, *args):
            pass

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0),
                                             functools.partial(Quiet, directory=str(run_dir / "mirror")))
    thread = threading.Thread(target=server.serve_forever, daemon=True)
    thread.start()
    try:
        port = server.server_address[1]
        name = "hrrr.t18z.wrfsfcf01.grib2.idx"
        expected = (run_dir / HRRR_DIR / name).read_bytes()
        for path in (f"/pub/data/nccf/com/hrrr/prod/hrrr.{DATE}/conus/{name}", f"/hrrr.{DATE}/conus/{name}",
                     f"/high-resolution-rapid-refresh/hrrr.{DATE}/conus/{name}"):
            with urllib.request.urlopen(f"http://127.0.0.1:{port}{path}", timeout=10) as resp:
                assert resp.status == 200
                assert resp.read() == expected
    finally:
        server.shutdown()
        server.server_close()
