"""Surface and pressure volumes decoded by velmora, checked against ecCodes.

velmora decodes through the volume_tool test program, which writes each volume as a
decode-cache file; the file is read here with the independent format reader of
volume_format_support. References: ecCodes' values and coordinates of the same messages,
put in the volume's grid order (volume_decode_support) and converted with the volume's
formulas written out in NumPy. Files come from the sample run and from small fixtures written
with ecCodes in the test.
"""
import os
import sys
from pathlib import Path

import numpy as np
import pytest

from built_tools import ROOT
from sample_run_support import hrrr_file
from volume_decode_support import (G_INV, GLOBAL_SN, LAMBERT_ALT, LEVELS, M2, M10, POLAR_SOUTH, REGIONAL_LL, SFC,
                                   Grid, Level, close, decode, ec_messages, es, find, grid_order, iso, north_up,
                                   pressure_fields, same, shift_of, w_from_e, w_from_q, w_from_rh, write_grib)
from volume_format_support import PRESSURE_OPTIONAL, parse_surface, read_envelope, run_tool

# ---- Sample run ----------------------------------------------------------------------------

def test_sample_surface_equals_ecc_values(tmp_path, sample_run):
    grib = hrrr_file(sample_run, "wrfsfc")
    out, s = decode("surface", grib, tmp_path)
    msgs = ec_messages(grib)
    m0 = msgs[0]
    assert (s["nx"], s["ny"]) == (m0["ni"], m0["nj"]) == (180, 106)
    assert m0["scan"] == 0x40
    close(s["lat_deg"], grid_order(m0, "lat"))
    close(s["lon_deg"], grid_order(m0, "lon"))
    assert s["lat_deg"][0] > s["lat_deg"][-1], "north row first"
    assert s["projection"] == ("LambertConformal", 38.5, 38.5, 262.5 - 360.0)
    close(s["psfc_pa"], grid_order(find(msgs, 0, 3, 0, 1, 0)))
    close(s["orog_m"], grid_order(find(msgs, 0, 3, 5, 1, 0)))
    assert s["orog_missing"] is False
    t2 = grid_order(find(msgs, 0, 0, 0, 103, 2))
    close(s["t2_k"], t2)
    close(s["q2_kgkg"], w_from_q(grid_order(find(msgs, 0, 1, 0, 103, 2))))
    close(s["u10_ms"], grid_order(find(msgs, 0, 2, 2, 103, 10)))
    close(s["v10_ms"], grid_order(find(msgs, 0, 2, 3, 103, 10)))
    close(s["native_sbcape_jkg"], grid_order(find(msgs, 0, 7, 6, 1, 0)))
    close(s["native_mlcape_jkg"], grid_order(find(msgs, 0, 7, 6, 108, 9000)))
    close(s["native_mucape_jkg"], grid_order(find(msgs, 0, 7, 6, 108, 25500)))
    close(s["native_pblh_m"], grid_order(find(msgs, 0, 3, 196, 1, 0)))


def test_sample_pressure_equals_ecc_values(tmp_path, sample_run):
    grib = hrrr_file(sample_run, "wrfprs")
    out, p = decode("pressure", grib, tmp_path, env=dict(os.environ, VELMORA_PRESSURE_OPTIONAL_FIELDS="yes"))
    assert out["shape"] == [180, 106]
    msgs = ec_messages(grib)
    levels = [1000, 975, 950, 925, 900, 875, 850, 825, 800, 775, 750, 725, 700, 650, 600, 550, 500, 450,
              400, 350, 300, 250, 200, 150, 100]
    assert p["pressure_levels_hpa"].tolist() == levels
    assert p["pressure_3d_pa"] is None

    def vol(c, n, d=0):
        return np.concatenate([grid_order(find(msgs, d, c, n, 100, lv * 100.0)) for lv in levels])

    close(p["temperature_c_3d"], vol(0, 0) - 273.15)
    close(p["qvapor_kgkg_3d"], w_from_q(vol(1, 0)))
    close(p["u_ms_3d"], vol(2, 2))
    close(p["v_ms_3d"], vol(2, 3))
    close(p["gh_m_3d"], vol(3, 5))
    expected_optional = dict(omega_pa_s_3d=(2, 8), absolute_vorticity_s_3d=(2, 10),
                             cloud_liquid_kgkg_3d=(1, 22), cloud_ice_kgkg_3d=(1, 82), rain_kgkg_3d=(1, 24),
                             snow_kgkg_3d=(1, 25), graupel_kgkg_3d=(1, 32))
    for name, (c, n) in expected_optional.items():
        close(p[name], vol(c, n))


def test_optional_switch_off_decodes_no_optional_volume(tmp_path, sample_run):
    grib = hrrr_file(sample_run, "wrfprs")
    env = dict(os.environ, VELMORA_PRESSURE_OPTIONAL_FIELDS="  OFF ")
    _, p = decode("pressure", grib, tmp_path, env=env)
    assert all(p[k] is None for k in PRESSURE_OPTIONAL)
    for value in ("1", "", "yes"):
        _, p = decode("pressure", grib, tmp_path, name=f"on{value}.bin",
                      env=dict(os.environ, VELMORA_PRESSURE_OPTIONAL_FIELDS=value))
        assert all(p[k] is not None for k in PRESSURE_OPTIONAL)


