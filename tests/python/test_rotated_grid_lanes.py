"""RRFS-A's rotated grid drawn where its points lie, by the direct and derived lanes.

RRFS-A's `na` files are on a rotated latitude/longitude grid (template 3.1, its southern pole at
35 S 247 E). A file written with ecCodes on that pole at the `na` address, its surface fields made
from each point's latitude and longitude, and the same fields on a regular 0.5 degree twin (missing
outside the rotated grid, served at the same address by another mirror): every surface recipe of
both lanes draws on `conus` (a Lambert cone) and on the plate carree box [-170,-50,10,75] the map
the twin draws, pixel for pixel but for the rotated grid's own edges, the barbs and streamlines
(laid on the grid's own points), and the pole, where a rotated grid's cells cannot reach the
plate carree's top row. Read as a regular grid (by row and column), the maps were white or filled
from points 3.5-10 degrees away.

The barbs of a southerly stored along the rotated axes stand straight up and down the plate
carree frame at every station, in both lanes; projected axis by axis they leaned by up to tens of
degrees in the north.
"""
import json
import math

import numpy as np
from PIL import Image
import pytest

import velmora
import rotated_grid_support as rg
from frame_support import INSET, map_area
from sample_run_support import DATE, start_mirror, stop_mirror

ndimage = pytest.importorskip("scipy.ndimage")

DIRECT = ["2m_temperature", "2m_temperature_10m_winds", "2m_dewpoint", "2m_dewpoint_10m_winds", "2m_relative_humidity",
          "2m_relative_humidity_10m_winds", "mslp_10m_winds", "10m_wind_gusts"]
DERIVED = ["theta_e_2m_10m_winds", "vpd_2m", "dewpoint_depression_2m", "wetbulb_2m", "fire_weather_composite",
           "apparent_temperature_2m", "heat_index_2m", "wind_chill_2m"]
WINDS = {slug for slug in DIRECT + DERIVED if "winds" in slug}
DOMAINS = {"conus": {"domains": ["conus"]}, "box": {"bounds": [-170, -50, 10, 75]},
           "globe": {"bounds": [-180, 180, -90, 90]}, "near_globe": {"bounds": [-179, 179, -80, 80]}}
REGIONAL = ["box", "conus"]
WHOLE_CIRCLE = ["globe", "near_globe"]
SIZE = {"output_width": 800, "output_height": 640}


def render(base, root, recipes, direct, derived, env=None, **more):
    """The run under `root` served by a mirror; both lanes' maps of every domain, {domain: {slug:
    record}}, each domain's report checked complete: every recipe drawn, nothing blocked. `more`
    joins the request."""
    proc, mirror_env = start_mirror(root, base)
    out = {}
    try:
        with pytest.MonkeyPatch.context() as mp:
            rg.use_mirror(mp, mirror_env)
            for name, value in (env or {}).items():
                mp.setenv(name, value)
            for domain in recipes:
                request = {"model": "rrfs-a", "date": DATE, "cycle": rg.CYCLE, "forecast_hour": rg.HOUR,
                           "source": "aws", "direct_recipes": direct, "derived_recipes": derived,
                           "out_dir": str(base / domain), "cache_dir": str(base / "cache"), **SIZE,
                           **DOMAINS[domain], **more}
                [report] = json.loads(velmora.render_maps_json(json.dumps(request)))["domains"]
                summary = report["summary"]
                assert (summary["direct_rendered_count"], summary["derived_rendered_count"]) == (
                    len(direct), len(derived)), summary
                lanes = [report[lane] for lane in ("direct", "derived") if report[lane] is not None]
                for lane in lanes:
                    assert not lane.get("blockers"), lane["blockers"]
                out[domain] = {r["recipe_slug"]: r for lane in lanes for r in lane["recipes"]}
    finally:
        stop_mirror(proc)
    return out


@pytest.fixture(scope="module")
def maps(tmp_path_factory):
    """{"rotated" | "twin": {domain: {slug: record}}} of every surface recipe of both lanes."""
    out = {}
    for which in ("rotated", "twin"):
        base = tmp_path_factory.mktemp(which)
        rg.write_run(base / "root", twin=which == "twin")
        out[which] = render(base, base / "root", DOMAINS, DIRECT, DERIVED)
    return out


def inside(record):
    """The map's pixels inside its frame (RGB, int)."""
    image, (x0, x1, y0, y1) = map_area(record)
    return image[y0 + INSET:y1 - INSET + 1, x0 + INSET:x1 - INSET + 1]


def white(pixels):
    return (pixels == 255).all(axis=2)


