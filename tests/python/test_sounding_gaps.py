"""Columns with dewpoints missing at some levels, and columns given as the data libraries' objects.

A level without a dewpoint holds no moisture information, not dry air. Between levels holding a
dewpoint it keeps its temperature and wind and takes its neighbours' moisture; above the last
dewpoint the virtual temperature is the temperature (the parcels rise on); below the first the
parcels start at the lowest level holding one. The table crosses columns (the README's, a
synthetic one and the shared soundings) with gaps: one level aloft, two levels, the top level,
every level from 500 or from 400 hPa up, a level in the lowest 100 hPa and the ground.

The expectation: where the missing moisture is negligible (at and above 300 hPa, or from 400 or
500 hPa up, where the air holds under a gram per kilogram and moves a virtual temperature by
under 0.2 K) the analysis matches the full column within the sounding tests' tolerances (CAPE
3 % + 10 J/kg, 5 % + 20 J/kg for the mixed layer; CIN 10 J/kg, 20 for the mixed layer; the
composites, which multiply terms of the parcels' CAPE and CIN, 10 % + 0.1). Elsewhere the
missing moisture matters, and the value lies between the full column's, that of the column
with the levels left out and that of the column with the dewpoints given as the README's rule
gives them, within the same tolerances: the gap level's own temperature counts with an
interpolated moisture, which only the last column has (a mixed layer whose 100 hPa hold one
level weighs that level's interpolated dewpoint as the rule's column does). MetPy on those
columns (on the full column where the moisture is negligible) agrees within the column's own
difference from MetPy without a gap plus those tolerances. A capping inversion whose dewpoint is missing still
caps. The image of the README column with a gap draws the dewpoint trace across it.

Dewpoints that stop at 850, 700 or 500 hPa, or miss one level inside the downdraft's source layer,
give the effective inflow layer, its composites and the downdraft of the same column with the
missing dewpoints given as the README's rule gives them; a gap level's interpolated dewpoint never
exceeds its temperature in the moisture sums.

The column forms: xarray DataArrays and Datasets, pandas DataFrames, Series and nullable arrays,
with NaN or pd.NA in the missing places, each drawn as the same column given as lists with -9999
there (the same PNG bytes); a NaN pressure or height in them is refused as a masked one is; plain
lists and NumPy arrays keep their rules. Pint quantities (a column straight from MetPy) are refused
naming the member and its units, and a column from the top down saying that columns run from the
ground up.
"""
import math

import numpy as np
import pytest

import velmora
from sounding_support import BNA, OAX, SOUNDINGS, column, nan, read_spc, read_wyoming, run_probe

mp = pytest.importorskip("metpy.calc")
from metpy.units import units  # noqa: E402

try:  # test peers of the column forms (requirements-test.txt)
    import pandas as pd
    import xarray as xr
except ImportError:
    pd = xr = None

MISSING = -9999.0

README_COLUMN = {
    "pressure_hpa": [1000, 925, 850, 700, 500, 400, 300, 250, 200, 150, 100],
    "height_m_msl": [110, 780, 1500, 3110, 5780, 7400, 9400, 10600, 12000, 13800, 16400],
    "temperature_c": [30.0, 24.0, 19.0, 8.0, -10.0, -21.0, -36.0, -45.0, -55.0, -60.0, -65.0],
    "dewpoint_c": [22.0, 19.0, 14.0, -2.0, -25.0, -35.0, -48.0, -55.0, -65.0, -72.0, -80.0],
    "u_ms": [2.0, 6.0, 10.0, 14.0, 20.0, 25.0, 30.0, 32.0, 30.0, 25.0, 15.0],
    "v_ms": [8.0, 12.0, 12.0, 10.0, 10.0, 10.0, 8.0, 6.0, 5.0, 5.0, 3.0],
    "metadata": {"station_id": "OUN", "valid_time": "2026-06-16 00Z", "latitude_deg": 35.18, "longitude_deg": -97.44},
}


def readme_arrays():
    c = README_COLUMN
    kt = 3600.0 / 1852.0
    return {"pres": np.array(c["pressure_hpa"], float), "hght": np.array(c["height_m_msl"], float),
            "tmpc": np.array(c["temperature_c"]), "dwpc": np.array(c["dewpoint_c"]),
            "u": np.array(c["u_ms"]) * kt, "v": np.array(c["v_ms"]) * kt}


def shared(sounding):
    """A shared sounding as probe arrays: the levels with a pressure, height, temperature and
    dewpoint (the full column the gaps are cut in), winds in kt."""
    keep = np.isfinite(sounding.p) & np.isfinite(sounding.h) & np.isfinite(sounding.t) & np.isfinite(sounding.td)
    kt = 3600.0 / 1852.0
    return {"pres": sounding.p[keep], "hght": sounding.h[keep], "tmpc": sounding.t[keep], "dwpc": sounding.td[keep],
            "u": sounding.u[keep] * kt, "v": sounding.v[keep] * kt}


def spc(path):
    return shared(read_spc(path))


COLUMNS = {
    "readme": readme_arrays,
    "synthetic": lambda: {k: np.asarray(v, float) for k, v in column(31.0, 3.0, lapse=7.5).items()},
    "oax": lambda: spc(OAX),
    "bna": lambda: spc(BNA),
    "oun_20110522": lambda: shared(read_wyoming(SOUNDINGS / "metpy" / "20110522_OUN_12Z.txt")),
}


