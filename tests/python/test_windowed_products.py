"""Windowed product fields against a NumPy oracle (through the windowed_tool test program).

Hourly grids are written as .npy files; the tool's compute stage reads them and writes every
product's f32 grid back as .npy. The oracle reduces the same f64 grids in ascending hour order
with NumPy and narrows to f32: equal bit for bit, the vapour pressure deficit (through exp)
within one f32 ulp.
"""
import json
import os
import subprocess

import numpy as np
import pytest

from built_tools import find_built_tool
from windowed_support import assert_same_f32, reduce_max, reduce_min, snapshot_quantity

NX, NY = 7, 5
N = NX * NY
HOURS = range(1, 61)
SNAP_HOURS = range(1, 49)

QPF = {"qpf_1h": 1, "qpf_6h": 6, "qpf_12h": 12, "qpf_24h": 24, "qpf_total": None}
QPF_TITLES = {"qpf_1h": "1-h QPF", "qpf_6h": "6-h QPF", "qpf_12h": "12-h QPF", "qpf_24h": "24-h QPF",
              "qpf_total": "Total QPF"}
WINDOW_FORMS = [("0_24h", 1, 24), ("24_48h", 25, 48), ("0_48h", 1, 48)]
QUANTITIES = [("temp", "2 m Temperature", "2 m temperature", "degC"),
              ("rh", "2 m Relative Humidity", "2 m relative humidity", "%"),
              ("dewpoint", "2 m Dewpoint", "2 m dewpoint", "degC"),
              ("vpd", "2 m Vapor Pressure Deficit", "2 m vapor pressure deficit", "hPa")]


def tool(*args, env=None):
    exe = find_built_tool("VELMORA_WINDOWED_TOOL", "products/windowed", "windowed_tool")
    out = subprocess.run([str(exe), *map(str, args)], check=True, capture_output=True, text=True,
                         env=env or dict(os.environ))
    return json.loads(out.stdout)


def snapshot_slugs():
    out = []
    for q, *_ in QUANTITIES:
        for stat in ("max", "min", "range"):
            for form, first, last in WINDOW_FORMS:
                out.append((f"2m_{q}_{form}_{stat}", q, stat, form, first, last))
    return out


def write_grid(d):
    (d / "shape.txt").write_text(f"{NX} {NY}")
    lat = np.repeat(np.linspace(45.0, 35.0, NY), NX).astype(np.float32)
    lon = np.tile(np.linspace(-105.0, -95.0, NX), NY).astype(np.float32)
    np.save(d / "lat.npy", lat.reshape(NY, NX))
    np.save(d / "lon.npy", lon.reshape(NY, NX))


def make_inputs(d, rng, with_rh=True):
    """Random hourly grids with NaN points; point 0 is missing in every hour."""
    write_grid(d)
    data = {"apcp": {}, "uh": {}, "wind": {}, "snapshot": {}}

    def holes(g, h):
        g = g.copy()
        g[0] = np.nan
        g[(h * 3) % N] = np.nan
        return g

    for h in HOURS:
        rec = {1: holes(rng.uniform(0.0, 30.0, N), h)}
        if h % 2 == 0:
            rec[h] = holes(rng.uniform(0.0, 200.0, N), h + 1)  # the run total
        if h == 12:
            rec[6] = holes(rng.uniform(0.0, 80.0, N), h + 2)
        data["apcp"][h] = rec
        data["uh"][h] = {1: holes(rng.uniform(0.0, 250.0, N), h + 4)}
        data["wind"][h] = {1: holes(rng.uniform(0.0, 40.0, N), h + 5)}
    for h in SNAP_HOURS:
        t = holes(rng.uniform(250.0, 315.0, N), h + 6)
        rh = holes(rng.uniform(-5.0, 110.0, N), h + 7)
        td = holes(t - rng.uniform(0.0, 25.0, N), h + 8)
        data["snapshot"][h] = {"temperature_2m": t, "dewpoint_2m": td}
        if with_rh:
            data["snapshot"][h]["relative_humidity_2m"] = rh
    for fam in ("apcp", "uh", "wind"):
        for h, recs in data[fam].items():
            for w, g in recs.items():
                np.save(d / f"{fam}_h{h}_w{w}.npy", g)
    for h, fields in data["snapshot"].items():
        for name, g in fields.items():
            np.save(d / f"snapshot_h{h}_{name}.npy", g)
    return data


