"""Point time series through the module: the three request readers and their checks, sampling
a run's hours at a point, the warmed point store, and the mended faults.

Real bytes: the sample HRRR run (18Z, hours 0-6) served by the loopback mirror in place of the
data services. References: ecCodes' values and coordinates of the same files (in the grid order
velmora uses: rows north first), the nearest-point scan and the inverse-distance weights written
out in NumPy, and Python's json module for the report's text.
"""
import json
import os
import re
import subprocess
import sys
import threading
import time
import warnings
from pathlib import Path

import numpy as np
import pytest

import velmora

eccodes = pytest.importorskip("eccodes")

import volume_decode_support as vd  # noqa: E402
from cli_support import run_cli  # noqa: E402
from sample_run_support import DATE, hrrr_file  # noqa: E402

ROOT = Path(__file__).resolve().parents[2]
MIRROR = ROOT / "tools" / "mirror_server.py"
CYCLE = 18
HOURS = list(range(7))
ALL_VARIABLES = ["temperature_2m_c", "dewpoint_2m_c", "wetbulb_2m_c", "relative_humidity_2m_pct", "wind_u_10m_ms",
                 "wind_v_10m_ms", "wind_speed_10m_ms", "wind_direction_10m_deg", "wind_gust_10m_ms",
                 "precip_accum_mm", "precip_hourly_mm", "cloud_low_pct", "cloud_middle_pct", "cloud_high_pct",
                 "mslp_hpa", "vpd_2m_hpa", "hdw", "fire_weather_composite"]
BOX = [-102.0, -97.0, 38.0, 42.0]


# ---- The mirror ----------------------------------------------------------------------------

class Services:
    """The running mirror: its request log, its fault file and the module's environment."""

    def __init__(self, log, faults):
        self.log = log
        self.faults = faults

    def set_faults(self, rules):
        self.faults.write_text(json.dumps(rules))
        time.sleep(0.05)  # a new modification time for the mirror's re-read

    def requests(self):
        return [json.loads(line) for line in self.log.read_text().splitlines()] if self.log.exists() else []


@pytest.fixture(scope="module")
def services(sample_run, tmp_path_factory):
    tmp = tmp_path_factory.mktemp("mirror")
    log, faults = tmp / "requests.jsonl", tmp / "faults.json"
    faults.write_text("{}")
    proc = subprocess.Popen([sys.executable, str(MIRROR), "--root", str(sample_run / "mirror"), "--host",
                             "127.0.0.1", "--host", "127.0.0.2", "--log", str(log), "--faults", str(faults),
                             "--lifetime", "900"], stdout=subprocess.PIPE, text=True)
    saved = dict(os.environ)
    try:
        ports = json.loads(proc.stdout.readline())["ports"]
        buckets = f"http://127.0.0.1:{ports['127.0.0.1']}"
        os.environ["VELMORA_NOMADS_BASE_URL"] = f"http://127.0.0.2:{ports['127.0.0.2']}"
        for role in ("HRRR_BUCKET", "GFS_BUCKET", "GOOGLE_STORAGE", "AZURE_HRRR"):
            os.environ[f"VELMORA_{role}_BASE_URL"] = buckets
        os.environ["VELMORA_NOMADS_MIN_INTERVAL_MS"] = "20"
        os.environ["VELMORA_NOMADS_RATE_STATE"] = str(tmp / "pace.state")
        os.environ.pop("VELMORA_POINT_STORE_MAX_BYTES", None)
        yield Services(log, faults)
    finally:
        os.environ.clear()
        os.environ.update(saved)
        proc.terminate()
        proc.wait()


@pytest.fixture(scope="module")
def shared_cache(tmp_path_factory):
    return tmp_path_factory.mktemp("cache")


def sample(**request):
    return json.loads(velmora.sample_point_timeseries_json(json.dumps(request)))


def request_of(cache, **extra):
    base = {"date": DATE, "cycle": CYCLE, "source": "aws", "cache_dir": str(cache)}
    base.update(extra)
    return base


# ---- ecCodes reference ---------------------------------------------------------------------

def ec_surface(run_dir, hour):
    """Every message of the hour's surface file: (shortName, typeOfLevel, level, stepRange) ->
    values in velmora's grid order (and, under ("step", key), the packing's quantum
    2^E / 10^D); and the grid's latitudes and longitudes in that order."""
    out, coords = {}, None
    with open(hrrr_file(run_dir, "wrfsfc", hour), "rb") as f:
        while (h := eccodes.codes_grib_new_from_file(f)) is not None:
            try:
                key = tuple(eccodes.codes_get(h, k) for k in ("shortName", "typeOfLevel", "level", "stepRange"))
                m = dict(template=eccodes.codes_get(h, "gridDefinitionTemplateNumber"),
                         scan=eccodes.codes_get(h, "scanningMode"), ni=eccodes.codes_get(h, "Nx"),
                         nj=eccodes.codes_get(h, "Ny"), values=eccodes.codes_get_values(h).astype(float),
                         lat=eccodes.codes_get_array(h, "latitudes"), lon=eccodes.codes_get_array(h, "longitudes"))
                out[key] = vd.grid_order(m)
                out[("step", key)] = (2.0 ** eccodes.codes_get(h, "binaryScaleFactor")
                                      / 10.0 ** eccodes.codes_get(h, "decimalScaleFactor"))
                if coords is None:
                    coords = (vd.grid_order(m, "lat"), vd.grid_order(m, "lon"))
            finally:
                eccodes.codes_release(h)
    return out, coords


def nearest_index(lats, lons, lat, lon):
    """The nearest-point rule written out: squared degrees with the longitude difference wrapped
    and scaled by max(|cos(lat)|, 0.2); ties within 1e-12 keep the lower index."""
    lats32, lons32 = np.float32(lats).astype(float), np.float32(lons).astype(float)
    s = max(abs(np.cos(np.deg2rad(lat))), 0.2)
    dlon = (lons32 - lon + 180.0) % 360.0 - 180.0
    dlon = np.where(dlon == -180.0, 180.0, dlon)
    d = (dlon * s) ** 2 + (lats32 - lat) ** 2
    best = 0
    for k in range(1, d.size):
        if d[k] < d[best] - 1e-12:
            best = k
    return best, d


