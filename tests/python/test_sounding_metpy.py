"""The sounding analysis against MetPy where the two define a quantity the same way.

Every value comes from the sounding probe (tests/sounding/sounding_probe). Tolerances are per
quantity and say why the definitions differ: MetPy's vapour pressure is Ambaum's (2020), ours
Bolton's Magnus form; our theta-e is Bolton's eq. 43, MetPy's his eq. 39 with its own LCL;
our layer quantities sample every 1 hPa (linear in ln p), MetPy integrates between levels.
"""
import math
import warnings

import numpy as np
import pytest

mp = pytest.importorskip("metpy.calc")
from metpy.units import units  # noqa: E402

from sounding_support import OAX, SYNTHETIC, arrays, nan, read_spc, read_wyoming, run_probe, SOUNDINGS  # noqa: E402

warnings.filterwarnings("ignore")

REAL = {
    "oax": read_spc(OAX),
    "may4": read_wyoming(SOUNDINGS / "metpy" / "may4_sounding.txt"),
    "oun_20110522": read_wyoming(SOUNDINGS / "metpy" / "20110522_OUN_12Z.txt"),
}


def valid(s):
    keep = np.isfinite(s.p) & np.isfinite(s.t) & np.isfinite(s.td) & np.isfinite(s.h)
    return s.p[keep], s.t[keep], s.td[keep], s.h[keep], s.u[keep], s.v[keep]


@pytest.fixture(scope="module")
def results():
    names = list(REAL) + list(SYNTHETIC)
    reqs = [{"op": "params", **arrays(REAL[n])} for n in REAL] + [{"op": "params", **SYNTHETIC[n]} for n in SYNTHETIC]
    return dict(zip(names, run_probe(reqs)))


def test_scalar_thermodynamics():
    p = np.linspace(1000.0, 300.0, 15)
    t = np.linspace(35.0, -40.0, 15)
    td = t - np.linspace(1.0, 20.0, 15)
    k = run_probe([{"op": "kernels", "p": p, "t": t, "td": td, "p2": p}])[0]
    P, T, TD = p * units.hPa, t * units.degC, td * units.degC
    # Relative humidity: Magnus against Ambaum vapour pressures, within 0.5 % RH.
    np.testing.assert_allclose(k["relh"], mp.relative_humidity_from_dewpoint(T, TD).to("percent").m, atol=0.5)
    # Mixing ratio: the same ratio of vapour pressures with epsilon 0.62197 against 0.62195;
    # the two vapour-pressure fits agree within 0.5 % above -30 degC and drift apart to 3 %
    # at -50 degC (Bolton's fit is for -35 to 35 degC).
    ref_w = mp.saturation_mixing_ratio(P, TD).to("g/kg").m
    warm = td >= -30.0
    np.testing.assert_allclose(np.array(k["mixing_ratio_bolton"])[warm], ref_w[warm], rtol=0.005)
    np.testing.assert_allclose(np.array(k["mixing_ratio_bolton"])[~warm], ref_w[~warm], rtol=0.03)
    # Theta-e: Bolton eq. 43 against eq. 39 with MetPy's LCL and vapour pressure: 0.2 %
    # (0.7 K at 418 K).
    ref_te = mp.equivalent_potential_temperature(P, T, TD).to("K").m
    np.testing.assert_allclose(k["thetae_bolton"], ref_te, rtol=0.002)
    # Wet bulb: bisection on theta-e against MetPy's moist adiabat from the LCL, within 0.3 degC.
    ref_wb = mp.wet_bulb_temperature(P, T, TD).to("degC").m
    np.testing.assert_allclose(k["wetbulb"], ref_wb, atol=0.3)


@pytest.mark.parametrize("name", list(REAL))
def test_precipitable_water_and_totals(results, name):
    s = REAL[name]
    p, t, td, h, u, v = valid(s)
    ours = results[name]["params"]
    top = max(400.0, p.min())
    ref_pw = mp.precipitable_water(p * units.hPa, td * units.degC, top=top * units.hPa).to("inch").m
    # Trapezoid over 1 hPa samples of w against MetPy's trapezoid over the levels: 1.5 %.
    assert ours["precip_water"] == pytest.approx(ref_pw, rel=0.015)
    if p.min() <= 500.0:
        # K and TT: the same temperatures at 850/700/500 hPa (both interpolate linearly in ln p).
        assert ours["k_index"] == pytest.approx(mp.k_index(p * units.hPa, t * units.degC, td * units.degC).m,
                                                abs=0.15)
        assert ours["total_totals"] == pytest.approx(
            mp.total_totals_index(p * units.hPa, t * units.degC, td * units.degC).m, abs=0.15)