# ---- the oracle ---------------------------------------------------------------------------

def reduce_sum(grids):
    acc = np.zeros(len(grids[0]))
    for g in grids:
        acc = acc + g
    return acc


def oracle(slug, f, data):
    """(values f64, strategy, hours, window) as the products are defined."""
    if slug in QPF:
        n = QPF[slug]
        direct = data["apcp"][f].get(f if n is None else n)
        if direct is not None:
            return direct / 25.4, f"direct APCP {f if n is None else n}h accumulation", [f], n
        hours = list(range(1, f + 1)) if n is None else list(range(f - n + 1, f + 1))
        strategy = ("sum of all available hourly APCP increments" if n is None
                    else f"sum of {n} hourly APCP increments")
        return reduce_sum([data["apcp"][h][1] for h in hours]) / 25.4, strategy, hours, n
    if slug.startswith("uh_"):
        if slug == "uh_2to5km_1h_max":
            return data["uh"][f][1], "direct native 1-hour UH max", [f], 1
        if slug == "uh_2to5km_3h_max":
            hours = [f - 2, f - 1, f]
            return (reduce_max([data["uh"][h][1] for h in hours]),
                    "max of native hourly UH maxima across trailing 3 hours", hours, 3)
        hours = list(range(1, f + 1))
        return reduce_max([data["uh"][h][1] for h in hours]), "run max of native hourly UH maxima", hours, None
    if slug.startswith("10m_wind"):
        k = 1.9438445
        if slug == "10m_wind_1h_max":
            return data["wind"][f][1] * k, "direct native 1-hour 10 m wind max", [f], 1
        table = {"10m_wind_run_max": (1, f, "run max of native hourly 10 m wind maxima", None),
                 "10m_wind_0_24h_max": (1, 24, "max of native hourly 10 m wind maxima across F001-F024", 24),
                 "10m_wind_24_48h_max": (25, 48, "max of native hourly 10 m wind maxima across F025-F048", 24),
                 "10m_wind_0_48h_max": (1, 48, "max of native hourly 10 m wind maxima across F001-F048", 48)}
        a, b, strategy, w = table[slug]
        hours = list(range(a, b + 1))
        return reduce_max([data["wind"][h][1] for h in hours]) * k, strategy, hours, w
    for s, q, stat, form, first, last in snapshot_slugs():
        if s == slug:
            hours = list(range(first, last + 1))
            grids = [snapshot_quantity(q, data["snapshot"][h]) for h in hours]
            if stat == "max":
                values, word = reduce_max(grids), "max"
            elif stat == "min":
                values, word = reduce_min(grids), "min"
            else:
                values, word = reduce_max(grids) - reduce_min(grids), "max-min range"
            words = next(x[2] for x in QUANTITIES if x[0] == q)
            label = f"F{first:03d}-F{last:03d}"
            return values, f"pointwise {word} of hourly {words} snapshots across {label}", hours, last - first + 1
    raise AssertionError(slug)


def title_of(slug):
    if slug in QPF_TITLES:
        return QPF_TITLES[slug]
    fixed = {"uh_2to5km_1h_max": "Updraft Helicity: 2-5 km AGL (1 h max)",
             "uh_2to5km_3h_max": "Updraft Helicity: 2-5 km AGL (3 h max)",
             "uh_2to5km_run_max": "Updraft Helicity: 2-5 km AGL (run max)",
             "10m_wind_1h_max": "10 m Wind Speed (1 h max)", "10m_wind_run_max": "10 m Wind Speed (run max)",
             "10m_wind_0_24h_max": "10 m Wind Speed (0-24 h max)",
             "10m_wind_24_48h_max": "10 m Wind Speed (24-48 h max)",
             "10m_wind_0_48h_max": "10 m Wind Speed (0-48 h max)"}
    if slug in fixed:
        return fixed[slug]
    for s, q, stat, form, first, last in snapshot_slugs():
        if s == slug:
            qt = next(x[1] for x in QUANTITIES if x[0] == q)
            span = {"0_24h": "0-24 h", "24_48h": "24-48 h", "0_48h": "0-48 h"}[form]
            return f"{qt} Range ({span})" if stat == "range" else f"{qt} ({span} {stat})"
    raise AssertionError(slug)


