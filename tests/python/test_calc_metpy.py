"""Calculation kernels and gridded entries against MetPy on real and analytic soundings.

Every value comes from the C++ column probe (tests/calc/calc_probe). Tolerances are per
quantity: tight where the definitions agree, looser where the system's formulas differ
from MetPy's (polynomial vapour pressure with enhancement factor, Bolton LCL fit,
virtual-temperature buoyancy, the LFC rule of the Wobus scan); SPC's published values
for 14061619.OAX are used where the definitions differ more (DCAPE source layer,
pressure-weighted means).
"""
import math
import warnings

import numpy as np
import pytest

metpy_calc = pytest.importorskip("metpy.calc")
from metpy.units import units  # noqa: E402

from calc_support import analytic_sounding, nan, read_spc, read_wyoming, real_soundings, run_probe, SOUNDINGS  # noqa: E402

warnings.filterwarnings("ignore")
mp = metpy_calc

SOUNDING_SET = real_soundings() + [analytic_sounding(30.0, 0.85), analytic_sounding(25.0, 0.7),
                                   analytic_sounding(20.0, 0.9, nz=30, dz=500.0)]
IDS = [s.name for s in SOUNDING_SET]


def thermo_arrays(s):
    i = s.thermo()
    return s.p[i], s.t[i], s.td[i], s.h[i]


def quantities(p, t, td):
    return p * units.hPa, t * units.degC, td * units.degC


@pytest.fixture(scope="module")
def column_results():
    requests = []
    for s in SOUNDING_SET:
        p, t, td, h = thermo_arrays(s)
        for kind in ("sb", "ml", "mu"):
            requests.append({"op": "cape", "p": p, "t": t, "td": td, "h": h, "kind": kind})
        requests.append({"op": "indices", "p": p, "t": t, "td": td, "h": h})
        requests.append({"op": "parcel_profile", "p": p, "t0": t[0], "td0": td[0]})
    out = run_probe(requests)
    return {s.name: dict(zip(("sb", "ml", "mu", "indices", "profile"), out[5 * i:5 * i + 5]))
            for i, s in enumerate(SOUNDING_SET)}


def test_scalar_thermodynamics_match_metpy():
    t = np.linspace(-40.0, 40.0, 17)
    p = np.linspace(1000.0, 300.0, 17)
    td = t - np.linspace(0.5, 25.0, 17)
    out = run_probe([{"op": "scalar", "p": p, "t": t, "td": td}])[0]
    P, T, TD = quantities(p, t, td)
    # Saturation vapour pressure: the same (Ambaum 2020) formula; only rounding differs.
    np.testing.assert_allclose(out["svp_pa"], mp.saturation_vapor_pressure(T).to("Pa").m, rtol=1e-9)
    # Mixing ratio: a polynomial vapour pressure with an enhancement factor, within 1.5 %.
    np.testing.assert_allclose(np.array(out["mixing_ratio_gkg"]) / 1000.0,
                               mp.saturation_mixing_ratio(P, TD).to("kg/kg").m, rtol=0.015)
    # Virtual temperature: 1 + 0.61 w instead of the exact (w + eps) / (eps (1 + w)).
    w = np.array(out["mixing_ratio_gkg"]) / 1000.0
    # The virtual increments agree within 5 % (the w^2 terms of the exact form).
    ref_tv = mp.virtual_temperature(T, w * units("kg/kg")).to("degC").m
    np.testing.assert_allclose(np.array(out["virtual_temperature_c"]) - t, ref_tv - t, rtol=0.05, atol=0.01)
    # LCL: Bolton-style fit against MetPy's iteration.
    lcl_p, lcl_t = mp.lcl(P, T, TD)
    np.testing.assert_allclose(out["lcl_p"], lcl_p.to("hPa").m, atol=1.0)
    np.testing.assert_allclose(out["lcl_t"], lcl_t.to("degC").m, atol=0.15)