GFS_FILE = "mirror/pub/data/nccf/com/gfs/prod/gfs.20260615/18/atmos/gfs.t18z.pgrb2.1p00.f000"


def test_sample_gfs_surface_wraps_and_uses_relative_humidity(tmp_path, sample_run):
    """The sample run's 1-degree global file: rows from 0 to 359 degrees east become rows
    from -179 to 180, every field rotated by 181 columns; no specific humidity or dew point,
    so the mixing ratio comes from relative humidity and 2 m temperature."""
    grib = sample_run / GFS_FILE
    _, s = decode("surface", grib, tmp_path)
    msgs = ec_messages(grib)
    m0 = msgs[0]
    assert (s["nx"], s["ny"]) == (m0["ni"], m0["nj"]) == (360, 181)
    assert m0["scan"] == 0 and shift_of(m0) == 181
    lon = s["lon_deg"].reshape(181, 360)
    assert lon[0, 0] == -179.0 and lon[0, -1] == 180.0 and lon[-1, 180] == 1.0
    assert s["lat_deg"][0] == 90.0 and s["lat_deg"][-1] == -90.0
    close(s["lat_deg"], grid_order(m0, "lat"))
    close(s["lon_deg"], grid_order(m0, "lon"))
    assert s["projection"] == ("LatLon",)
    psfc = grid_order(find(msgs, 0, 3, 0, 1, 0))
    t2 = grid_order(find(msgs, 0, 0, 0, 103, 2))
    close(s["psfc_pa"], psfc)
    close(s["orog_m"], grid_order(find(msgs, 0, 3, 5, 1, 0)))
    assert s["orog_missing"] is False
    close(s["t2_k"], t2)
    assert find(msgs, 0, 1, 0, 103, 2) is None and find(msgs, 0, 0, 6, 103, 2) is None
    close(s["q2_kgkg"], w_from_rh(grid_order(find(msgs, 0, 1, 1, 103, 2)), t2, psfc / 100.0))
    close(s["u10_ms"], grid_order(find(msgs, 0, 2, 2, 103, 10)))
    close(s["v10_ms"], grid_order(find(msgs, 0, 2, 3, 103, 10)))
    assert all(s[k] is None for k in ("native_sbcape_jkg", "native_mlcape_jkg", "native_mucape_jkg",
                                      "native_pblh_m"))


def test_sample_gfs_pressure_relative_humidity_with_the_level_temperature(tmp_path, sample_run):
    grib = sample_run / GFS_FILE
    out, p = decode("pressure", grib, tmp_path)
    assert out["shape"] == [360, 181]
    msgs = ec_messages(grib)
    levels = [1000, 850, 700, 500, 250]
    assert p["pressure_levels_hpa"].tolist() == levels

    def vol(c, n):
        return np.concatenate([grid_order(find(msgs, 0, c, n, 100, lv * 100.0)) for lv in levels])

    t_k = vol(0, 0)
    close(p["temperature_c_3d"], t_k - 273.15)
    plev = np.repeat(np.array(levels, dtype=float), 360 * 181)
    close(p["qvapor_kgkg_3d"], w_from_rh(vol(1, 1), t_k, plev))
    close(p["u_ms_3d"], vol(2, 2))
    close(p["v_ms_3d"], vol(2, 3))
    close(p["gh_m_3d"], vol(3, 5))
    assert all(p[k] is None for k in PRESSURE_OPTIONAL), "the file has none of them"


@pytest.mark.parametrize("window", [(170, 200, 10, 30), (0, 360, 0, 181), (359, 360, 0, 181)])
def test_sample_gfs_crops_equal_numpy_slices_of_the_wrapped_grid(tmp_path, sample_run, window):
    x0, x1, y0, y1 = window
    grib = sample_run / GFS_FILE
    _, s = decode("surface", grib, tmp_path, "s.bin")
    _, sc = decode("surface-crop", grib, tmp_path, "sc.bin", extra=window)
    assert (sc["nx"], sc["ny"]) == (x1 - x0, y1 - y0)
    for k in ("lat_deg", "lon_deg", "psfc_pa", "orog_m", "t2_k", "q2_kgkg", "u10_ms", "v10_ms"):
        assert same(sc[k], s[k].reshape(181, 360)[y0:y1, x0:x1].ravel()), k
    _, p = decode("pressure", grib, tmp_path, "p.bin")
    out, pc = decode("pressure-crop", grib, tmp_path, "pc.bin", extra=window)
    assert out["shape"] == [x1 - x0, y1 - y0]
    for k in ("temperature_c_3d", "qvapor_kgkg_3d", "u_ms_3d", "v_ms_3d", "gh_m_3d"):
        assert same(pc[k], p[k].reshape(5, 181, 360)[:, y0:y1, x0:x1].ravel()), k