def units_of(slug):
    if slug in QPF:
        return "in"
    if slug.startswith("uh_"):
        return "m^2/s^2"
    if slug.startswith("10m_wind"):
        return "kt"
    q = next(s[1] for s in snapshot_slugs() if s[0] == slug)
    return next(x[3] for x in QUANTITIES if x[0] == q)


ALL_SLUGS = (list(QPF) + ["uh_2to5km_1h_max", "uh_2to5km_3h_max", "uh_2to5km_run_max", "10m_wind_1h_max",
                          "10m_wind_run_max", "10m_wind_0_24h_max", "10m_wind_24_48h_max", "10m_wind_0_48h_max"]
             + [s[0] for s in snapshot_slugs()])
assert len(ALL_SLUGS) == 49


def allowed(slug, f):
    """The trailing windows need F at least their length (the catalogue never asks below it)."""
    if slug in QPF and QPF[slug] is not None:
        return f >= QPF[slug]
    if slug == "uh_2to5km_3h_max":
        return f >= 3
    return True


@pytest.mark.parametrize("f", [5, 6, 12, 30, 48, 60])
def test_all_products_equal_the_numpy_oracle(tmp_path, f):
    (tmp_path / "in").mkdir()
    data = make_inputs(tmp_path / "in", np.random.default_rng(f), with_rh=True)
    slugs = [s for s in ALL_SLUGS if allowed(s, f)]
    out = tool("compute", tmp_path / "in", f, ",".join(slugs), tmp_path / "out")
    assert out["blockers"] == []
    assert [p["product"] for p in out["products"]] == slugs
    for p in out["products"]:
        slug = p["product"]
        values, strategy, hours, window = oracle(slug, f, data)
        got = np.load(tmp_path / "out" / f"{slug}.npy").reshape(-1)
        assert_same_f32(got, values, ulps=1 if slug.startswith("2m_vpd") else 0)
        assert p["name"] == slug
        assert p["units"] == units_of(slug)
        assert p["title"] == title_of(slug)
        assert p["metadata"] == {"strategy": strategy, "contributing_forecast_hours": hours, "window_hours": window}
        assert p["preset"] == slug.startswith("uh_")
    # Point 0 is missing in every hour: maxima -inf, minima +inf, ranges -inf, sums NaN.
    first = {p["product"]: np.load(tmp_path / "out" / f"{p['product']}.npy").reshape(-1)[0] for p in out["products"]}
    assert first["2m_temp_0_24h_max"] == -np.inf
    assert first["2m_temp_0_24h_min"] == np.inf
    assert first["2m_temp_0_24h_range"] == -np.inf
    if "qpf_1h" in first:
        assert np.isnan(first["qpf_1h"])


def test_vpd_from_dewpoint_when_humidity_is_absent(tmp_path):
    (tmp_path / "in").mkdir()
    data = make_inputs(tmp_path / "in", np.random.default_rng(7), with_rh=False)
    slugs = [s for s in ALL_SLUGS if s.startswith("2m_vpd") or s.startswith("2m_rh")]
    out = tool("compute", tmp_path / "in", 48, ",".join(slugs), tmp_path / "out")
    assert [p["product"] for p in out["products"]] == [s for s in slugs if s.startswith("2m_vpd")]
    rh = [s for s in slugs if s.startswith("2m_rh")]
    assert [b["product"] for b in out["blockers"]] == rh
    assert [b["reason"] for b in out["blockers"]] == [
        ("native F025" if "24_48h" in s else "native F001") + " missing 2 m relative humidity field" for s in rh]
    for p in out["products"]:
        values, strategy, _, _ = oracle(p["product"], 48, data)
        assert_same_f32(np.load(tmp_path / "out" / f"{p['product']}.npy").reshape(-1), values, ulps=1)


def write_records(d, fam, hours, windows=(1,), length=N):
    for h in hours:
        for w in windows:
            np.save(d / f"{fam}_h{h}_w{w}.npy", np.ones(length))


