"""Columns with dewpoints missing at some levels, and columns given as the data libraries' objects.

A level without a dewpoint holds no moisture information: the parcels, the environment's virtual
temperature and the layer searches use the levels where each quantity is known, so the analysis
of a column with dewpoints missing matches the same column with those levels left out. The table
crosses columns (the README's, a synthetic one and the shared soundings) with gaps: one level
aloft, two levels, the top level, a level in the lowest 100 hPa above the ground. Each is held
against the analysis of the column with the levels left out (CAPE within 3 % + 10 J/kg, 5 % +
20 J/kg for the mixed layer, whose mean takes the temperature the gap level keeps; CIN within
10 J/kg, 20 for the mixed layer; the effective inflow layer's bottom exactly and its top within
one level; the composites, which multiply terms of the parcels' CAPE and CIN, within 10 % +
0.1), where a value further off must still lie no further
from the column without a gap than the column with the levels left out does (the gap level keeps
its temperature and wind); and against MetPy on the column with the levels left out. The image of the README column
with a gap draws the dewpoint trace across it.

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
}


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


def as_close(ours, full, alone, rel, tol):
    """Whether `ours` (the gap) matches `alone` (the levels left out) within rel and tol, or
    lies no further from `full` (no gap) than `alone` does, plus that tolerance: the gap level
    keeps its temperature and wind, which the column without it loses (on a coarse column the
    CIN and the mixed layer below 850 hPa depend on them)."""
    if ours is None or alone is None:
        return ours is None and alone is None
    tolerance = tol + rel * abs(alone)
    return abs(ours - alone) <= tolerance or abs(ours - full) <= abs(alone - full) + tolerance


@pytest.mark.parametrize("name,gap", CASES)
def test_a_gap_matches_the_column_with_the_levels_left_out(analysed, name, gap):
    ours, alone, full = analysed[(name, gap)], analysed[(name, gap + " left out")], analysed[(name, "full")]
    for kind, (rel, cape_abs, cin_abs) in PARCEL_TOL.items():
        o, a, f = ours[f"{kind}_parcel"], alone[f"{kind}_parcel"], full[f"{kind}_parcel"]
        assert as_close(o["cape"], f["cape"], a["cape"], rel, cape_abs), (kind, o["cape"], a["cape"], f["cape"])
        assert as_close(o["cin"], f["cin"], a["cin"], 0.0, cin_abs), (kind, o["cin"], a["cin"], f["cin"])
        if kind != "ml":  # the surface and most unstable parcels lift through the same virtual temperatures
            assert o["cape"] == pytest.approx(a["cape"], rel=rel, abs=cape_abs), kind
    ob, ot = (nan(x) for x in ours["eff_inflow"])
    ab, at = (nan(x) for x in alone["eff_inflow"])
    assert math.isnan(ob) == math.isnan(ab)
    if not math.isnan(ab):
        assert ob == pytest.approx(ab, abs=0.01)
        assert ot == pytest.approx(at, abs=15.0)
    for key in COMPOSITES:
        assert as_close(ours[key], full[key], alone[key], 0.1, 0.1), (key, ours[key], alone[key], full[key])


@pytest.mark.parametrize("name,gap", CASES)
def test_a_gap_matches_metpy_on_the_column_with_the_levels_left_out(analysed, name, gap):
    """Our CAPE with the gap against MetPy's with the levels left out, within the column's own
    difference from MetPy without a gap (MetPy lifts a temperature, not a virtual temperature,
    parcel and weighs the mixed layer by pressure) plus 3 % + 10 J/kg (5 % + 20 mixed layer)."""
    arrays = COLUMNS[name]()
    theirs = metpy_capes(left_out(arrays, GAPS[gap](arrays["pres"])))
    theirs_full = metpy_capes(arrays)
    ours, full = analysed[(name, gap)], analysed[(name, "full")]
    for kind, (rel, tol, _) in PARCEL_TOL.items():
        own = abs(full[f"{kind}_parcel"]["cape"] - theirs_full[kind])
        assert abs(ours[f"{kind}_parcel"]["cape"] - theirs[kind]) <= own + tol + rel * theirs[kind], kind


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
