"""Windowed maps drawn from the sample run through the loopback mirror (windowed_tool render).

The hour-6 precipitation, helicity and wind products of the sample run are prepared once and
drawn for CONUS and a smaller domain; the PNGs are decoded with Pillow and compared byte for byte
between runs with one and four render workers (separate processes). The tool's seam fails or
throws one render job.
"""
import json
import os
import subprocess

import pytest
from PIL import Image

from built_tools import find_built_tool
from sample_run_support import DATE
from windowed_support import CYCLE, Mirror, assert_same_f32, reduce_max, reduce_min, snapshot_quantity

PRODUCTS = ["qpf_1h", "qpf_6h", "qpf_total", "uh_2to5km_1h_max", "uh_2to5km_3h_max", "uh_2to5km_run_max",
            "10m_wind_1h_max", "10m_wind_run_max"]
DOMAINS = "conus:-125:-66:24:50;southern_plains:-104:-92:30:40"
SIZE = (1400, 1100)


@pytest.fixture()
def mirror(sample_run, tmp_path):
    m = Mirror(sample_run / "mirror", tmp_path)
    yield m
    m.stop()


def render(env, cache, out, products, domains=DOMAINS, f=6, *extra, threads=None):
    exe = find_built_tool("VELMORA_WINDOWED_TOOL", "products/windowed", "windowed_tool")
    env = dict(env)
    if threads is not None:
        env["VELMORA_RENDER_THREADS"] = str(threads)
    done = subprocess.run([str(exe), "render", str(cache), str(out), "hrrr", DATE, str(CYCLE), "aws", str(f),
                           *map(str, SIZE), domains, ",".join(products), *map(str, extra)],
                          check=True, capture_output=True, text=True, env=env)
    return json.loads(done.stdout)


def keys_sorted(text):
    def hook(pairs):
        names = [k for k, _ in pairs]
        assert names == sorted(names), names
        return dict(pairs)
    json.loads(text, object_pairs_hook=hook)


def test_hour_6_maps_on_two_domains_with_their_report(tmp_path, mirror):
    out = render(mirror.env, tmp_path / "cache", tmp_path / "out", PRODUCTS + ["qpf_12h"], threads=4)
    assert "error" not in out, out
    assert [r["domain"]["slug"] for r in out["reports"]] == ["conus", "southern_plains"]
    for report, text in zip(out["reports"], out["report_texts"]):
        keys_sorted(text)
        slug = report["domain"]["slug"]
        assert report["forecast_hour"] == 6 and report["cycle_utc"] == CYCLE and report["date_yyyymmdd"] == DATE
        assert report["model"] == "Hrrr" and report["source"] == "Aws"
        assert report["blockers"] == [{"product": "qpf_12h", "reason": report["blockers"][0]["reason"]}]
        assert "12" in report["blockers"][0]["reason"]
        names = [os.path.basename(p["output_path"]) for p in report["products"]]
        assert names == [f"velmora_hrrr_{DATE}_{CYCLE}z_f006_{slug}_{p}.png" for p in PRODUCTS]
        for p in report["products"]:
            assert p["timing"]["compute_ms"] == 0
            assert p["timing"]["total_ms"] == p["timing"]["render_ms"]
            with Image.open(p["output_path"]) as im:
                im.load()
                assert im.size == SIZE
        meta = {p["product"]: p["metadata"] for p in report["products"]}
        assert meta["qpf_6h"] == {"strategy": "direct APCP 6h accumulation", "contributing_forecast_hours": [6],
                                 "window_hours": 6}
        assert meta["uh_2to5km_3h_max"]["contributing_forecast_hours"] == [4, 5, 6]
        assert meta["10m_wind_run_max"] == {"strategy": "run max of native hourly 10 m wind maxima",
                                         "contributing_forecast_hours": [1, 2, 3, 4, 5, 6], "window_hours": None}
        assert report["total_ms"] >= max(p["timing"]["render_ms"] for p in report["products"])


def test_png_bytes_do_not_depend_on_the_worker_count(tmp_path, mirror):
    one = render(mirror.env, tmp_path / "cache", tmp_path / "one", PRODUCTS, threads=1)
    four = render(mirror.env, tmp_path / "cache", tmp_path / "four", PRODUCTS, threads=4)
    a = sorted((tmp_path / "one").glob("*.png"))
    b = sorted((tmp_path / "four").glob("*.png"))
    assert [p.name for p in a] == [p.name for p in b] and len(a) == 2 * len(PRODUCTS)
    for x, y in zip(a, b):
        assert x.read_bytes() == y.read_bytes(), x.name
    assert len(one["reports"]) == len(four["reports"]) == 2


def test_a_failing_job_ends_the_stage_and_earlier_maps_stay(tmp_path, mirror):
    out = render(mirror.env, tmp_path / "cache", tmp_path / "out", PRODUCTS, "conus:-125:-66:24:50", 6,
                 "--fail-job", 2, threads=1)
    assert out["error"] == "job 2 refused" and out["reports"] == []
    names = sorted(p.name for p in (tmp_path / "out").glob("*.png"))
    assert names == sorted(f"velmora_hrrr_{DATE}_{CYCLE}z_f006_conus_{p}.png" for p in PRODUCTS[:2])


def test_a_throwing_job_gives_the_panicked_text(tmp_path, mirror):
    out = render(mirror.env, tmp_path / "cache", tmp_path / "out", PRODUCTS[:3], "conus:-125:-66:24:50", 6,
                 "--throw-job", 1, threads=2)
    assert out["error"] == "windowed worker panicked: job 1 threw"