def test_blockers_missing_failed_without_record_and_length_mismatch(tmp_path):
    d = tmp_path / "in"
    d.mkdir()
    write_grid(d)
    write_records(d, "apcp", [h for h in range(1, 31) if h not in (9, 12)])
    out = tool("compute", d, 30, "qpf_24h", tmp_path / "out")
    assert out["blockers"] == [{"product": "qpf_24h", "reason": "missing APCP fetch for F009"}]
    (d / "apcp_h9.err").write_text("hour 9 fetch failed: HTTP 503")
    write_records(d, "apcp", [12])
    assert tool("compute", d, 30, "qpf_24h", tmp_path / "out")["blockers"][0]["reason"] == \
        "hour 9 fetch failed: HTTP 503"
    (d / "apcp_h9.err").unlink()
    write_records(d, "apcp", [9], windows=(3,))
    assert tool("compute", d, 30, "qpf_24h", tmp_path / "out")["blockers"][0]["reason"] == \
        "APCP F009 missing 1-hour accumulation field"
    write_records(d, "apcp", [9], length=N + 1)
    assert tool("compute", d, 30, "qpf_24h", tmp_path / "out")["blockers"][0]["reason"] == \
        f"length mismatch for window_field: expected {N}, got {N + 1}"
    out = tool("compute", d, 30, "uh_2to5km_1h_max,10m_wind_0_24h_max,2m_temp_0_24h_min", tmp_path / "out")
    assert [b["reason"] for b in out["blockers"]] == [
        "missing native UH fetch for F030", "missing native 10 m wind max fetch for F001",
        "missing native surface snapshot fetch for F001"]
    assert out["products"] == []


@pytest.mark.parametrize("value,expected", [("+3", 3), ("0", None), ("-2", None), (" 3", 3), ("abc", None),
                                            (None, None)])
def test_render_threads_setting(value, expected):
    env = dict(os.environ)
    env.pop("VELMORA_RENDER_THREADS", None)
    if value is not None:
        env["VELMORA_RENDER_THREADS"] = value
    out = tool("settings", 100, env=env)
    want = expected if expected is not None else max(out["processors"] // 2, 1)
    assert out["parallelism"] == want
    assert tool("settings", 2, env=env)["parallelism"] == min(2, want)
    assert tool("settings", 0, env=env)["parallelism"] == 1


@pytest.mark.parametrize("value,expected", [("0", 0), ("x", 6), (None, 6), ("", 6), ("+4", 4),
                                            ("18446744073709551615", 18446744073709551615)])
def test_crop_pad_setting(value, expected):
    env = dict(os.environ)
    env.pop("VELMORA_DOMAIN_CROP_PAD_CELLS", None)
    if value is not None:
        env["VELMORA_DOMAIN_CROP_PAD_CELLS"] = value
    assert tool("settings", 1, env=env)["pad"] == expected


def test_date_line_window_on_a_global_grid_equals_numpy_slices(tmp_path):
    d = tmp_path / "g"
    d.mkdir()
    nx, ny = 144, 73
    (d / "shape.txt").write_text(f"{nx} {ny}")
    lat2, lon2 = np.meshgrid(np.linspace(90.0, -90.0, ny), np.arange(nx) * 2.5, indexing="ij")
    np.save(d / "lat.npy", lat2.astype(np.float32))
    np.save(d / "lon.npy", lon2.astype(np.float32))
    for pad in (0, 6, 18446744073709551615):
        out = tool("crop", d, 170, -170, -10, 10, pad)
        lon = ((lon2.astype(np.float32).astype(np.float64) + 180.0) % 360.0) - 180.0
        lon = np.where(lon == -180.0, 180.0, lon)
        lat = lat2.astype(np.float32).astype(np.float64)
        inside = (lat >= -10) & (lat <= 10) & ((lon >= 170) | (lon <= -170))
        rows, cols = np.nonzero(inside)
        p = min(pad, 10 ** 6)
        want = [max(cols.min() - p, 0), min(cols.max() + p + 1, nx), max(rows.min() - p, 0), min(rows.max() + p + 1, ny)]
        if want == [0, nx, 0, ny]:
            assert out["window"] is None
        else:
            assert out["window"] == want
        assert out["global"] is False
    assert tool("crop", d, -180, 180, -90, 90, 6) == {"window": None, "global": True}
    # A box between the points takes the cell across it (columns 4-5, rows 33-34) and the pad.
    assert tool("crop", d, 10.1, 10.2, 5.1, 5.2, 6) == {"window": [0, 12, 27, 41], "global": False}