def nearest(p, target):
    return int(np.argmin(np.abs(p - target)))


# Which levels lose their dewpoint: (name, function of the pressures giving the indices).
GAPS = {
    "one level at 700": lambda p: [nearest(p, 700.0)],
    "one level at 500": lambda p: [nearest(p, 500.0)],
    "one level at 300": lambda p: [nearest(p, 300.0)],
    "two levels": lambda p: sorted({nearest(p, 700.0), nearest(p, 400.0)}),
    "the top level": lambda p: [len(p) - 1],
    "low level": lambda p: [nearest(p, p[0] - 50.0) if nearest(p, p[0] - 50.0) > 0 else 1],
    "the ground": lambda p: [0],
    "from 500 up": lambda p: [i for i in range(len(p)) if p[i] <= 500.0],
    "from 400 up": lambda p: [i for i in range(len(p)) if p[i] <= 400.0],
}
# The gaps whose missing moisture is negligible: the full column is the reference.
NEGLIGIBLE = {"one level at 300", "the top level", "from 500 up", "from 400 up"}


def gapped(arrays, idx):
    out = {k: np.array(v, float) for k, v in arrays.items()}
    out["dwpc"][idx] = np.nan
    return out


def left_out(arrays, idx):
    keep = np.ones(len(arrays["pres"]), bool)
    keep[idx] = False
    return {k: np.asarray(v, float)[keep] for k, v in arrays.items()}


def metpy_capes(a):
    P, T, TD = a["pres"] * units.hPa, a["tmpc"] * units.degC, a["dwpc"] * units.degC
    sb = mp.surface_based_cape_cin(P, T, TD)
    ml = mp.mixed_layer_cape_cin(P, T, TD, depth=100 * units.hPa)
    mu = mp.most_unstable_cape_cin(P, T, TD, depth=300 * units.hPa)
    return {"sb": sb[0].m, "ml": ml[0].m, "mu": mu[0].m}


CASES = [(c, g) for c in COLUMNS for g in GAPS]


@pytest.fixture(scope="module")
def analysed():
    requests, keys = [], []
    for name, build in COLUMNS.items():
        arrays = build()
        requests.append({"op": "params", **arrays})
        keys.append((name, "full"))
        for gap, where in GAPS.items():
            idx = where(arrays["pres"])
            requests.append({"op": "params", **gapped(arrays, idx)})
            keys.append((name, gap))
            requests.append({"op": "params", **left_out(arrays, idx)})
            keys.append((name, gap + " left out"))
            requests.append({"op": "params", **as_the_rule_gives(gapped(arrays, idx))})
            keys.append((name, gap + " by the rule"))
    return dict(zip(keys, (r["params"] for r in run_probe(requests))))


PARCEL_TOL = {"sb": (0.03, 10.0, 10.0), "mu": (0.03, 10.0, 10.0), "ml": (0.05, 20.0, 20.0)}
COMPOSITES = ("stp_fixed", "stp_cin", "scp", "ship", "ehi_0_1km", "ehi_0_3km", "vtp_mod", "esrh", "wbz_agl",
              "frz_lvl_agl", "precip_water", "lapse_700_500", "lapse_0_3km", "k_index")


def as_close(ours, full, alone, rel, tol, negligible, by_rule=None):
    """Whether `ours` (the gap) lies within rel and tol of `full` (no gap) where the missing
    moisture is negligible, or else between `full`, `alone` (the levels left out) and `by_rule`
    (the dewpoints given as the README's rule gives them) within that tolerance."""
    if negligible:
        if ours is None or full is None:
            return ours is None and full is None
        return abs(ours - full) <= tol + rel * abs(full)
    if ours is None:
        return full is None or alone is None
    known = [x for x in (full, alone, by_rule) if x is not None]
    if not known:
        return False
    tolerance = tol + rel * max(abs(x) for x in known)
    return min(known) - tolerance <= ours <= max(known) + tolerance


