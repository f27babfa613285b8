"""The sounding analysis against SHARPlib (PyPI `sharplib`, a test peer listed in
requirements-test.txt; skipped when it is not installed) with its Wobus lifter, on the
Omaha sounding and on synthetic columns: warm and moist, capped, cold and dry, straight and
curved hodographs. SHARPlib's arrays are prepared by bench/sounding/sharplib_set.py: the
levels with a temperature and a dewpoint, winds filled linearly in ln p where a level has none
(which is how our interpolation bridges those levels), float32 SI units.

Tolerances per quantity, with the reason where the definitions differ:
- kernels: the Wobus function and the moist adiabat are the same fits (float32 on their
  side): 0.01 K and 0.15 K; the LCL temperature is our polynomial fit against Bolton's eq. 15:
  0.2 K.
- CAPE: our layer-by-layer trapezoid on the profile's levels with 1 hPa dry steps against
  SHARPlib's integration of its own trace: 3 % + 10 J/kg (surface, most unstable); the mixed
  layer 5 % + 20 J/kg (their layer means are pressure-weighted integrals, ours the level mean
  with half-weight ends).
- CIN: 10 J/kg (20 mixed layer); LCL height 30 m (100 m mixed layer); LFC 100 m (we search in
  5 hPa steps along the moist adiabat, they interpolate their trace); EL 3 % of its height; LI
  0.5 K.
- DCAPE: 25 % (their source is the 100 hPa layer with the lowest theta-e from their own
  theta-e, lowered from its mean; ours the lowest mean of theta-e by lifting, lowered from the
  layer's middle).
- Inflow layer: the same bottom; the top within one level (15 hPa): they keep the last level
  that qualifies, we step back below the first that does not.
- Bunkers: 2 kt (their 0-6 km mean wind over height levels, ours over 1 hPa samples).
- SRH with our storm motion: 3 % + 5 m2/s2; shears 0.5 kt; mean wind 1 kt; PW 0.02 in; lapse
  rates 0.05 K/km (both on virtual temperature).
- Composites fed our inputs: equal to float32 rounding.
"""
import math
import sys
from pathlib import Path

import numpy as np
import pytest

pytest.importorskip("nwsspc.sharp.calc")

from sounding_support import OAX, SYNTHETIC, nan, run_probe  # noqa: E402

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "bench" / "sounding"))
import sharplib_set  # noqa: E402
import nwsspc.sharp.calc as sharp  # noqa: E402

CASES = ["oax"] + list(SYNTHETIC)


@pytest.fixture(scope="module")
def pairs():
    reqs = [{"op": "params", "spc_path": str(OAX)}] + [{"op": "params", **SYNTHETIC[n]} for n in SYNTHETIC]
    out = {}
    for name, r in zip(CASES, run_probe(reqs)):
        prof = {k: [nan(x) for x in v] for k, v in r["profile"].items()}
        ours = r["params"]
        theirs = sharplib_set.compute(sharplib_set.prepare(prof), storm_motion=ours["bunkers_right"])
        out[name] = (ours, theirs)
    return out


def test_shared_kernels():
    t = np.linspace(-60.0, 40.0, 21)
    p = np.linspace(1000.0, 200.0, 21)
    td = t - np.linspace(0.5, 15.0, 21)
    k = run_probe([{"op": "kernels", "p": p, "t": t, "td": td, "p2": np.full(21, 500.0)}])[0]
    # Their Wobus function answers in kelvin offset by 273.15.
    wobf = [sharp.thermo.wobf(x + 273.15) - 273.15 for x in t]
    np.testing.assert_allclose(k["wobus"], wobf, atol=0.01)
    lift = [sharp.thermo.wetlift(pi * 100.0, ti + 273.15, 50000.0) - 273.15 for pi, ti in zip(p, t)]
    np.testing.assert_allclose(k["wetlift"], lift, atol=0.15)
    tl = [sharp.thermo.lcl_temperature(ti + 273.15, di + 273.15) - 273.15 for ti, di in zip(t, td)]
    np.testing.assert_allclose(k["lcl_temp"], tl, atol=0.2)