@pytest.mark.parametrize("start", [35.0, 20.0, 0.0, -20.0])
def test_moist_adiabat_matches_metpy(start):
    p = np.array([1000.0, 950.0, 900.0, 800.0, 700.0, 600.0, 500.0, 400.0, 300.0, 250.0, 200.0])
    ours = run_probe([{"op": "moist_lapse", "p": p, "t0": start}])[0]
    ref = mp.moist_lapse(p * units.hPa, start * units.degC).to("degC").m
    # Same equation, integrated by fixed-step RK4 against an adaptive solver.
    np.testing.assert_allclose(ours, ref, atol=0.15)


def test_wet_bulb_matches_metpy():
    p = np.array([1000.0, 950.0, 850.0, 700.0, 500.0, 1000.0, 900.0, 1030.0, 1045.0, 1020.0])
    t = np.array([30.0, 25.0, 15.0, 5.0, -15.0, 40.0, 0.0, 5.0, 25.0, 12.0])
    td = np.array([20.0, 10.0, 14.0, -10.0, -30.0, 5.0, -20.0, 5.0, 15.0, 0.0])
    out = run_probe([{"op": "scalar", "p": p, "t": t, "td": td}])[0]
    ref = mp.wet_bulb_temperature(*quantities(p, t, td)).to("degC").m
    # Wobus saturated adiabat against MetPy's moist adiabat from the LCL.
    np.testing.assert_allclose(out["wet_bulb_c"], ref, atol=0.35)


@pytest.mark.parametrize("sounding", SOUNDING_SET, ids=IDS)
def test_parcel_profile_matches_metpy(sounding, column_results):
    p, t, td, _ = thermo_arrays(sounding)
    keep = p >= 100.0
    ref = mp.parcel_profile(p * units.hPa, t[0] * units.degC, td[0] * units.degC).to("degC").m
    ours = np.array([nan(x) for x in column_results[sounding.name]["profile"]["t"]])
    np.testing.assert_allclose(ours[keep], ref[keep], atol=0.35)


def metpy_cape(p, t, td, parcel_t, parcel_td, start=0):
    P, T, TD = quantities(p[start:], t[start:], td[start:])
    prof = mp.parcel_profile(P, parcel_t * units.degC, parcel_td * units.degC)
    cape, cin = mp.cape_cin(P, T, TD, prof)
    return cape.m, cin.m


@pytest.mark.parametrize("sounding", SOUNDING_SET, ids=IDS)
@pytest.mark.parametrize("kind", ["sb", "ml", "mu"])
def test_cape_cin_match_metpy_for_the_same_parcel(sounding, kind, column_results):
    p, t, td, _ = thermo_arrays(sounding)
    ours = column_results[sounding.name][kind]
    pp, pt, ptd = ours["parcel"]
    P, T, TD = quantities(p, t, td)
    if kind == "ml":
        # Parcel choice: the system weights the layer's levels; MetPy integrates it.
        ref = mp.mixed_parcel(P, T, TD, depth=100 * units.hPa)
        assert pp == pytest.approx(ref[0].m)
        assert pt == pytest.approx(ref[1].to("degC").m, abs=1.5)
        assert ptd == pytest.approx(ref[2].to("degC").m, abs=1.0)
    if kind == "mu":
        ref = mp.most_unstable_parcel(P, T, TD, depth=300 * units.hPa)
        assert pp == pytest.approx(ref[0].m)
    start = int(np.argmin(np.abs(p - pp)))
    cape, cin = metpy_cape(p, t, td, pt, ptd, start if kind == "mu" else 0)
    # Virtual-temperature buoyancy on the model levels against MetPy's temperature
    # integral with exact crossings: within 2.5 % (and 15 J/kg).
    assert ours["cape"] == pytest.approx(cape, rel=0.025, abs=15.0)
    if kind == "ml":
        # The integral starts at the surface with the mixed parcel's dry adiabat in
        # virtual temperature; MetPy's CIN of the same parcel differs more.
        assert ours["cin"] == pytest.approx(cin, abs=80.0)
    else:
        assert ours["cin"] == pytest.approx(cin, rel=0.3, abs=15.0)
    assert ours["cin"] <= 0.0