@pytest.mark.parametrize("name,gap", CASES)
def test_a_gap_lies_between_the_full_column_and_the_levels_left_out(analysed, name, gap):
    ours, alone, full = analysed[(name, gap)], analysed[(name, gap + " left out")], analysed[(name, "full")]
    by_rule = analysed[(name, gap + " by the rule")]
    negligible = gap in NEGLIGIBLE
    for kind, (rel, cape_abs, cin_abs) in PARCEL_TOL.items():
        o, a, f, r = (x[f"{kind}_parcel"] for x in (ours, alone, full, by_rule))
        assert as_close(o["cape"], f["cape"], a["cape"], rel, cape_abs, negligible, r["cape"]), (
            kind, o["cape"], a["cape"], f["cape"], r["cape"])
        assert as_close(o["cin"], f["cin"], a["cin"], 0.0, cin_abs, negligible, r["cin"]), (kind, o["cin"], a["cin"],
                                                                                             f["cin"], r["cin"])
        assert o["cape"] is not None, kind
    ob, ot = (nan(x) for x in ours["eff_inflow"])
    refs = [tuple(nan(x) for x in r["eff_inflow"]) for r in ((full,) if negligible else (full, alone))]
    assert any(math.isnan(ob) == math.isnan(rb) for rb, _ in refs), (ob, refs)
    if not math.isnan(ob):
        assert any(ob == pytest.approx(rb, abs=0.01) and ot == pytest.approx(rt, abs=15.0) for rb, rt in refs
                   if not math.isnan(rb)), (ob, ot, refs)
    for key in COMPOSITES:
        # The wet-bulb zero and the precipitable water read the moisture itself, which no
        # level above the last dewpoint has: they follow the rule of a gap that matters.
        rule = negligible and key not in ("wbz_agl", "precip_water")
        # Without the ground's dewpoint the composites multiply the parcels' terms of the column
        # without the ground by the wind terms of the full column: each factor lies between the
        # two columns', the product within the spread of both (20 %).
        # Where the column without the ground has no value (OAX: its STP and VTP) there is no
        # range, and the value need only be drawn with the full column's sign.
        if gap == "the ground" and alone[key] is None and full[key] is not None:
            assert ours[key] is not None and (ours[key] > 0) == (full[key] > 0), (key, ours[key], full[key])
            continue
        rel = 0.2 if gap == "the ground" else 0.1
        assert as_close(ours[key], full[key], alone[key], rel, 0.1, rule), (key, ours[key], alone[key], full[key])
    assert ours["precip_water"] is not None


@pytest.mark.parametrize("name,gap", CASES)
def test_a_gap_matches_metpy(analysed, name, gap):
    """Our CAPE with the gap against MetPy's: between MetPy's on the full column, on the column
    with the levels left out and on the column with the dewpoints given as the README's rule
    gives them (on the full column alone where the missing moisture is negligible), within the
    column's own difference from MetPy without a gap (MetPy lifts a temperature, not a virtual
    temperature, parcel and weighs the mixed layer by pressure) plus 3 % + 10 J/kg (5 % + 20
    mixed layer). Without the ground's dewpoint the parcels are those of the column without the
    ground, whose own difference from MetPy is the one that counts."""
    arrays = COLUMNS[name]()
    theirs_full = metpy_capes(arrays)
    theirs_alone = metpy_capes(left_out(arrays, GAPS[gap](arrays["pres"])))
    between = gap not in NEGLIGIBLE and gap != "the ground"
    theirs_rule = metpy_capes(as_the_rule_gives(gapped(arrays, GAPS[gap](arrays["pres"])))) if between else None
    ours, full, alone = analysed[(name, gap)], analysed[(name, "full")], analysed[(name, gap + " left out")]
    for kind, (rel, tol, _) in PARCEL_TOL.items():
        o = ours[f"{kind}_parcel"]["cape"]
        if gap == "the ground":
            own = abs(alone[f"{kind}_parcel"]["cape"] - theirs_alone[kind])
            theirs = [theirs_alone[kind]]
        else:
            own = abs(full[f"{kind}_parcel"]["cape"] - theirs_full[kind])
            theirs = [theirs_full[kind]] if gap in NEGLIGIBLE else [theirs_full[kind], theirs_alone[kind]]
            if between:
                theirs.append(theirs_rule[kind])
        margin = own + tol + rel * max(theirs)
        assert min(theirs) - margin <= o <= max(theirs) + margin, (kind, o, theirs, own)


def test_the_readme_column_keeps_its_cape_with_one_dewpoint_missing(analysed):
    full = analysed[("readme", "full")]
    for gap in ("one level at 700", "one level at 500", "one level at 300"):
        ours = analysed[("readme", gap)]
        assert ours["sb_parcel"]["cape"] == pytest.approx(full["sb_parcel"]["cape"], rel=0.05), gap
        assert ours["wbz_agl"] is not None, gap
    top = analysed[("readme", "the top level")]
    assert top["eff_inflow"] == pytest.approx(full["eff_inflow"])
    for key in ("stp_cin", "scp", "vtp_mod"):
        assert top[key] == pytest.approx(full[key], rel=1e-6), key


@pytest.mark.parametrize("top", [500.0, 400.0])
def test_the_readme_column_keeps_its_parcels_with_the_dewpoints_ending_aloft(analysed, top):
    """Archived radiosondes often stop reporting moisture aloft: the parcels rise on to their
    equilibrium level, and the composites keep their values."""
    full, ours = analysed[("readme", "full")], analysed[("readme", f"from {top:.0f} up")]
    for kind in ("sb", "ml", "mu"):
        assert ours[f"{kind}_parcel"]["cape"] == pytest.approx(full[f"{kind}_parcel"]["cape"], rel=0.03, abs=10.0)
        assert ours[f"{kind}_parcel"]["el_pres"] == pytest.approx(full[f"{kind}_parcel"]["el_pres"], abs=5.0)
    for key in ("stp_cin", "stp_fixed", "scp", "ship"):
        assert ours[key] == pytest.approx(full[key], rel=0.05, abs=0.05), key