# (share of the twin's filled pixels left white, share off by more than 48) allowed: 1 % and 2 %,
# 25 % off on maps with barbs and streamlines, which stand on each grid's own points. Wind chill
# is defined where it is cold and windy only: its edge crosses the map, drawn where each grid's
# own cells end (the twin's in half-degree steps), as the grids' outer edges are.
LIMITS = {**{slug: (0.01, 0.25) for slug in WINDS}, "wind_chill_2m": (0.03, 0.08)}


@pytest.mark.parametrize("domain", REGIONAL)
@pytest.mark.parametrize("slug", DIRECT + DERIVED)
def test_rotated_grid_draws_the_map_of_its_regular_twin(maps, domain, slug):
    """Where the twin's map is filled, the rotated file's map is filled too, but for the grids' own
    edges and the pole, and of the same colours: the median pixel within 2 of the twin's, and few
    pixels off by more than 48 in a channel (LIMITS). Taken by row and column, 25-87 % of the
    frame was left white and 35-96 % was off."""
    rotated, twin = inside(maps["rotated"][domain][slug]), inside(maps["twin"][domain][slug])
    assert rotated.shape == twin.shape
    twin_t = inside(maps["twin"][domain]["2m_temperature"])
    # The twin's fields are missing outside the rotated grid: its 2 m temperature map is blank there
    # (a few derived fields are made of what is left and drawn there all the same).
    filled = ~white(twin) & ~white(twin_t)
    assert filled.mean() > 0.25
    blank = (white(rotated) & filled).mean()
    blank_limit, off_limit = LIMITS.get(slug, (0.01, 0.02))
    assert blank < blank_limit, blank
    differs = np.abs(rotated - twin).max(axis=2)[filled]
    assert np.median(differs) <= 2, np.median(differs)
    off = (differs > 48).mean()
    assert off < off_limit, off
    # Nothing is painted where the twin has no data. A map drawn from the grid's points keeps the
    # basemap over ground the grid covers where the field is undefined (wind chill where it is
    # warm): its grey linework, labels and markers do not count, how many there are depends on the
    # basemap's detail; its lakes stay within the wind chill's allowance.
    bare = white(twin)
    grey = (rotated.max(axis=2) - rotated.min(axis=2)) <= 12
    stray = (~white(rotated) & ~grey & bare).sum() / max(bare.sum(), 1)
    assert stray < (0.05 if slug == "wind_chill_2m" else 0.03), stray


