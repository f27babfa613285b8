"""Barbs of rotated grids on polar frames, Russia and the whole-circle plate carree.

Rotated latitude/longitude grids (GRIB2 template 3.1) written with ecCodes at RRFS-A's `na`
address, each holding a uniform earth-relative southerly of 10 m/s stored along its rotated axes
(over constant surface fields, so that the maps show one colour and no isobars): RRFS-A's own
pole (35 S 247 E) every 2 degrees, reaching past the North Pole; a South Atlantic grid whose
rotated north points south (its southern pole at 60 N 150 E); a coarse grid holding the North
Pole (southern pole 10 S 20 E, every 7 degrees, so that on the 45 N polar box every point of it,
edges and corners too, carries a barb); a grid over European Russia (southern pole 35 S 40 E);
and a regular 2-degree twin of the globe with the same wind east and north.

Each map is drawn twice, with the wind and calm (the calm dots mark the stations); the staffs are
read off the difference, from each station outward. A southerly's staff points south: on a polar
view along the meridian through the station, away from the North Pole (towards the South Pole
on the southern view), and straight down the plate carree. The pole of each polar view is where
the twin's staffs meet (on the symmetric boxes the middle of the map). With the grid's northern
row read from its first pair of rows, and whether the map keeps angles from differenced
latitudes and longitudes, the staffs of RRFS-A's grid stood a median 106 degrees off on the
northern boxes, the South Atlantic grid's 151-152 on the southern box and the plate carree, the
grid holding the pole's a median 82 on the plate carree and up to 57 next to the pole on the
northern boxes.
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

SOUTHERLY_MS = 10.0  # 19 kt: two full barbs at the staff's tip, its inner two thirds bare
BARB_LENGTH_PX = 17.0  # the direct lane's barbs
TWIN = {"gridDefinitionTemplateNumber": 0, "shapeOfTheEarth": 6, "Ni": 180, "Nj": 91,
        "latitudeOfFirstGridPointInDegrees": 90.0, "longitudeOfFirstGridPointInDegrees": 0.0,
        "latitudeOfLastGridPointInDegrees": -90.0, "longitudeOfLastGridPointInDegrees": 358.0,
        "iDirectionIncrementInDegrees": 2.0, "jDirectionIncrementInDegrees": 2.0, "scanningMode": 0}
# name: (southern pole, rotated extent; rows south to north as written, north first once decoded).
ROTATED = {
    "rrfs": ((-35.0, 247.0), dict(ni=62, nj=38, step=2.0, rlon0=-61.0, rlat0=-37.0)),
    "south_atlantic": ((60.0, 150.0), dict(ni=61, nj=23, step=2.0, rlon0=-60.0, rlat0=36.0)),
    "holding_the_pole": ((-10.0, 20.0), dict(ni=9, nj=9, step=7.0, rlon0=-28.0, rlat0=-28.0)),
    "russia": ((-35.0, 40.0), dict(ni=41, nj=26, step=2.0, rlon0=-40.0, rlat0=-25.0)),
}
FRAMES = {"north_20": {"bounds": [-180, 180, 20, 90]}, "north_45": {"bounds": [-180, 180, 45, 90]},
          "south_10": {"bounds": [-180, 180, -90, -10]}, "rus": {"domains": ["rus"]},
          "globe": {"bounds": [-180, 180, -90, 90]}}
# The frames each grid is drawn on.
DRAWN = {"rrfs": ["north_20", "north_45", "globe"], "south_atlantic": ["south_10", "globe"],
         "holding_the_pole": ["north_20", "north_45", "globe"], "russia": ["rus"],
         "twin": ["north_20", "north_45", "south_10", "rus", "globe"]}
CASES = [(grid, frame) for grid, frames in DRAWN.items() for frame in frames]
SIZE = {"output_width": 800, "output_height": 640}


def grid_keys(name):
    if name == "twin":
        return TWIN, None
    (pole_lat, pole_lon), rot = ROTATED[name]
    return rg.rotated_grid_keys(rot, pole_lat, pole_lon), rg.rotated_crs(pole_lat, pole_lon)


@pytest.fixture(scope="module")
def maps(tmp_path_factory):
    """{(grid, frame): (windy record, calm record)}: one mirror serves every grid, each with its
    wind and its calm at forecast hours of their own."""
    base = tmp_path_factory.mktemp("polar_barbs")
    root = base / "root"
    hours = {}
    for k, name in enumerate(DRAWN):
        grid, crs = grid_keys(name)
        hours[name] = (2 * k + 1, 2 * k + 2)
        for hour, north in zip(hours[name], (SOUTHERLY_MS, 0.0)):
            rg.write_wind_run(root, grid, 0.0, north, hour, crs)
    proc, mirror_env = start_mirror(root, base)
    out = {}
    try:
        with pytest.MonkeyPatch.context() as mp:
            rg.use_mirror(mp, mirror_env)
            mp.setenv("VELMORA_WIND_STREAMLINES", "0")
            for name, frames in DRAWN.items():
                for frame in frames:
                    records = []
                    for hour in hours[name]:
                        request = {"model": "rrfs-a", "date": DATE, "cycle": rg.CYCLE, "forecast_hour": hour,
                                   "source": "aws", "direct_recipes": ["2m_temperature_10m_winds"],
                                   "out_dir": str(base / f"{name}_{frame}_{hour}"), "cache_dir": str(base / "cache"),
                                   **SIZE, **FRAMES[frame]}
                        [report] = json.loads(velmora.render_maps_json(json.dumps(request)))["domains"]
                        [record] = report["direct"]["recipes"]
                        records.append(record)
                    out[name, frame] = tuple(records)
    finally:
        stop_mirror(proc)
    return out


def staffs(windy_record, calm_record):
    """The barbs of a map: (x, y, angle) per station, its canvas position (the calm dot's middle)
    and the direction of its staff from the station outward (degrees anticlockwise from the
    canvas's x axis, y up), read from the staff's pixels between 4.5 pixels and 0.7 of the
    staff's length from the station, where no barb stands on it (each pixel weighted by how much
    darker the staff made it). Only the map inside its frame is read (the titles name the
    hour)."""
    windy = np.asarray(Image.open(windy_record["output_path"]).convert("RGB")).astype(int)
    calm = np.asarray(Image.open(calm_record["output_path"]).convert("RGB")).astype(int)
    _, (x0, x1, y0, y1) = map_area(windy_record)
    inside = np.zeros(windy.shape[:2], bool)
    inside[y0 + INSET:y1 - INSET + 1, x0 + INSET:x1 - INSET + 1] = True
    differs = (np.abs(windy - calm).max(axis=2) > 24) & inside
    darker = np.clip(calm.sum(axis=2) - windy.sum(axis=2), 0, None)
    # The staff's pixels, but where the calm map has a line of its own (a coast or border).
    ink = (darker > 90) & (windy.max(axis=2) < 110) & (calm.max(axis=2) > 150)
    dot = calm.sum(axis=2) < windy.sum(axis=2) - 90
    labels, _ = ndimage.label(ndimage.binary_dilation(differs, iterations=2), structure=np.ones((3, 3), bool))
    out = []
    for k, box in enumerate(ndimage.find_objects(labels)):
        glyph = labels[box] == k + 1
        dy, dx = np.nonzero(glyph & dot[box])
        if len(dx) < 4:
            continue
        cy, cx = dy.mean() + box[0].start, dx.mean() + box[1].start
        sy, sx = np.nonzero(glyph & ink[box])
        weight = darker[box][sy, sx]
        sx, sy = sx + box[1].start - cx, sy + box[0].start - cy
        near = (np.hypot(sx, sy) > 4.5) & (np.hypot(sx, sy) < 0.7 * BARB_LENGTH_PX)
        if near.sum() < 4:
            continue
        w = weight[near]
        out.append((cx, cy, math.degrees(math.atan2(-(w * sy[near]).sum(), (w * sx[near]).sum()))))
    return np.array(out)


def meeting_point(found):
    """The point the staffs' lines pass closest to (least squares)."""
    theta = np.radians(found[:, 2])
    normal = np.stack([np.sin(theta), np.cos(theta)], axis=1)  # canvas y down
    offset = (normal * found[:, :2]).sum(axis=1)
    return np.linalg.lstsq(normal, offset, rcond=None)[0]


def turn(a, b):
    """b - a in degrees, in -180..180."""
    return (np.asarray(b) - np.asarray(a) + 180.0) % 360.0 - 180.0


def south_on_canvas(frame, found, pole):
    """The direction (degrees, y up) a southerly's staff points at each station: down the
    plate carree; along the meridian, away from the North Pole's canvas position (towards the
    South Pole's on the southern view)."""
    if frame == "globe":
        return np.full(len(found), -90.0)
    away = np.degrees(np.arctan2(-(found[:, 1] - pole[1]), found[:, 0] - pole[0]))
    return away + 180.0 if frame == "south_10" else away


@pytest.fixture(scope="module")
def poles(maps):
    """{frame: the pole's canvas position} of each polar view, where the twin's staffs meet."""
    return {frame: meeting_point(staffs(*maps["twin", frame])) for frame in FRAMES if frame != "globe"}


def test_the_twins_staffs_meet_at_the_pole(maps, poles):
    """The twin's staffs on each polar view point along lines through one point, within a median
    of a degree: the pole the rotated grids are judged by. The three boxes round the pole, of one
    size and shape, put it at one place (the middle of the map)."""
    for frame, pole in poles.items():
        found = staffs(*maps["twin", frame])
        off = np.abs(turn(south_on_canvas(frame, found, pole), found[:, 2]))
        assert np.median(off) < 1.0 and np.percentile(off, 90) < 2.5, (frame, np.median(off), np.percentile(off, 90))
    middles = np.array([poles[frame] for frame in ("north_20", "north_45", "south_10")])
    assert np.ptp(middles, axis=0).max() < 2.0, middles


# The least number of stations each map draws. The coarse grid holding the pole stands a barb
# on every other row and column from its first on the 45 N box: its first and last rows and
# columns and its corners among them.
STATIONS = {("rrfs", "north_20"): 80, ("rrfs", "north_45"): 120, ("rrfs", "globe"): 30,
            ("south_atlantic", "south_10"): 25, ("south_atlantic", "globe"): 6,
            ("holding_the_pole", "north_20"): 8, ("holding_the_pole", "north_45"): 20,
            ("holding_the_pole", "globe"): 6, ("russia", "rus"): 80, ("twin", "north_20"): 120,
            ("twin", "north_45"): 120, ("twin", "south_10"): 120, ("twin", "rus"): 150, ("twin", "globe"): 100}


@pytest.mark.parametrize("grid,frame", CASES)
def test_every_staff_points_south(maps, poles, grid, frame):
    """Every station's staff points where the southerly comes from, within a median of 3 degrees
    and at most 10 (reading a staff of a few pixels off the image, with a coast or border
    crossing it near its station, moves the reading by up to 7), on every frame and for every
    grid; each station is judged on its own, the grids' edge stations among them. Next to the pole
    of a polar view a pixel's error in placing the pole turns the expected direction by more:
    stations r pixels from it are allowed atan(3 / r) where that is more. (The axes themselves
    are checked to a degree at every grid point in tests/render/test_wind_frames.cpp.)"""
    found = staffs(*maps[grid, frame])
    assert len(found) >= STATIONS[grid, frame], len(found)
    pole = poles.get(frame)
    off = np.abs(turn(south_on_canvas(frame, found, pole), found[:, 2]))
    allowed = np.full(len(found), 10.0)
    if pole is not None:
        r = np.hypot(found[:, 0] - pole[0], found[:, 1] - pole[1])
        allowed = np.maximum(allowed, np.degrees(np.arctan2(3.0, r)))
    worst = int(np.argmax(off - allowed))
    assert np.median(off) < 3.0 and (off <= allowed).all(), (np.median(off), found[worst], off[worst])