def test_a_missing_dewpoint_at_the_ground_starts_every_parcel_at_the_next_level(analysed):
    """Each parcel, the precipitable water and the inflow layer start at the lowest level
    holding a dewpoint, as with the ground left out."""
    for name in COLUMNS:
        ours, alone = analysed[(name, "the ground")], analysed[(name, "the ground left out")]
        for kind in ("sb", "ml", "mu"):
            for key in ("cape", "cin", "lcl_hght", "lfc_hght", "el_hght"):
                o, a = ours[f"{kind}_parcel"][key], alone[f"{kind}_parcel"][key]
                assert (o is None) == (a is None) and (o is None or o == pytest.approx(a, abs=1e-6)), (name, kind,
                                                                                                     key, o, a)
        assert ours["precip_water"] == pytest.approx(alone["precip_water"], abs=1e-6), name
        assert ours["eff_inflow"] == pytest.approx(alone["eff_inflow"]) or ours["eff_inflow"] == alone["eff_inflow"]


def capped_readme(dewpoint_850):
    """The README column with a capping inversion at 850 hPa (25 degC)."""
    a = readme_arrays()
    a["tmpc"][2] = 25.0
    a["dwpc"][2] = dewpoint_850
    return a


def test_a_capping_inversion_without_a_dewpoint_still_caps():
    """The level's temperature counts with its neighbours' moisture: the CIN and the LFC are
    those of the column with the dewpoint given (within 15 J/kg and 10 hPa), not those of the
    column without the level (a third of the CIN)."""
    full, gap = capped_readme(14.0), capped_readme(np.nan)
    alone = left_out(full, [2])
    full_p, gap_p, alone_p = (r["params"] for r in run_probe([{"op": "params", **a} for a in (full, gap, alone)]))
    for kind in ("sb", "ml"):
        f, o, a = full_p[f"{kind}_parcel"], gap_p[f"{kind}_parcel"], alone_p[f"{kind}_parcel"]
        assert abs(a["cin"] - f["cin"]) > 40.0, kind  # the cap matters
        assert o["cin"] == pytest.approx(f["cin"], abs=15.0), (kind, o["cin"], f["cin"], a["cin"])
        assert o["lfc_pres"] == pytest.approx(f["lfc_pres"], abs=10.0), (kind, o["lfc_pres"], f["lfc_pres"])
    assert gap_p["lapse_700_500"] == pytest.approx(full_p["lapse_700_500"], abs=0.05)


# ---- Dewpoints that stop, a gap in the downdraft's source layer, a gap above saturation ---------

DRY = -90.0  # a dewpoint whose moisture does not count (under 0.001 g/kg at 850 hPa)


def as_the_rule_gives(arrays):
    """The column with its missing dewpoints given as the README's rule gives them: between levels
    holding a dewpoint, their dewpoints in ln p, no higher than the level's own temperature; above
    the highest, air too dry to count."""
    out = {k: np.array(v, float) for k, v in arrays.items()}
    td, lp = out["dwpc"], np.log(out["pres"])
    have = np.flatnonzero(np.isfinite(td))
    for i in np.flatnonzero(~np.isfinite(td)):
        below, above = have[have < i], have[have > i]
        if len(above) == 0:
            td[i] = DRY
        elif len(below):
            a, b = below[-1], above[0]
            td[i] = min(td[a] + (td[b] - td[a]) * (lp[i] - lp[a]) / (lp[b] - lp[a]), out["tmpc"][i])
    return out


def stopped(arrays, stop):
    out = {k: np.array(v, float) for k, v in arrays.items()}
    out["dwpc"][out["pres"] < stop] = np.nan
    return out


def source_layer_gap(arrays, full):
    """The level nearest the middle of the full column's downdraft source layer (its start, 50 hPa
    from either edge) that holds a dewpoint with levels holding one below and above it."""
    start = full["downdraft"]["trace_pres"][-1]
    p = arrays["pres"]
    inner = [i for i in range(1, len(p) - 1) if abs(p[i] - start) <= 50.0]
    assert inner, (start, p)
    return min(inner, key=lambda i: abs(p[i] - start))


STOPS = (850.0, 700.0, 500.0)
INFLOW_KEYS = ("esrh", "ebwd", "stp_cin", "scp", "vtp_mod")


@pytest.fixture(scope="module")
def against_the_rule():
    """(column, case) -> (params of the column with its dewpoints missing, params of the same column
    with them given as the README's rule gives them, the column's arrays)."""
    requests, keys = [], []
    for name, build in COLUMNS.items():
        arrays = build()
        cases = {f"stop at {stop:.0f}": stopped(arrays, stop) for stop in STOPS}
        for case, cut in cases.items():
            requests += [{"op": "params", **cut}, {"op": "params", **as_the_rule_gives(cut)}]
            keys.append((name, case, cut))
        requests.append({"op": "params", **arrays})
        keys.append((name, "full", arrays))
    results = [r["params"] for r in run_probe(requests)]
    out, at = {}, 0
    for name, case, arrays in keys:
        if case == "full":
            out[(name, case)] = (results[at], results[at], arrays)
            at += 1
        else:
            out[(name, case)] = (results[at], results[at + 1], arrays)
            at += 2
    # One dewpoint missing inside the full column's downdraft source layer.
    gap_requests, gap_keys = [], []
    for name in COLUMNS:
        full, _, arrays = out[(name, "full")]
        cut = gapped(arrays, [source_layer_gap(arrays, full)])
        gap_requests += [{"op": "params", **cut}, {"op": "params", **as_the_rule_gives(cut)}]
        gap_keys.append((name, cut))
    gap_results = [r["params"] for r in run_probe(gap_requests)]
    for k, (name, cut) in enumerate(gap_keys):
        out[(name, "source layer gap")] = (gap_results[2 * k], gap_results[2 * k + 1], cut)
    return out