@pytest.mark.parametrize("name", CASES)
@pytest.mark.parametrize("kind", ["sb", "ml", "mu"])
def test_parcels(pairs, name, kind):
    ours, theirs = pairs[name]
    o, s = ours[f"{kind}_parcel"], theirs[kind]
    wide = kind == "ml"
    assert o["cape"] == pytest.approx(s["cape"], rel=0.05 if wide else 0.03, abs=20.0 if wide else 10.0)
    if o["cape"] > 0 and s["cape"] > 0:
        assert o["cin"] == pytest.approx(s["cin"], abs=20.0 if wide else 10.0)
    if s["lcl_hght"] > -9000.0:  # their missing marker when a parcel is never lifted
        assert o["lcl_hght"] == pytest.approx(s["lcl_hght"], abs=100.0 if wide else 30.0)
    if o["cape"] > 50.0:
        assert o["li_500"] == pytest.approx(s["li_500"], abs=0.5)
        assert o["lfc_hght"] == pytest.approx(s["lfc_hght"], abs=100.0)
        if o["el_hght"] is not None and math.isfinite(s["el_hght"]):
            assert o["el_hght"] == pytest.approx(s["el_hght"], rel=0.03)


@pytest.mark.parametrize("name", CASES)
def test_downdraft_and_inflow_layer(pairs, name):
    ours, theirs = pairs[name]
    if ours["downdraft"]["dcape"] > 100.0:
        assert ours["downdraft"]["dcape"] == pytest.approx(abs(theirs["dcape"]), rel=0.25)
    ob, ot = (nan(x) for x in ours["eff_inflow"])
    sb, st = theirs["eff_inflow"]
    if math.isnan(ob):
        assert not (math.isfinite(sb) and sb > 0)
    else:
        assert ob == pytest.approx(sb, abs=0.01)
        assert ot == pytest.approx(st, abs=15.0)


@pytest.mark.parametrize("name", CASES)
def test_winds(pairs, name):
    ours, theirs = pairs[name]
    for key in ("bunkers_right", "bunkers_left"):
        assert ours[key] == pytest.approx(theirs[key], abs=2.0), key
    for key in ("srh_0_1km", "srh_0_3km"):
        assert ours[key][0] == pytest.approx(theirs[key], rel=0.03, abs=5.0), key
    for key in ("shear_0_1km", "shear_0_3km", "shear_0_6km", "shear_0_8km"):
        assert ours[key] == pytest.approx(theirs[key], abs=0.5), key
    assert ours["mean_wind_0_6km"] == pytest.approx(theirs["mean_wind_0_6km"], abs=1.0)
    if ours["esrh"] is not None and "esrh" in theirs:
        assert ours["esrh"] == pytest.approx(theirs["esrh"], rel=0.03, abs=5.0)


@pytest.mark.parametrize("name", CASES)
def test_moisture_and_lapse_rates(pairs, name):
    ours, theirs = pairs[name]
    assert ours["precip_water"] == pytest.approx(theirs["precip_water_mm"] / 25.4, abs=0.02)
    for key in ("lapse_0_3km", "lapse_3_6km", "lapse_700_500", "lapse_850_500"):
        assert ours[key] == pytest.approx(theirs[key], abs=0.05), key


def test_composites_fed_our_inputs(pairs):
    ours, _ = pairs["oax"]
    s6 = math.hypot(*ours["shear_0_6km"]) * 0.514444
    got = sharplib_set.composites(sbcape=ours["sb_parcel"]["cape"], sb_lcl=ours["sb_parcel"]["lcl_hght"],
                                  srh01=ours["srh_0_1km"][0], shear06=s6, mucape=ours["mu_parcel"]["cape"],
                                  esrh=ours["esrh"], ebwd=ours["ebwd"], mlcape=ours["ml_parcel"]["cape"],
                                  ml_lcl=ours["ml_parcel"]["lcl_hght"], mlcin=ours["ml_parcel"]["cin"])
    assert ours["stp_fixed"] == pytest.approx(got["stp_fixed"], rel=1e-5)
    assert ours["stp_cin"] == pytest.approx(got["stp_cin"], rel=1e-5)
    assert ours["scp"] == pytest.approx(got["scp"], rel=1e-5)