def test_a_batch_without_computed_products_writes_no_file(tmp_path, mirror):
    out = render(mirror.env, tmp_path / "cache", tmp_path / "out", ["qpf_12h"], "conus:-125:-66:24:50")
    (report,) = out["reports"]
    assert report["products"] == [] and [b["product"] for b in report["blockers"]] == ["qpf_12h"]
    assert list((tmp_path / "out").glob("*.png")) == []


# ---- a 48-hour run of 2 m fields ----------------------------------------------------------

def write_48h_run(root):
    """Hours 1-48 of an 18z run holding only 2 m TMP, RH and DPT on a coarse CONUS grid, with
    NaN (bitmap) points; returns {hour: {name: north-up f64 values}} as ecCodes reads them."""
    import sys
    from pathlib import Path

    import numpy as np
    sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tools"))
    import eccodes as ec
    from samplerun.gribwrite import Cycle, Encoder, GribFileWriter, Grid, Level, Param

    k = 90
    nx, ny = (1799 - 1) // k + 1, (1059 - 1) // k + 1
    keys = dict(Nx=nx, Ny=ny, latitudeOfFirstGridPointInDegrees=21.138123,
                longitudeOfFirstGridPointInDegrees=237.280472, LaDInDegrees=38.5, LoVInDegrees=262.5,
                Latin1InDegrees=38.5, Latin2InDegrees=38.5, DxInMetres=3000 * k, DyInMetres=3000 * k,
                scanningMode=0x40, shapeOfTheEarth=6, resolutionAndComponentFlags=8,
                latitudeOfSouthernPoleInDegrees=0.0, longitudeOfSouthernPoleInDegrees=0.0)
    cycle = Cycle(int(DATE[:4]), int(DATE[4:6]), int(DATE[6:]), CYCLE)
    enc = Encoder(Grid(keys, nx, ny, 30), cycle)
    params = {"temperature_2m": Param("TMP", 0, 0, 0, 12), "relative_humidity_2m": Param("RH", 0, 1, 1, 10),
              "dewpoint_2m": Param("DPT", 0, 0, 6, 12)}
    folder = root / f"hrrr.{DATE}" / "conus"
    folder.mkdir(parents=True)
    rng = np.random.default_rng(48)
    decoded = {}
    for h in range(1, 49):
        t = rng.uniform(260.0, 310.0, nx * ny)
        fields = {"temperature_2m": t, "relative_humidity_2m": rng.uniform(5.0, 100.0, nx * ny),
                  "dewpoint_2m": t - rng.uniform(0.0, 20.0, nx * ny)}
        w = GribFileWriter(cycle)
        decoded[h] = {}
        for name, values in fields.items():
            values = values.copy()
            values[(h * 7 + len(name)) % (nx * ny)] = 9.999e20  # one missing point per field and hour
            msg = enc.encode(params[name], Level(103, 2), h, values, missing=True)
            w.add(msg, params[name], Level(103, 2), h)
            g = ec.codes_new_from_message(msg)
            try:
                got = ec.codes_get_values(g).astype(np.float64)
                got[got == ec.codes_get(g, "missingValue")] = np.nan
            finally:
                ec.codes_release(g)
            decoded[h][name] = got.reshape(ny, nx)[::-1].reshape(-1)
        w.write(folder / f"hrrr.t{CYCLE:02d}z.wrfsfcf{h:02d}.grib2")
    return decoded


SNAPSHOT = [f"2m_{q}_{w}_{s}" for q in ("temp", "rh", "dewpoint", "vpd") for s in ("max", "min", "range")
            for w in ("0_24h", "24_48h", "0_48h")]


def test_a_48_hour_run_draws_the_36_2m_products_with_oracle_values(tmp_path):
    import numpy as np

    decoded = write_48h_run(tmp_path / "mirror")
    m = Mirror(tmp_path / "mirror", tmp_path)
    try:
        out = render(m.env, tmp_path / "cache", tmp_path / "out", SNAPSHOT, "conus:-125:-66:24:50", 48,
                     "--values", tmp_path / "values", threads=4)
    finally:
        m.stop()
    assert "error" not in out, out
    (report,) = out["reports"]
    assert report["blockers"] == []
    assert len(report["products"]) == 36
    assert [os.path.basename(p["output_path"]) for p in report["products"]] == [
        f"velmora_hrrr_{DATE}_{CYCLE}z_f048_conus_{s}.png" for s in SNAPSHOT]
    for p in report["products"]:
        with Image.open(p["output_path"]) as im:
            assert im.size == SIZE
    for slug in SNAPSHOT:
        parts = slug.split("_")  # 2m, quantity, window (two parts), statistic
        q, w, s = parts[1], "_".join(parts[2:4]), parts[4]
        first, last = {"0_24h": (1, 24), "24_48h": (25, 48), "0_48h": (1, 48)}[w]
        grids = [snapshot_quantity(q, decoded[h]) for h in range(first, last + 1)]
        want = {"max": lambda: reduce_max(grids), "min": lambda: reduce_min(grids),
                "range": lambda: reduce_max(grids) - reduce_min(grids)}[s]()
        got = np.load(tmp_path / "values" / f"{slug}.npy").reshape(-1)
        assert_same_f32(got, want, ulps=1 if q == "vpd" else 0)