def same(ours, theirs, rel=1e-9):
    if ours is None or theirs is None:
        return ours is None and theirs is None
    return ours == pytest.approx(theirs, rel=rel, abs=1e-9)


@pytest.mark.parametrize("name,case", [(c, f"stop at {s:.0f}") for c in COLUMNS for s in STOPS] +
                         [(c, "source layer gap") for c in COLUMNS])
def test_missing_dewpoints_give_the_column_with_them_given_by_the_rule(against_the_rule, name, case):
    """The effective inflow layer and the composites resting on it (STP with CIN, SCP, VTP), and
    the downdraft, of a column whose dewpoints stop at 850, 700 or 500 hPa, or miss one level
    inside the downdraft's source layer, are those of the same column with the missing dewpoints
    given as the README's rule gives them. Above the last dewpoint the levels cannot be tested,
    and the layer ends at the highest level that passes; the air there counts as too dry to hold
    moisture (its virtual temperature is its temperature), so the composites agree within 0.1 %.
    The downdraft is compared where its source search (the lowest 400 hPa and the 100 hPa layers
    from there) lies within the dewpoints."""
    ours, theirs, arrays = against_the_rule[(name, case)]
    full = against_the_rule[(name, "full")][0]
    gap = case == "source layer gap"
    assert ours["eff_inflow"] == theirs["eff_inflow"], (ours["eff_inflow"], theirs["eff_inflow"])
    if full["eff_inflow"][0] is not None:
        assert None not in ours["eff_inflow"], ours["eff_inflow"]
    for key in INFLOW_KEYS:
        assert same(ours[key], theirs[key], 1e-9 if gap else 1e-3), (key, ours[key], theirs[key])
    moist = arrays["pres"][np.isfinite(arrays["dwpc"])]
    if gap or moist.min() <= arrays["pres"][0] - 500.0:
        assert ours["downdraft"]["dcape"] == pytest.approx(theirs["downdraft"]["dcape"], rel=1e-9, abs=1e-9)
        assert ours["downdraft"]["dcape"] > 0.0
    if gap:
        for key in ("precip_water", "mean_mixratio", "k_index"):
            assert same(ours[key], theirs[key]), (key, ours[key], theirs[key])
        for kind in ("sb", "ml", "mu"):
            for key in ("cape", "cin"):
                assert same(ours[f"{kind}_parcel"][key], theirs[f"{kind}_parcel"][key]), (kind, key)


def test_the_readme_column_keeps_its_downdraft_with_the_700_dewpoint_missing():
    """DCAPE 1,006 J/kg whole and 956 with the 700 hPa dewpoint given as its neighbours' in ln p:
    the column without that dewpoint gives the latter (it gave 397 when the search passed the
    level over)."""
    arrays = readme_arrays()
    full, gap = (r["params"] for r in run_probe([{"op": "params", **a} for a in (arrays, gapped(arrays, [3]))]))
    assert full["downdraft"]["dcape"] == pytest.approx(1006.0, abs=1.0)
    assert gap["downdraft"]["dcape"] == pytest.approx(956.0, abs=1.0)


def warm_gap(level, temperature):
    """The README column with the level cooled below the dewpoint its neighbours give it."""
    a = readme_arrays()
    a["tmpc"][level] = temperature
    return a, level


SATURATED = {
    # 850 hPa: the neighbours give 12.6 degC at a 12.0 degC level.
    "850 hPa at 12 degC": lambda: warm_gap(2, 12.0),
    # 925 hPa, inside the lowest 100 hPa of the mean mixing ratio: 18.2 degC at 17.5.
    "925 hPa at 17.5 degC": lambda: warm_gap(1, 17.5),
}
MOISTURE_KEYS = ("precip_water", "mean_mixratio", "k_index", "total_totals", "cross_totals", "low_rh", "mid_rh",
                 "thetae_diff")


@pytest.mark.parametrize("case", SATURATED)
def test_moisture_sums_never_take_a_dewpoint_above_the_temperature(case):
    """A gap level's interpolated dewpoint is capped at its temperature in every sum and index:
    they are those of the column with the temperature given as the dewpoint there, and the
    precipitable water and the mean mixing ratio lie below those of the column given the
    neighbours' dewpoint above the temperature."""
    arrays, level = SATURATED[case]()
    cut = gapped(arrays, [level])
    lp = np.log(arrays["pres"])
    over = {k: v.copy() for k, v in arrays.items()}
    over["dwpc"][level] = arrays["dwpc"][level - 1] + (arrays["dwpc"][level + 1] - arrays["dwpc"][level - 1]) * (
        lp[level] - lp[level - 1]) / (lp[level + 1] - lp[level - 1])
    assert over["dwpc"][level] > arrays["tmpc"][level]
    capped = {k: v.copy() for k, v in arrays.items()}
    capped["dwpc"][level] = arrays["tmpc"][level]
    ours, theirs, above = (r["params"] for r in run_probe([{"op": "params", **a} for a in (cut, capped, over)]))
    for key in MOISTURE_KEYS:
        assert same(ours[key], theirs[key]), (key, ours[key], theirs[key])
    assert ours["precip_water"] < above["precip_water"]
    if arrays["pres"][level] >= arrays["pres"][0] - 100.0:
        assert ours["mean_mixratio"] < above["mean_mixratio"]