def quantum(ec, name, level_type, level, step):
    return ec[("step", (name, level_type, level, step))]


def value(ec, name, level_type, level, step=None):
    for key, v in ec.items():
        if key[0] == "step":
            continue
        short, tl, lv, sr = key
        if short == name and tl == level_type and lv == level and (step is None or sr == step):
            return v
    raise KeyError((name, level_type, level, step))


# ---- Request reading and checks ------------------------------------------------------------

INVALID_SAMPLE = "Invalid sample-point-timeseries request: "


@pytest.mark.parametrize("text,exc,pattern", [
    ("{", ValueError, INVALID_SAMPLE + r".* at line 1 column 1$"),
    ("5", ValueError, INVALID_SAMPLE + r"invalid type: integer `5`, expected struct SamplePointTimeseriesRequestJson"),
    ('{"date": "20240501", "date_yyyymmdd": "20240502"}', ValueError,
     INVALID_SAMPLE + r"duplicate field `date_yyyymmdd` at line 1 column \d+$"),
    ('{"cycle_utc": 1, "cycle": 2}', ValueError, r"duplicate field `cycle_utc`"),
    ('{"fhour_start": 1, "forecastHourStart": 2}', ValueError, r"duplicate field `forecast_hour_start`"),
    ('{"model": null, "model": "gfs"}', ValueError, r"duplicate field `model`"),
    ('{"cycle_utc": 300}', ValueError, INVALID_SAMPLE + r"cycle_utc must be an hour 0-23, got 300$"),
    ('{"forecast_hour_start": 6.5}', ValueError,
     INVALID_SAMPLE + r"forecast_hour_start must be a whole number of hours from 0, got 6\.5$"),
    ('{"forecast_hours": [1, -2]}', ValueError,
     INVALID_SAMPLE + r"forecast_hours\[1\] must be a whole number of hours from 0, got -2$"),
    ('{"date": "20240501"} {}', ValueError, INVALID_SAMPLE + r"trailing characters at line 1 column \d+$"),
    ('{"point": {"lat_deg": 1.0}}', ValueError, INVALID_SAMPLE + r"missing field `lon_deg` at line 1"),
    ('{"point": {"lat_deg": 1, "lat_deg": 2}}', ValueError, r"duplicate field `lat_deg`"),
    ('{"point": [40.0]}', ValueError, r"invalid length 1, expected struct GeoPoint with 2 elements"),
    ('{"point": [40.0, 1, 2]}', ValueError, INVALID_SAMPLE),
    ('{"point": "x"}', ValueError, r"expected struct GeoPoint"),
    ('{"use_cache": 1}', ValueError, r"expected a boolean"),
    ('{"lat": "40"}', ValueError, INVALID_SAMPLE + r'lat must be a number, got "40"$'),
    (json.dumps(list(range(16))), ValueError, INVALID_SAMPLE),
    ('{"model": " Banana "}', ValueError, r"^unknown model 'banana'$"),
    ('{"source": "aws"}', ValueError, r"^sample-point-timeseries request requires date_yyyymmdd$"),
    ('["hrrr"]', ValueError, r"^sample-point-timeseries request requires date_yyyymmdd$"),
    ('{"date": "20240501", "source": "ftp"}', ValueError, r"^unknown source 'ftp'$"),
    ('{"date": "20240501", "lat": 40}', ValueError,
     r"^sample-point-timeseries request requires point=\{lat_deg,lon_deg\} or lat/lon$"),
    ('{"date": "20240501", "point": null, "lon": 1}', ValueError, r"requires point="),
    # JSON holds no infinity: the reader refuses the number (the command line can give one).
    ('{"date": "20240501", "lat": 40, "lon": 1e999}', ValueError,
     INVALID_SAMPLE + r"lon must be a finite number, got 1e999$"),
    ('{"date": "20240501", "lat": 40, "lon": 1, "forecast_hour_start": 60}', ValueError,
     r"^forecast_hour_start must be <= forecast_hour_end$"),
    ('{"date": "20240501", "lat": 40, "lon": 1, "method": "inverse_distance4"}', ValueError,
     r"^unsupported point sample method 'inverse-distance4'; expected nearest or inverse-distance-4$"),
    ('{"date": "20240501", "lat": 40, "lon": 1, "method": " nearest"}', ValueError,
     r"^unsupported point sample method ' nearest'"),
    ('{"date": "20240501", "lat": 40, "lon": 1, "method": ""}', ValueError, r"^unsupported point sample method ''"),
    # A date that is no YYYYMMDD day is refused with the request, before any source is asked.
    ('{"date": "2024-05-01", "lat": 40, "lon": 1, "cycle": 3}', ValueError,
     r"^invalid date '2024-05-01': expected YYYYMMDD$"),
    # Read, then refused with the request before anything is fetched.
    ('{"date": "20240501", "lat": 40, "lon": 1, "cycle": 24}', ValueError,
     r"^Invalid sample-point-timeseries request: cycle must be an hour 0-23, got 24$"),
    ('{"date": "20240501", "lat": 40, "lon": 1, "cycle": 3, "variables": ["t2m", "Bogus!"]}', ValueError,
     r"^unsupported point-timeseries variable 'Bogus!'$"),
    # Keys differing in case, and keys of other requests, are skipped.
    ('{"date": "20240501", "point": [40.0, -105.0], "MODEL": "x", "domain": {"a": [1]}, "method": "bilinear"}',
     ValueError, r"^unsupported point sample method 'bilinear'"),
    ('["hrrr", "20240501", 24, "aws", 40, -105]', ValueError,
     r"^Invalid sample-point-timeseries request: cycle_utc must be an hour 0-23, got 24$"),
    # The range keys are ignored beside a non-empty list.
    ('{"date": "20240501", "lat": 40, "lon": 1, "forecast_hours": [6, 3], "forecast_hour_start": 9, '
     '"forecast_hour_end": 1, "method": "bilinear"}', ValueError, r"^unsupported point sample method 'bilinear'"),
    ('{"date": "20240501", "lat": 40, "lon": 1, "forecast_hours": [], "forecast_hour_start": 9, '
     '"forecast_hour_end": 1}', ValueError, r"^forecast_hour_start must be <= forecast_hour_end$"),
])
def test_sample_request_reading_and_checks(text, exc, pattern):
    with pytest.raises(exc, match=pattern):
        velmora.sample_point_timeseries_json(text)


