"""Native fixed-grid sequences: inverse navigation held against pyproj's geos projection (the
visibility test included), the crop of boxes past the limb and of the whole disc, frame pixels
against a NumPy oracle on the CMIP files derived from the real G17 mesoscale bands, the sequence
run on the loopback mirror (folders, report, a failing second scan), the request's edge cases and
the module function with a Python thread running meanwhile, and baselines of the frames.

Tolerances: scan angles agree with pyproj / h within 1e-9 rad (both evaluate the same closed
formulas in f64; pyproj goes through its own geocentric-latitude path, a few ulps apart). A crop
of a box past the limb agrees with the pixels pyproj places inside the box within one pixel at each
end: the outline is walked in 48 steps per edge and the limb is found by bisection, so an edge of
the crop may sit one sample from the true extreme. Frame pixels equal the oracle byte for byte:
the oracle follows the same f64 / f32 steps.
"""
import datetime as dt
import json
import math
import os
from pathlib import Path

import netCDF4
import numpy as np
import pyproj
import pytest
from PIL import Image

import goes_cmip
import velmora
from goes_support import Mirror, goes_name, hour_folder, place, ticks_during
from goes_support import run_imagery as run
from image_baselines import check_baseline, rgba
from goes_oracles import (bilinear_oracle, byte, crop_range, oracle_box, oracle_pixels, output_axis,
                          round_half_away, scene_of)

ROOT = Path(__file__).resolve().parents[2]
BASELINES = ROOT / "tests" / "satellite" / "baselines"
BUCKET = "noaa-goes17"
# Three re-stamped copies of the G17 mesoscale scan, ten minutes apart.
STARTS = [dt.datetime(2024, 5, 1, 18, m, 17, 200000) for m in (0, 10, 20)]
# A box inside the G17 mesoscale scene (northern California and Nevada).
BOX = [-123.0, -116.0, 37.0, 42.0]

G17 = {"h": 35786023.0, "a": 6378137.0, "b": 6356752.31414, "lon_0": -137.0}


# ---- inverse navigation against pyproj ---------------------------------------------------------

def pyproj_forward(lat, lon, sweep="x", geometry=G17):
    p = pyproj.Proj(proj="geos", h=geometry["h"], a=geometry["a"], b=geometry["b"], lon_0=geometry["lon_0"],
                    sweep=sweep)
    x, y = p(np.asarray(lon, np.float64), np.asarray(lat, np.float64), errcheck=False)
    x, y = np.asarray(x) / geometry["h"], np.asarray(y) / geometry["h"]
    seen = np.isfinite(x) & np.isfinite(y) & (np.abs(x) < 1e10)
    return seen, x, y


def ours(lat, lon, sweep="x", geometry=G17):
    got = run("project", geometry["h"], geometry["a"], geometry["b"], geometry["lon_0"], sweep,
              ",".join(repr(float(v)) for v in lat), ",".join(repr(float(v)) for v in lon))
    seen = np.array([p is not None for p in got])
    xy = np.array([p if p is not None else [np.nan, np.nan] for p in got], np.float64)
    return seen, xy[:, 0], xy[:, 1]


# GOES files sweep along x; sweep y (the two angles exchanged, as the forward navigation reads
# it) is covered by the C++ tests.
@pytest.mark.parametrize("sweep", ["x"])
def test_points_equal_pyproj_geos_forward_with_its_visibility(sweep):
    lat, lon = np.meshgrid(np.arange(-88.0, 89.0, 4.1), np.arange(-179.5, 180.0, 5.3))
    lat, lon = lat.ravel(), lon.ravel()
    seen, x, y = ours(list(lat), list(lon), sweep)
    want_seen, wx, wy = pyproj_forward(lat, lon, sweep)
    assert seen.sum() > 300 and (~seen).sum() > 300
    assert np.array_equal(seen, want_seen)
    assert np.abs(x[seen] - wx[seen]).max() <= 1e-9
    assert np.abs(y[seen] - wy[seen]).max() <= 1e-9


@pytest.mark.parametrize("box", [(-130.0, -100.0, 20.0, 50.0), (170.0, -170.0, 40.0, 60.0), (-80.0, 10.0, -60.0, 60.0)],
                         ids=["conus", "antimeridian", "past_limb"])