def dewpoint_pixels(path):
    """The skew-T's green pixels (the dewpoint trace, blended into the background, with the LCL
    label and the surface dewpoint in degrees F)."""
    from PIL import Image
    with Image.open(path) as image:
        rgb = np.asarray(image.convert("RGB")).astype(int)[:1130, :1600]
    return (rgb[..., 1] > 150) & (rgb[..., 0] < 110) & (rgb[..., 2] < 110)


def readme_with(dewpoints=None, drop=()):
    col = {k: (dict(v) if isinstance(v, dict) else list(v)) for k, v in README_COLUMN.items()}
    if dewpoints is not None:
        col["dewpoint_c"] = dewpoints
    if drop:
        for key, values in col.items():
            if key != "metadata":
                col[key] = [x for i, x in enumerate(values) if i not in drop]
    return col


@pytest.mark.parametrize("gap", [3, 4, 6])
def test_the_image_draws_the_dewpoint_across_a_gap(tmp_path, gap):
    """The -9999 marker and a masked place draw the same image, whose dewpoint trace runs
    between the gap's neighbours as it does with the level left out (within 1 % of its
    pixels)."""
    marked = readme_with([MISSING if i == gap else d for i, d in enumerate(README_COLUMN["dewpoint_c"])])
    masked = readme_with(np.ma.masked_array(README_COLUMN["dewpoint_c"],
                                            mask=[i == gap for i in range(len(README_COLUMN["dewpoint_c"]))]))
    paths = {name: tmp_path / f"{name}.png" for name in ("marked", "masked", "left_out")}
    velmora.render_sounding_column(marked, str(paths["marked"]))
    velmora.render_sounding_column(masked, str(paths["masked"]))
    velmora.render_sounding_column(readme_with(drop=(gap,)), str(paths["left_out"]))
    assert paths["marked"].read_bytes() == paths["masked"].read_bytes()
    trace = dewpoint_pixels(paths["marked"])
    assert trace.sum() > 1000
    # The same pixels but where another trace drawn over it (the wet bulb, the downdraft) runs
    # elsewhere: the gap level keeps its temperature.
    assert (trace ^ dewpoint_pixels(paths["left_out"])).sum() <= 0.01 * trace.sum()


# ---- Column forms ------------------------------------------------------------------------------

GAP = 3  # 700 hPa
NUMERIC = [k for k in README_COLUMN if k != "metadata"]


def as_lists_with_marker(metadata=True):
    col = readme_with([MISSING if i == GAP else d for i, d in enumerate(README_COLUMN["dewpoint_c"])])
    if not metadata:
        del col["metadata"]
    return col


def nullable_dewpoints():
    return pd.array([None if i == GAP else d for i, d in enumerate(README_COLUMN["dewpoint_c"])], dtype="Float64")


def data_arrays():
    col = {k: xr.DataArray(np.asarray(README_COLUMN[k], float), dims="level") for k in NUMERIC}
    col["dewpoint_c"] = col["dewpoint_c"].where(col["pressure_hpa"] != 700.0, MISSING)
    col["metadata"] = dict(README_COLUMN["metadata"])
    return col


def frame():
    df = pd.DataFrame({k: README_COLUMN[k] for k in NUMERIC})
    df["dewpoint_c"] = nullable_dewpoints()
    return df


def nan_dewpoints():
    return np.where(np.arange(11) == GAP, np.nan, README_COLUMN["dewpoint_c"])


def frame_with(key, index, value):
    """The README column as a DataFrame of floats with `value` at `index` of `key`."""
    df = pd.DataFrame({k: np.asarray(README_COLUMN[k], float) for k in NUMERIC})
    df.loc[index, key] = value
    return df


def with_member(key, value):
    col = readme_with()
    col[key] = value
    return col


NAN_TEXT = "dewpoint_c[3] is NaN: expected a number, or -9999 for a missing value"
LEVEL = "every level needs its pressure and height; leave out a level that has none"
MEMBERS = ("pressure_hpa, height_m_msl, temperature_c, dewpoint_c, u_ms and v_ms (hPa, m above sea level, °C, °C, "
           "m/s, m/s; one number per level, the ground first), omega_pa_s (Pa/s) and metadata optional")