# Soundings whose equilibrium level falls in a layer without levels: 14072800.BNA as
# observed (nothing between 195 and 113 hPa, EL near 137 hPa), and two others with their
# levels removed from such a gap around their EL. In virtual temperature, the system's
# buoyancy, BNA's surface parcel stays positive through the inversion near 770 hPa (only
# its plain temperature dips, by about 1 K); what set it 10 % (surface-based) and 12 %
# (most unstable) below MetPy was the layer holding the EL, left out of the integral.
SPARSE_TOPS = [("14072800.BNA", "sharppy", None), ("14061619.OAX", "sharppy", (195.0, 113.0)),
               ("20110522_OUN_12Z.txt", "metpy", (200.0, 113.0))]


@pytest.mark.parametrize("name,group,gap", SPARSE_TOPS, ids=[c[0] for c in SPARSE_TOPS])
def test_cape_with_a_sparse_top_matches_metpy(name, group, gap):
    path = SOUNDINGS / group / name
    s = read_spc(path) if group == "sharppy" else read_wyoming(path)
    p, t, td, h = thermo_arrays(s)
    if gap is not None:
        keep = ~((p < gap[0]) & (p > gap[1]))
        p, t, td, h = p[keep], t[keep], td[keep], h[keep]
    P, T, TD = quantities(p, t, td)
    el = mp.el(P, T, TD)[0].m
    below = p[p > el].min()
    above = p[p < el].max()
    assert below - above > 80.0  # the EL lies inside a layer at least 80 hPa deep
    sb, mu = run_probe([{"op": "cape", "p": p, "t": t, "td": td, "h": h, "kind": kind} for kind in ("sb", "mu")])
    # Both integrals take the buoyancy as linear across the deep layer and stop at an
    # interpolated EL; what is left is virtual against plain temperature buoyancy and the
    # closed-form fits, which put the system 0.1-0.6 % above MetPy on these soundings
    # with all their levels. 2 % is well clear of that and of the 10-12 % that leaving
    # out the EL's layer cost.
    assert sb["cape"] == pytest.approx(mp.surface_based_cape_cin(P, T, TD)[0].m, rel=0.02)
    assert mu["cape"] == pytest.approx(mp.most_unstable_cape_cin(P, T, TD, depth=300 * units.hPa)[0].m, rel=0.02)


def virtual_parcel_lfc_height(p, t, td, h):
    P, T, TD = quantities(p, t, td)
    prof = mp.parcel_profile(P, T[0], TD[0])
    lcl_p, _ = mp.lcl(P[0], T[0], TD[0])
    w0 = mp.mixing_ratio(mp.saturation_vapor_pressure(TD[0]), P[0])
    w = np.where(p >= lcl_p.m, w0.m, mp.saturation_mixing_ratio(P, prof).m) * units("kg/kg")
    tvp = mp.virtual_temperature(prof, w)
    tve = mp.virtual_temperature_from_dewpoint(P, T, TD)
    lfc_p, _ = mp.lfc(P, tve, TD, tvp, which="bottom")
    return float(np.interp(-lfc_p.m, -p, h - h[0])), float(np.interp(-lcl_p.m, -p, h - h[0]))


@pytest.mark.parametrize("sounding", SOUNDING_SET, ids=IDS)
def test_lcl_and_lfc_heights(sounding, column_results):
    p, t, td, h = thermo_arrays(sounding)
    ours = column_results[sounding.name]["sb"]
    lfc_ref, lcl_ref = virtual_parcel_lfc_height(p, t, td, h)
    assert ours["lcl_m"] == pytest.approx(lcl_ref, abs=15.0)
    # The LFC of the Wobus scan is the LCL when the level below the first positive
    # level is not negative; MetPy interpolates the crossing of the moist adiabat.
    assert ours["lfc_m"] >= ours["lcl_m"] - 1e-6
    assert ours["lfc_m"] == pytest.approx(lfc_ref, abs=500.0)