@pytest.mark.parametrize("window", [(0, 180, 0, 106), (10, 50, 5, 40), (179, 180, 0, 106), (0, 1, 3, 4)])
def test_crops_equal_numpy_slices(tmp_path, sample_run, window):
    x0, x1, y0, y1 = window
    _, s = decode("surface", hrrr_file(sample_run, "wrfsfc"), tmp_path, "s.bin")
    _, sc = decode("surface-crop", hrrr_file(sample_run, "wrfsfc"), tmp_path, "sc.bin", extra=window)
    nx, ny = s["nx"], s["ny"]
    assert (sc["nx"], sc["ny"]) == (x1 - x0, y1 - y0)
    assert sc["projection"] == s["projection"]
    for k in ("lat_deg", "lon_deg", "psfc_pa", "orog_m", "t2_k", "q2_kgkg", "u10_ms", "v10_ms",
              "native_sbcape_jkg", "native_mlcape_jkg", "native_mucape_jkg", "native_pblh_m"):
        assert same(sc[k], s[k].reshape(ny, nx)[y0:y1, x0:x1].ravel()), k

    grib = hrrr_file(sample_run, "wrfprs")
    _, p = decode("pressure", grib, tmp_path, "p.bin")
    out, pc = decode("pressure-crop", grib, tmp_path, "pc.bin", extra=window)
    assert out["shape"] == [x1 - x0, y1 - y0]
    nz = p["pressure_levels_hpa"].size
    assert same(pc["pressure_levels_hpa"], p["pressure_levels_hpa"])
    for k in ("temperature_c_3d", "qvapor_kgkg_3d", "u_ms_3d", "v_ms_3d", "gh_m_3d", *PRESSURE_OPTIONAL):
        assert same(pc[k], p[k].reshape(nz, ny, nx)[:, y0:y1, x0:x1].ravel()), k


# ---- Fixtures: scanning modes, wraps and fallbacks -------------------------------------------

def test_global_south_to_north_rh_only_no_orography(tmp_path):
    n = 36 * 19
    rh_missing = [5]
    grib = write_grib(tmp_path / "g.grib2", GLOBAL_SN, [
        ("PRES", SFC, 90000.0, 12000.0, None),
        ("TMP", M2, 250.0, 60.0, None),
        ("RH", M2, 10.0, 180.0, rh_missing),
        ("UGRD", M10, -20.0, 40.0, None),
        ("VGRD", M10, -20.0, 40.0, None),
    ])
    _, s = decode("surface", grib, tmp_path)
    msgs = ec_messages(grib)
    assert shift_of(msgs[0]) == 19
    assert (s["nx"], s["ny"]) == (36, 19)
    lon = s["lon_deg"].reshape(19, 36)
    assert lon[0, 0] == -170.0 and lon[0, -1] == 180.0, "rows start one step east of -180 and end at 180"
    assert s["lat_deg"][0] == 90.0 and s["lat_deg"][-1] == -90.0
    close(s["lat_deg"], grid_order(msgs[0], "lat"))
    close(s["lon_deg"], grid_order(msgs[0], "lon"))
    assert s["projection"] == ("LatLon",)
    assert s["orog_missing"] is True and not s["orog_m"].any() and s["orog_m"].size == n
    psfc, t2, rh = (grid_order(find(msgs, 0, *k)) for k in ((3, 0, 1), (0, 0, 103), (1, 1, 103)))
    assert np.nanmax(rh) > 150.0 and np.isnan(rh).sum() == 1
    close(s["q2_kgkg"], w_from_rh(rh, t2, psfc / 100.0))
    assert np.isnan(s["q2_kgkg"][np.isnan(rh)]).all(), "a missing humidity is no mixing ratio, not bone-dry air"
    close(s["u10_ms"], grid_order(find(msgs, 0, 2, 2, 103)))
    assert s["native_sbcape_jkg"] is None and s["native_pblh_m"] is None


def test_cropped_surface_without_orography_has_window_zeros(tmp_path):
    grib = write_grib(tmp_path / "g.grib2", GLOBAL_SN, [
        ("PRES", SFC, 90000.0, 12000.0, None),
        ("TMP", M2, 250.0, 60.0, None),
        ("RH", M2, 10.0, 180.0, [5]),
        ("UGRD", M10, -20.0, 40.0, None),
        ("VGRD", M10, -20.0, 40.0, None),
    ])
    window = (15, 22, 2, 7)
    _, s = decode("surface", grib, tmp_path, "s.bin")
    _, sc = decode("surface-crop", grib, tmp_path, "sc.bin", extra=window)
    assert (sc["nx"], sc["ny"]) == (7, 5)
    assert sc["orog_missing"] is True
    assert sc["orog_m"].size == 35 and not sc["orog_m"].any()
    for k in ("lat_deg", "lon_deg", "psfc_pa", "t2_k", "q2_kgkg", "u10_ms"):
        assert same(sc[k], s[k].reshape(19, 36)[2:7, 15:22].ravel()), k


