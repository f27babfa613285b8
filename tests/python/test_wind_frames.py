"""Winds in their frames.

HRRR stores its winds along its Lambert grid's x and y (section 3's u/v-relative-to-grid flag):
the point series and its store report them earth-relative, ecCodes' u and v turned by the cone's
rotation n (lon - LoV), at points far apart in longitude (the turn is about -15 degrees near the
grid's west edge and +11 near its east edge). A latitude/longitude grid's earth-relative winds
are reported as stored. How barbs and streamlines turn into a map's frame is tested on the
barb geometry the renderer computes (tests/render/test_wind_frames.cpp).
"""
import json
import math

import numpy as np
import pytest

import velmora
from sample_run_support import DATE, hrrr_file, serve_in_process

eccodes = pytest.importorskip("eccodes")

VARIABLES = ["wind_u_10m_ms", "wind_v_10m_ms", "wind_speed_10m_ms", "wind_direction_10m_deg"]


@pytest.fixture(scope="module")
def services(sample_run, tmp_path_factory):
    yield from serve_in_process(sample_run, tmp_path_factory.mktemp("wind_frames_mirror"))


def ec_winds(path):
    """ecCodes' 10 m u and v of an HRRR file with the grid's coordinates and cone."""
    out = {}
    with open(path, "rb") as f:
        while (h := eccodes.codes_grib_new_from_file(f)) is not None:
            try:
                name = eccodes.codes_get(h, "shortName")
                if name in ("10u", "10v"):
                    out[name] = eccodes.codes_get_values(h).astype(float)
                    out["lat"] = eccodes.codes_get_array(h, "latitudes")
                    out["lon"] = eccodes.codes_get_array(h, "longitudes")
                    out["relative"] = eccodes.codes_get(h, "uvRelativeToGrid")
                    out["latin"] = (eccodes.codes_get(h, "Latin1InDegrees"), eccodes.codes_get(h, "Latin2InDegrees"))
                    out["lov"] = eccodes.codes_get(h, "LoVInDegrees")
            finally:
                eccodes.codes_release(h)
    return out


def cone_constant(latin1, latin2):
    p1, p2 = math.radians(latin1), math.radians(latin2)
    if abs(p1 - p2) < 1e-9:
        return math.sin(p1)
    return (math.log(math.cos(p1) / math.cos(p2))
            / math.log(math.tan(math.pi / 4 + p2 / 2) / math.tan(math.pi / 4 + p1 / 2)))


def direction(u, v):
    return math.degrees(math.atan2(-u, -v)) % 360.0


def turn(a, b):
    """b - a in degrees, in -180..180."""
    return (b - a + 180.0) % 360.0 - 180.0


@pytest.mark.parametrize("lat,lon,side", [(40.0, -121.0, "west"), (40.0, -75.0, "east")])
def test_point_series_reports_earth_relative_winds(services, sample_run, tmp_path, lat, lon, side):
    ec = ec_winds(hrrr_file(sample_run, "wrfsfc", 0))
    assert ec["relative"] == 1, "the sample HRRR file stores grid-relative winds"
    report = json.loads(velmora.sample_point_timeseries_json(json.dumps(
        {"date": DATE, "cycle": 18, "source": "aws", "cache_dir": str(tmp_path / "cache"), "lat": lat, "lon": lon,
         "forecast_hours": [0], "variables": VARIABLES})))
    hour = report["hours"][0]
    gp = hour["grid_point"]
    # The reported point in ecCodes' order: the same 32-bit coordinates.
    k = int(np.argmin(np.abs(ec["lat"].astype(np.float32) - np.float32(gp["lat_deg"]))
                      + np.abs(((ec["lon"] + 180.0) % 360.0 - 180.0).astype(np.float32) - np.float32(gp["lon_deg"]))))
    ug, vg = float(np.float32(ec["10u"][k])), float(np.float32(ec["10v"][k]))
    n = cone_constant(*ec["latin"])
    angle = n * math.radians(turn(ec["lov"], ec["lon"][k]))
    u = math.cos(angle) * ug + math.sin(angle) * vg
    v = -math.sin(angle) * ug + math.cos(angle) * vg
    values = hour["values"]
    assert values["wind_u_10m_ms"] == pytest.approx(u, abs=1e-4)
    assert values["wind_v_10m_ms"] == pytest.approx(v, abs=1e-4)
    assert values["wind_speed_10m_ms"] == pytest.approx(math.hypot(ug, vg), abs=1e-4)
    assert abs(turn(values["wind_direction_10m_deg"], direction(u, v))) < 0.01
    # The turn itself: the grid-relative direction is off by n (lon - LoV), negative west of LoV.
    off = turn(direction(ug, vg), values["wind_direction_10m_deg"])
    assert off == pytest.approx(math.degrees(angle), abs=0.01)
    assert (off < -10.0) if side == "west" else (off > 8.0), off


def test_store_reports_the_same_earth_relative_winds(services, tmp_path):
    """The warm store turns the winds as the on-demand series does."""
    cache = tmp_path / "cache"
    points = [(40.0, -121.0), (40.0, -75.0)]
    base = {"date": DATE, "cycle": 18, "source": "aws", "cache_dir": str(cache)}
    warm = json.loads(velmora.warm_point_timeseries_store_json(json.dumps(dict(
        base, bounds=[-123.0, -73.0, 38.0, 42.0], forecast_hours=[0], variables=VARIABLES))))
    for lat, lon in points:
        stored = json.loads(velmora.sample_point_timeseries_store_json(json.dumps(
            {"store_id": warm["store_id"], "lat": lat, "lon": lon, "forecast_hours": [0]})))
        demand = json.loads(velmora.sample_point_timeseries_json(json.dumps(dict(
            base, lat=lat, lon=lon, forecast_hours=[0], variables=VARIABLES))))
        for name in VARIABLES:
            assert stored["hours"][0]["values"][name] == pytest.approx(demand["hours"][0]["values"][name], abs=1e-4)