def test_outline_points_equal_pyproj(box):
    outline = run("outline", *box)
    assert len(outline) == 196
    lat = [p[0] for p in outline]
    lon = [p[1] for p in outline]
    seen, x, y = ours(lat, lon)
    want_seen, wx, wy = pyproj_forward(lat, lon)
    assert np.array_equal(seen, want_seen)
    assert np.abs(x[seen] - wx[seen]).max() <= 1e-9 and np.abs(y[seen] - wy[seen]).max() <= 1e-9


def test_far_side_point_does_not_land_on_the_disc():
    # Seen from 75 W, 0 N 105 E lies behind the sub-satellite point.
    g = dict(G17, lon_0=-75.0)
    assert ours([0.0, 0.0], [105.0, -75.0], geometry=g)[0].tolist() == [False, True]
    assert run("scan-box", g["h"], g["a"], g["b"], -75.0, "x", 95, 115, -10, 10) is None


def full_disk_file(path, step=280e-6, n=1086):
    """A full-disk scene of the G17 geometry on a coarse grid (10 km), no data variable."""
    axis = (np.arange(n) - (n - 1) / 2.0) * step
    with netCDF4.Dataset(path, "w") as ds:
        ds.createDimension("x", n)
        ds.createDimension("y", n)
        ds.createVariable("x", "f4", ("x",))[:] = axis
        ds.createVariable("y", "f4", ("y",))[:] = axis[::-1]
        p = ds.createVariable("goes_imager_projection", "i4", ())
        p.perspective_point_height = G17["h"]
        p.semi_major_axis = G17["a"]
        p.semi_minor_axis = G17["b"]
        p.longitude_of_projection_origin = G17["lon_0"]
        p.sweep_angle_axis = "x"
    return path


@pytest.fixture(scope="module")
def full_disk(tmp_path_factory):
    name = goes_name("ABI-L2-CMIPF-M6C13", "G17", STARTS[0])
    return full_disk_file(tmp_path_factory.mktemp("fd") / name)


def pyproj_crop(path, box):
    """Columns and rows whose pixels pyproj places inside the box, widened by 2 and cut."""
    with netCDF4.Dataset(path) as ds:
        x = np.asarray(ds["x"][:], np.float32).astype(np.float64)
        y = np.asarray(ds["y"][:], np.float32).astype(np.float64)
    p = pyproj.Proj(proj="geos", h=G17["h"], a=G17["a"], b=G17["b"], lon_0=G17["lon_0"], sweep="x")
    xx, yy = np.meshgrid(x * G17["h"], y * G17["h"])
    lon, lat = p(xx, yy, inverse=True, errcheck=False)
    lon, lat = np.asarray(lon), np.asarray(lat)
    west, east, south, north = box
    span = (east + 360.0 if east < west else east) - west
    inside = np.isfinite(lat) & (np.abs(lat) < 1e10) & (lat >= south) & (lat <= north)
    with np.errstate(invalid="ignore"):
        inside &= (span >= 360.0) | (np.mod(lon - west, 360.0) <= span)
    cols = np.flatnonzero(inside.any(axis=0))
    rows = np.flatnonzero(inside.any(axis=1))
    n = len(x)
    return (max(cols[0] - 2, 0), min(cols[-1] + 2, n - 1), max(rows[0] - 2, 0), min(rows[-1] + 2, n - 1))


@pytest.mark.parametrize("box", [(-80.0, 20.0, -30.0, 50.0), (120.0, -170.0, -20.0, 20.0), (-140.0, -120.0, 60.0, 89.0),
                                 (-100.0, -60.0, -10.0, 30.0)],
                         ids=["east_limb", "west_limb_antimeridian", "north_limb", "inside"])
def test_box_past_the_limb_crops_its_visible_part(full_disk, box):
    got = run("native-crop", full_disk, *box)
    assert "error" not in got, got
    want = pyproj_crop(full_disk, box)
    for key, w in zip(("x0", "x1", "y0", "y1"), want):
        assert abs(got[key] - w) <= 1, (key, got, want)


def test_box_holding_the_disc_crops_everything_and_far_side_fails(full_disk):
    assert run("native-crop", full_disk, -180, 180, -90, 90) == {"x0": 0, "x1": 1085, "y0": 0, "y1": 1085}
    assert run("native-crop", full_disk, 20, 60, -10, 10) == {
        "error": "requested bounds are not visible in the GOES fixed grid scene"}