def test_lambert_alternate_rows_dewpoint_geopotential_nonzero_surface(tmp_path):
    grib = write_grib(tmp_path / "l.grib2", LAMBERT_ALT, [
        ("PRES", Level(1, 7.0), 90000.0, 12000.0, None),
        ("GP", SFC, 0.0, 30000.0, None),
        ("TMP", M2, 260.0, 50.0, None),
        ("DPT", M2, 240.0, 50.0, None),
        ("UGRD", M10, -20.0, 40.0, None),
        ("VGRD", M10, -20.0, 40.0, None),
    ])
    _, s = decode("surface", grib, tmp_path)
    msgs = ec_messages(grib)
    assert msgs[0]["scan"] == 0x50
    assert s["projection"] == ("LambertConformal", 25.0, 25.0, -95.0), "Latin2 0 repeats Latin1"
    # ecCodes lists the coordinates of alternate-row grids without alternating them, so the
    # positions come from the same grid scanned 0x40: the point of each row and column is
    # the same place whichever way the rows were stored.
    plain = Grid(dict(LAMBERT_ALT.keys, scanningMode=0x40), 23, 15, 30)
    ref = ec_messages(write_grib(tmp_path / "plain.grib2", plain, [("TMP", M2, 0.0, 1.0, None)]))[0]
    close(s["lat_deg"], grid_order(ref, "lat"))
    close(s["lon_deg"], grid_order(ref, "lon"))
    lat = s["lat_deg"].reshape(15, 23)
    assert (np.diff(lat, axis=0) < 0).all(), "north row first, rows not scrambled"
    close(s["psfc_pa"], grid_order(find(msgs, 0, 3, 0, 1)))
    close(s["orog_m"], grid_order(find(msgs, 0, 3, 4, 1)) * G_INV)
    assert s["orog_missing"] is False
    psfc, td = grid_order(find(msgs, 0, 3, 0, 1)), grid_order(find(msgs, 0, 0, 6, 103))
    close(s["q2_kgkg"], w_from_e(es(td), psfc / 100.0))


def test_polar_stereographic_south_pole_flag(tmp_path):
    grib = write_grib(tmp_path / "p.grib2", POLAR_SOUTH, [
        ("PRES", SFC, 90000.0, 1000.0, None), ("TMP", M2, 260.0, 5.0, None),
        ("SPFH", M2, 0.001, 0.002, None), ("UGRD", M10, 0.0, 1.0, None), ("VGRD", M10, 0.0, 1.0, None),
    ])
    _, s = decode("surface", grib, tmp_path)
    assert s["projection"] == ("PolarStereographic", -60.0, -160.0, True)
    close(s["lat_deg"], grid_order(ec_messages(grib)[0], "lat"))


def test_pressure_dewpoint_missing_100_hpa_geopotential_and_optional_fallbacks(tmp_path):
    extra = [("VVEL", iso(lv), -2.0, 4.0, None) for lv in LEVELS]
    extra += [("ABSV", iso(lv), 0.0, 1e-4, None) for lv in LEVELS if lv != 700]
    extra += [("ICMR", iso(lv), 0.0, 1e-4, None) for lv in LEVELS]
    extra += [("GRLE74", iso(lv), 0.0, 1e-4, None) for lv in LEVELS]
    grib = write_grib(tmp_path / "p.grib2", REGIONAL_LL,
                      pressure_fields(humidity_levels=LEVELS[:-1], extra=extra))
    out, p = decode("pressure", grib, tmp_path)
    assert out["shape"] == [12, 8]
    kept = LEVELS[:-1]
    assert p["pressure_levels_hpa"].tolist() == kept, "100 hPa has no dew point"
    assert out["gaps"] == [{"surface": None, "level_hpa": 100.0, "message": "DPT:100 mb"}], "and is named"
    assert out["stored"] is False
    msgs = ec_messages(grib)
    assert shift_of(msgs[0]) == 0

    def vol(c, n):
        return np.concatenate([grid_order(find(msgs, 0, c, n, 100, lv * 100.0)) for lv in kept])

    close(p["temperature_c_3d"], vol(0, 0) - 273.15)
    close(p["gh_m_3d"], vol(3, 4) * G_INV)
    td = vol(0, 6)
    plev = np.repeat(np.array(kept, dtype=float), 96)
    close(p["qvapor_kgkg_3d"], w_from_e(es(td), plev))
    assert np.isnan(td).sum() == 1 and np.isnan(p["qvapor_kgkg_3d"][np.isnan(td)]).all()
    close(p["omega_pa_s_3d"], vol(2, 8))
    assert p["absolute_vorticity_s_3d"] is None, "missing 700 hPa drops only that volume"
    close(p["cloud_ice_kgkg_3d"], vol(1, 23))
    close(p["graupel_kgkg_3d"], vol(1, 74))
    assert p["cloud_liquid_kgkg_3d"] is None and p["rain_kgkg_3d"] is None


