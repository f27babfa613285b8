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
missing moisture matters, and the value lies between the full column's and that of the column
with the levels left out, within the same tolerances: the gap level's own temperature counts
with an interpolated moisture, which neither column has. MetPy on the left-out column (on the
full column where the moisture is negligible) agrees within the column's own difference from
MetPy without a gap plus those tolerances. A capping inversion whose dewpoint is missing still
caps. The image of the README column with a gap draws the dewpoint trace across it.

The column forms: xarray DataArrays as members, a whole pandas DataFrame, pandas nullable arrays
and Series with pd.NA, each drawn as the same column given as lists with -9999 in the missing
places (the same PNG bytes).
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
    return dict(zip(keys, (r["params"] for r in run_probe(requests))))


PARCEL_TOL = {"sb": (0.03, 10.0, 10.0), "mu": (0.03, 10.0, 10.0), "ml": (0.05, 20.0, 20.0)}
COMPOSITES = ("stp_fixed", "stp_cin", "scp", "ship", "ehi_0_1km", "ehi_0_3km", "vtp_mod", "esrh", "wbz_agl",
              "frz_lvl_agl", "precip_water", "lapse_700_500", "lapse_0_3km", "k_index")


def as_close(ours, full, alone, rel, tol, negligible):
    """Whether `ours` (the gap) lies within rel and tol of `full` (no gap) where the missing
    moisture is negligible, or else between `full` and `alone` (the levels left out) within
    that tolerance."""
    if negligible:
        if ours is None or full is None:
            return ours is None and full is None
        return abs(ours - full) <= tol + rel * abs(full)
    if ours is None:
        return full is None or alone is None
    known = [x for x in (full, alone) if x is not None]
    if not known:
        return False
    tolerance = tol + rel * max(abs(x) for x in known)
    return min(known) - tolerance <= ours <= max(known) + tolerance


@pytest.mark.parametrize("name,gap", CASES)
def test_a_gap_lies_between_the_full_column_and_the_levels_left_out(analysed, name, gap):
    ours, alone, full = analysed[(name, gap)], analysed[(name, gap + " left out")], analysed[(name, "full")]
    negligible = gap in NEGLIGIBLE
    for kind, (rel, cape_abs, cin_abs) in PARCEL_TOL.items():
        o, a, f = ours[f"{kind}_parcel"], alone[f"{kind}_parcel"], full[f"{kind}_parcel"]
        assert as_close(o["cape"], f["cape"], a["cape"], rel, cape_abs, negligible), (kind, o["cape"], a["cape"],
                                                                                       f["cape"])
        assert as_close(o["cin"], f["cin"], a["cin"], 0.0, cin_abs, negligible), (kind, o["cin"], a["cin"], f["cin"])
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
    """Our CAPE with the gap against MetPy's: between MetPy's on the full column and on the
    column with the levels left out (on the full column alone where the missing moisture is
    negligible), within the column's own difference from MetPy without a gap (MetPy lifts a
    temperature, not a virtual temperature, parcel and weighs the mixed layer by pressure) plus
    3 % + 10 J/kg (5 % + 20 mixed layer). Without the ground's dewpoint the parcels are those of
    the column without the ground, whose own difference from MetPy is the one that counts."""
    arrays = COLUMNS[name]()
    theirs_full = metpy_capes(arrays)
    theirs_alone = metpy_capes(left_out(arrays, GAPS[gap](arrays["pres"])))
    ours, full, alone = analysed[(name, gap)], analysed[(name, "full")], analysed[(name, gap + " left out")]
    for kind, (rel, tol, _) in PARCEL_TOL.items():
        o = ours[f"{kind}_parcel"]["cape"]
        if gap == "the ground":
            own = abs(alone[f"{kind}_parcel"]["cape"] - theirs_alone[kind])
            theirs = [theirs_alone[kind]]
        else:
            own = abs(full[f"{kind}_parcel"]["cape"] - theirs_full[kind])
            theirs = [theirs_full[kind]] if gap in NEGLIGIBLE else [theirs_full[kind], theirs_alone[kind]]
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


def with_member(key, value):
    col = readme_with()
    col[key] = value
    return col


NAN_TEXT = "dewpoint_c[3] is NaN: expected a number, or -9999 for a missing value"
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
    ("DataArray with NaN", lambda: with_member("dewpoint_c", xr.DataArray(
        np.where(np.arange(11) == GAP, np.nan, README_COLUMN["dewpoint_c"]))), (ValueError, NAN_TEXT)),
    ("DataFrame with NaN", lambda: frame().astype({"dewpoint_c": "float64"}), (ValueError, NAN_TEXT)),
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
        assert str(raised.value) == expected[1]
        assert not out.exists()
        return
    report = velmora.render_sounding_column(build(), str(out))
    assert report["levels"] == 11
    reference = tmp_path / "lists.png"
    velmora.render_sounding_column(expected(), str(reference))
    assert out.read_bytes() == reference.read_bytes()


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