# ---- the mirror, the scans and the oracle ---------------------------------------------------------

def put_scan(root, cmip, start):
    keys = {}
    for channel, path in cmip.items():
        key = f"{hour_folder('ABI-L2-CMIPM', start)}/{goes_name(f'ABI-L2-CMIPM1-M6C{channel:02d}', 'G17', start)}"
        place(path, root / BUCKET / key)
        keys[channel] = key
    return keys


@pytest.fixture(scope="module")
def store(tmp_path_factory, cmip):
    tmp = tmp_path_factory.mktemp("store")
    root = tmp / "root"
    keys = [put_scan(root, cmip, s) for s in STARTS]
    mirror = Mirror(root, tmp)
    old = os.environ.get("VELMORA_GOES_BUCKET_BASE_URL")
    os.environ["VELMORA_GOES_BUCKET_BASE_URL"] = mirror.base
    yield {"mirror": mirror, "keys": keys}
    if old is None:
        os.environ.pop("VELMORA_GOES_BUCKET_BASE_URL", None)
    else:
        os.environ["VELMORA_GOES_BUCKET_BASE_URL"] = old
    mirror.stop()


def request_of(tmp_path, scans=1, **over):
    end = STARTS[scans - 1] + dt.timedelta(minutes=1)
    req = {"satellite": "goes17", "sector": "meso1", "product": "geocolor", "bounds": BOX,
           "start_time_utc": "2024-05-01T18:00:00Z", "end_time_utc": end.strftime("%Y-%m-%dT%H:%M:%SZ"),
           "out_dir": str(tmp_path / "out"), "cache_dir": str(tmp_path / "cache"), "discovery_retries": 0,
           "retry_sleep_ms": 0}
    req.update(over)
    return req


def run_native(tmp_path, scans=1, **over):
    text = velmora.render_goes_native_sequence_json(json.dumps(request_of(tmp_path, scans, **over)))
    return text, json.loads(text)


RAMP_STOPS = np.array([188, 202, 216, 230, 244, 258, 272, 288, 306, 328], np.float32)
RAMP_COLOURS = np.array([[255, 255, 255], [218, 239, 254], [143, 204, 235], [83, 146, 202], [67, 91, 154],
                         [87, 76, 122], [99, 95, 102], [72, 72, 72], [36, 36, 36], [4, 4, 4]], np.float64)


def band_oracle(channel, v):
    out = np.zeros(v.shape + (4,), np.uint8)
    ok = np.isfinite(v)
    if channel <= 6:
        g = byte(np.clip(np.where(ok, v, 0).astype(np.float64), 0, 1))
        rgb = np.stack([g, g, g], axis=-1)
    else:
        k = np.clip(np.searchsorted(RAMP_STOPS, v, side="left") - 1, 0, 8)
        t = np.clip((v.astype(np.float64) - RAMP_STOPS[k]) / (RAMP_STOPS[k + 1].astype(np.float64) - RAMP_STOPS[k]), 0, 1)
        rgb = np.clip(round_half_away(RAMP_COLOURS[k] + (RAMP_COLOURS[k + 1] - RAMP_COLOURS[k]) * t[..., None]), 0, 255)
        rgb[v <= 188] = 255
        rgb[v > 328] = 4
    out[..., :3] = np.where(ok[..., None], rgb, 0)
    out[..., 3] = np.where(ok, 255, 0)
    return out


PRODUCTS = {  # request name: (oracle kind or band, channels, base)
    "geocolor": ("geocolor", [1, 2, 3], 2),
    "airmass": ("airmass", [8, 10, 12, 13], 8),
    "sandwich": ("sandwich", [3, 13], 13),
    "day_night_cloud_micro_combo": ("micro", [2, 5, 7, 13, 15], 13),
    "fire_temperature": ("fire", [5, 6, 7], 7),
    "dust": ("dust", [11, 13, 14, 15], 13),
    "band_02": (2, [2], 2),
    "band_13": (13, [13], 13),
}


