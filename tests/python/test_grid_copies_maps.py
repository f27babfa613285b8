"""Copies of the sample's 1-degree GFS hour written with ecCodes on other latitude/longitude grids:
a regional grid with a bitmap through every derived recipe and on the whole-circle boxes, and a
coarse global grid's entraining-CAPE maps on the whole-circle boxes.

The regional copy (130-60 W, 15-60 N, 71 x 46 points) holds no value outside an ellipse in any
message (a bitmap), as a regional model's latitude/longitude output does:

- Every grid the derived lane computes from it (all its members, so every derived recipe the
  file feeds) and every entraining-CAPE panel holds no value wherever the file holds none, and a
  value inside the ellipse. The floored dewpoint depression and vapour pressure deficit were 0
  there (the saturated colour over 25 % of the grid), the parcels' CAPE and CIN 0.
- Every derived map of the regional box paints nothing where the lane's wet-bulb map, whose grid
  was always missing there, is blank.
- With one message alone missing over a small disc (the 2 m humidity, a level's humidity or
  height, the orography), the grids that read it hold no value there.
- On the whole-circle forms the grid is drawn as a global grid on that box is: the frame's line
  round the map, the world's coastlines far from the data, and canvas white beyond the frame.
  Without a domain frame the data's footprint was taken for the globe's edge: no frame line, the
  basemap cleared everywhere but under the data.

The coarse copy (every fourth row and column: 4 degrees, 90 x 46 points, once round the globe)
keeps the entraining-CAPE run small: its maps on the whole-circle forms are filled up to the west
and east frame lines, as every other recipe is; the heavy lane drew its cells alone, and the
frame, padded past the turn, showed a white strip about 10 degrees wide inside each side.
"""
import json

import numpy as np
import pytest
from PIL import Image

from derived_support import tool
from frame_support import INSET, map_area
from gfs_copies_support import CYCLE, GFS_1DEG, render_maps, write_gfs_copy
from sample_run_support import DATE, start_mirror, stop_mirror

# The grid: rows 30..75 (60 N to 15 N) and columns 230..300 (130 W to 60 W) of the 1-degree grid.
ROWS = np.arange(30, 76)
COLS = np.arange(230, 301)
BOX = (-130.0, -60.0, 15.0, 60.0)
WHOLE_CIRCLE = {"-180 to 180": (-180.0, 180.0, -90.0, 90.0), "0 to 360": (0.0, 360.0, -90.0, 90.0),
                "-180 to 179": (-180.0, 179.0, -85.0, 85.0)}
# Every derived recipe the file feeds through the computed route (the parcels' CAPE, CIN and the
# lifted index of GFS come from the model's own messages, which the copy does not hold).
LIGHT = ["sblcl", "mlcape", "mlcin", "mucape", "mucin", "dcape", "theta_e_2m_10m_winds", "vpd_2m",
         "dewpoint_depression_2m", "wetbulb_2m", "fire_weather_composite", "apparent_temperature_2m", "heat_index_2m",
         "wind_chill_2m", "lapse_rate_700_500", "lapse_rate_0_3km", "bulk_shear_0_1km", "bulk_shear_0_6km",
         "srh_0_1km", "srh_0_3km", "ehi_0_1km", "ehi_0_3km", "stp_fixed", "scp_mu_0_3km_0_6km_proxy",
         "temperature_advection_700mb", "temperature_advection_850mb"]
# Below-ground flags are 0 or 1 at every point: not values drawn as data.
FLAGS = ("below_ground_700mb", "below_ground_850mb")


def footprint(lat, lon):
    """The ellipse the grid holds values in."""
    return ((lon + 95.0) / 35.0) ** 2 + ((lat - 37.5) / 22.5) ** 2 <= 1.0


@pytest.fixture(scope="module")
def masked(sample_run, tmp_path_factory):
    """(root of the copy, inside mask of its points)."""
    root = tmp_path_factory.mktemp("masked_root")
    _, _, inside = write_gfs_copy(sample_run, root, ROWS, COLS, footprint)
    assert 0.2 < (~inside).mean() < 0.3
    return root, inside


def derived_grids(root, work):
    """({member: grid}, {panel: grid}) of the copy under `root`: every member the derived lane
    computes from it (the below-ground flags aside) and every entraining-CAPE panel, each shaped
    as the copy's grid (north row first)."""
    proc, env = start_mirror(root, work)
    try:
        extra = ["--surface-product", GFS_1DEG, "--pressure-product", GFS_1DEG]
        computed = tool("compute", work / "cache", "gfs", DATE, CYCLE, 0, "nomads", work / "c", *extra, env=env)
        heavy = tool("ecape", work / "e", "gfs", DATE, CYCLE, 0, "nomads", "--domain",
                     "box," + ",".join(map(str, BOX)), *extra, env=env)
    finally:
        stop_mirror(proc)
    assert "error" not in computed and "error" not in heavy, (computed.get("error"), heavy.get("error"))
    assert (computed["nx"], computed["ny"]) == (heavy["nx"], heavy["ny"]) == (len(COLS), len(ROWS))
    shape = (len(ROWS), len(COLS))
    members = {name: np.fromfile(work / "c" / f"{name}.f64", dtype="<f8").reshape(shape)
               for name in computed["members"] if name not in FLAGS}
    panels = {name: np.fromfile(work / "e" / f"{name}.f64", dtype="<f8").reshape(shape) for name in heavy["panels"]}
    return members, panels