@pytest.mark.parametrize("sounding", SOUNDING_SET, ids=IDS)
def test_lifted_index_matches_metpy(sounding, column_results):
    p, t, td, _ = thermo_arrays(sounding)
    P, T, TD = quantities(p, t, td)
    prof = mp.parcel_profile(P, T[0], TD[0])
    ref = mp.lifted_index(P, T, prof).m[0]
    assert column_results[sounding.name]["indices"]["lifted_index"] == pytest.approx(ref, abs=0.5)


def test_oax_against_spc_values(column_results):
    """SPC's SHARP values for Omaha 2014-06-16 19Z (data README), loosely."""
    r = column_results["14061619.OAX"]
    assert r["sb"]["cape"] == pytest.approx(5765, rel=0.03)
    assert r["sb"]["lcl_m"] == pytest.approx(513, abs=20)
    assert r["sb"]["lfc_m"] == pytest.approx(613, abs=100)
    assert r["ml"]["cape"] == pytest.approx(4203, rel=0.08)
    assert r["ml"]["cin"] == pytest.approx(-58, abs=20)
    assert r["ml"]["lcl_m"] == pytest.approx(1003, abs=30)
    assert r["mu"]["cape"] == r["sb"]["cape"]
    assert r["indices"]["lifted_index"] == pytest.approx(-14, abs=2)
    # DCAPE: the source layer differs (lowest theta-e level here, a 100 hPa mean there).
    assert r["indices"]["dcape"] == pytest.approx(1532, rel=0.15)


def grid_request(s, lat=40.0):
    # Thermodynamic levels, with the winds interpolated in height where missing.
    i, w = s.thermo(), s.winds()
    p, h, t, td = s.p[i], s.h[i] - s.h[i][0], s.t[i], s.td[i]
    u = np.interp(s.h[i], s.h[w], s.u[w])
    v = np.interp(s.h[i], s.h[w], s.v[w])
    q = mp.mixing_ratio_from_relative_humidity(
        p * units.hPa, t * units.degC, mp.relative_humidity_from_dewpoint(t * units.degC, td * units.degC)).m
    return {"op": "grid_column", "p_pa": p[1:] * 100.0, "t_c": t[1:], "q_kgkg": q[1:], "h_agl": h[1:], "u": u[1:],
            "v": v[1:], "psfc_pa": p[0] * 100.0, "t2_k": t[0] + 273.15, "q2_kgkg": q[0], "u10": u[0], "v10": v[0],
            "lat": lat}, (p, h, t, td, u, v)


WIND_SET = [s for s in SOUNDING_SET if len(s.winds()) > 10]


@pytest.fixture(scope="module")
def wind_results():
    reqs, cols = [], []
    for s in WIND_SET:
        i = s.winds()
        h = s.h[i] - s.h[i][0]
        reqs.append({"op": "wind", "p": s.p[i], "h": h, "u": s.u[i], "v": s.v[i]})
        g, col = grid_request(s)
        reqs.append(g)
        cols.append(col)
    out = run_probe(reqs)
    return {s.name: (out[2 * k], out[2 * k + 1], cols[k]) for k, s in enumerate(WIND_SET)}


