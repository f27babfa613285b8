"""Requests that no run can serve are refused at once with a clear text, and nothing is written
outside the folders they name: folder members that are empty or hold a NUL (the system would cut
the path there and act on another folder), folders that cannot be made (named with the system's
text), points off the globe, points off the model's grid or off a warmed store, and forecast
hours that the named cycle does not publish. Points inside the grid, one cell from its edge,
are answered.

Real bytes: the sample HRRR run (18Z, hours 0-6, a 30 km Lambert grid of 180 columns) served by
the loopback mirror. References: ecCodes' grid coordinates, the nearest-point rule and the
great-circle distance on the 6371 km sphere written out in Python (math's sin, cos and atan2,
the same C library functions, in the same order, so the printed kilometres agree to the last
digit).
"""
import json
import math
import os
import time

import numpy as np
import pytest

import velmora

eccodes = pytest.importorskip("eccodes")

import volume_decode_support as vd  # noqa: E402
from cli_support import run_cli  # noqa: E402
from sample_run_support import (DATE, hrrr_file, start_mirror,  # noqa: E402
                                stop_mirror)

CYCLE = 18
NX = 180
EARTH_RADIUS_KM = 6371.0
DEG = 0.017453292519943295
KANSAS = [-102.0, -94.6, 37.0, 40.0]


# ---- The mirror and the run's grid ------------------------------------------------------------

@pytest.fixture(scope="module")
def mirror(sample_run, tmp_path_factory):
    proc, env = start_mirror(sample_run / "mirror", tmp_path_factory.mktemp("mirror"))
    saved = dict(os.environ)
    os.environ.update(env)
    try:
        yield env
    finally:
        os.environ.clear()
        os.environ.update(saved)
        stop_mirror(proc)


@pytest.fixture(scope="module")
def cache(mirror, tmp_path_factory):
    """A cache holding hour 0 of the sample run's surface file, so that sampling reads no network."""
    root = tmp_path_factory.mktemp("cache")
    sample(cache_dir=str(root), lat=40.0, lon=-100.0)
    return root


@pytest.fixture(scope="module")
def grid(sample_run):
    """Latitudes and longitudes of the run's grid in velmora's order (rows north first)."""
    with open(hrrr_file(sample_run, "wrfsfc", 0), "rb") as f:
        h = eccodes.codes_grib_new_from_file(f)
        try:
            m = dict(template=eccodes.codes_get(h, "gridDefinitionTemplateNumber"),
                     scan=eccodes.codes_get(h, "scanningMode"), ni=eccodes.codes_get(h, "Nx"),
                     nj=eccodes.codes_get(h, "Ny"), lat=eccodes.codes_get_array(h, "latitudes"),
                     lon=eccodes.codes_get_array(h, "longitudes"))
        finally:
            eccodes.codes_release(h)
    assert m["ni"] == NX
    return vd.grid_order(m, "lat").astype(np.float32), vd.grid_order(m, "lon").astype(np.float32)


@pytest.fixture(scope="module")
def kansas(cache):
    """A store warmed over Kansas for hour 0."""
    return warm(cache_dir=str(cache), bounds=KANSAS)["store_id"]


def sample(**request):
    base = {"date": DATE, "cycle": CYCLE, "source": "aws", "forecast_hours": [0], "variables": ["t2m"]}
    return json.loads(velmora.sample_point_timeseries_json(json.dumps({**base, **request})))


def warm(**request):
    base = {"date": DATE, "cycle": CYCLE, "source": "aws", "forecast_hours": [0], "variables": ["t2m"]}
    return json.loads(velmora.warm_point_timeseries_store_json(json.dumps({**base, **request})))


# ---- The references ---------------------------------------------------------------------------

def great_circle_km(lat1, lon1, lat2, lon2):
    """Haversine on the 6371 km sphere, the longitude difference wrapped into (-180, 180]."""
    dlon = lon2 - lon1
    if not -180.0 < dlon <= 180.0:
        dlon = math.fmod(dlon, 360.0)
        dlon = dlon - 360.0 if dlon > 180.0 else dlon + 360.0 if dlon <= -180.0 else dlon
    sin_dphi = math.sin((lat2 - lat1) * DEG / 2.0)
    sin_dlambda = math.sin(dlon * DEG / 2.0)
    a = sin_dphi * sin_dphi + math.cos(lat1 * DEG) * math.cos(lat2 * DEG) * sin_dlambda * sin_dlambda
    return 2.0 * math.atan2(math.sqrt(a), math.sqrt(1.0 - a)) * EARTH_RADIUS_KM


