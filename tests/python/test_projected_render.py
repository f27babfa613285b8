"""render_projected_map: a caller's field on its own WRF projection, drawn to a PNG file.

Pillow reads every map back. The cases: a constant field on a discrete scale fills the frame
(the canvas background outside the map rectangle); the file holds only IHDR, IDAT and IEND;
the report's layers; the five pairing errors leave no file; a canvas the renderer refuses fails
before anything is drawn or any folder made; the overlay merge equals the "over" composite
computed here in NumPy (float32, the same operation order) where its colours' whiteness gap
is 7 and leaves the base where it is 6; the overlay lands inside the reported pixel bounds in
every layout case; a write cut short keeps the previous file whole; labelled contours keep
their labels' white halos with an overlay. Image baselines of every layer at once on a 15 km
CONUS grid and on a 3 km regional grid (tests/render/baselines/projected).
"""
import json
import struct
import subprocess
import sys

import numpy as np
import pytest

import velmora
from image_baselines import check_baseline, png_chunks, rgba

# A lat-lon grid 30..40 N, 110..90 W (x = longitude, y = latitude).
LATLON = {"map_proj": 6}


def grid(ny=40, nx=60, lat=(30.0, 40.0), lon=(-110.0, -90.0)):
    la, lo = np.meshgrid(np.linspace(*lat, ny), np.linspace(*lon, nx), indexing="ij")
    return la, lo


def spec(path, **extra):
    s = {"output_path": str(path), "product_key": "t2m", "field_units": "K",
         "scale": {"kind": "discrete", "levels": [0.0, 1.0, 2.0],
                   "colors": [{"r": 200, "g": 30, "b": 40, "a": 255}, {"r": 20, "g": 60, "b": 200, "a": 255}],
                   "extend": "Neither"},
         "projection": LATLON}
    s.update(extra)
    return s


def frame_ratio(s):
    """The map rectangle's width / height for this spec's layout."""
    b = velmora.describe_projected_geometry(s, *grid(2, 2))["pixel_bounds"]
    return (b["x_end"] - b["x_start"]) / (b["y_end"] - b["y_start"])


def test_constant_field_fills_the_frame(tmp_path):
    out = tmp_path / "const.png"
    s = spec(out, colorbar=False, title="Constant")
    ratio = frame_ratio(s)
    # A grid whose extent has the frame's own ratio: padding adds nothing.
    lat, lon = grid(30, 40, lat=(30.0, 40.0), lon=(-100.0, -100.0 + 10.0 * ratio))
    report = velmora.render_projected_map(s, lat, lon, np.full(lat.shape, 0.5))
    img = rgba(out)
    b = report["pixel_bounds"]
    assert img.shape == (850, 1100, 4)
    # Inside the frame (inset 5, line 3, one more pixel of antialiasing): the scale's colour.
    inner = img[b["y_start"] + 9:b["y_end"] - 9, b["x_start"] + 9:b["x_end"] - 9]
    assert (inner == (200, 30, 40, 255)).all(axis=2).mean() > 0.999
    # Outside the map rectangle: no pixel of the field's colour, the canvas white around.
    outside = np.ones(img.shape[:2], bool)
    outside[b["y_start"]:b["y_end"], b["x_start"]:b["x_end"]] = False
    assert not (img[outside][:, :3] == (200, 30, 40)).all(axis=1).any()
    assert (img[outside] == 255).all(axis=1).mean() > 0.95
    kinds = [kind for kind, _ in png_chunks(out.read_bytes())]
    assert kinds == ["IHDR"] + ["IDAT"] * (len(kinds) - 2) + ["IEND"]
    ihdr = out.read_bytes()[16:29]
    assert struct.unpack(">IIBBBBB", ihdr) == (1100, 850, 8, 6, 0, 0, 0)