@pytest.mark.parametrize("sounding", WIND_SET, ids=[s.name for s in WIND_SET])
def test_wind_diagnostics_match_metpy(sounding, wind_results):
    wind, grid, _ = wind_results[sounding.name]
    i = sounding.winds()
    p, h, u, v = sounding.p[i], sounding.h[i] - sounding.h[i][0], sounding.u[i], sounding.v[i]
    P, H = p * units.hPa, h * units.m
    U, V = u * units("m/s"), v * units("m/s")
    # Bunkers motion: the same pressure-weighted 0-6 km mean and 0.5 / 5.5-6 km shear.
    # Layer-end pressures are interpolated linearly in height here, in log-pressure by
    # MetPy: a few mm/s at most.
    right, left, mean = mp.bunkers_storm_motion(P, U, V, H)
    np.testing.assert_allclose(wind["bunkers_right"], right.m, atol=5e-3)
    np.testing.assert_allclose(wind["bunkers_left"], left.m, atol=5e-3)
    np.testing.assert_allclose(wind["bunkers_mean"], mean.m, atol=5e-3)
    # Helicity with the same storm motion (the gridded rule: height-weighted mean wind
    # moved 7.5 m/s normal to the 0-6 km shear).
    su, sv = wind["storm_motion"]
    for depth, key in ((1000.0, "srh_1km"), (3000.0, "srh_3km")):
        ref = mp.storm_relative_helicity(H, U, V, depth * units.m, storm_u=su * units("m/s"),
                                         storm_v=sv * units("m/s"))[2].m
        assert wind[key] == pytest.approx(ref, rel=1e-6, abs=1e-6)
    # Bulk shear: MetPy interpolates the layer ends the same way (linear in height).
    for depth, key in ((1000.0, "shear_1km"), (6000.0, "shear_6km")):
        du, dv = mp.bulk_shear(P, U, V, height=H, depth=depth * units.m)
        assert wind[key] == pytest.approx(math.hypot(du.m, dv.m), abs=0.3)
    # The gridded helicity (model levels only) and the ECAPE-product bundle agree.
    assert grid["bundle"][0] == pytest.approx(grid["srh_01km"], rel=1e-9, abs=1e-9)
    assert grid["bundle"][1] == pytest.approx(grid["srh_03km"], rel=1e-9, abs=1e-9)
    assert grid["bundle"][2] == pytest.approx(grid["shear_06km"], rel=1e-12)


def test_oax_winds_against_spc(wind_results):
    wind, grid, _ = wind_results["14061619.OAX"]
    ru, rv = wind["bunkers_right"]
    speed_kt = math.hypot(ru, rv) / 0.514444
    direction = (math.degrees(math.atan2(-ru, -rv)) + 360.0) % 360.0
    assert speed_kt == pytest.approx(26, abs=4)
    assert direction == pytest.approx(226, abs=10)
    assert grid["shear_06km"] / 0.514444 == pytest.approx(56, abs=7)
    assert grid["bundle"][0] == pytest.approx(348, rel=0.2)
    assert grid["bundle"][1] == pytest.approx(586, rel=0.2)
    # SPC's 0-3 km rate is of virtual temperature (about 0.7 K/km more here).
    assert grid["lapse_0_3km"] == pytest.approx(6.6, abs=1.0)
    assert grid["lapse_700_500"] == pytest.approx(8.8, abs=0.5)


@pytest.mark.parametrize("sounding", WIND_SET, ids=[s.name for s in WIND_SET])
def test_gridded_column_matches_metpy(sounding, wind_results):
    _, grid, (p, h, t, td, u, v) = wind_results[sounding.name]
    P, T, TD = quantities(p, t, td)
    # 700-500 hPa lapse rate of virtual temperature, interpolated linearly in pressure.
    tv = mp.virtual_temperature_from_dewpoint(P, T, TD).to("degC").m
    order = np.argsort(p)
    tv7, tv5 = np.interp([700.0, 500.0], p[order], tv[order])
    z7, z5 = np.interp([700.0, 500.0], p[order], h[order])
    assert grid["lapse_700_500"] == pytest.approx((tv7 - tv5) / ((z5 - z7) / 1000.0), abs=0.15)
    t3 = np.interp(3000.0, h, t)
    assert grid["lapse_0_3km"] == pytest.approx((t[0] - t3) / 3.0, abs=1e-6)
    # Surface-based CAPE of the gridded entry against MetPy on the same column.
    cape, _ = mp.surface_based_cape_cin(P, T, TD)
    assert grid["sb"]["cape"] == pytest.approx(cape.m, rel=0.04, abs=20.0)
    prof = mp.parcel_profile(P, T[0], TD[0])
    assert grid["lifted_index"] == pytest.approx(mp.lifted_index(P, T, prof).m[0], abs=0.6)