INVALID_WARM = "Invalid warm-point-timeseries-store request: "


@pytest.mark.parametrize("text,exc,pattern", [
    ("[1", ValueError, INVALID_WARM),
    ('"x"', ValueError, INVALID_WARM + r"invalid type: string \"x\", expected struct WarmPointTimeseriesStoreRequestJson"),
    ('["hrrr", "20240501", 12]', ValueError,
     r"^warm-point-timeseries-store request requires bounds=\[west,east,south,north\]$"),
    ('{"bounds": [1, 2, 3, 4]}', ValueError, r"^warm-point-timeseries-store request requires date_yyyymmdd$"),
    ('{"model": "nope", "bounds": [1, 2, 3, 4]}', ValueError, r"^unknown model 'nope'$"),
    ('{"date": "20240501", "source": "x", "bounds": [1, 2, 3, 4]}', ValueError, r"^unknown source 'x'$"),
    ('{"date": "20240501", "cycle": 1, "cycle_utc": 2}', ValueError, r"duplicate field `cycle_utc`"),
    ('{"date": "20240501", "forecast_hour_start": 12, "forecast_hour_end": 6, "bounds": [1, 2, 3, 4]}', ValueError,
     r"^forecast_hour_start must be <= forecast_hour_end$"),
    ('{"date": "20240501", "bounds": [1, 2, 3]}', ValueError,
     r"^bounds 1,2,3 have 3 values: bounds must be \[west,east,south,north\]$"),
    ('{"date": "20240501", "bounds": [1, 2, 3, 4, 5]}', ValueError,
     r"^bounds 1,2,3,4,5 have 5 values: bounds must be \[west,east,south,north\]$"),
    ('{"date": "20240501", "bounds": [1, "2", 3, 4]}', ValueError,
     INVALID_WARM + r'bounds\[1\] must be a number, got "2"$'),
    ('{"date": "20240501", "bounds": [1, 2, 3, 4], "variables": ["T2M", "wind speed"]}', ValueError,
     r"^unsupported point-timeseries variable 'wind speed'$"),
    ('{"date": "20240501", "cycle": 24, "bounds": [1, 2, 3, 4]}', ValueError,
     INVALID_WARM + r"cycle must be an hour 0-23, got 24$"),
])
def test_warm_request_reading_and_checks(text, exc, pattern, services, tmp_path):
    if text.startswith("{") and '"date"' in text and "cache_dir" not in text:
        text = text[:-1] + f', "cache_dir": {json.dumps(str(tmp_path))}}}'
    with pytest.raises(exc, match=pattern):
        velmora.warm_point_timeseries_store_json(text)


INVALID_STORE = "Invalid sample-point-timeseries-store request: "


@pytest.mark.parametrize("text,exc,pattern", [
    ("{", ValueError, INVALID_STORE + r".* at line 1 column 1$"),
    ("true", ValueError, INVALID_STORE + r".*expected struct SamplePointTimeseriesStoreRequestJson"),
    ('{"store_id": 5}', ValueError, INVALID_STORE + r"invalid type: integer `5`, expected a string"),
    ('{"store_id": "a", "lat": 1}', ValueError,
     r"^sample-point-timeseries-store request requires point=\{lat_deg,lon_deg\} or lat/lon$"),
    ('{"store_id": "a", "lat": 1, "lon": -1e999}', ValueError, INVALID_STORE + r"lon must be a finite number, got -1e999$"),
    ('{"store_id": "never-warmed", "lat": 1, "lon": 2, "method": "bicubic"}', ValueError,
     r"^unsupported point sample method 'bicubic'; expected nearest or inverse-distance-4$"),
    ('{"store_id": "never-warmed", "lat": 1, "lon": 2, "fhour_start": 3, "forecast_hour_end": 2}', ValueError,
     r"^forecast_hour_start must be <= forecast_hour_end$"),
    ('{"store_id": "never-warmed", "point": {"lat_deg": 1, "lon_deg": 2}}', RuntimeError,
     r"^point timeseries store 'never-warmed' is not warmed$"),
    ('["never-warmed", 1, 2]', RuntimeError, r"^point timeseries store 'never-warmed' is not warmed$"),
    ('{"store_id": "never-warmed", "point": [1, 2], "model": "gfs", "variables": ["nope"], "cache_dir": 3}',
     RuntimeError, r"is not warmed$"),
])
def test_store_request_reading_and_checks(text, exc, pattern):
    with pytest.raises(exc, match=pattern):
        velmora.sample_point_timeseries_store_json(text)


def test_signatures_and_argument_binding():
    for name in ("sample_point_timeseries_json", "warm_point_timeseries_store_json",
                 "sample_point_timeseries_store_json"):
        fn = getattr(velmora, name)
        assert fn.__text_signature__ == "(request_json)"
        assert name in velmora.__all__
        with pytest.raises(TypeError, match="request_json"):
            fn()
        with pytest.raises(TypeError, match=r"argument 'request_json'"):
            fn(b"{}")


def test_first_store_calls_of_a_process():
    """In a fresh process: no store warmed, with and without an id."""
    code = ("import velmora\n"
            "for text in ('{\"point\": [1, 2]}', '{\"store_id\": \"x\", \"point\": [1, 2]}'):\n"
            "    try:\n"
            "        velmora.sample_point_timeseries_store_json(text)\n"
            "    except RuntimeError as e:\n"
            "        print(e)\n")
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, check=True)
    assert out.stdout.splitlines() == ["no point timeseries store is warmed",
                                       "point timeseries store 'x' is not warmed"]


# ---- Sampling on demand --------------------------------------------------------------------

def ordered(text):
    """The report's members in their written order, at every level."""
    return json.loads(text, object_pairs_hook=lambda pairs: [k for k, _ in pairs] and pairs)


def check_text_form(text):
    """Python's own pretty form of the same document. The two float writers differ only in the
    exponent's spelling (Python 1e-05 and 1e+16, velmora 1e-5 and 1e16), normalised here."""
    python = json.dumps(json.loads(text), indent=2, ensure_ascii=False)
    assert text == re.sub(r"(?<=\d)e\+?(-?)0*(\d)", r"e\1\2", python)