@pytest.mark.parametrize("layers", [
    {},
    {"contour": True},
    {"overlay": True},
    {"winds": True},
    {"contour": True, "overlay": True, "winds": True, "basemap_style": "white"},
], ids=["bare", "contours", "overlay", "winds", "all"])
def test_layers_report(tmp_path, layers):
    out = tmp_path / "layers.png"
    lat, lon = grid()
    field = lat - 30.0
    extra = {}
    kwargs = {}
    if layers.get("contour"):
        extra["contour"] = {"levels": [2.0, 4.0, 6.0]}
        kwargs["contour_field"] = field
    if layers.get("overlay"):
        extra["overlay"] = {"scale": {"kind": "palette", "palette": "precip", "levels": [0.0, 5.0, 10.0]}}
        kwargs["overlay_field"] = field
    if layers.get("winds"):
        kwargs["wind_u"] = np.full(lat.shape, 10.0)
        kwargs["wind_v"] = np.full(lat.shape, 25.0)
    if "basemap_style" in layers:
        extra["basemap_style"] = layers["basemap_style"]
    report = velmora.render_projected_map(spec(out, **extra), lat, lon, field, **kwargs)
    assert report["layers"] == {"basemap_style": layers.get("basemap_style", "none"),
                                "contours": bool(layers.get("contour")), "overlay_fill": bool(layers.get("overlay")),
                                "wind_barbs": bool(layers.get("winds"))}
    assert report["kind"] == "projected_map_render" and report["output_path"] == str(out)
    assert out.exists()


def pairing_cases():
    lat, lon = grid(4, 5)
    ok = np.zeros(lat.shape)
    bad = np.zeros((4, 6))
    overlay = {"scale": {"kind": "palette", "palette": "precip", "levels": [0.0, 1.0]}}
    return [
        ("contour shape", {"contour": {"levels": [1.0]}}, {"contour_field": bad}, ValueError,
         "contour_field shape mismatch: expected (4, 5), got (4, 6)"),
        ("overlay without spec", {}, {"overlay_field": ok}, ValueError, "Overlay field provided without overlay spec"),
        ("one wind", {}, {"wind_v": ok}, ValueError, "wind_u and wind_v must both be provided or both be omitted"),
        ("contour without spec", {}, {"contour_field": ok}, ValueError, "Contour field provided without contour spec"),
        ("overlay without field", {"overlay": overlay}, {}, ValueError,
         "Overlay spec provided without overlay field array"),
    ]


@pytest.mark.parametrize("name,extra,arrays,exc,message", pairing_cases(), ids=[c[0] for c in pairing_cases()])
def test_pairing_errors_write_nothing(tmp_path, name, extra, arrays, exc, message):
    out = tmp_path / "sub" / "map.png"
    lat, lon = grid(4, 5)
    with pytest.raises(exc) as info:
        velmora.render_projected_map(spec(out, **extra), lat, lon, np.zeros(lat.shape), **arrays)
    assert str(info.value) == message
    assert not (tmp_path / "sub").exists()


def test_huge_canvas_refused_before_anything(tmp_path):
    out = tmp_path / "sub" / "huge.png"
    lat, lon = grid(4, 5)
    with pytest.raises(RuntimeError) as info:
        velmora.render_projected_map(spec(out, width=100000, height=100000, basemap_style="filled"), lat, lon,
                                     np.zeros(lat.shape))
    assert "100000" in str(info.value)
    assert not (tmp_path / "sub").exists()


def composite(base, over):
    """The "over" composite of non-premultiplied RGBA in float32, as the merge computes it."""
    f = np.float32
    b = base.astype(f)
    o = over.astype(f)
    ao = o[..., 3] / f(255)
    ab = b[..., 3] / f(255)
    out = ab * (f(1) - ao) + ao
    res = b.copy()
    for c in range(3):
        v = ((b[..., c] / f(255)) * ab * (f(1) - ao) + (o[..., c] / f(255)) * ao) / out * f(255)
        res[..., c] = np.where(out > 0, v, 0)
    res[..., 3] = out * f(255)
    # Halves away from zero (every value here is at least 0).
    whole = np.floor(res)
    res = np.clip(whole + (res - whole >= f(0.5)), 0, 255).astype(np.uint8)
    return np.where((ao > 0)[..., None], res, base)


LAYOUT_CASES = [
    ("titled, bar", {"title": "T"}, None),
    ("untitled, bar", {}, None),
    ("titled, no bar", {"title": "T", "colorbar": False}, None),
    ("untitled, no bar, no frame", {"colorbar": False, "domain_frame": False}, None),
    ("subtitle only, upper air", {"subtitle_right": "r", "visual_mode": "upper_air_analysis"}, None),
    ("panel base", {"title": "T", "visual_mode": "panel_member"}, None),
    ("panel overlay", {"title": "T"}, "panel_member"),
    ("panel base, filled overlay", {"visual_mode": "panel_member"}, "filled_meteorology"),
]


