"""Entraining CAPE against the `ecape` package (Peters et al. 2023 analytic ECAPE).

The system keeps its own psi denominator (1.6133... in place of 4 Pr sigma^2 =
3.4133...); the numerator k^2 alpha^2 pi^2 L_mix is the package's. End-to-end
values are compared with the package's pipeline evaluated with the system's psi.
"""
import warnings

import numpy as np
import pytest

ecape_calc = pytest.importorskip("ecape.calc")
mp = pytest.importorskip("metpy.calc")
from metpy.units import units  # noqa: E402

from calc_support import analytic_sounding, column_to_100_hpa as column, real_soundings, run_probe  # noqa: E402
from ecape_peer_support import PSI_NUMERATOR, package_ecape  # noqa: E402

warnings.filterwarnings("ignore")



def test_analytic_formula_matches_package():
    rng = np.random.default_rng(11)
    cases = []
    for _ in range(30):
        cases.append({"op": "ecape_formula", "cape": rng.uniform(100.0, 6000.0), "ncape": rng.uniform(0.0, 2000.0),
                      "sr_wind": rng.uniform(2.0, 30.0), "psi": rng.uniform(0.002, 0.05)})
    out = run_probe(cases)
    for case, ours in zip(cases, out):
        ref = ecape_calc.calc_ecape_a(case["sr_wind"] * units("m/s"), case["psi"] * units(""),
                                      case["ncape"] * units("J/kg"), case["cape"] * units("J/kg"))
        ref = ref.m if hasattr(ref, "m") else float(ref)
        assert ours == pytest.approx(ref, rel=1e-12, abs=1e-9)


def test_psi_numerator_is_the_package_constant():
    assert PSI_NUMERATOR == pytest.approx(136.43741124065926, rel=1e-14)
    el = 12000.0
    ref = ecape_calc.calc_psi(el * units.m).m
    assert ref == pytest.approx(PSI_NUMERATOR / (4.0 / 3.0 * 1.6 ** 2 * el), rel=1e-12)


SOUNDINGS = [s for s in real_soundings() if s.name != "may4_sounding.txt"]  # ends below its EL
SOUNDINGS += [analytic_sounding(30.0, 0.85), analytic_sounding(25.0, 0.7)]
KINDS = {"sb": "surface_based", "ml": "mixed_layer", "mu": "most_unstable"}


@pytest.fixture(scope="module")
def results():
    reqs = []
    for s in SOUNDINGS:
        p, h, t, td, u, v = column(s)
        for kind in KINDS:
            reqs.append({"op": "ecape", "h": h, "p_pa": p * 100.0, "t_k": t + 273.15, "td_k": td + 273.15, "u": u,
                         "v": v, "kind": kind})
    out = run_probe(reqs)
    return {(s.name, kind): out[3 * i + j] for i, s in enumerate(SOUNDINGS) for j, kind in enumerate(KINDS)}


@pytest.mark.parametrize("sounding", SOUNDINGS, ids=[s.name for s in SOUNDINGS])
def test_inflow_wind_and_storm_motion_match_package(sounding, results):
    p, h, t, td, u, v = column(sounding)
    P, H, U, V = p * units.hPa, h * units.m, u * units("m/s"), v * units("m/s")
    ours = results[(sounding.name, "sb")]
    right, _, _ = mp.bunkers_storm_motion(P, U, V, H - H[0])
    np.testing.assert_allclose(ours["storm"], right.m, rtol=1e-9, atol=1e-9)
    sr = ecape_calc.calc_sr_wind(P, U, V, H).m
    assert ours["reference"]["inflow_wind"] == pytest.approx(sr, rel=1e-9)


def package_ecape_with_system_psi(sounding, kind):
    """(The package's ECAPE formula fed MetPy's CAPE with the system's psi, its own calc_ecape)."""
    _, value, full = package_ecape(sounding, kind)
    return value, full


@pytest.mark.parametrize("sounding", SOUNDINGS, ids=[s.name for s in SOUNDINGS])
@pytest.mark.parametrize("kind", list(KINDS))
def test_end_to_end_ecape_within_tolerance(sounding, kind, results):
    ours = results[(sounding.name, kind)]
    ref, package = package_ecape_with_system_psi(sounding, kind)
    # ECAPE, NCAPE and CAPE are those of the undiluted reference parcel.
    assert ours["ecape"] == ours["reference"]["ecape"]
    assert ours["ncape"] == ours["reference"]["ncape"]
    assert ours["cape"] == ours["reference"]["cape"]
    assert 0.0 < ours["ecape"] < ours["cape"]
    # The parcel model (20 m ascent, mixed phase), the height-weighted mean moist
    # static energy and the LFC/EL of the lifted parcel differ from the package's
    # MetPy parcel, level-count mean and level indices: 12 % plus 150 J/kg; 16 % for
    # the mixed layer, whose starting parcel differs from MetPy's mixed parcel too.
    assert ours["ecape"] == pytest.approx(ref, rel=0.16 if kind == "ml" else 0.12, abs=150.0)
    # The package's own psi is about 2.1 times smaller, so its ECAPE is larger.
    assert ours["ecape"] < package + 150.0


def test_gridded_triplet_matches_the_column_entry():
    s = analytic_sounding(30.0, 0.85)
    p, h, t, td, u, v = column(s)
    q = mp.mixing_ratio_from_relative_humidity(
        p * units.hPa, t * units.degC, mp.relative_humidity_from_dewpoint(t * units.degC, td * units.degC)).m
    h = h - h[0]
    grid = {"op": "grid_column", "p_pa": p[1:] * 100.0, "t_c": t[1:], "q_kgkg": q[1:], "h_agl": h[1:], "u": u[1:],
            "v": v[1:], "psfc_pa": p[0] * 100.0, "t2_k": t[0] + 273.15, "q2_kgkg": q[0], "u10": u[0], "v10": v[0]}
    out = run_probe([grid])[0]
    for kind in ("sb", "ml", "mu"):
        g = out[f"ecape_{kind}"]
        assert not g["failed"]
        assert 0.0 < g["ecape"] < g["cape"]
        assert g["el_m"] > g["lfc_m"] > 0.0
        # The ECAPE is given against the parcel's CAPE as the CAPE diagnostics compute it.
        assert g["cape"] == out[kind]["cape"]