@pytest.fixture(scope="module")
def reference(sample_run):
    return {h: ec_surface(sample_run, h) for h in HOURS}


def test_sample_equals_eccodes_at_the_scanned_grid_point(services, shared_cache, reference):
    lat, lon = 40.3, -99.7
    text = velmora.sample_point_timeseries_json(json.dumps(request_of(
        shared_cache, lat=lat, lon=lon, forecast_hours=[3, 0, 1, 2, 6], variables=ALL_VARIABLES)))
    check_text_form(text)
    report = json.loads(text)
    assert [k for k, _ in ordered(text)] == ["schema_version", "run", "point", "method", "variables", "hours",
                                             "fetches", "total_ms"]
    assert report["run"] == {"model": "Hrrr", "date_yyyymmdd": DATE, "cycle_utc": CYCLE, "source": "Aws",
                             "surface_product": "sfc"}
    assert report["point"] == {"lat_deg": lat, "lon_deg": lon} and report["method"] == "nearest"
    assert [v["slug"] for v in report["variables"]] == ALL_VARIABLES
    assert [h["forecast_hour"] for h in report["hours"]] == [0, 1, 2, 3, 6]
    # Hour 6 with hourly precipitation also fetches hour 5, reported in no hour entry.
    assert [f["forecast_hour"] for f in report["fetches"]] == [0, 1, 2, 3, 5, 6]
    assert all(f["resolved_source"] == "Aws" and f["product"] == "sfc" for f in report["fetches"])

    lats, lons = reference[0][1]
    k, d = nearest_index(lats, lons, lat, lon)
    nx = 180
    for hour in report["hours"]:
        h = hour["forecast_hour"]
        assert hour["valid_time_utc"] == f"2026-06-{15 + (CYCLE + h) // 24:02d}T{(CYCLE + h) % 24:02d}:00:00Z"
        gp = hour["grid_point"]
        assert (gp["grid_index"], gp["i"], gp["j"]) == (k, k % nx, k // nx)
        assert gp["lat_deg"] == float(np.float32(lats[k])) and gp["lon_deg"] == float(np.float32(lons[k]))
        assert gp["distance_score"] == pytest.approx(d[k], rel=1e-12, abs=1e-15)
        ec = reference[h][0]
        v = hour["values"]
        assert list(v) == sorted(ALL_VARIABLES)
        f32 = lambda a: float(np.float32(a[k]))  # noqa: E731
        # Sampled fields: the decoded 32-bit value, converted.
        assert v["temperature_2m_c"] == pytest.approx(f32(value(ec, "2t", "heightAboveGround", 2)) - 273.15, abs=1e-4)
        assert v["dewpoint_2m_c"] == pytest.approx(f32(value(ec, "2d", "heightAboveGround", 2)) - 273.15, abs=1e-4)
        rh = f32(value(ec, "2r", "heightAboveGround", 2))
        assert v["relative_humidity_2m_pct"] == pytest.approx(min(max(rh, 0.0), 100.0), abs=1e-3)
        # HRRR's winds run along its grid's axes: the series reports them turned east and north
        # by the cone's rotation n (lon - LoV) (n = sin 38.5, LoV 262.5 E: the sample grid's).
        ug, vg = f32(value(ec, "10u", "heightAboveGround", 10)), f32(value(ec, "10v", "heightAboveGround", 10))
        angle = np.sin(np.radians(38.5)) * np.radians(((lons[k] - 262.5 + 180.0) % 360.0) - 180.0)
        u = np.cos(angle) * ug + np.sin(angle) * vg
        w = -np.sin(angle) * ug + np.cos(angle) * vg
        assert v["wind_u_10m_ms"] == pytest.approx(u, abs=1e-3) and v["wind_v_10m_ms"] == pytest.approx(w, abs=1e-3)
        assert v["wind_speed_10m_ms"] == pytest.approx(np.hypot(u, w), abs=1e-3)
        assert v["wind_direction_10m_deg"] == pytest.approx(np.degrees(np.arctan2(-u, -w)) % 360.0, abs=1e-2)
        assert v["wind_gust_10m_ms"] == pytest.approx(f32(value(ec, "gust", "surface", 0)), abs=1e-3)
        assert v["cloud_low_pct"] == pytest.approx(f32(value(ec, "lcc", "lowCloudLayer", 0)), abs=1e-2)
        assert v["cloud_middle_pct"] == pytest.approx(f32(value(ec, "mcc", "middleCloudLayer", 0)), abs=1e-2)
        assert v["cloud_high_pct"] == pytest.approx(f32(value(ec, "hcc", "highCloudLayer", 0)), abs=1e-2)
        assert v["mslp_hpa"] == pytest.approx(f32(value(ec, "mslma", "meanSea", 0)) / 100.0, abs=1e-3)
        # Both APCP windows are in the files (from hour 2 on): the accumulation is the run
        # total, the hourly value the 1-hour message within the packing's precision (each of
        # the two totals and the 1-hour message is rounded to its own quantum).
        window = f"0-{h}" if h else "0"
        total = f32(value(ec, "tp", "surface", 0, window))
        assert v["precip_accum_mm"] == pytest.approx(total, abs=1e-4)
        if h >= 2:
            one_hour = f32(value(ec, "tp", "surface", 0, f"{h - 1}-{h}"))
            packing = (quantum(ec, "tp", "surface", 0, window) + quantum(ec, "tp", "surface", 0, f"{h - 1}-{h}")
                       + quantum(reference[h - 1][0], "tp", "surface", 0, f"0-{h - 1}" if h > 1 else "0"))
            assert v["precip_hourly_mm"] == pytest.approx(one_hour, abs=packing)
        elif h == 0:
            assert v["precip_hourly_mm"] == pytest.approx(max(total, 0.0), abs=1e-6)
        for name in ("wetbulb_2m_c", "vpd_2m_hpa", "hdw", "fire_weather_composite"):
            assert v[name] is not None and np.isfinite(v[name])
        assert v["hdw"] == pytest.approx(v["vpd_2m_hpa"] * v["wind_speed_10m_ms"], rel=1e-9)
        assert "missing" not in hour


def test_latest_run_search_finds_the_sample_cycle(services, shared_cache):
    report = sample(date=DATE, source="aws", cache_dir=str(shared_cache), point=[40.0, -100.0],
                    forecast_hours=[0, 6], variables=["t2m"])
    assert report["run"]["cycle_utc"] == CYCLE and report["run"]["date_yyyymmdd"] == DATE
    assert [h["forecast_hour"] for h in report["hours"]] == [0, 6]


def test_inverse_distance_equals_numpy_weights(services, shared_cache, reference):
    lat, lon = 39.77, -101.13
    report = sample(**request_of(shared_cache, lat=lat, lon=lon, forecast_hours=[1], variables=["t2m", "rh2m"],
                                 method="IDW"))
    assert report["method"] == "inverse_distance4"
    lats, lons = reference[1][1]
    _, d = nearest_index(lats, lons, lat, lon)
    order = np.argsort(d, kind="stable")[:4]
    weights = 1.0 / np.maximum(d[order], 1e-12)
    weights /= weights.sum()
    t = np.float32(value(reference[1][0], "2t", "heightAboveGround", 2))[order].astype(float)
    expected = float(np.float32((weights * t).sum()))
    assert report["hours"][0]["values"]["temperature_2m_c"] == pytest.approx(expected - 273.15, abs=1e-4)


def test_ranged_requests_only_and_a_rerun_decodes_nothing(services, tmp_path):
    cache = tmp_path / "cache"
    before = len(services.requests())
    first = sample(**request_of(cache, lat=41.0, lon=-98.0, forecast_hours=[2, 3]))
    grib_gets = [r for r in services.requests()[before:] if r["method"] == "GET" and r["path"].endswith(".grib2")]
    assert grib_gets and all(r["range"] and r["range"].startswith("bytes=") for r in grib_gets), grib_gets
    assert all(f["selected_field_cache_misses"] == 12 and f["selected_field_cache_hits"] == 0
               and not f["fetch_cache_hit"] for f in first["fetches"])
    again = sample(**request_of(cache, lat=41.0, lon=-98.0, forecast_hours=[2, 3]))
    assert all(f["fetch_cache_hit"] and f["selected_field_cache_hits"] == 12 and f["selected_field_cache_misses"] == 0
               for f in again["fetches"])
    assert again["hours"] == first["hours"]
    for flags in ({"no_cache": True}, {"use_cache": False}, {"use_cache": True, "no_cache": True}):
        uncached = sample(**request_of(cache, lat=41.0, lon=-98.0, forecast_hours=[3], **flags))
        fetch = uncached["fetches"][0]
        assert fetch["selected_field_cache_hits"] == 0 and not fetch["fetch_cache_hit"], flags


def test_a_missing_hour_is_a_blocker_and_an_all_missing_hour(services, tmp_path):
    path = "/hrrr.20260615/conus/hrrr.t18z.wrfsfcf02.grib2"
    services.set_faults({path: [{"status": 404}], path + ".idx": [{"status": 404}]})
    try:
        text = velmora.sample_point_timeseries_json(json.dumps(request_of(
            tmp_path, lat=40.0, lon=-100.0, forecast_hours=[0, 2, 4], variables=["t2m", "td2m"])))
    finally:
        services.set_faults({})
    check_text_form(text)
    report = json.loads(text)
    assert [b["forecast_hour"] for b in report["blockers"]] == [2]
    assert report["blockers"][0]["variable"] is None and report["blockers"][0]["reason"]
    hour2 = report["hours"][1]
    assert hour2["grid_point"] is None and hour2["values"] == {"dewpoint_2m_c": None, "temperature_2m_c": None}
    assert hour2["missing"] == ["temperature_2m_c", "dewpoint_2m_c"]
    assert hour2["valid_time_utc"] == "2026-06-15T20:00:00Z"
    assert [f["forecast_hour"] for f in report["fetches"]] == [0, 4]
    assert report["hours"][2]["values"]["temperature_2m_c"] is not None


# ---- The warmed store ----------------------------------------------------------------------

def warm(cache, **extra):
    base = dict(date=DATE, cycle=CYCLE, source="aws", cache_dir=str(cache), bounds=BOX, forecast_hours=HOURS)
    base.update(extra)
    text = velmora.warm_point_timeseries_store_json(json.dumps(base))
    check_text_form(text)
    return json.loads(text)


def store_sample(store_id, **extra):
    text = velmora.sample_point_timeseries_store_json(json.dumps(dict(store_id=store_id, **extra)))
    check_text_form(text)
    return json.loads(text)


def window_mask(lats, lons, box):
    west, east, south, north = box
    la, lo = np.float32(lats).astype(float), np.float32(lons).astype(float)
    return (south <= la) & (la <= north) & (west <= lo) & (lo <= east)


@pytest.fixture(scope="module")
def warmed(services, shared_cache):
    return warm(shared_cache)


def test_warm_report_form(warmed, reference):
    assert [k for k, _ in ordered(json.dumps(warmed))] == [
        "schema_version", "store_id", "run", "bounds", "variables", "requested_forecast_hours",
        "loaded_forecast_hours", "grid_points", "fetches", "memory_bytes_estimate", "total_ms"]
    assert warmed["store_id"] == ("hrrr:20260615:18:aws:-102.000:-97.000:38.000:42.000:f000-f006:"
                                  + ",".join(["temperature_2m_c", "dewpoint_2m_c", "wetbulb_2m_c",
                                              "relative_humidity_2m_pct", "wind_speed_10m_ms",
                                              "wind_direction_10m_deg", "wind_gust_10m_ms", "precip_hourly_mm",
                                              "precip_accum_mm", "cloud_low_pct", "cloud_middle_pct",
                                              "cloud_high_pct", "mslp_hpa", "vpd_2m_hpa", "hdw",
                                              "fire_weather_composite"]))
    assert warmed["bounds"] == {"west_lon_deg": -102.0, "east_lon_deg": -97.0, "south_lat_deg": 38.0,
                                "north_lat_deg": 42.0}
    assert warmed["requested_forecast_hours"] == HOURS and warmed["loaded_forecast_hours"] == HOURS
    lats, lons = reference[0][1]
    n = int(window_mask(lats, lons, BOX).sum())
    assert warmed["grid_points"] == n > 100
    assert warmed["memory_bytes_estimate"] == 4 * n * 12 * len(HOURS) + 16 * n
    assert [f["forecast_hour"] for f in warmed["fetches"]] == HOURS


def test_store_equals_on_demand_nearest_sampling(warmed, shared_cache, reference):
    lats, lons = reference[0][1]
    inside = np.nonzero(window_mask(lats, lons, BOX))[0]
    la, lo = lats[inside], lons[inside]
    rng = np.random.default_rng(29)
    corners = [inside[np.argmin(la + lo)], inside[np.argmax(la + lo)], inside[np.argmin(la - lo)],
               inside[np.argmax(la - lo)]]
    edges = [inside[np.argmin(la)], inside[np.argmax(la)], inside[np.argmin(lo)], inside[np.argmax(lo)]]
    points = [(float(np.float32(lats[k])), float(np.float32(lons[k]))) for k in corners + edges]
    points += [(float(rng.uniform(38.0, 42.0)), float(rng.uniform(-102.0, -97.0))) for _ in range(4)]
    for lat, lon in points:
        stored = store_sample(warmed["store_id"], lat=lat, lon=lon, forecast_hours=HOURS)
        demand = sample(**request_of(shared_cache, lat=lat, lon=lon, forecast_hours=HOURS))
        assert "fetches" not in stored and "blockers" not in stored
        assert stored["run"] == demand["run"] and stored["variables"] == demand["variables"]
        assert stored["hours"] == demand["hours"], (lat, lon)


def test_store_hours_outside_the_store_and_far_points(warmed):
    everything = store_sample(warmed["store_id"], point={"lat_deg": 40.0, "lon_deg": -99.0})
    assert [h["forecast_hour"] for h in everything["hours"]] == list(range(49)), "no hour keys: 0 to 48"
    late = everything["hours"][30]
    assert late["grid_point"] == everything["hours"][0]["grid_point"]
    assert all(v is None for v in late["values"].values()) and len(late["missing"]) == 16
    assert [h["forecast_hour"] for h in store_sample(warmed["store_id"], point=[40.0, -99.0],
                                                     forecast_hours=[6, 3, 6, 0])["hours"]] == [0, 3, 6]
    assert [h["forecast_hour"] for h in store_sample(warmed["store_id"], point=[40.0, -99.0],
                                                     forecast_hour_start=45)["hours"]] == [45, 46, 47, 48]
    assert [h["forecast_hour"] for h in store_sample(warmed["store_id"], point=[40.0, -99.0],
                                                     fhour_end=0)["hours"]] == [0]
    # A point far outside the warmed box gets no edge values: it is refused (the refusal's text
    # is checked in test_request_refusals.py).
    with pytest.raises(RuntimeError, match=r"^point \(10, 60\) is [0-9.]+ km from the nearest point of the warmed "
                                           r"store .*: it lies outside the store's bounds$"):
        store_sample(warmed["store_id"], lat=10.0, lon=60.0, forecast_hours=[0])


@pytest.mark.parametrize("bounds", [[-102.0625, -96.99951, 37.1875, 42.0005], [-101.12345, -98.0, 38.0004999, 40.9995]])
def test_store_ids_write_bounds_as_format_3f(services, shared_cache, bounds):
    report = warm(shared_cache, bounds=bounds, forecast_hours=[0], variables=["t2m"])
    expected = ":".join(format(b, ".3f") for b in bounds)
    assert report["store_id"] == f"hrrr:{DATE}:{CYCLE}:aws:{expected}:f000-f000:temperature_2m_c"
    assert report["bounds"] == dict(zip(["west_lon_deg", "east_lon_deg", "south_lat_deg", "north_lat_deg"], bounds))


def test_store_valid_times_equal_datetime(warmed):
    import datetime
    hours = [0, 6, 30, 1000, 65535]
    report = store_sample(warmed["store_id"], lat=40.0, lon=-99.0, forecast_hours=hours)
    start = datetime.datetime(2026, 6, 15, CYCLE)
    assert [h["valid_time_utc"] for h in report["hours"]] == [
        (start + datetime.timedelta(hours=h)).strftime("%Y-%m-%dT%H:%M:%SZ") for h in hours]


def test_store_method_and_id_checks(warmed):
    sid = warmed["store_id"]
    with pytest.raises(RuntimeError, match="^point timeseries grid store currently supports nearest sampling only$"):
        store_sample(sid, lat=40.0, lon=-99.0, method="Inverse_Distance_4")
    with pytest.raises(ValueError, match="^unsupported point sample method 'nearestt'"):
        store_sample("never-warmed", lat=40.0, lon=-99.0, method="nearestt")
    assert store_sample(sid, lat=40.0, lon=-99.0, method="Nearest_Cell", forecast_hours=[0])["method"] == "nearest"
    with pytest.raises(RuntimeError, match=r"^point timeseries store 'hrrr:nope' is not warmed$"):
        store_sample("hrrr:nope", lat=40.0, lon=-99.0)


def test_store_edges_on_grid_coordinates_kept_and_empty_boxes_refused(services, shared_cache, reference, warmed):
    lats, lons = reference[0][1]
    k = 8363
    lat, lon = float(np.float32(lats[k])), float(np.float32(lons[k]))
    box = [lon, lon + 1.0, lat, lat + 1.0]
    report = warm(shared_cache, bounds=box, forecast_hours=[0], variables=["t2m"])
    assert report["grid_points"] == int(window_mask(lats, lons, box).sum())
    exact = store_sample(report["store_id"], lat=lat, lon=lon, forecast_hours=[0])
    assert exact["hours"][0]["grid_point"]["grid_index"] == k
    assert exact["hours"][0]["grid_point"]["distance_score"] == 0.0
    for empty in ([10.0, 20.0, 0.0, 5.0], [100.0, 110.0, 38.0, 42.0], [-150.0, -145.0, 38.0, 42.0]):
        with pytest.raises(RuntimeError, match="^point timeseries grid store bounds selected no grid points$"):
            warm(shared_cache, bounds=empty, forecast_hours=[0], variables=["t2m"])
    # A box in 0..360 form is the same box; west past east runs across 180 degrees (the rest of the
    # latitude band), as the maps read them.
    band = warm(shared_cache, bounds=[-180.0, 180.0, 38.0, 42.0], forecast_hours=[0], variables=["t2m"])
    inside = warm(shared_cache, bounds=[-102.0, -97.0, 38.0, 42.0], forecast_hours=[0], variables=["t2m"])
    assert warm(shared_cache, bounds=[258.0, 263.0, 38.0, 42.0], forecast_hours=[0],
                variables=["t2m"])["grid_points"] == inside["grid_points"] > 0
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")  # the note of a wide box across 180 degrees
        across = warm(shared_cache, bounds=[-97.0, -102.0, 38.0, 42.0], forecast_hours=[0], variables=["t2m"])
    on_edges = sum(int(window_mask(lats, lons, [edge, edge, 38.0, 42.0]).sum()) for edge in (-97.0, -102.0))
    assert across["grid_points"] == band["grid_points"] - inside["grid_points"] + on_edges
    with pytest.raises(RuntimeError, match="is not warmed$"):
        store_sample("hrrr:20260615:18:aws:10.000:20.000:0.000:5.000:f000-f000:temperature_2m_c", lat=1.0, lon=2.0)
    assert store_sample(warmed["store_id"], lat=40.0, lon=-99.0, forecast_hours=[0])["hours"][0]["values"]


# Boxes across 180 degrees that hold no point of the grid: narrow, wide (west and east swapped),
# and in 0..360 form.
ACROSS_180_OFF_GRID = {"narrow": [170.0, -170.0, 30.0, 40.0], "wide, swapped": [-50.0, -150.0, 30.0, 40.0],
                       "0..360 form": [170.0, 190.0, 30.0, 40.0]}


# Boxes across 180 degrees inside the grid's extent that hold no point of the grid (west and east
# swapped, the arc through 180 reaching the extent's corners east of -62 and west of -133 in a
# band of latitudes the grid holds only between those): the grid is not said to lie elsewhere.
ACROSS_180_IN_EXTENT = {"swapped, reaching both corners": [-62.0, -133.0, 22.0, 23.0]}


@pytest.mark.parametrize("box", list(ACROSS_180_IN_EXTENT.values()), ids=list(ACROSS_180_IN_EXTENT))
def test_store_box_across_180_inside_the_grid_extent_keeps_the_plain_text(services, shared_cache, reference, box):
    lats, lons = (np.float32(v).astype(float) for v in reference[0][1])
    west, east, south, north = (float(v) for v in grid_extent_text(lats, lons).split(","))
    assert west <= box[1] and box[0] <= east and south <= box[2] and box[3] <= north, "the box meets the extent"
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")  # the note of a wide box across 180 degrees
        with pytest.raises(RuntimeError) as caught:
            warm(shared_cache, bounds=box, forecast_hours=[0], variables=["t2m"])
    assert type(caught.value) is RuntimeError
    assert str(caught.value) == "point timeseries grid store bounds selected no grid points"


def grid_extent_text(lats, lons):
    """The grid's extent as the texts write it (two decimals): the shorter of the arcs in
    (-180, 180] and [0, 360) of the points as float32, written in (-180, 180]."""
    la, lo = np.float32(lats).astype(float), np.float32(lons).astype(float)
    signed = np.where(lo > 180.0, lo - 360.0, np.where(lo <= -180.0, lo + 360.0, lo))
    eastward = np.where(signed < 0.0, signed + 360.0, signed)
    arc = eastward if np.ptp(eastward) < np.ptp(signed) else signed
    west, east = (v - 360.0 if v > 180.0 else v for v in (arc.min(), arc.max()))
    return f"{west:.2f},{east:.2f},{la.min():.2f},{la.max():.2f}"


@pytest.mark.parametrize("box", list(ACROSS_180_OFF_GRID.values()), ids=list(ACROSS_180_OFF_GRID))
def test_store_box_across_180_off_the_grid_says_why(services, shared_cache, reference, box):
    """The refusal keeps its words and goes on to say that the box was read across 180 degrees
    and where the grid lies, as render-maps names the grid's extent."""
    extent = grid_extent_text(*reference[0][1])
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")  # the note of a wide box across 180 degrees
        with pytest.raises(RuntimeError) as caught:
            warm(shared_cache, bounds=box, forecast_hours=[0], variables=["t2m"])
    assert type(caught.value) is RuntimeError
    box_text = ",".join(f"{v:.2f}" for v in box)
    assert str(caught.value) == (
        f"point timeseries grid store bounds selected no grid points: bounds {box_text} are read as a box across "
        f"180° and do not overlap the hrrr grid ({extent}); for a box that does not cross 180° give west and east "
        "in -180..180 with west < east")


def test_rewarming_replaces_and_hourly_precipitation_loads_the_previous_hour(services, shared_cache):
    first = warm(shared_cache, forecast_hours=[3, 4], variables=["precip_hourly_mm"], bounds=[-100, -99, 40, 41])
    assert first["store_id"].endswith(":f003-f004:precip_hourly_mm")
    assert first["requested_forecast_hours"] == [3, 4] and first["loaded_forecast_hours"] == [2, 3, 4]
    second = warm(shared_cache, forecast_hours=[4, 3], variables=["qpf_1h"], bounds=[-100, -99, 40, 41],
                  use_cache=False)
    assert second["store_id"] == first["store_id"]
    assert all(not f["fetch_cache_hit"] for f in second["fetches"])
    report = store_sample(first["store_id"], lat=40.5, lon=-99.5, forecast_hours=[3, 4])
    assert all(h["values"]["precip_hourly_mm"] is not None for h in report["hours"])


def test_two_stores_without_an_id_are_refused(warmed, services, shared_cache):
    warm(shared_cache, forecast_hours=[0], variables=["gust"], bounds=[-100, -99, 40, 41])
    with pytest.raises(RuntimeError, match=r"^\d+ point timeseries stores are warmed; name one with store_id$"):
        velmora.sample_point_timeseries_store_json('{"point": [40.0, -99.0]}')


def test_a_small_budget_refuses_the_warm(services, shared_cache, monkeypatch):
    monkeypatch.setenv("VELMORA_POINT_STORE_MAX_BYTES", "1000")
    with pytest.raises(RuntimeError) as failure:
        warm(shared_cache, forecast_hours=[0, 1], bounds=[-101, -99, 39, 41], variables=["t2m", "gust"])
    text = str(failure.value)
    assert "VELMORA_POINT_STORE_MAX_BYTES" in text and "1000 bytes" in text
    numbers = [int(t) for t in text.replace(",", " ").split() if t.isdigit()]
    assert any(n > 1000 for n in numbers), text
    store_id = "hrrr:20260615:18:aws:-101.000:-99.000:39.000:41.000:f000-f001:temperature_2m_c,wind_gust_10m_ms"
    with pytest.raises(RuntimeError, match="is not warmed$"):
        store_sample(store_id, lat=40.0, lon=-100.0)
    monkeypatch.delenv("VELMORA_POINT_STORE_MAX_BYTES")
    assert warm(shared_cache, forecast_hours=[0, 1], bounds=[-101, -99, 39, 41],
                variables=["t2m", "gust"])["store_id"] == store_id
    assert "missing" not in store_sample(store_id, lat=40.0, lon=-100.0, forecast_hours=[1])["hours"][0]


def test_a_warm_whose_every_hour_fails_names_the_first_reason(services, tmp_path):
    services.set_faults({"*": [{"status": 404}]})
    try:
        with pytest.raises(RuntimeError,
                           match=r"^point timeseries grid store loaded no hours; first blocker: hour 1: .+"):
            warm(tmp_path, forecast_hours=[1, 2], variables=["t2m"])
    finally:
        services.set_faults({})


# ---- The interpreter lock ------------------------------------------------------------------

def test_other_threads_run_while_warming_and_sampling(services, tmp_path):
    services.set_faults({"*": [{"delay_ms": 150}]})
    counts = []
    stop = threading.Event()

    def counter():
        n = 0
        while not stop.is_set():
            n += 1
            time.sleep(0.005)
            counts.append(n)

    try:
        for call in (lambda: warm(tmp_path / "w", forecast_hours=[0, 1], variables=["t2m"]),
                     lambda: sample(**request_of(tmp_path / "s", lat=40.0, lon=-99.0, forecast_hours=[0, 1],
                                                 variables=["t2m"]))):
            counts.clear()
            stop.clear()
            thread = threading.Thread(target=counter)
            thread.start()
            time.sleep(0.02)
            before = len(counts)
            call()
            during = len(counts) - before
            stop.set()
            thread.join()
            assert during >= 10, during
    finally:
        services.set_faults({})


# ---- The command line ----------------------------------------------------------------------



def without_timings(report):
    report = dict(report)
    report.pop("total_ms")
    report["fetches"] = [{k: v for k, v in f.items() if not k.endswith("_ms")} for f in report.get("fetches", [])]
    return report


@pytest.mark.parametrize("args,message", [
    (["sample-point-timeseries"], "sample-point-timeseries request requires date_yyyymmdd"),
    (["point-timeseries", "--lat", "40", "--lon", "-100"],
     "sample-point-timeseries request requires date_yyyymmdd"),
    (["meteogram-data", "--date", "20240501", "--lat", "40"],
     "sample-point-timeseries request requires point={lat_deg,lon_deg} or lat/lon"),
    (["sample-point-timeseries", "--date", "20240501", "--lat", "40", "--lon", "inf"],
     "point lat_deg and lon_deg must be finite numbers"),
    (["sample-point-timeseries", "--date", "20240501", "--latitude", "nan", "--longitude", "-100"],
     "point lat_deg and lon_deg must be finite numbers"),
    (["sample-point-timeseries", "--date", "20240501", "--lat", "40", "--lon", "1", "--method", "bilinear"],
     "unsupported point sample method 'bilinear'; expected nearest or inverse-distance-4"),
    (["sample-point-timeseries", "--date", "20240501", "--lat", "40", "--lon", "1", "--cycle", "24"],
     "--cycle takes an hour 0-23, got '24'"),
    (["sample-point-timeseries", "--date", "20240501", "--lat", "40", "--lon", "1", "--cycle", "3",
      "--variable", "t2m", "--variables", "td2m,bogus"], "unsupported point-timeseries variable 'bogus'"),
    (["sample-point-timeseries", "--frobnicate"], "unknown sample-point-timeseries option '--frobnicate'"),
    (["sample-point-timeseries", "--request-json", "{"], "invalid request JSON: "),
])
def test_command_failures(args, message):
    result = run_cli(args, timeout=300)
    assert (result.returncode, result.stdout) == (2, "")
    assert result.stderr.startswith("velmora: " + message), result.stderr
    assert result.stderr.count("\n") == 1


def test_command_prints_the_function_report(services, shared_cache, tmp_path):
    request = request_of(shared_cache, lat=40.2, lon=-99.1, forecast_hours=[1, 2], variables=["t2m", "gust", "lcc"])
    velmora.sample_point_timeseries_json(json.dumps(request))  # every later run is served by the caches
    expected = without_timings(json.loads(velmora.sample_point_timeseries_json(json.dumps(request))))
    options = run_cli(["sample-point-timeseries", "--date", DATE, "--cycle", CYCLE, "--source", "aws", "--lat", 40.2,
                       "--lon", -99.1, "--fhours", "2,1", "--variable", "t2m", "--variables", "gust,lcc",
                       "--cache-dir", shared_cache], timeout=300)
    assert options.returncode == 0, options.stderr
    assert options.stdout.endswith("}\n")
    assert without_timings(json.loads(options.stdout)) == expected
    # A whole request from a file (arguments beside it are refused by name).
    path = tmp_path / "request.json"
    path.write_text(json.dumps(request))
    beside = run_cli(["point-timeseries", "--lat", 1, "--request", path, "--unknown"], timeout=300)
    assert (beside.returncode, beside.stdout) == (2, "")
    assert beside.stderr == ("velmora: --request gives the whole request, so the arguments beside it would not be "
                             "read: '--lat', '--unknown'; give them as members of the request instead\n")
    from_file = run_cli(["point-timeseries", "--request", path], timeout=300)
    assert from_file.returncode == 0, from_file.stderr
    assert without_timings(json.loads(from_file.stdout)) == expected
    inline = run_cli(["sample-point-timeseries", "--request-json", json.dumps(request)], timeout=300)
    assert without_timings(json.loads(inline.stdout)) == expected