def native_frame_oracle(cmip, product, box, downsample=1.0, max_width=None, max_height=None):
    kind, channels, base = PRODUCTS[product]
    bx, by, g = scene_of(cmip[base])
    x_min, x_max, y_min, y_max = oracle_box(g, box)
    x0, x1 = crop_range(bx, x_min, x_max)
    y0, y1 = crop_range(by, y_min, y_max)
    cw, chh = x1 - x0 + 1, y1 - y0 + 1
    d = max(downsample, 1.0)
    cols, rows = max(math.ceil(cw / d), 1), max(math.ceil(chh / d), 1)
    wr = cols / max_width if max_width else 1.0
    hr = rows / max_height if max_height else 1.0
    scale = max(wr, hr, 1.0)
    width = int(max(round_half_away(cols / scale), 1))
    height = int(max(round_half_away(rows / scale), 1))
    ox = output_axis(bx, x0, x1, width)
    oy = output_axis(by, y0, y1, height)
    planes = {}
    for c in channels:
        sx, sy, _ = scene_of(cmip[c])
        cx0, cx1 = crop_range(sx, ox.min(), ox.max())
        cy0, cy1 = crop_range(sy, oy.min(), oy.max())
        window = goes_cmip.read_cmi(cmip[c])[cy0:cy1 + 1, cx0:cx1 + 1]
        planes[c] = bilinear_oracle(window, sx[cx0:cx1 + 1], sy[cy0:cy1 + 1], ox, oy)
    image = band_oracle(kind, planes[kind]) if isinstance(kind, int) else oracle_pixels(kind, planes)
    return image, (cw, chh)


# ---- frames against the oracle -------------------------------------------------------------------

@pytest.mark.parametrize("product", list(PRODUCTS))
def test_frame_pixels_equal_the_numpy_oracle(tmp_path, store, cmip, product):
    _, report = run_native(tmp_path, product=product)
    frame = report["frames"][0]
    want, crop = native_frame_oracle(cmip, product, BOX)
    got = rgba(frame["png_path"])
    assert (frame["width"], frame["height"]) == (want.shape[1], want.shape[0])
    assert (frame["source_crop_width_px"], frame["source_crop_height_px"]) == crop
    assert np.array_equal(got, want)
    assert got[..., 3].mean() > 250  # a box inside the scene: (nearly) every pixel has a colour


@pytest.mark.parametrize("downsample,max_width,max_height", [(2.7, None, None), (1.0, 300, None), (3.0, 500, 90)])
def test_downsampled_frames_equal_the_oracle(tmp_path, store, cmip, downsample, max_width, max_height):
    over = {"downsample": downsample}
    if max_width:
        over["max_width"] = max_width
    if max_height:
        over["max_height"] = max_height
    _, report = run_native(tmp_path, product="geocolor", **over)
    want, _ = native_frame_oracle(cmip, "geocolor", BOX, downsample, max_width, max_height)
    assert np.array_equal(rgba(report["frames"][0]["png_path"]), want)


def test_render_workers_give_the_same_bytes_and_glm_geocolor_is_geocolor(tmp_path, store):
    outputs = []
    for workers in (1, 3, 8, 0):
        _, report = run_native(tmp_path / f"w{workers}", render_workers=workers)
        outputs.append(Path(report["frames"][0]["png_path"]).read_bytes())
    assert all(o == outputs[0] for o in outputs)
    _, report = run_native(tmp_path / "glm", product="glm_fed_geocolor")
    frame = report["frames"][0]
    assert frame["product"] == "goes_glm_fed_geocolor" and frame["kind"] == "abi_native_fixed_grid_rgb_crop"
    geo = np.asarray(Image.open(__import__("io").BytesIO(outputs[0])).convert("RGBA"))
    assert np.array_equal(rgba(frame["png_path"]), geo)


# ---- the sequence run ----------------------------------------------------------------------------

def test_one_scan_writes_its_png_in_the_run_folder(tmp_path, store):
    text, report = run_native(tmp_path, product="c13", domain="Los Angeles/OC")
    run_folder = tmp_path / "out" / "satellite" / "g17" / "native_sequence" / "Los_Angeles_OC" / "20240501T180017Z"
    frame = report["frames"][0]
    assert Path(frame["png_path"]) == run_folder / "goes_abi_band_13_20240501T180017Z.png"
    assert Path(report["report_path"]) == run_folder / "velmora_goes_native_sequence_report.json"
    assert sorted(p.name for p in run_folder.iterdir()) == ["goes_abi_band_13_20240501T180017Z.png",
                                                            "velmora_goes_native_sequence_report.json"]
    assert report["domain"] == "Los Angeles/OC" and report["domain_label"] == "Los Angeles/OC"
    assert frame["kind"] == "abi_native_fixed_grid_band_crop" and frame["band"] == 13
    assert frame["source_keys"] == [store["keys"][0][13]]
    assert list(frame["channel_files"]) == ["13"]
    assert frame["channel_files"]["13"]["key"] == store["keys"][0][13]
    assert frame["channel_files"]["13"]["url"].endswith(f"/{BUCKET}/{store['keys'][0][13]}")
    assert Path(report["report_path"]).read_text() == text