# (name, column builder, the column of lists it must draw as (same PNG bytes) or (exception, exact text)).
FORMS = [
    ("DataArray members", data_arrays, as_lists_with_marker),
    ("DataFrame with a nullable column", frame, lambda: as_lists_with_marker(metadata=False)),
    ("Dataset", lambda: xr.Dataset({k: ("level", v.values) for k, v in data_arrays().items() if k != "metadata"}),
     lambda: as_lists_with_marker(metadata=False)),
    ("nullable array with pd.NA", lambda: with_member("dewpoint_c", nullable_dewpoints()), as_lists_with_marker),
    ("nullable Series with pd.NA", lambda: with_member("dewpoint_c", pd.Series(nullable_dewpoints())),
     as_lists_with_marker),
    ("object list with pd.NA", lambda: with_member("dewpoint_c", list(nullable_dewpoints())), as_lists_with_marker),
    ("pd.NA as a metadata member", lambda: with_member("metadata", {**README_COLUMN["metadata"], "elevation_m": pd.NA}),
     readme_with),
    ("DataArray with NaN", lambda: with_member("dewpoint_c", xr.DataArray(nan_dewpoints())), as_lists_with_marker),
    ("DataFrame with NaN", lambda: frame().astype({"dewpoint_c": "float64"}),
     lambda: as_lists_with_marker(metadata=False)),
    ("Series with NaN", lambda: with_member("dewpoint_c", pd.Series(nan_dewpoints())), as_lists_with_marker),
    ("Dataset with NaN", lambda: xr.Dataset({**{k: ("level", np.asarray(README_COLUMN[k], float)) for k in NUMERIC},
                                            "dewpoint_c": ("level", nan_dewpoints())}),
     lambda: as_lists_with_marker(metadata=False)),
    ("DataFrame with NaN pressure", lambda: frame_with("pressure_hpa", 4, np.nan),
     (ValueError, "pressure_hpa[4] is missing: " + LEVEL)),
    ("Dataset with NaN height", lambda: xr.Dataset(
        {k: ("level", v) for k, v in frame_with("height_m_msl", 2, np.nan).items()}),
     (ValueError, "height_m_msl[2] is missing: " + LEVEL)),
    ("masked pressure, as a NaN one", lambda: with_member("pressure_hpa", np.ma.masked_array(
        README_COLUMN["pressure_hpa"], mask=np.arange(11) == 4)), (ValueError, "pressure_hpa[4] is missing: " + LEVEL)),
    ("DataFrame with inf", lambda: frame_with("dewpoint_c", GAP, np.inf),
     (ValueError, "dewpoint_c[3] is inf: expected a number, or -9999 for a missing value")),
    # Plain lists and NumPy arrays keep their rules: -9999 and masked places, never NaN or null.
    ("NumPy array with NaN", lambda: with_member("dewpoint_c", nan_dewpoints()), (ValueError, NAN_TEXT)),
    ("list with null", lambda: with_member("dewpoint_c", [None if i == GAP else d for i, d in
                                                          enumerate(README_COLUMN["dewpoint_c"])]),
     (ValueError, "Invalid sounding column: ")),
    ("DataFrame with a near key", lambda: frame().rename(columns={"dewpoint_c": "Dewpoint_C"}),
     (ValueError, "Invalid sounding column: the column has no member 'dewpoint_c' but gives 'Dewpoint_C': name it "
                  f"'dewpoint_c' (expected {MEMBERS})")),
]


@pytest.mark.parametrize("name,build,expected", FORMS, ids=[f[0] for f in FORMS])
def test_column_forms(tmp_path, name, build, expected):
    if pd is None or xr is None:
        pytest.skip("pandas and xarray are not installed")
    out = tmp_path / "given.png"
    if isinstance(expected, tuple):
        with pytest.raises(expected[0]) as raised:
            velmora.render_sounding_column(build(), str(out))
        assert str(raised.value).startswith(expected[1]) if expected[1].endswith(": ") else \
            str(raised.value) == expected[1]
        assert not out.exists()
        return
    report = velmora.render_sounding_column(build(), str(out))
    assert report["levels"] == 11
    reference = tmp_path / "lists.png"
    velmora.render_sounding_column(expected(), str(reference))
    assert out.read_bytes() == reference.read_bytes()


def metpy_column():
    """The README column as MetPy holds it: pint quantities."""
    from metpy.units import units as u
    c = README_COLUMN
    return {"pressure_hpa": np.asarray(c["pressure_hpa"], float) * u.hPa,
            "height_m_msl": np.asarray(c["height_m_msl"], float) * u.m,
            "temperature_c": u.Quantity(np.asarray(c["temperature_c"]), "degC"),
            "dewpoint_c": u.Quantity(np.asarray(c["dewpoint_c"]), "degC"),
            "u_ms": np.asarray(c["u_ms"]) * u("m/s"), "v_ms": np.asarray(c["v_ms"]) * u("m/s"),
            "metadata": dict(c["metadata"])}


def quantity(key, value):
    col = readme_with()
    col[key] = value
    return col


def pint_cases():
    from metpy.units import units as u
    c = README_COLUMN
    kelvin = (np.asarray(c["temperature_c"]) + 273.15) * u.K
    return [
        ("a column straight from MetPy", metpy_column,
         'pressure_hpa is a pint quantity in hPa: expected plain numbers in hPa, such as the quantity\'s .m_as("hPa")'),
        ("temperatures in kelvin", lambda: quantity("temperature_c", kelvin),
         'temperature_c is a pint quantity in K: expected plain numbers in °C, such as the quantity\'s .m_as("degC")'),
        ("winds in knots", lambda: quantity("u_ms", np.asarray(c["u_ms"]) * u.knot),
         'u_ms is a pint quantity in kn: expected plain numbers in m/s, such as the quantity\'s .m_as("m/s")'),
        ("a list of quantities", lambda: quantity("dewpoint_c", list(u.Quantity(np.asarray(c["dewpoint_c"]), "degC"))),
         'dewpoint_c is a pint quantity in °C: expected plain numbers in °C, such as the quantity\'s .m_as("degC")'),
        ("an elevation", lambda: quantity("metadata", {**c["metadata"], "elevation_m": 357.0 * u.m}),
         'metadata.elevation_m is a pint quantity in m: expected plain numbers in m, such as the quantity\'s '
         '.m_as("m")'),
        ("a member that is not read", lambda: quantity("station_height", 357.0 * u.m),
         "station_height is a pint quantity in m: expected plain numbers"),
        ("a dimensionless quantity", lambda: quantity("u_ms", np.asarray(c["u_ms"]) * u.dimensionless),
         'u_ms is a pint quantity in dimensionless: expected plain numbers in m/s, such as the quantity\'s '
         '.m_as("m/s")'),
        ("a DataArray of quantities", lambda: quantity("v_ms", xr.DataArray(np.asarray(c["v_ms"]) * u.knot)),
         'v_ms is a pint quantity in kn: expected plain numbers in m/s, such as the quantity\'s .m_as("m/s")'),
        ("a DataFrame column of quantities", lambda: pd.DataFrame({**{k: c[k] for k in NUMERIC},
                                                                   "dewpoint_c": list(metpy_column()["dewpoint_c"])}),
         'dewpoint_c is a pint quantity in °C: expected plain numbers in °C, such as the quantity\'s .m_as("degC")'),
    ]