@pytest.mark.parametrize("domain", WHOLE_CIRCLE)
@pytest.mark.parametrize("slug", ["2m_temperature", "2m_temperature_10m_winds", "wetbulb_2m", "theta_e_2m_10m_winds"])
def test_whole_circle_boxes_draw_no_band_round_the_globe(maps, domain, slug):
    """On a whole-circle and a nearly whole-circle box the rotated grid, which crosses 180 degrees
    from the Bering Sea to the pole, paints nothing where its twin has no data and the colours of
    the twin where it has (western half, canvas against canvas). A cell across the plate carree's
    wrap meridian was filled across the whole frame: a band round the globe over Europe, Africa
    and Asia (9 % of the canvas off). The columns next to the frame's sides are judged too: the
    strips past the box's ends, where the frame fitted to the canvas runs on across 180, are drawn
    alike by both grids."""
    rotated = np.asarray(Image.open(maps["rotated"][domain][slug]["output_path"]).convert("RGB")).astype(int)
    twin = np.asarray(Image.open(maps["twin"][domain][slug]["output_path"]).convert("RGB")).astype(int)
    _, (x0, x1, y0, y1) = map_area(maps["twin"][domain][slug])
    box = (slice(y0 + INSET, y1 - INSET + 1), slice(x0 + INSET, x1 - INSET + 1))
    rotated, twin = rotated[box], twin[box]
    # Coloured paint where the twin is bare (the rotated map's borders and coastlines run over the
    # whole frame, grey, where the twin's are masked outside its data).
    bare = white(twin)
    coloured = np.ptp(rotated, axis=2) > 24
    stray = (coloured & bare).sum() / bare.sum()
    assert bare.mean() > 0.5 and stray < 0.01, (bare.mean(), stray)
    # The colours (of the maps without barbs and streamlines, which cover much of so small a map).
    filled = ~bare & ~white(rotated)
    filled[:, filled.shape[1] // 2:] = False
    assert filled.mean() > 0.05
    if "winds" not in slug:
        differs = np.abs(rotated - twin).max(axis=2)[filled]
        assert np.median(differs) <= 6 and (differs > 48).mean() < 0.02, (np.median(differs), (differs > 48).mean())


@pytest.fixture(scope="module")
def native_maps(tmp_path_factory):
    """{"rotated" | "twin": {domain: record}} of surface CAPE taken from the file itself (the
    derived lane's native route, asked for the fastest source)."""
    out = {}
    for which in ("rotated", "twin"):
        base = tmp_path_factory.mktemp(f"native_{which}")
        rg.write_run(base / "root", twin=which == "twin")
        drawn = render(base, base / "root", DOMAINS, [], ["sbcape"], source_mode="fastest")
        out[which] = {domain: records["sbcape"] for domain, records in drawn.items()}
    return out


@pytest.mark.parametrize("domain", REGIONAL)
def test_native_route_draws_the_rotated_grid_where_it_lies(native_maps, domain):
    """The native route's map of the rotated file's own CAPE is its twin's, as the computed maps
    are, to the frame's edges (the route cuts the grid to the box's cells and grows the cut to
    every point the frame shows)."""
    assert native_maps["rotated"][domain]["source_route"] == "native_exact"
    rotated, twin = inside(native_maps["rotated"][domain]), inside(native_maps["twin"][domain])
    filled = ~white(twin)
    assert filled.mean() > 0.6
    blank = (white(rotated) & filled).mean()
    assert blank < 0.01, blank
    differs = np.abs(rotated - twin).max(axis=2)[filled]
    assert np.median(differs) <= 2 and (differs > 48).mean() < 0.02, (np.median(differs), (differs > 48).mean())


def test_2m_temperature_encodes_the_true_position(maps):
    """The twin itself reads back its position: its 2 m temperature map differs between its two
    halves (north and south, east and west) as the field says, so the comparison above tells a
    value drawn from another place."""
    for domain in REGIONAL:
        image = inside(maps["twin"][domain]["2m_temperature"])
        h, w, _ = image.shape
        top, bottom = image[h // 8:h // 4, w // 3:2 * w // 3], image[h // 2:5 * h // 8, w // 3:2 * w // 3]
        west, east = image[h // 3:h // 2, w // 8:w // 4], image[h // 3:h // 2, 3 * w // 4:7 * w // 8]
        assert np.abs(top.mean(axis=(0, 1)) - bottom.mean(axis=(0, 1))).max() > 30, domain
        assert np.abs(west.mean(axis=(0, 1)) - east.mean(axis=(0, 1))).max() > 10, domain


def staff_leans(plain, calm):
    """The direction of each glyph's long axis (degrees anticlockwise from the canvas's x axis, in
    -90..90): the glyphs are what differs between a map and the same map of a calm (whose calm
    dots lie on the stations, at the staffs' roots)."""
    differs = np.abs(plain - calm).max(axis=2) > 0
    labels, _ = ndimage.label(ndimage.binary_dilation(differs, iterations=2), structure=np.ones((3, 3), bool))
    out = []
    for k, box in enumerate(ndimage.find_objects(labels)):
        py, px = np.nonzero((labels[box] == k + 1) & differs[box])
        if len(px) < 40:
            continue
        spread = np.stack([px - px.mean(), py.mean() - py])  # y up
        _, axes = np.linalg.eigh(spread @ spread.T)
        out.append((math.degrees(math.atan2(axes[1, 1], axes[0, 1])) + 90.0) % 180.0 - 90.0)
    return np.array(out)


def test_rotated_grid_barbs_on_a_plate_carree_box_point_south(tmp_path):
    """A 20 m/s southerly stored along the rotated axes, on the plate carree box (streamlines off),
    beside the same wind east and north on the twin: every staff of both lanes' barbs stands
    upright. A glyph's long axis leans off its staff towards the feathers, alike at every station
    and as much as the twin's glyphs lean (within a degree), and each glyph is within 2 degrees of
    that lean (within 6 where a coastline or an isobar joins it). Each rotated axis projected and
    normalised on its own leaned the staffs by 9 degrees at 51 N, 27 at 73 N and more beyond."""
    leans = {}
    for which in ("rotated", "twin"):
        images = {}
        for wind in (rg.SOUTHERLY_MS, 0.0):
            base = tmp_path / f"{which}{wind:g}"
            rg.write_run(base / "root", twin=which == "twin", southerly=wind)
            drawn = render(base, base / "root", {"box": None}, ["2m_temperature_10m_winds"],
                           ["theta_e_2m_10m_winds"], {"VELMORA_WIND_STREAMLINES": "0"})["box"]
            for slug, record in drawn.items():
                images.setdefault(slug, []).append(inside(record))
        for slug, (plain, calm) in images.items():
            found = staff_leans(plain, calm)
            assert len(found) > 40, (which, slug, len(found))
            # Signed turn of each long axis from upright.
            leans[which, slug] = found % 180.0 - 90.0
    for slug in ("2m_temperature_10m_winds", "theta_e_2m_10m_winds"):
        turn, twin = leans["rotated", slug], leans["twin", slug]
        offset = np.median(turn)
        assert abs(offset - np.median(twin)) < 1.0, (slug, offset, np.median(twin))
        spread = np.abs(turn - offset)
        assert np.percentile(spread, 90) < 2.0 and spread.max() < 6.0, (slug, np.percentile(spread, 90), spread.max())