def test_composites_match_metpy():
    rng = np.random.default_rng(7)
    cape = rng.uniform(0.0, 5000.0, 40)
    lcl = rng.uniform(500.0, 2500.0, 40)
    srh = rng.uniform(-100.0, 500.0, 40)
    shear = rng.uniform(5.0, 35.0, 40)
    out = run_probe([{"op": "composites", "cape": cape, "lcl": lcl, "srh": srh, "shear": shear}])[0]
    stp = mp.significant_tornado(cape * units("J/kg"), lcl * units.m, srh * units("m^2/s^2"),
                                 shear * units("m/s")).m
    scp = mp.supercell_composite(cape * units("J/kg"), srh * units("m^2/s^2"), shear * units("m/s")).m
    # MetPy keeps negative helicity in STP and SCP; the system floors those factors at 0.
    np.testing.assert_allclose(out["stp"], np.where(srh > 0, stp, 0.0), rtol=1e-12, atol=1e-12)
    np.testing.assert_allclose(out["scp"], np.where(srh > 0, scp, 0.0), rtol=1e-12, atol=1e-12)


def test_surface_fields_match_metpy():
    psfc = np.array([101325.0, 100000.0, 95000.0, 85000.0, 102000.0, 98000.0])
    t2 = np.array([303.15, 308.15, 293.15, 268.15, 263.15, 300.0])
    q2 = np.array([0.018, 0.012, 0.008, 0.002, 0.001, 0.020])
    u10 = np.array([3.0, 1.0, 6.0, 10.0, 15.0, 0.5])
    v10 = np.array([4.0, 0.5, 0.0, 2.0, 0.0, 0.2])
    out = run_probe([{"op": "surface", "psfc_pa": psfc, "t2_k": t2, "q2_kgkg": q2, "u10_ms": u10, "v10_ms": v10}])[0]
    P, T = psfc * units.Pa, t2 * units.K
    W = q2 * units("kg/kg")
    td = mp.dewpoint(mp.vapor_pressure(P, W)).to("degC").m
    np.testing.assert_allclose(out["dewpoint_c"], td, atol=0.1)
    rh = mp.relative_humidity_from_dewpoint(T, td * units.degC).to("percent").m
    np.testing.assert_allclose(out["relative_humidity_pct"], rh, rtol=0.01)
    the = mp.equivalent_potential_temperature(P, T, td * units.degC).m
    np.testing.assert_allclose(out["theta_e_k"], the, atol=0.5)
    wb = mp.wet_bulb_temperature(P, T, td * units.degC).to("degC").m
    # Wobus saturated adiabat against MetPy's moist adiabat, above 1000 hPa as well.
    np.testing.assert_allclose(out["wetbulb_c"], wb, atol=0.35)
    speed = np.hypot(u10, v10) * units("m/s")
    # MetPy masks the wind chill above 50 F and at or below 3 mph, as the system leaves it NaN.
    wc = np.ma.filled(mp.windchill(T, speed, mask_undefined=True).to("degC").m, np.nan)
    np.testing.assert_allclose(np.array(out["wind_chill_c"], dtype=float), wc, atol=1e-6)
    rh_ours = np.array(out["relative_humidity_pct"]) * units.percent
    hi = mp.heat_index(T, rh_ours, mask_undefined=False).to("degC").m
    hot = t2 > 299.0
    np.testing.assert_allclose(np.array(out["heat_index_c"])[hot], hi[hot], atol=0.1)
    at = mp.apparent_temperature(T, rh_ours, speed, mask_undefined=False).to("degC").m
    np.testing.assert_allclose(out["apparent_temperature_c"], at, atol=0.1)