def test_pressure_rh_only_uses_temperature_of_the_level(tmp_path):
    grib = write_grib(tmp_path / "p.grib2", REGIONAL_LL, pressure_fields(humidity="RH", height="HGT"))
    _, p = decode("pressure", grib, tmp_path)
    msgs = ec_messages(grib)
    assert p["pressure_levels_hpa"].tolist() == LEVELS

    def vol(c, n):
        return np.concatenate([grid_order(find(msgs, 0, c, n, 100, lv * 100.0)) for lv in LEVELS])

    plev = np.repeat(np.array(LEVELS, dtype=float), 96)
    close(p["qvapor_kgkg_3d"], w_from_rh(vol(1, 1), vol(0, 0), plev))
    close(p["gh_m_3d"], vol(3, 5))


# (case, the fields of the file, the levels kept, the gaps named)
LEFT_OUT = [
    # The relative humidity of 925 hPa has no temperature to become a mixing ratio: the level is
    # left out as the temperature's, not the whole volume refused.
    ("rh without temperature at 925",
     lambda: pressure_fields(humidity="RH", tmp_levels=[lv for lv in LEVELS if lv != 925]),
     [lv for lv in LEVELS if lv != 925], [(925.0, "TMP:925 mb")]),
    ("height and v wind missing at 500",
     lambda: [f for f in pressure_fields() if f[0] not in ("GP", "VGRD") or f[1] != iso(500)],
     [lv for lv in LEVELS if lv != 500], [(500.0, "VGRD:500 mb"), (500.0, "GP:500 mb")]),
    ("u wind has a level the others lack",
     lambda: pressure_fields(extra=[("UGRD", iso(250), 0.0, 1.0, None)]), LEVELS,
     [(250.0, f"{name}:250 mb") for name in ("TMP", "DPT", "VGRD", "GP")]),
]


@pytest.mark.parametrize("case,fields,kept,gaps", LEFT_OUT, ids=[c[0] for c in LEFT_OUT])
def test_pressure_levels_left_out_are_named(tmp_path, case, fields, kept, gaps):
    grib = write_grib(tmp_path / "p.grib2", REGIONAL_LL, fields())
    out, p = decode("pressure", grib, tmp_path)
    assert p["pressure_levels_hpa"].tolist() == kept
    assert out["gaps"] == [{"surface": None, "level_hpa": hpa, "message": message} for hpa, message in gaps]
    # A volume that lacks a level is decoded on every use, never kept in the decode cache.
    assert out["stored"] is False


@pytest.mark.parametrize("case,fields,text", [
    ("no humidity",
     lambda: [f for f in pressure_fields() if f[0] != "DPT"],
     "missing pressure-level specific humidity/dewpoint/RH field for thermodynamics"),
    ("no height",
     lambda: [f for f in pressure_fields() if f[0] != "GP"],
     "missing pressure-level height/geopotential field"),
    ("no v wind",
     lambda: [f for f in pressure_fields() if f[0] != "VGRD"],
     "missing GRIB records for discipline=0 category=2 number=3 level_type=100"),
])
def test_pressure_errors(tmp_path, case, fields, text):
    grib = write_grib(tmp_path / "p.grib2", REGIONAL_LL, fields())
    out, _ = decode("pressure", grib, tmp_path)
    assert out == {"error": text}


def test_pressure_inconsistent_grids_even_for_an_optional_field(tmp_path):
    a = write_grib(tmp_path / "a.grib2", REGIONAL_LL, pressure_fields())
    b = write_grib(tmp_path / "b.grib2", GLOBAL_SN, [("VVEL", iso(500), 0.0, 1.0, None)])
    both = tmp_path / "both.grib2"
    both.write_bytes(a.read_bytes() + b.read_bytes())
    out, _ = decode("pressure", both, tmp_path)
    assert out == {"error": "pressure family contained inconsistent grid shapes"}


def test_repeated_temperature_level_repeats_the_first_slab(tmp_path):
    fields = pressure_fields(humidity="SPFH", height="HGT")
    fields.insert(1, ("TMP", iso(850), 200.0, 100.0, None))
    grib = write_grib(tmp_path / "p.grib2", REGIONAL_LL, fields)
    _, p = decode("pressure", grib, tmp_path)
    lv = p["pressure_levels_hpa"].tolist()
    assert lv == [1000, 925, 850, 850, 700, 500, 100]
    t = p["temperature_c_3d"].reshape(7, 96)
    assert same(t[2], t[3])


def test_surface_without_messages_and_garbage(tmp_path):
    empty = tmp_path / "empty.grib2"
    empty.write_bytes(b"")
    out, _ = decode("surface", empty, tmp_path)
    assert out == {"error": "surface family GRIB had no messages"}
    out, _ = decode("pressure", empty, tmp_path)
    assert out == {"error": "pressure family had no isobaric GRIB messages"}


SURFACE_FIELDS = [("PRES", SFC, 90000.0, 1000.0, None), ("TMP", M2, 260.0, 5.0, None), ("RH", M2, 10.0, 80.0, None),
                  ("UGRD", M10, -5.0, 10.0, None), ("VGRD", M10, -5.0, 10.0, None)]