def nearest(lats, lons, lat, lon):
    """The nearest-point rule: squared degrees, the longitude difference wrapped and scaled by
    max(|cos(lat)|, 0.2); ties keep the lower position."""
    s = max(abs(math.cos(lat * DEG)), 0.2)
    dlon = (lons.astype(float) - lon + 180.0) % 360.0 - 180.0
    d = (dlon * s) ** 2 + (lats.astype(float) - lat) ** 2
    return int(np.argmin(d))


def spacing_km(lats, lons, at, nx, held):
    """The largest distance from position `at` to its row and column neighbours among `held`
    (grid index -> position)."""
    k = held[at] if isinstance(held, list) else at
    position = {g: p for p, g in enumerate(held)} if isinstance(held, list) else None
    out = None
    for g in ([k - 1] if k % nx else []) + ([k + 1] if k % nx != nx - 1 else []) + ([k - nx] if k >= nx else []) + [
            k + nx]:
        p = position.get(g) if position is not None else (g if g < lats.size else None)
        if p is None:
            continue
        d = great_circle_km(float(lats[at]), float(lons[at]), float(lats[p]), float(lons[p]))
        out = d if out is None else max(out, d)
    return out


def shortest(value):
    """A 32-bit coordinate as velmora prints it: the shortest decimals that read back."""
    return np.format_float_positional(np.float32(value), unique=True, trim="-")


def off_grid_text(lat, lon, lats, lons, at, nx, held=None, store=False):
    g_lat, g_lon = float(lats[at]), float(lons[at])
    d = great_circle_km(lat, lon, g_lat, g_lon)
    s = spacing_km(lats, lons, at, nx, held if held is not None else lats.size)
    assert d > s
    where = ("the nearest point of the warmed store" if store else "the nearest grid point")
    tail = "it lies outside the store's bounds" if store else "it lies outside the hrrr grid"
    return (f"point ({lat:g}, {lon:g}) is {d:.1f} km from {where} ({shortest(g_lat)}, {shortest(g_lon)}), "
            f"farther than the grid spacing there ({s:.1f} km): {tail}")


# ---- The table of refusals --------------------------------------------------------------------

MAPS, PREPARE, SAMPLE, WARM, STORE = "maps", "prepare", "sample", "warm", "store"
FUNCTIONS = {MAPS: velmora.render_maps_json, PREPARE: velmora.prepare_model_data_json,
             SAMPLE: velmora.sample_point_timeseries_json, WARM: velmora.warm_point_timeseries_store_json,
             STORE: velmora.sample_point_timeseries_store_json}
BASES = {
    MAPS: {"date": DATE, "cycle": CYCLE, "source": "aws"},
    PREPARE: {"date": DATE, "cycle": CYCLE, "source": "aws"},
    SAMPLE: {"date": DATE, "cycle": CYCLE, "source": "aws", "forecast_hours": [0], "variables": ["t2m"],
             "lat": 40.0, "lon": -100.0},
    WARM: {"date": DATE, "cycle": CYCLE, "source": "aws", "forecast_hours": [0], "variables": ["t2m"],
           "bounds": KANSAS},
    STORE: {"forecast_hours": [0]},
}
NUL = "\u0000"
LONG_NAME = "a" * 5000


def long_path_text(path):
    """A path as messages show it: past 512 bytes, its start and its length."""
    raw = str(path).encode()
    return raw[:512].decode() + f"... ({len(raw)} bytes)" if len(raw) > 512 else str(path)