def test_three_scans_and_the_report(tmp_path, store):
    text, report = run_native(tmp_path, scans=3, product="airmass", render_workers=2)
    assert text == json.dumps(json.loads(text), indent=2, ensure_ascii=False)
    assert list(report) == ["ok", "generated_at_utc", "satellite", "source_bucket", "abi_product", "product",
                            "domain", "domain_label", "bounds", "downsample", "max_width", "max_height",
                            "scan_count", "frames", "report_path", "timing"]
    assert report["ok"] is True and report["satellite"] == "G17" and report["source_bucket"] == BUCKET
    assert report["abi_product"] == "ABI-L2-CMIPM1" and report["product"] == "goes_airmass_rgb"
    assert report["domain"] == "native_crop" and report["domain_label"] == "Native Crop"
    assert report["bounds"] == BOX and report["downsample"] == 1.0
    assert report["max_width"] is None and report["max_height"] is None
    assert report["scan_count"] == 3 and len(report["frames"]) == 3
    assert list(report["timing"]) == ["discovery_ms", "download_ms", "render_ms", "total_ms"]
    run_folder = tmp_path / "out" / "satellite" / "g17" / "native_sequence" / "native_crop" / \
        "20240501T180017Z_to_20240501T182017Z"
    assert Path(report["report_path"]) == run_folder / "velmora_goes_native_sequence_report.json"
    assert Path(report["report_path"]).read_text() == text and not text.endswith("\n")
    stamps = ["20240501T180017Z", "20240501T181017Z", "20240501T182017Z"]
    assert sorted(p.name for p in run_folder.iterdir()) == stamps + ["velmora_goes_native_sequence_report.json"]
    for frame, stamp, start, keys in zip(report["frames"], stamps, STARTS, store["keys"]):
        assert list(frame) == ["product", "kind", "band", "satellite", "scan_id", "scan_time_utc",
                               "scan_end_time_utc", "domain", "domain_label", "bounds", "png_path", "width",
                               "height", "source_crop_width_px", "source_crop_height_px", "source_keys",
                               "channel_files", "download_ms", "render_ms"]
        assert Path(frame["png_path"]) == run_folder / stamp / f"goes_airmass_rgb_{stamp}.png"
        assert frame["band"] is None and frame["kind"] == "abi_native_fixed_grid_rgb_crop"
        assert frame["scan_time_utc"] == start.strftime("%Y-%m-%dT%H:%M:%S.200Z")
        assert frame["scan_id"] == f"G17_ABI-L2-CMIPM1_{stamp}"
        assert frame["source_keys"] == [keys[c] for c in (8, 10, 12, 13)]
        assert list(frame["channel_files"]) == ["8", "10", "12", "13"]
    # The three frames are the same scan re-stamped.
    first = rgba(report["frames"][0]["png_path"])
    assert all(np.array_equal(first, rgba(f["png_path"])) for f in report["frames"][1:])


def test_failure_at_the_second_scan_leaves_the_first_frame_and_no_report(tmp_path, store):
    key = store["keys"][1][13]
    store["mirror"].set_faults({f"/{BUCKET}/{key}": [{"status": 404, "times": 100}]})
    try:
        with pytest.raises(RuntimeError) as raised:
            run_native(tmp_path, scans=2, product="c13", use_cache=False)
    finally:
        store["mirror"].set_faults({})
    assert "404" in str(raised.value)
    run_folder = tmp_path / "out" / "satellite" / "g17" / "native_sequence" / "native_crop" / \
        "20240501T180017Z_to_20240501T181017Z"
    assert (run_folder / "20240501T180017Z" / "goes_abi_band_13_20240501T180017Z.png").is_file()
    assert not (run_folder / "velmora_goes_native_sequence_report.json").exists()
    assert not list(run_folder.glob("20240501T181017Z/*.png"))