# (fields left out of the file, the strict decode's error, the gaps: input index (surface pressure,
# 2 m temperature, 2 m humidity, 10 m u, 10 m v) and message, the volume members left NaN: the
# mixing ratio of a relative humidity needs the 2 m temperature)
SURFACE_GAPS = [
    (("UGRD", "VGRD"), "missing GRIB message for requested candidates",
     [(3, "UGRD:10 m above ground"), (4, "VGRD:10 m above ground")], ["u10_ms", "v10_ms"]),
    (("RH",), "missing 2m specific humidity/dewpoint/RH field for surface thermodynamics",
     [(2, "SPFH, DPT or RH:2 m above ground")], ["q2_kgkg"]),
    (("TMP",), "missing GRIB message for requested candidates", [(1, "TMP:2 m above ground")], ["t2_k", "q2_kgkg"]),
]


@pytest.mark.parametrize("left_out,error,gaps,nan", SURFACE_GAPS, ids=["10m_wind", "2m_rh", "2m_temperature"])
def test_surface_field_left_out_fails_or_is_a_named_gap(tmp_path, left_out, error, gaps, nan):
    """By default a required field the file lacks fails the decode; asked to keep gaps, the field
    is NaN at every point, named, and the others are the file's."""
    grib = write_grib(tmp_path / "s.grib2", REGIONAL_LL, [f for f in SURFACE_FIELDS if f[0] not in left_out])
    assert decode("surface", grib, tmp_path)[0] == {"error": error}
    out, s = decode("surface", grib, tmp_path, "gaps.bin", extra=("gaps",))
    assert out["gaps"] == [{"surface": i, "level_hpa": None, "message": m} for i, m in gaps]
    msgs = ec_messages(grib)
    for name in ("psfc_pa", "t2_k", "q2_kgkg", "u10_ms", "v10_ms"):
        assert np.isnan(s[name]).all() == (name in nan), name
    close(s["psfc_pa"], grid_order(find(msgs, 0, 3, 0, 1, 0)))
    if "t2_k" not in nan:
        close(s["t2_k"], grid_order(find(msgs, 0, 0, 0, 103, 2)))
    if "u10_ms" not in nan:
        close(s["u10_ms"], grid_order(find(msgs, 0, 2, 2, 103, 10)))
    # Not kept in the decode cache: the next decode of the file names its gaps again.
    assert out["stored"] is False


ALASKA = Grid(dict(Nx=40, Ny=30, latitudeOfFirstGridPointInDegrees=41.612949,
                   longitudeOfFirstGridPointInDegrees=185.117126, LaDInDegrees=60.0,
                   orientationOfTheGridInDegrees=225.0, DxInMetres=90000.0, DyInMetres=90000.0,
                   projectionCentreFlag=0, scanningMode=0x40, shapeOfTheEarth=6,
                   resolutionAndComponentFlags=8), 40, 30, 20)


def test_projected_grid_across_the_dateline_is_not_rotated(tmp_path):
    """An Alaska polar stereographic grid whose rows cross 180 degrees keeps its columns."""
    grib = write_grib(tmp_path / "ak.grib2", ALASKA, [
        ("PRES", SFC, 90000.0, 1000.0, None), ("TMP", M2, 260.0, 5.0, None),
        ("SPFH", M2, 0.001, 0.002, None), ("UGRD", M10, 0.0, 1.0, None), ("VGRD", M10, 0.0, 1.0, None),
    ])
    _, s = decode("surface", grib, tmp_path)
    msgs = ec_messages(grib)
    lon = s["lon_deg"].reshape(30, 40)
    assert (np.diff(lon, axis=1) < 0).any(), "some row falls at the 180th meridian"
    assert s["projection"] == ("PolarStereographic", 60.0, -135.0, False)
    close(s["lat_deg"], north_up(msgs[0]["lat"], 40, 30, 0x40).ravel())
    ref_lon = north_up(msgs[0]["lon"], 40, 30, 0x40).ravel()
    close(s["lon_deg"], np.where(ref_lon > 180.0, ref_lon - 360.0, ref_lon))
    close(s["t2_k"], north_up(find(msgs, 0, 0, 0, 103)["values"], 40, 30, 0x40).ravel())


MERCATOR_DATELINE = Grid(dict(Ni=12, Nj=9, latitudeOfFirstGridPointInDegrees=10.0,
                             longitudeOfFirstGridPointInDegrees=170.0, LaDInDegrees=20.0,
                             latitudeOfLastGridPointInDegrees=30.0, longitudeOfLastGridPointInDegrees=190.0,
                             orientationOfTheGridInDegrees=0.0, DiInMetres=180000.0, DjInMetres=280000.0,
                             scanningMode=0x40, shapeOfTheEarth=6, resolutionAndComponentFlags=8), 12, 9, 10)