def test_every_derived_grid_is_missing_where_the_file_holds_no_value(masked, tmp_path):
    root, inside = masked
    members, panels = derived_grids(root, tmp_path)
    assert len(members) >= 30 and len(panels) >= 13
    painted = {name: int(np.isfinite(values[~inside]).sum()) for name, values in {**members, **panels}.items()
               if np.isfinite(values[~inside]).any()}
    assert painted == {}, f"values where the file holds none: {painted}"
    # Inside, each grid holds values (the wind chill where it is cold and windy, the advection
    # away from the ground and the footprint's edge, the ECAPE ratios where there is CAPE).
    empty = [name for name, values in {**members, **panels}.items() if not np.isfinite(values[inside]).any()]
    assert empty == []


# One message with a bitmap over a disc of 6 degrees round 100 W 40 N, the rest whole: the grids
# that read the message hold no value in the disc. The 2 m humidity was taken as bone-dry air
# there (dewpoint depressions of tens of degrees, no CAPE), a level's humidity as a dry level,
# a level's missing height as 1 m above the level below it (700-500 mb lapse rates of hundreds
# of degrees per kilometre), and a missing orography as ground at sea level under levels 1 m
# apart (shear and helicity of a layer a few metres deep).
ONE_MESSAGE_GAPS = {
    ":RH:2 m above ground:": ["dewpoint_depression_2m_c", "vpd_2m_hpa", "theta_e_2m_k", "wetbulb_2m_c",
                              "heat_index_2m_c", "apparent_temperature_2m_c", "fire_weather_composite", "sbcape_jkg",
                              "sblcl_m", "dcape_jkg", "sbecape"],
    ":RH:700 mb:": ["lapse_rate_700_500_cpkm", "dcape_jkg"],
    ":HGT:500 mb:": ["lapse_rate_700_500_cpkm"],
    ":HGT:surface:": ["shear_01km_kt", "shear_06km_kt", "srh_01km_m2s2", "srh_03km_m2s2", "lapse_rate_0_3km_cpkm",
                      "sblcl_m", "stp_fixed", "sbecape"],
}


def outside_the_disc(lat, lon):
    return (lon + 100.0) ** 2 + (lat - 40.0) ** 2 > 36.0


@pytest.mark.parametrize("message", list(ONE_MESSAGE_GAPS))
def test_a_gap_in_one_message_is_missing_in_the_grids_that_read_it(sample_run, tmp_path, message):
    root = tmp_path / "root"
    _, _, kept = write_gfs_copy(sample_run, root, ROWS, COLS, outside_the_disc, only=message)
    members, panels = derived_grids(root, tmp_path)
    grids = {**members, **panels}
    painted = {name: int(np.isfinite(grids[name][~kept]).sum()) for name in ONE_MESSAGE_GAPS[message]
               if np.isfinite(grids[name][~kept]).any()}
    assert painted == {}, f"values where {message} holds none: {painted}"
    assert all(np.isfinite(grids[name][kept]).any() for name in ONE_MESSAGE_GAPS[message])


def white(pixels):
    return (pixels == 255).all(axis=2)


def pixels(record):
    with Image.open(record["output_path"]) as image:
        return np.asarray(image.convert("RGB")).astype(int)


def test_no_derived_map_paints_where_the_file_holds_no_value(masked, tmp_path):
    """Where the wet-bulb map (whose grid was always missing outside the ellipse) is blank inside
    the frame, no other derived map paints a colour (the basemap's grey lines aside). The dewpoint
    depression and vapour pressure deficit maps painted 0 there."""
    root, _ = masked
    drawn = render_maps(root, tmp_path, BOX, derived=LIGHT)
    _, (x0, x1, y0, y1) = map_area(drawn["wetbulb_2m"])
    box = (slice(y0 + INSET, y1 - INSET + 1), slice(x0 + INSET, x1 - INSET + 1))
    bare = white(pixels(drawn["wetbulb_2m"])[box])
    assert 0.1 < bare.mean() < 0.6
    stray = {}
    for slug, record in drawn.items():
        image = pixels(record)[box]
        coloured = np.ptp(image, axis=2) > 24
        share = (coloured & bare).sum() / bare.sum()
        if share > 0.002:
            stray[slug] = round(float(share), 4)
    assert stray == {}