@pytest.mark.parametrize("start,end", [
    ("2024-05-01 18:00:00Z", "2024-05-01 18:01:00Z"),
    ("2024-05-01T18:00:00 UTC", "2024-05-01T18:01:00utc"),
    ("2024-05-01T20:00:00+02:00", "2024-05-01T13:01:00-0500"),
    ("2024-05-01t18:00:17.2z", "2024-05-01T18:00:17.200000Z"),
])
def test_relaxed_times_select_the_first_scan(tmp_path, store, start, end):
    _, report = run_native(tmp_path, start_time_utc=start, end_time_utc=end, product="c13", max_width=64)
    assert [f["scan_time_utc"] for f in report["frames"]] == ["2024-05-01T18:00:17.200Z"]


@pytest.mark.parametrize("request_text,error", [
    ("{}", (ValueError, "west is required")),
    ('{"bounds": [1, 2, 3]}', (ValueError, "bounds must be [west, east, south, north]")),
    ('{"bounds": [1, 2, 3, 4, 5], "west": 1, "east": 2, "south": 3, "north": 4}',
     (ValueError, "bounds must be [west, east, south, north]")),
    ('{"west": 1, "east": 2, "north": 4}', (ValueError, "south is required when bounds is omitted")),
    ('["goes19", "ABI-L2-CMIPC"]', (ValueError, "west is required")),
    ('{"domain": "a", "domain_slug": "b"}', (ValueError, "Invalid render-goes-native-sequence request: duplicate field "
                                                         "`domain_slug`")),
    ('{"max_width": -1}', (ValueError, "Invalid render-goes-native-sequence request: ")),
    ('{"max_width": 1.5}', (ValueError, "Invalid render-goes-native-sequence request: ")),
    ('{} x', (ValueError, "Invalid render-goes-native-sequence request: ")),
    ('{"start": "2024-05-01T18:00:17"}', (ValueError, "Invalid render-goes-native-sequence request: premature end "
                                                      "of input at line 1 column")),
    ('{"bounds": [0, 1, 40, 30]}', (ValueError, "GOES native sequence latitude bounds are invalid")),
    ('{"bounds": [0, 1, 30, 40], "downsample": 0.999}', (ValueError, "--downsample must be finite and >= 1")),
    ('{"bounds": [0, 1, 30, 40], "sector": "meso-1"}',
     (ValueError, "unsupported GOES ABI sector 'meso-1', expected conus, full_disk, meso1, or meso2")),
    ('{"bounds": [0, 1, 30, 40], "start": "2024-05-01T18:00:00Z", "discovery_retries": 0}',
     (RuntimeError, "no complete GOES ABI scans found for ABI-L2-CMIPC channels [1, 2, 3]: provide both "
                    "start_time_utc and end_time_utc, or neither")),
])
def test_request_edge_cases(tmp_path, request_text, error):
    text = request_text.replace("}", f', "out_dir": "{tmp_path / "o"}", "cache_dir": "{tmp_path / "c"}"}}', 1) \
        if request_text.startswith('{"bounds"') else request_text
    kind, message = error
    with pytest.raises(kind) as raised:
        velmora.render_goes_native_sequence_json(text)
    assert type(raised.value) is kind
    assert str(raised.value).startswith(message), str(raised.value)


def test_wrong_argument_type():
    with pytest.raises(TypeError) as raised:
        velmora.render_goes_native_sequence_json(b"{}")
    assert "request_json" in str(raised.value)


def test_python_thread_runs_meanwhile(tmp_path, store):
    result = {}
    ticks = ticks_during(lambda: result.update(report=run_native(tmp_path, scans=3, product="geocolor")[1]))
    assert result["report"]["scan_count"] == 3
    assert ticks >= 5, ticks


# ---- baselines: every product's frame as a forecaster reads it -------------------------------------

@pytest.mark.parametrize("product", ["geocolor", "airmass", "sandwich", "day_night_cloud_micro_combo",
                                     "fire_temperature", "dust", "band_02", "band_13"])
def test_frame_baselines(tmp_path, store, product):
    # Exact: the frames are computed without any text or resampling filter, byte for byte the same
    # on every machine (threshold 0 levels, 0 % of pixels).
    _, report = run_native(tmp_path, product=product, max_width=700)
    got = rgba(report["frames"][0]["png_path"]).copy()
    got[..., 3] = 255
    check_baseline(got, BASELINES / f"native_frame_{product}.png", tmp_path, f"native_frame_{product}", 0, 0.0)