# (function, request members given the folders, exception, text given the folders). `asked` is
# the folder the request names, `file` a regular file beside it.
REFUSALS = {
    "nul in out_dir": (MAPS, lambda a, f: {"out_dir": f"{a}/o{NUL}x", "cache_dir": f"{a}/c"}, ValueError,
                       lambda a, f: "out_dir must not contain a NUL character"),
    "nul in cache_dir (maps)": (MAPS, lambda a, f: {"out_dir": f"{a}/o", "cache_dir": f"{a}/c{NUL}x"}, ValueError,
                                lambda a, f: "cache_dir must not contain a NUL character"),
    "nul in cache_dir (prepare)": (PREPARE, lambda a, f: {"cache_dir": f"{a}/c{NUL}x"}, ValueError,
                                   lambda a, f: "cache_dir must not contain a NUL character"),
    "nul in cache_dir (sample)": (SAMPLE, lambda a, f: {"cache_dir": f"{a}/c{NUL}x"}, ValueError,
                                  lambda a, f: "cache_dir must not contain a NUL character"),
    "nul in cache_dir (warm)": (WARM, lambda a, f: {"cache_dir": f"{a}/c{NUL}x"}, ValueError,
                                lambda a, f: "cache_dir must not contain a NUL character"),
    "empty out_dir": (MAPS, lambda a, f: {"out_dir": "", "cache_dir": f"{a}/c"}, ValueError,
                      lambda a, f: "out_dir must not be empty"),
    "empty cache_dir (maps)": (MAPS, lambda a, f: {"out_dir": f"{a}/o", "cache_dir": ""}, ValueError,
                               lambda a, f: "cache_dir must not be empty"),
    "empty cache_dir (sample)": (SAMPLE, lambda a, f: {"cache_dir": ""}, ValueError,
                                 lambda a, f: "cache_dir must not be empty"),
    "out_dir a file": (MAPS, lambda a, f: {"out_dir": str(f), "cache_dir": f"{a}/c"}, RuntimeError,
                       lambda a, f: f"cannot create out_dir '{f}': Not a directory"),
    "out_dir under a file": (MAPS, lambda a, f: {"out_dir": f"{f}/maps", "cache_dir": f"{a}/c"}, RuntimeError,
                             lambda a, f: f"cannot create out_dir '{f}/maps': Not a directory"),
    "out_dir name too long": (MAPS, lambda a, f: {"out_dir": f"{a}/{LONG_NAME}", "cache_dir": f"{a}/c"},
                              RuntimeError, lambda a, f: f"cannot create out_dir '{long_path_text(f'{a}/{LONG_NAME}')}'"
                                                         ": File name too long"),
    "out_dir on a missing mount": (MAPS, lambda a, f: {"out_dir": "/proc/velmora/maps", "cache_dir": f"{a}/c"},
                                   RuntimeError,
                                   lambda a, f: "cannot create out_dir '/proc/velmora/maps': No such file or directory"),
    "cache_dir a file (maps)": (MAPS, lambda a, f: {"out_dir": f"{a}/o", "cache_dir": str(f)}, RuntimeError,
                                lambda a, f: f"cannot create cache_dir '{f}': Not a directory"),
    "cache_dir a file (prepare)": (PREPARE, lambda a, f: {"cache_dir": str(f)}, RuntimeError,
                                   lambda a, f: f"cannot create cache_dir '{f}': Not a directory"),
    "cache_dir a file (sample)": (SAMPLE, lambda a, f: {"cache_dir": str(f)}, RuntimeError,
                                  lambda a, f: f"cannot create cache_dir '{f}': Not a directory"),
    "cache_dir a file (warm)": (WARM, lambda a, f: {"cache_dir": str(f)}, RuntimeError,
                                lambda a, f: f"cannot create cache_dir '{f}': Not a directory"),
    "lat -1000": (SAMPLE, lambda a, f: {"cache_dir": f"{a}/c", "lat": -1000}, ValueError,
                  lambda a, f: "lat -1000 is out of range: expected -90 to 90 degrees"),
    "lat 91": (SAMPLE, lambda a, f: {"cache_dir": f"{a}/c", "lat": 91}, ValueError,
               lambda a, f: "lat 91 is out of range: expected -90 to 90 degrees"),
    "lon 1e308": (SAMPLE, lambda a, f: {"cache_dir": f"{a}/c", "point": {"lat_deg": 40, "lon_deg": 1e308}},
                  ValueError, lambda a, f: "point lon_deg 1e308 is out of range: expected -360 to 360 degrees"),
    "lon -360.5": (SAMPLE, lambda a, f: {"cache_dir": f"{a}/c", "lon": -360.5}, ValueError,
                   lambda a, f: "lon -360.5 is out of range: expected -360 to 360 degrees"),
    "store lat -90.25": (STORE, lambda a, f: {"point": [-90.25, 0]}, ValueError,
                         lambda a, f: "point lat_deg -90.25 is out of range: expected -90 to 90 degrees"),
}