@pytest.mark.parametrize("name", list(REAL) + list(SYNTHETIC))
def test_helicity_and_shear_with_the_same_storm_motion(results, name):
    s = REAL.get(name)
    if s is not None:
        p, t, td, h, u, v = valid(s)
        wind = np.isfinite(u) & np.isfinite(v)
        p, h, u, v = p[wind], h[wind], u[wind], v[wind]
    else:
        c = SYNTHETIC[name]
        p, h, u, v = (np.asarray(c[k]) for k in ("pres", "hght", "u", "v"))
    ours = results[name]["params"]
    stu, stv = ours["bunkers_right"]
    if stu is None:
        pytest.skip("no 0-6 km wind")
    H = (h - h[0]) * units.m
    U, V = u * units.knot, v * units.knot
    for depth, key in ((1000.0, "srh_0_1km"), (3000.0, "srh_0_3km")):
        ref = mp.storm_relative_helicity(H, U, V, depth * units.m, storm_u=stu * units.knot,
                                         storm_v=stv * units.knot)[2].to("m^2/s^2").m
        # 1 hPa samples against the observed levels: 3 % (or 5 m2/s2 for weak helicity).
        assert nan(ours[key][0]) == pytest.approx(ref, rel=0.03, abs=5.0), key
    for depth, key in ((1000.0, "shear_0_1km"), (6000.0, "shear_0_6km")):
        du, dv = mp.bulk_shear(p * units.hPa, U, V, height=H, depth=depth * units.m)
        # Both take the wind at the surface and at the layer top; the top by ln p against height: 1 kt.
        assert ours[key][0] == pytest.approx(du.to("knot").m, abs=1.0), key
        assert ours[key][1] == pytest.approx(dv.to("knot").m, abs=1.0), key
    ref_angle = mp.critical_angle(p * units.hPa, U, V, H, stu * units.knot, stv * units.knot).to("degree").m
    # The 500 m wind by ln p against height: 2 degrees.
    assert ours["critical_angle"] == pytest.approx(ref_angle, abs=2.0)


@pytest.mark.parametrize("t,td", [(35.0, 25.0), (32.0, 20.0), (29.0, 24.0), (38.0, 5.0), (30.0, 28.0)])
def test_heat_index_of_code_7(t, td):
    ours = run_probe([{"op": "watch", "sfc_tmpc": t, "sfc_dwpc": td}])[0]
    rh = mp.relative_humidity_from_dewpoint(t * units.degC, td * units.degC)
    ref = mp.heat_index(t * units.degC, rh).to("degF").m
    # The same Rothfusz regression and adjustments; RH from Magnus against Ambaum: 0.5 degF.
    assert ours["heat_index_f"] == pytest.approx(float(np.squeeze(ref)), abs=0.5)


@pytest.mark.parametrize("cape,lcl,srh,shear", [(2500.0, 800.0, 250.0, 25.0), (1200.0, 1500.0, 120.0, 14.0),
                                                (4000.0, 2100.0, 300.0, 35.0), (800.0, 600.0, -80.0, 20.0),
                                                (3000.0, 900.0, 400.0, 10.0)])
def test_stp_and_scp_formulas(cape, lcl, srh, shear):
    stp, scp = run_probe([{"op": "stp_fixed", "args": [cape, lcl, srh, shear]},
                          {"op": "scp", "args": [cape, srh, shear]}])
    ref_stp = mp.significant_tornado(cape * units("J/kg"), lcl * units.m, srh * units("m^2/s^2"),
                                     shear * units("m/s")).m
    ref_scp = mp.supercell_composite(cape * units("J/kg"), srh * units("m^2/s^2"), shear * units("m/s")).m
    # The same formulas: equal to rounding.
    assert stp == pytest.approx(float(np.squeeze(ref_stp)), rel=1e-9, abs=1e-12)
    assert scp == pytest.approx(float(np.squeeze(ref_scp)), rel=1e-9, abs=1e-12)