def frame_rect(image):
    """(x0, x1, y0, y1) of the map's frame on the canvas: its left line is the first dark pixel
    from the left along the middle row, its top line the first from the top along the middle
    column; the top line runs on to the right and the left line down from their middles as far
    as they stay dark, and a right and a bottom line (within a pixel) must close the rectangle
    round most of the canvas. None without such a frame."""
    h, w, _ = image.shape
    dark = (image < 100).all(axis=2)
    if not dark[h // 2].any() or not dark[:, w // 2].any():
        return None
    x0, y0 = int(np.argmax(dark[h // 2])), int(np.argmax(dark[:, w // 2]))
    x1, y1 = w // 2, h // 2
    while x1 + 1 < w and dark[y0, x1 + 1]:
        x1 += 1
    while y1 + 1 < h and dark[y1 + 1, x0]:
        y1 += 1
    if x1 - x0 < 0.6 * w or y1 - y0 < 0.3 * h or not dark[y0 + 2:y1 - 1, x0].all():
        return None
    right = dark[y0 + 2:y1 - 1, x1 - 1:x1 + 1].any(axis=1).mean()
    bottom = dark[y1 - 1:y1 + 1, x0 + 2:x1 - 1].any(axis=0).mean()
    if right < 0.95 or bottom < 0.95:
        return None
    return x0, x1, y0, y1


@pytest.fixture(scope="module")
def whole_circle_maps(masked, tmp_path_factory):
    """{form: {slug: record}} of the regional grid on each whole-circle form: a direct map, a
    raster-filled, a contour-filled and a barbed derived map, and an entraining-CAPE map."""
    root, _ = masked
    out = {}
    for name, box in WHOLE_CIRCLE.items():
        work = tmp_path_factory.mktemp("whole_" + name.replace(" ", "_"))
        out[name] = render_maps(root, work, box, direct=["2m_temperature"],
                                derived=["dewpoint_depression_2m", "srh_0_1km", "theta_e_2m_10m_winds", "sbecape"])
    return out


@pytest.mark.parametrize("form", list(WHOLE_CIRCLE))
def test_a_regional_grid_on_a_whole_circle_box_has_its_frame_and_the_world(whole_circle_maps, form):
    """Every map: the frame's lines round the map; grey coastlines and borders over at least 1 %
    of the frame's far half from the data (the eastern hemisphere: Europe, Africa, Asia), where
    the grid has no points; canvas white in the canvas's outer columns; and the data drawn in
    colour over the Americas."""
    faults = {}
    for slug, record in whole_circle_maps[form].items():
        image = pixels(record)
        rect = frame_rect(image)
        if rect is None:
            faults[slug] = "no frame"
            continue
        x0, x1, y0, y1 = rect
        inside = image[y0 + INSET:y1 - INSET + 1, x0 + INSET:x1 - INSET + 1]
        width = inside.shape[1]
        # The grid lies over 130-60 W; every form's frame is centred on Greenwich, so the half of
        # the frame over the eastern hemisphere (0-130 E) is clear of the data.
        far = inside[:, width // 2 + width // 20:]
        linework = float((~white(far)).mean())
        coloured = float((np.ptp(inside, axis=2) > 24).mean())
        edges_white = bool(white(image[:, :2]).all() and white(image[:, -2:]).all())
        if not (linework > 0.01 and edges_white and coloured > 0.005):
            faults[slug] = {"linework": round(linework, 4), "edges_white": edges_white, "coloured": round(coloured, 4)}
    assert faults == {}


HEAVY = ["sbecape", "sbecin", "mlecin"]
# The inhibition maps paint every value, 0 J/kg a light grey; the CAPE maps paint no CAPE in the
# canvas's white, so their strips cannot show.
FILLED_EVERYWHERE = ("sbecin", "mlecin")
STRIP = 40  # pixels: about 15 degrees of longitude on these maps


@pytest.fixture(scope="module")
def coarse_heavy_maps(sample_run, tmp_path_factory):
    """{form: {slug: record}} of the coarse global copy's entraining-CAPE maps."""
    root = tmp_path_factory.mktemp("coarse_root")
    write_gfs_copy(sample_run, root, np.arange(0, 181, 4), np.arange(0, 360, 4))
    return {name: render_maps(root, tmp_path_factory.mktemp("coarse_" + name.replace(" ", "_")), box, derived=HEAVY)
            for name, box in WHOLE_CIRCLE.items()}


@pytest.mark.parametrize("form", list(WHOLE_CIRCLE))
def test_entraining_cape_maps_are_filled_up_to_the_frames_sides(coarse_heavy_maps, form):
    """Every map has its frame; inside it, the strips beside its west and east lines hold no more
    canvas white than 1 % on the maps that paint every value (they were white over their whole
    height)."""
    assert set(coarse_heavy_maps[form]) == set(HEAVY)
    strips = {}
    for slug, record in coarse_heavy_maps[form].items():
        image = pixels(record)
        rect = frame_rect(image)
        assert rect is not None, slug
        if slug not in FILLED_EVERYWHERE:
            continue
        x0, x1, y0, y1 = rect
        rows = slice(y0 + INSET, y1 - INSET + 1)
        west = white(image[rows, x0 + INSET:x0 + INSET + STRIP]).mean()
        east = white(image[rows, x1 - INSET - STRIP + 1:x1 - INSET + 1]).mean()
        if max(west, east) > 0.01:
            strips[slug] = (round(float(west), 3), round(float(east), 3))
    assert strips == {}