@pytest.mark.parametrize("name,extra,overlay_mode", LAYOUT_CASES, ids=[c[0] for c in LAYOUT_CASES])
def test_overlay_lands_inside_pixel_bounds(tmp_path, name, extra, overlay_mode):
    lat, lon = grid(30, 50)
    field = lon + 110.0
    base_spec = spec(tmp_path / "base.png", **extra)
    base_spec["scale"] = {"kind": "palette", "palette": "temperature", "levels": list(np.linspace(0, 20, 11))}
    overlay = {"scale": {"kind": "discrete", "levels": [0.0, 1.0], "colors": [{"r": 0, "g": 0, "b": 0, "a": 255}],
                         "extend": "Neither"}}
    if overlay_mode:
        overlay["visual_mode"] = overlay_mode
    # A black block over the middle third of the grid.
    blob = np.full(lat.shape, np.nan)
    blob[10:20, 17:34] = 0.5
    plain = velmora.render_projected_map(base_spec, lat, lon, field)
    merged = velmora.render_projected_map({**base_spec, "output_path": str(tmp_path / "over.png"), "overlay": overlay},
                                          lat, lon, field, overlay_field=blob)
    assert merged["pixel_bounds"] == plain["pixel_bounds"]
    b = merged["pixel_bounds"]
    before, after = rgba(tmp_path / "base.png"), rgba(tmp_path / "over.png")
    changed = (before != after).any(axis=2)
    ys, xs = np.nonzero(changed)
    assert len(xs) > 0, "the overlay drew nothing"
    assert xs.min() >= b["x_start"] and xs.max() < b["x_end"] and ys.min() >= b["y_start"] and ys.max() < b["y_end"]
    # The block sits where the grid puts it (within a grid cell; the frame's own outline, drawn
    # by both renders, left aside): black, between columns 17 and 33 of the grid.
    black = (after[..., :3] == 0).all(axis=2) & changed
    black[:, : b["x_start"] + 12] = False
    black[:, b["x_end"] - 12:] = False
    bx = np.nonzero(black.any(axis=0))[0]
    width = b["x_end"] - b["x_start"]
    ext = merged["data_extent"]
    to_px = lambda x: b["x_start"] + (x - ext[0]) / (ext[1] - ext[0]) * width  # noqa: E731
    cell = to_px(lon[0, 1]) - to_px(lon[0, 0])
    assert abs(bx.min() - to_px(lon[0, 17])) <= cell and abs(bx.max() - to_px(lon[0, 33])) <= cell