def test_mercator_across_the_dateline(tmp_path):
    """Mercator from 170 to 190 degrees east: the centre is 180, the true-scale latitude is
    the Latin1 slot that the template does not carry (0), and the projected rows keep their
    columns although their longitudes fall at the 180th meridian."""
    grib = write_grib(tmp_path / "m.grib2", MERCATOR_DATELINE, [
        ("PRES", SFC, 90000.0, 1000.0, None), ("TMP", M2, 260.0, 5.0, None),
        ("SPFH", M2, 0.001, 0.002, None), ("UGRD", M10, 0.0, 1.0, None), ("VGRD", M10, 0.0, 1.0, None),
    ])
    _, s = decode("surface", grib, tmp_path)
    m = ec_messages(grib)[0]
    assert m["template"] == 10 and (s["nx"], s["ny"]) == (12, 9)
    assert s["projection"] == ("Mercator", 0.0, 180.0)
    close(s["lat_deg"], north_up(m["lat"], 12, 9, 0x40).ravel())
    ref_lon = north_up(m["lon"], 12, 9, 0x40).ravel()
    close(s["lon_deg"], np.where(ref_lon > 180.0, ref_lon - 360.0, ref_lon))
    assert s["lon_deg"][0] == pytest.approx(170.0) and s["lon_deg"][11] < -170.0
    msgs = ec_messages(grib)
    close(s["t2_k"], north_up(find(msgs, 0, 0, 0, 103)["values"], 12, 9, 0x40).ravel())


def test_local_archive_file_becomes_a_surface_volume(tmp_path):
    """A forecast-archive netCDF file goes through the archive reader: lat/lon projection,
    no orography, no native fields."""
    netCDF4 = pytest.importorskip("netCDF4")
    lat = np.array([10.0, 0.0, -10.0])
    lon = np.array([0.0, 90.0, 180.0, 270.0])
    rng = np.random.default_rng(3)
    path = tmp_path / "archive.nc"
    with netCDF4.Dataset(path, "w") as ds:
        ds.createDimension("lat", 3)
        ds.createDimension("lon", 4)
        ds.createVariable("lat", "f8", ("lat",))[:] = lat
        ds.createVariable("lon", "f8", ("lon",))[:] = lon
        values = {}
        for name, lo, hi in [("sp", 90000, 102000), ("t2m", 260, 300), ("u10m", -5, 5), ("v10m", -5, 5)]:
            values[name] = rng.uniform(lo, hi, size=(3, 4))
            ds.createVariable(name, "f4", ("lat", "lon"))[:] = values[name]
        values["d2m"] = values["t2m"] - 5.0
        ds.createVariable("d2m", "f4", ("lat", "lon"))[:] = values["d2m"]
    out, s = decode("surface", path, tmp_path)
    assert "error" not in out, out
    assert (s["nx"], s["ny"]) == (4, 3)
    assert s["projection"] == ("LatLon",)
    assert s["orog_missing"] is True and s["orog_m"].tolist() == [0.0] * 12
    assert all(s[k] is None for k in ("native_sbcape_jkg", "native_mlcape_jkg", "native_mucape_jkg",
                                      "native_pblh_m"))
    wrapped = np.where(lon > 180.0, lon - 360.0, lon)
    order = np.argsort(wrapped, kind="stable")
    close(s["t2_k"], values["t2m"].astype("f4").astype("f8")[:, order].ravel())
    # The volume holds the 2 m mixing ratio: the archive's specific humidity (from sp and
    # d2m) converted as w = q / (1 - q).
    sp = values["sp"].astype("f4").astype("f8")
    e = 611.2 * np.exp(17.67 * (values["d2m"].astype("f4").astype("f8") - 273.15)
                       / (values["d2m"].astype("f4").astype("f8") - 273.15 + 243.5))
    q = 0.622 * e / (sp - 0.378 * e)
    close(s["q2_kgkg"], (q / (1.0 - q))[:, order].ravel())


def test_thermo_pair_run_resolved_against_a_loopback_mirror(sample_run):
    """Without a cycle hour the newest run holding both products at the forecast hour is
    found by probing the mirror (the sample run has 18Z only, forecast hours 0-6)."""
    import json
    import subprocess
    server = subprocess.Popen([sys.executable, str(ROOT / "tools" / "mirror_server.py"), "--root",
                               str(sample_run / "mirror"), "--lifetime", "120"],
                              stdout=subprocess.PIPE, text=True)
    try:
        port = json.loads(server.stdout.readline())["ports"]["127.0.0.1"]
        env = dict(os.environ, VELMORA_HRRR_BUCKET_BASE_URL=f"http://127.0.0.1:{port}")
        found = run_tool("resolve", "hrrr", "20260615", "-", 6, "aws", env=env)
        named = run_tool("resolve", "hrrr", "20260615", "-", 3, "aws", "sfc", "nat", env=env)
        beyond = run_tool("resolve", "hrrr", "20260615", "-", 7, "aws", env=env)
        no_such_product = run_tool("resolve", "hrrr", "20260615", "-", 0, "aws", "sfc", "subh", env=env)
        # A named cycle hour is taken as it is, without asking the mirror.
        given = run_tool("resolve", "hrrr", "20260615", 5, 6, "aws", env=env)
        bad_hour = run_tool("resolve", "hrrr", "20260615", 24, 6, "aws", env=env)
    finally:
        server.kill()
        server.wait()
    assert found == {"date": "20260615", "hour": 18, "source": "aws", "model": "hrrr"}
    assert named == found
    none = {"error": "no working source found for model 'hrrr' while probing latest availability"}
    assert beyond == none and no_such_product == none, "the catalogue's error passes through"
    assert given == {"date": "20260615", "hour": 5, "source": "aws", "model": "hrrr"}
    assert bad_hour == {"error": "invalid cycle hour 24, expected 0..23"}