@pytest.mark.parametrize("case", list(REFUSALS))
def test_bad_requests_are_refused_at_once_and_write_nothing_else(mirror, tmp_path, monkeypatch, case):
    function, members, kind, text = REFUSALS[case]
    work, asked, file = tmp_path / "work", tmp_path / "asked", tmp_path / "file"
    work.mkdir()
    asked.mkdir()
    file.write_text("a file where a folder is asked for")
    monkeypatch.chdir(work)
    request = {**BASES[function], **members(asked, file)}
    start = time.monotonic()
    with pytest.raises(kind) as caught:
        FUNCTIONS[function](json.dumps(request))
    elapsed = time.monotonic() - start
    assert str(caught.value) == text(asked, file)
    assert elapsed < 1.0, f"{case}: refused after {elapsed:.2f} s"
    # Nothing beside the asked folders, nothing in the working folder, and of the asked ones at
    # most an output folder that was made before its cache folder failed.
    assert sorted(p.name for p in tmp_path.iterdir()) == ["asked", "file", "work"]
    assert list(work.iterdir()) == []
    assert file.read_text() == "a file where a folder is asked for"
    made = sorted(p.name for p in asked.iterdir())
    assert made == (["o"] if case == "cache_dir a file (maps)" else []), made


@pytest.mark.skipif(os.geteuid() == 0, reason="permissions do not bind the superuser")
def test_an_out_dir_in_a_read_only_folder_is_named(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    locked = tmp_path / "locked"
    locked.mkdir(mode=0o555)
    request = {**BASES[MAPS], "out_dir": str(locked / "maps"), "cache_dir": str(tmp_path / "cache")}
    with pytest.raises(RuntimeError) as caught:
        velmora.render_maps_json(json.dumps(request))
    assert str(caught.value) == f"cannot create out_dir '{locked / 'maps'}': Permission denied"
    assert sorted(p.name for p in tmp_path.iterdir()) == ["locked"]


# Points off the grid get no edge values: London, Honolulu and northern Manitoba on the HRRR grid
# (and Florida on a Kansas store, below).
@pytest.mark.parametrize("lat, lon", [(51.5, -0.13), (21.3, -157.86), (60.0, -100.0)])
def test_points_off_the_grid_are_refused_naming_both_points(cache, grid, lat, lon):
    lats, lons = grid
    at = nearest(lats, lons, lat, lon)
    start = time.monotonic()
    with pytest.raises(RuntimeError) as caught:
        sample(cache_dir=str(cache), lat=lat, lon=lon)
    assert time.monotonic() - start < 1.0
    assert str(caught.value) == off_grid_text(lat, lon, lats, lons, at, NX)


def test_points_off_a_warmed_store_are_refused_naming_both_points(kansas, grid):
    lats, lons = grid
    west, east, south, north = KANSAS
    inside = np.nonzero((lats >= south) & (lats <= north) & (lons >= west) & (lons <= east))[0].tolist()
    w_lats, w_lons = lats[inside], lons[inside]
    for lat, lon in [(27.9, -82.5), (38.5, -104.0)]:
        at = nearest(w_lats, w_lons, lat, lon)
        start = time.monotonic()
        with pytest.raises(RuntimeError) as caught:
            velmora.sample_point_timeseries_store_json(json.dumps({"store_id": kansas, "lat": lat, "lon": lon}))
        assert time.monotonic() - start < 1.0
        assert str(caught.value) == off_grid_text(lat, lon, w_lats, w_lons, at, NX, inside, store=True)


def cell_centre(lats, lons, corners):
    return (float(np.mean([lats[k] for k in corners])), float(np.mean([lons[k] for k in corners])))


def test_points_inside_one_cell_from_the_edge_are_answered(cache, kansas, grid):
    lats, lons = grid
    ny = lats.size // NX
    j = ny // 2
    cells = {
        "west edge": [j * NX, j * NX + 1, (j + 1) * NX, (j + 1) * NX + 1],
        "east edge": [j * NX + NX - 2, j * NX + NX - 1, (j + 1) * NX + NX - 2, (j + 1) * NX + NX - 1],
        "north-west corner": [0, 1, NX, NX + 1],
        "south-east corner": [lats.size - NX - 2, lats.size - NX - 1, lats.size - 2, lats.size - 1],
    }
    for name, corners in cells.items():
        lat, lon = cell_centre(lats, lons, corners)
        report = sample(cache_dir=str(cache), lat=lat, lon=lon)
        point = report["hours"][0]["grid_point"]
        assert point["grid_index"] in corners, name
        assert report["hours"][0]["values"]["temperature_2m_c"] is not None, name
    # In the store: the first cell of the window's west edge, halfway down the box.
    west, east, south, north = KANSAS
    window = ((lats >= south) & (lats <= north) & (lons >= west) & (lons <= east)).reshape(-1, NX)
    rows = np.nonzero(window.any(1))[0]
    r = int(rows[len(rows) // 2])
    both = window[r] & window[r + 1]
    c = int(np.nonzero(both[:-1] & both[1:])[0][0])
    corners = [r * NX + c, r * NX + c + 1, (r + 1) * NX + c, (r + 1) * NX + c + 1]
    lat, lon = cell_centre(lats, lons, corners)
    stored = json.loads(velmora.sample_point_timeseries_store_json(json.dumps(
        {"store_id": kansas, "lat": lat, "lon": lon, "forecast_hours": [0]})))
    assert stored["hours"][0]["grid_point"]["grid_index"] in corners


def test_the_command_refuses_the_same_requests(tmp_path):
    for args, line in [
        (["render-maps", "--date", DATE, "--out-dir", ""], "velmora: out_dir must not be empty"),
        (["sample-point-timeseries", "--date", DATE, "--lat", "-1000", "--lon", "0"],
         "velmora: lat -1000 is out of range: expected -90 to 90 degrees"),
        (["render-maps", "--date", DATE, "--cycle", "12", "--forecast-hour", "60"],
         "velmora: forecast hour 60 is not published for hrrr 12z runs (0-48)"),
    ]:
        out = run_cli(args, timeout=60, cwd=tmp_path)
        assert (out.returncode, out.stdout, out.stderr) == (2, "", line + "\n"), args
    assert list(tmp_path.iterdir()) == []


# ---- Hours the named run does not publish -----------------------------------------------------

HOURS = [  # model, cycle, published hours, unpublished hours and their refusal
    ("hrrr", 12, [48], [(49, "forecast hour 49 is not published for hrrr 12z runs (0-48)"),
                        (60, "forecast hour 60 is not published for hrrr 12z runs (0-48)")]),
    ("hrrr", 1, [18], [(19, "forecast hour 19 is not published for hrrr 01z runs (0-18)")]),
    ("gfs", 12, [120, 123], [(121, "forecast hour 121 is not published for gfs 12z runs (0-120, 123-384 every 3)")]),
]


@pytest.mark.parametrize("model, cycle, published, unpublished", HOURS)
def test_render_maps_refuses_unpublished_hours_before_anything(mirror, tmp_path, monkeypatch, model, cycle, published,
                                                               unpublished):
    monkeypatch.chdir(tmp_path)
    for hour, text in unpublished:
        request = {"model": model, "date": DATE, "cycle": cycle, "forecast_hour": hour, "source": "aws",
                   "out_dir": str(tmp_path / "maps"), "cache_dir": str(tmp_path / "cache")}
        start = time.monotonic()
        with pytest.raises(ValueError) as caught:
            velmora.render_maps_json(json.dumps(request))
        assert time.monotonic() - start < 1.0
        assert str(caught.value) == text
    assert list(tmp_path.iterdir()) == []


@pytest.mark.parametrize("model, cycle, published, unpublished", HOURS)
def test_prepare_data_turns_unpublished_hours_into_bad_hour_entries(mirror, tmp_path, model, cycle, published,
                                                                    unpublished):
    hours = sorted(published + [h for h, _ in unpublished])
    report = json.loads(velmora.prepare_model_data_json(json.dumps(
        {"model": model, "date": DATE, "cycle": cycle, "source": "aws", "forecast_hours": hours,
         "products": ["2m_temperature"], "cache_dir": str(tmp_path / "cache")})))
    refused = {e["forecast_hour"]: e for e in report["errors"] if e["stage"] == "build_request"}
    assert {h: e["error"] for h, e in refused.items()} == dict(unpublished)
    assert all(set(e) == {"requested_product", "fetch_product", "forecast_hour", "stage", "error", "plan_error"}
               for e in refused.values())
    # The published hours were asked for (the mirror has no such run: a fetch error each).
    fetched = sorted(e["forecast_hour"] for e in report["errors"] if e["stage"] == "fetch")
    assert fetched == published
    assert report["planned_fetch_count"] == len(published)