def test_write_cut_short_keeps_the_previous_file(tmp_path):
    out = tmp_path / "kept.png"
    lat, lon = grid(4, 5)
    velmora.render_projected_map(spec(out, width=200, height=150), lat, lon, np.zeros(lat.shape))
    old = out.read_bytes()
    code = ("import json, resource, signal, sys, numpy as np, velmora\n"
            "spec, n = json.loads(sys.argv[1])\n"
            "signal.signal(signal.SIGXFSZ, signal.SIG_IGN)\n"
            "resource.setrlimit(resource.RLIMIT_FSIZE, (n, n))\n"
            "rng = np.random.default_rng(1)\n"
            "lat, lon = np.meshgrid(np.linspace(30, 40, 200), np.linspace(-110, -90, 300), indexing='ij')\n"
            "try:\n"
            "    velmora.render_projected_map(spec, lat, lon, rng.uniform(0, 2, lat.shape))\n"
            "except RuntimeError as e:\n"
            "    print(json.dumps(str(e)))\n")
    big = spec(out, width=900, height=700)
    run = subprocess.run([sys.executable, "-c", code, json.dumps([big, len(old) // 2])], capture_output=True,
                         text=True, check=True, timeout=120)
    message = json.loads(run.stdout)
    assert "File too large" in message
    assert out.read_bytes() == old
    assert sorted(p.name for p in tmp_path.iterdir()) == ["kept.png"]


def test_two_colour_overlay_equals_the_numpy_composite(tmp_path, monkeypatch):
    """Base: one opaque colour fills the frame. Overlay: its left half in a colour whose
    whiteness gap is 6 (removed with the background), its right half in one whose gap is 7
    (merged). Every pixel inside the frame is the base's or the NumPy composite of the gap-7
    colour over it. Drawn in the baseline plot style, whose fill paints a discrete scale's own
    colours (the dense styles spread a palette between them)."""
    monkeypatch.setenv("VELMORA_PLOT_STYLE", "baseline")
    c6 = {"r": 253, "g": 253, "b": 253, "a": 255}
    c7 = {"r": 252, "g": 253, "b": 253, "a": 255}
    s = spec(tmp_path / "base.png", colorbar=False, title="Overlay")
    ratio = frame_ratio(s)
    lat, lon = grid(30, 40, lat=(30.0, 40.0), lon=(-100.0, -100.0 + 10.0 * ratio))
    field = np.full(lat.shape, 0.5)
    halves = np.where(lon < lon.mean(), 0.5, 1.5)
    velmora.render_projected_map(s, lat, lon, field)
    over_spec = {**s, "output_path": str(tmp_path / "over.png"),
                 "overlay": {"scale": {"kind": "discrete", "levels": [0.0, 1.0, 2.0], "colors": [c6, c7],
                                       "extend": "Neither"}}}
    report = velmora.render_projected_map(over_spec, lat, lon, field, overlay_field=halves)
    base, merged = rgba(tmp_path / "base.png"), rgba(tmp_path / "over.png")
    b = report["pixel_bounds"]
    win = (slice(b["y_start"] + 9, b["y_end"] - 9), slice(b["x_start"] + 9, b["x_end"] - 9))
    want7 = composite(base[win], np.broadcast_to(np.array([252, 253, 253, 255], np.uint8), base[win].shape))
    got = merged[win]
    is_base = (got == base[win]).all(axis=2)
    is_7 = (got == want7).all(axis=2)
    assert (is_base | is_7).all()
    w = got.shape[1]
    assert is_base[:, : w // 3].all() and not is_7[:, : w // 3].any()
    assert is_7[:, 2 * w // 3:].all() and not is_base[:, 2 * w // 3:].any()
    # Outside the frame nothing changed.
    outside = np.ones(base.shape[:2], bool)
    outside[b["y_start"]:b["y_end"], b["x_start"]:b["x_end"]] = False
    assert (merged[outside] == base[outside]).all()


# The overlays under labelled contours: one that fills nothing (every value below its first
# level) and one that fills the whole grid with an opaque blue; and the colour each leaves where
# the map without overlay shows the bare brown base.
BROWN = (200, 160, 120)
HALO_OVERLAYS = [("empty overlay", -1.0, BROWN), ("opaque overlay", 0.5, (20, 60, 200))]


@pytest.mark.parametrize("name,overlay_value,over_bare_base", HALO_OVERLAYS, ids=[c[0] for c in HALO_OVERLAYS])
def test_contour_labels_keep_their_halos_with_an_overlay(tmp_path, monkeypatch, name, overlay_value, over_bare_base):
    """Labelled contours over a brown base, drawn without an overlay and with one. The labels'
    white halos (the near-white pixels inside the frame of the map without overlay, where the
    base is far from white) stay white with the overlay: the overlay's background strip must not
    take them. Away from the contours, the overlay's colour (the base's where it fills
    nothing)."""
    monkeypatch.setenv("VELMORA_PLOT_STYLE", "baseline")
    s = spec(tmp_path / "base.png", colorbar=False, title="Halos",
             scale={"kind": "discrete", "levels": [0.0, 1.0], "colors": [dict(zip("rgba", BROWN + (255,)))],
                    "extend": "Neither"},
             contour={"levels": [float(v) for v in range(31, 40)],
                      "style": {"color": {"r": 20, "g": 20, "b": 20, "a": 255}, "width": 1, "labels": True,
                                "show_extrema": False, "pattern": "Solid", "major_every": None,
                                "major_width": None}})
    lat, lon = grid(40, 60)
    field = np.full(lat.shape, 0.5)
    contours = lat + 0.1 * (lon + 100.0)
    velmora.render_projected_map(s, lat, lon, field, contour_field=contours)
    over_spec = {**s, "output_path": str(tmp_path / "over.png"),
                 "overlay": {"scale": {"kind": "discrete", "levels": [0.0, 1.0],
                                       "colors": [{"r": 20, "g": 60, "b": 200, "a": 255}], "extend": "Neither"}}}
    report = velmora.render_projected_map(over_spec, lat, lon, field, contour_field=contours,
                                          overlay_field=np.full(lat.shape, overlay_value))
    b = report["pixel_bounds"]
    win = (slice(b["y_start"] + 9, b["y_end"] - 9), slice(b["x_start"] + 9, b["x_end"] - 9))
    plain, merged = rgba(tmp_path / "base.png")[win], rgba(tmp_path / "over.png")[win]
    halo = (255 - plain[..., :3].astype(int)).sum(axis=2) < 7
    assert halo.sum() > 200, "the labels drew no halo"
    assert (merged[halo][:, :3] >= 235).all()
    # The bare base 4 pixels or more from anything else (the contour lines' own halos over a
    # dark overlay, the fill's edge) and from the window's edge.
    bare = np.pad((plain[..., :3] == BROWN).all(axis=2), 4)
    h, w = plain.shape[:2]
    far = np.ones((h, w), bool)
    for dy in range(9):
        for dx in range(9):
            far &= bare[dy:dy + h, dx:dx + w]
    assert far.mean() > 0.5
    assert (merged[far][:, :3] == over_bare_base).all()


ROOT = __import__("pathlib").Path(__file__).resolve().parents[2]
BASELINES = ROOT / "tests" / "render" / "baselines" / "projected"
BASEMAP_10M = ROOT / "assets" / "basemap" / "natural_earth_10m" / "ne_10m_coastline.shp"
# Channels may differ by 8 (antialiasing and font hinting) on at most 0.5% of the pixels: the
# thresholds of the forecaster-map baselines.
PIXEL_TOLERANCE = 8
MAX_DIFFERING_FRACTION = 0.005


def lambert_grid(ny, nx, dx, lat_0, lon_0):
    """A WRF-like Lambert grid (true latitudes 30 and 60): pyproj's inverse of a regular x/y
    lattice centred on (lat_0, lon_0), first row north."""
    import pyproj
    proj = pyproj.Proj(proj="lcc", lat_1=30, lat_2=60, lat_0=lat_0, lon_0=lon_0, a=6370000, b=6370000)
    x, y = np.meshgrid((np.arange(nx) - (nx - 1) / 2) * dx, ((ny - 1) / 2 - np.arange(ny)) * dx)
    lon, lat = proj(x, y, inverse=True)
    return lat, lon


def conus_lambert(ny=240, nx=320, dx=15000.0):
    """A WRF-like CONUS grid at 15 km."""
    return lambert_grid(ny, nx, dx, 39, -98)


def every_layer_spec(path, style, centre, tick_step, height_levels, barb_stride):
    """The render spec of the every-layer map: 2 m temperature filled, 500 hPa height contoured,
    precipitation over it and wind barbs, on the Lambert grid centred on `centre`."""
    cen_lat, cen_lon = centre
    return {"output_path": str(path), "product_key": "t2m", "field_units": "K",
            "scale": {"kind": "palette", "palette": "temperature", "levels": [float(v) for v in range(250, 311, 3)]},
            "projection": {"map_proj": 1, "truelat1": 30.0, "truelat2": 60.0, "stand_lon": cen_lon,
                           "cen_lat": cen_lat, "cen_lon": cen_lon},
            "title": "WRF 2 m temperature (K), 500 hPa height (m), precipitation (mm), wind (kt)",
            "subtitle_left": "Init 2024-05-20 00Z", "subtitle_right": "Valid 2024-05-20 18Z F018",
            "basemap_style": style, "tick_step": tick_step,
            "contour": {"levels": height_levels,
                        "style": {"color": {"r": 20, "g": 20, "b": 20, "a": 255}, "width": 1, "labels": True,
                                  "show_extrema": False, "pattern": "Solid", "major_every": None,
                                  "major_width": None}},
            "overlay": {"scale": {"kind": "palette", "palette": "precip", "levels": [1.0, 2.5, 5, 10, 15, 20, 25],
                                  "extend": "Max", "mask_below": 1.0}},
            "wind_barbs": {"stride_x": barb_stride, "stride_y": barb_stride,
                           "color": {"r": 30, "g": 30, "b": 30, "a": 255}, "width": 1, "length_px": 18.0}}


def every_layer_map(path, style="filled"):
    lat, lon = conus_lambert()
    temp = 300.0 - 0.9 * (lat - 25.0) + 4.0 * np.sin(np.radians(lon) * 6.0) * np.cos(np.radians(lat) * 4.0)
    height = 5550.0 + 300.0 * np.cos(np.radians(lat - 40.0) * 5.0) * np.sin(np.radians(lon + 98.0) * 3.0)
    precip = np.clip(25.0 * np.exp(-(((lat - 38.0) / 4.0) ** 2 + ((lon + 88.0) / 6.0) ** 2)), 0, None)
    u = 30.0 + 20.0 * np.cos(np.radians(lat) * 3.0)
    v = 15.0 * np.sin(np.radians(lon) * 4.0)
    s = every_layer_spec(path, style, (39.0, -98.0), 6.0, [float(v) for v in range(5100, 6001, 60)], 16)
    return velmora.render_projected_map(s, lat, lon, temp, contour_field=height, overlay_field=precip, wind_u=u,
                                        wind_v=v)


def regional_every_layer_map(path, style="filled"):
    """The every-layer map on a regional WRF domain: 3 km over the southern plains (300 x 240
    cells around Oklahoma City), a warm moist tongue up the Red River under a 500 hPa trough to
    the west, a storm's rain over central Oklahoma and southwesterly wind."""
    lat, lon = lambert_grid(240, 300, 3000.0, 35.5, -97.5)
    temp = 303.0 - 1.4 * (lat - 32.0) + 5.0 * np.exp(-(((lon + 97.0) / 2.0) ** 2))
    height = 5760.0 - 30.0 * (lat - 32.0) + 45.0 * np.tanh((lon + 99.5) / 1.5)
    precip = np.clip(40.0 * np.exp(-(((lat - 35.6) / 0.5) ** 2 + ((lon + 97.2) / 0.8) ** 2)), 0, None)
    u = 12.0 + 6.0 * (lat - 32.0) / 7.0
    v = 14.0 - 8.0 * np.tanh((lon + 97.5) / 2.0)
    s = every_layer_spec(path, style, (35.5, -97.5), 2.0, [float(v) for v in range(5400, 6001, 30)], 20)
    return velmora.render_projected_map(s, lat, lon, temp, contour_field=height, overlay_field=precip, wind_u=u,
                                        wind_v=v)


@pytest.mark.parametrize("style", ["filled"])
def test_conus_lambert_every_layer_matches_its_baseline(tmp_path, style):
    out = tmp_path / f"conus_{style}.png"
    report = every_layer_map(out, style)
    assert report["layers"] == {"basemap_style": style, "contours": True, "overlay_fill": True, "wind_barbs": True}
    got = rgba(out)
    assert got.shape == (850, 1100, 4)
    if not BASEMAP_10M.exists():
        pytest.skip("the baselines were drawn with the 1:10m basemap (tools/setup.sh assembles it)")
    name = f"projected_conus_lambert_{style}"
    check_baseline(got, BASELINES / f"{name}.png", tmp_path, name, PIXEL_TOLERANCE, MAX_DIFFERING_FRACTION)


def test_regional_lambert_every_layer_matches_its_baseline(tmp_path):
    out = tmp_path / "regional.png"
    report = regional_every_layer_map(out)
    assert report["layers"] == {"basemap_style": "filled", "contours": True, "overlay_fill": True,
                                "wind_barbs": True}
    got = rgba(out)
    if not BASEMAP_10M.exists():
        pytest.skip("the baselines were drawn with the 1:10m basemap (tools/setup.sh assembles it)")
    name = "projected_regional_lambert_filled"
    check_baseline(got, BASELINES / f"{name}.png", tmp_path, name, PIXEL_TOLERANCE, MAX_DIFFERING_FRACTION)