def test_surface_geometry_of_a_run_fetched_from_a_loopback_mirror(tmp_path, sample_run):
    """Fetch of the surface bundle's messages by .idx ranges, decode, then both caches serve."""
    import json
    import subprocess
    server = subprocess.Popen([sys.executable, str(ROOT / "tools" / "mirror_server.py"), "--root",
                               str(sample_run / "mirror"), "--lifetime", "120"],
                              stdout=subprocess.PIPE, text=True)
    try:
        port = json.loads(server.stdout.readline())["ports"]["127.0.0.1"]
        env = dict(os.environ, VELMORA_HRRR_BUCKET_BASE_URL=f"http://127.0.0.1:{port}")
        root = tmp_path / "cache"
        first = run_tool("geometry", root, "hrrr", "20260615", 18, 0, "aws", env=env)
        second = run_tool("geometry", root, "hrrr", "20260615", 18, 0, "aws", env=env)
    finally:
        server.kill()
        server.wait()
    assert (first["nx"], first["ny"]) == (180, 106)
    assert first["patterns"] == 7 and first["product"] == "sfc"
    assert first["fetch_cache_hit"] is False and first["decode_cache_hit"] is False
    assert second["fetch_cache_hit"] is True and second["decode_cache_hit"] is True
    path = Path(first["cache_path"])
    assert path.name == "surface.bin" and path.parent.name == "decoded"
    assert "f000" in path.parts
    s = parse_surface(read_envelope(path.read_bytes())["payload"])
    _, whole = decode("surface", hrrr_file(sample_run, "wrfsfc"), tmp_path)
    for k in ("lat_deg", "lon_deg", "psfc_pa", "orog_m", "t2_k", "q2_kgkg", "u10_ms", "v10_ms"):
        assert same(s[k], whole[k]), k
    assert s["native_sbcape_jkg"] is None and whole["native_sbcape_jkg"] is not None


# The whole grid is decoded in place (one allocation per volume, every message straight into
# its slab, rows that only need reversing reversed on the way); a crop of the whole grid takes
# the level-list path. Both give the same bits, field by field, also with a repeated level, an
# optional field that lacks a level and optional fields under their second parameter, on grids
# scanned north first, south first (with and without the full-circle rotation) and in
# alternating rows.
@pytest.mark.parametrize("case", ["plain", "repeated level", "incomplete and second-parameter optionals"])
@pytest.mark.parametrize("grid", ["regional north first", "global south first, rotated", "lambert alternate rows",
                                  "polar south first"])
def test_in_place_decode_equals_the_level_list_path(tmp_path, case, grid):
    g = {"regional north first": REGIONAL_LL, "global south first, rotated": GLOBAL_SN,
         "lambert alternate rows": LAMBERT_ALT, "polar south first": POLAR_SOUTH}[grid]
    extra = []
    fields = pressure_fields(humidity="SPFH", height="HGT")
    if case == "repeated level":
        fields.insert(1, ("TMP", iso(850), 200.0, 100.0, None))
        fields.append(("UGRD", iso(925), -30.0, 60.0, None))
    if case == "incomplete and second-parameter optionals":
        extra = [("VVEL", iso(lv), -2.0, 4.0, None) for lv in LEVELS]
        extra += [("ABSV", iso(lv), 0.0, 1e-4, None) for lv in LEVELS if lv != 500]
        extra += [("ICMR", iso(lv), 0.0, 1e-4, None) for lv in LEVELS]
        extra += [("GRLE74", iso(lv), 0.0, 1e-4, None) for lv in LEVELS]
    grib = write_grib(tmp_path / "p.grib2", g, fields + extra)
    out, p = decode("pressure", grib, tmp_path, "p.bin")
    out_c, pc = decode("pressure-crop", grib, tmp_path, "pc.bin", extra=(0, g.nx, 0, g.ny))
    assert out["shape"] == out_c["shape"] == [g.nx, g.ny]
    assert same(p["pressure_levels_hpa"], pc["pressure_levels_hpa"])
    for k in ("temperature_c_3d", "qvapor_kgkg_3d", "u_ms_3d", "v_ms_3d", "gh_m_3d", *PRESSURE_OPTIONAL):
        assert (p[k] is None) == (pc[k] is None), k
        if p[k] is not None:
            assert same(p[k], pc[k]), k
    if extra:
        assert p["absolute_vorticity_s_3d"] is None and p["omega_pa_s_3d"] is not None
        assert p["cloud_ice_kgkg_3d"] is not None and p["graupel_kgkg_3d"] is not None
