"""Entraining CAPE no higher than the CAPE shown beside it.

An entraining parcel's CAPE is a share of the undiluted CAPE of the same parcel. The ECAPE formula
(Peters et al. 2023, eq. 55) is fed the undiluted CAPE of the parcel as the CAPE diagnostics lift
it (liquid pseudoadiabat), the way the `ecape` package feeds it MetPy's, and the ECAPE is at most
that CAPE.

- Sample hour (HRRR cycle 18, hour 6, the whole grid): the heavy lane's SBECAPE, MLECAPE and
  MUECAPE panels (derived_tool ecape) against the derived lane's SBCAPE, MLCAPE and MUCAPE
  (derived_tool compute), cell by cell; the ECAPE/CAPE ratio panels at most 1; the ECAPE
  composites nothing where their ECAPE is nothing.
- Peers: the ECAPE of one column given MetPy's CAPE against the `ecape` package's formula fed the
  same CAPE (the system's psi, as test_calc_ecape.py explains), and the gridded triplet of the
  same column against the CAPE diagnostics' own CAPE.
"""
import warnings

import numpy as np
import pytest

from calc_support import analytic_sounding, column_to_100_hpa as column, real_soundings, run_probe
from derived_support import sample_hour_cape_grids

ecape_calc = pytest.importorskip("ecape.calc")
mp = pytest.importorskip("metpy.calc")
from metpy.units import units  # noqa: E402

from ecape_peer_support import package_ecape as peer_ecape  # noqa: E402

warnings.filterwarnings("ignore")

KINDS = ("sb", "ml", "mu")


# ---- The sample hour ---------------------------------------------------------------------------

@pytest.fixture(scope="module")
def hour(sample_run, tmp_path_factory):
    """{name: grid} of the sample hour's full grid: the derived lane's {kind}cape (J/kg) and the
    heavy lane's entraining-CAPE panels."""
    return sample_hour_cape_grids(sample_run, tmp_path_factory.mktemp("ecape_vs_cape"))


@pytest.mark.parametrize("kind", KINDS)
def test_each_ecape_map_is_at_most_the_cape_map_of_its_parcel(hour, kind):
    ecape, cape = hour[f"{kind}ecape"], hour[f"{kind}cape"]
    assert np.isfinite(ecape).all() and np.isfinite(cape).all()
    unstable = cape > 0.0
    assert unstable.sum() > 2000, "the hour has a wide unstable area"
    assert (ecape <= cape).all(), (ecape - cape).max()
    # Nowhere without CAPE has ECAPE; where CAPE is, ECAPE is a share of it, not nothing.
    assert (ecape[~unstable] == 0.0).all()
    strong = cape > 1000.0
    assert np.median(ecape[strong] / cape[strong]) > 0.3
    # The ratio panel divides by the same CAPE: at most 1 wherever it is drawn (CAPE >= 100 J/kg).
    ratio = hour[f"{kind}_ecape_derived_cape_ratio"]
    drawn = np.isfinite(ratio)
    assert (drawn == (cape >= 100.0)).all()
    assert (ratio[drawn] >= 0.0).all() and (ratio[drawn] <= 1.0).all()
    np.testing.assert_allclose(ratio[drawn], ecape[drawn] / cape[drawn], rtol=1e-12)


@pytest.mark.parametrize("composite,kind", [("ecape_ehi_0_1km", "sb"), ("ecape_ehi_0_3km", "sb"),
                                            ("ecape_scp", "mu"), ("ecape_stp", "ml")])
def test_ecape_composites_are_nothing_where_their_ecape_is(hour, composite, kind):
    values, ecape = hour[composite], hour[f"{kind}ecape"]
    none = ecape == 0.0
    assert none.sum() > 1000 and (~none).sum() > 1000
    assert (values[none] == 0.0).all()
    assert (values[~none] != 0.0).any()


# ---- Peers on columns --------------------------------------------------------------------------

SOUNDINGS = [s for s in real_soundings() if s.name != "may4_sounding.txt"]  # ends below its EL
SOUNDINGS += [analytic_sounding(30.0, 0.85), analytic_sounding(25.0, 0.7), analytic_sounding(22.0, 0.7)]
def package_ecape(sounding, kind):
    """(MetPy's CAPE of the parcel, the package's ECAPE formula fed it with the system's psi)."""
    cape, value, _ = peer_ecape(sounding, kind)
    return cape, value


@pytest.fixture(scope="module")
def given_metpy_cape():
    """Our ECAPE of each sounding and parcel given MetPy's CAPE, with the package's value."""
    cases, reqs = [], []
    for s in SOUNDINGS:
        p, h, t, td, u, v = column(s)
        for kind in KINDS:
            cape, package = package_ecape(s, kind)
            cases.append((s.name, kind, cape, package))
            reqs.append({"op": "ecape", "h": h, "p_pa": p * 100.0, "t_k": t + 273.15, "td_k": td + 273.15, "u": u,
                         "v": v, "kind": kind, "undiluted_cape": cape})
    return list(zip(cases, run_probe(reqs)))


def test_ecape_given_the_peers_cape_matches_the_package(given_metpy_cape):
    compared = 0
    for (name, kind, cape, package), ours in given_metpy_cape:
        assert ours["cape"] == pytest.approx(cape, rel=1e-12), (name, kind)
        assert 0.0 <= ours["ecape"] <= cape, (name, kind)
        # The undiluted pass still lifts with ice: its own CAPE is not the one the formula took.
        assert ours["reference"]["cape"] != ours["cape"]
        if cape < 100.0:
            continue
        compared += 1
        # The CAPE is the peer's; only NCAPE, the equilibrium level and the inflow wind are the
        # system's (its 20 m ascent and height-weighted moist static energy against the
        # package's MetPy parcel and level indices). test_calc_ecape.py allows 12 % plus 150 J/kg
        # (16 % for the mixed layer) where the CAPE differs too; with the CAPE shared the values
        # lie within 7 % (the largest, 6.4 %, for Norman's most-unstable parcel): 8 % plus 25 J/kg.
        assert ours["ecape"] == pytest.approx(package, rel=0.08, abs=25.0), (name, kind)
    assert compared >= 15


def test_gridded_ecape_is_given_the_cape_diagnostics_cape():
    reqs = []
    for s in SOUNDINGS[-3:]:
        p, h, t, td, u, v = column(s)
        q = mp.mixing_ratio_from_relative_humidity(
            p * units.hPa, t * units.degC, mp.relative_humidity_from_dewpoint(t * units.degC, td * units.degC)).m
        h = h - h[0]
        reqs.append({"op": "grid_column", "p_pa": p[1:] * 100.0, "t_c": t[1:], "q_kgkg": q[1:], "h_agl": h[1:],
                     "u": u[1:], "v": v[1:], "psfc_pa": p[0] * 100.0, "t2_k": t[0] + 273.15, "q2_kgkg": q[0],
                     "u10": u[0], "v10": v[0]})
    for out in run_probe(reqs):
        for kind in KINDS:
            g = out[f"ecape_{kind}"]
            assert not g["failed"]
            assert g["cape"] == out[kind]["cape"], kind
            assert 0.0 < g["ecape"] <= g["cape"], kind