PINT_NAMES = ("a column straight from MetPy", "temperatures in kelvin", "winds in knots", "a list of quantities",
              "an elevation", "a member that is not read", "a dimensionless quantity", "a DataArray of quantities",
              "a DataFrame column of quantities")


@pytest.mark.parametrize("name", PINT_NAMES)
def test_pint_quantities_are_refused_naming_the_member_and_its_units(tmp_path, name):
    """A column straight from MetPy holds pint quantities: refused naming the member and the units
    the column takes there (no pint error), and nothing is drawn."""
    if pd is None or xr is None:
        pytest.skip("pandas and xarray are not installed")
    build, text = {c[0]: c[1:] for c in pint_cases()}[name]
    out = tmp_path / "quantity.png"
    with pytest.raises(ValueError) as raised:
        velmora.render_sounding_column(build(), str(out))
    assert str(raised.value) == text
    assert not out.exists()


def reversed_lists():
    col = readme_with()
    for key in NUMERIC:
        col[key] = col[key][::-1]
    return col


TOP_DOWN = ("pressure_hpa rises from 100 hPa at index 0 to 1000 hPa at index 10: the column is given from the top "
            "down, and a column runs from the ground up (the highest pressure first); reverse the order of every "
            "member")
TOP_DOWN_FORMS = [
    ("lists", reversed_lists),
    ("DataFrame", lambda: frame().iloc[::-1].reset_index(drop=True)),
    ("Dataset", lambda: xr.Dataset({k: ("level", np.asarray(README_COLUMN[k], float)[::-1]) for k in NUMERIC})),
]


@pytest.mark.parametrize("name,build", TOP_DOWN_FORMS, ids=[f[0] for f in TOP_DOWN_FORMS])
def test_a_column_from_the_top_down_is_named_so(tmp_path, name, build):
    """Columns run from the ground up: one given from the top down is refused saying so, in every
    form, and nothing is drawn."""
    if pd is None or xr is None:
        pytest.skip("pandas and xarray are not installed")
    out = tmp_path / "top_down.png"
    with pytest.raises(ValueError) as raised:
        velmora.render_sounding_column(build(), str(out))
    assert str(raised.value) == TOP_DOWN
    assert not out.exists()


# ---- A map spec's near keys --------------------------------------------------------------------

SPEC_LABEL = "Invalid projected map render spec: "


def map_spec(**edits):
    spec = {"output_path": "never.png", "product_key": "t2m", "field_units": "degC",
            "scale": {"kind": "palette", "palette": "temperature", "levels": [0.0, 10.0, 20.0]},
            "projection": {"map_proj": 6}}
    for key, value in edits.items():
        if value is None:
            spec.pop(key.rstrip("_"), None)
        else:
            spec[key] = value
    return spec


SPECS = [
    ("Levels in the scale", map_spec(scale={"kind": "palette", "palette": "temperature", "Levels": [0.0, 1.0]}),
     "missing field `levels` in member 'scale' but gives 'Levels': name it 'levels'"),
    ("levls in the contour", map_spec(contour={"levls": [1.0]}),
     "missing field `levels` in member 'contour' but gives 'levls': name it 'levels'"),
    ("Product_Key at the top", {**map_spec(product_key=None), "Product_Key": "t2m"},
     "missing field `product_key` but gives 'Product_Key': name it 'product_key'"),
    ("no near key", map_spec(scale={"kind": "palette", "palette": "temperature"}),
     "missing field `levels` in member 'scale'"),
]


@pytest.mark.parametrize("name,spec,text", SPECS, ids=[s[0] for s in SPECS])
def test_a_map_spec_names_the_key_given_for_a_missing_one(tmp_path, name, spec, text):
    lat, lon = np.meshgrid(np.linspace(30.0, 40.0, 6), np.linspace(-100.0, -90.0, 8), indexing="ij")
    spec = {**spec, "output_path": str(tmp_path / "never.png")}
    with pytest.raises(ValueError) as raised:
        velmora.render_projected_map(spec, lat, lon, lat * 1.0)
    assert str(raised.value) == SPEC_LABEL + text
    assert not any(tmp_path.iterdir())
