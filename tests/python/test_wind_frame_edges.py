"""Winds at the edges of their frames: components made from a direction, and rotated grids.

NBM publishes its 10 m wind as speed (0-2-1) and direction (0-2-0), on its Lambert grid with the
grid-relative flag set on every message (NCEP's projected files flag scalars too). A direction is
in degrees true whatever the grid, so the components made from it run east and north: the point
series reports a westerly from 270 degrees at both ends of the grid, and the barb map on NBM's own
frame draws the westerly along the parallels, as the same wind stored grid-relative is drawn.

A rotated latitude/longitude grid (template 3.1, as RRFS-A's North American files and the
Canadian HRDPS) with grid-relative winds has its u and v along its rotated parallels and
meridians: the point series turns them east and north by the bearing of the rotated parallel at
the point, checked against pyproj's rotated-pole transform, and the direct lane draws a file's
earth-relative winds on such a grid as it draws the same winds stored grid-relative.

The files are written with ecCodes and served by the loopback mirror at the model's address.
"""
import hashlib
import json
import math
import os

import numpy as np
import pytest

import velmora
from direct_support import drawn_map, tool
from rotated_grid_support import grid_coordinates, rotated_grid_keys, write_messages
from sample_run_support import DATE, start_mirror, stop_mirror

eccodes = pytest.importorskip("eccodes")
pyproj = pytest.importorskip("pyproj")
ndimage = pytest.importorskip("scipy.ndimage")

CYCLE = 18
HOUR = 1
VARIABLES = ["wind_u_10m_ms", "wind_v_10m_ms", "wind_speed_10m_ms", "wind_direction_10m_deg"]
EARTH_RADIUS_M = 6371229.0  # the decoder's sphere (shape of the earth 6)

# NBM's CONUS Lambert grid (LoV 265 E, one tangent parallel at 25 N, its first point at
# 19.229 N 233.723448 E, rows south to north), every tenth point: 235 x 160 points 25.4 km apart.
NBM_STEP = 10
NBM_GRID = {
    "gridDefinitionTemplateNumber": 30, "shapeOfTheEarth": 6, "Nx": (2345 - 1) // NBM_STEP + 1,
    "Ny": (1597 - 1) // NBM_STEP + 1, "latitudeOfFirstGridPointInDegrees": 19.229,
    "longitudeOfFirstGridPointInDegrees": 233.723448, "LaDInDegrees": 25.0, "LoVInDegrees": 265.0,
    "Latin1InDegrees": 25.0, "Latin2InDegrees": 25.0, "DxInMetres": 2539.703 * NBM_STEP,
    "DyInMetres": 2539.703 * NBM_STEP, "scanningMode": 64, "latitudeOfSouthernPoleInDegrees": -90.0,
    "longitudeOfSouthernPoleInDegrees": 0.0,
}
NBM_KEY = f"blend.{DATE}/{CYCLE}/core/blend.t{CYCLE}z.core.f{HOUR:03d}.co.grib2"

# A rotated grid over North America, its southern pole that of the Canadian HRDPS grid: rotated
# longitudes -35..35 and latitudes -25..25 every quarter degree, rows south to north.
POLE_LAT, POLE_LON = -36.0885, 245.305
ROT = dict(ni=281, nj=201, step=0.25, rlon0=-35.0, rlat0=-25.0)
ROTATED_GRID = rotated_grid_keys(ROT, POLE_LAT, POLE_LON)
RRFS_KEY = f"rrfs_a/rrfs.{DATE}/{CYCLE}/rrfs.t{CYCLE}z.natlev.3km.f{HOUR:03d}.na.grib2"

# Messages: (discipline, category, number, type of level, level).
SPEED_10M = (0, 2, 1, 103, 10)
DIRECTION_10M = (0, 2, 0, 103, 10)
U_10M = (0, 2, 2, 103, 10)
V_10M = (0, 2, 3, 103, 10)
T_2M = (0, 0, 0, 103, 2)
MSLP = (0, 3, 1, 101, 0)


def write_grib(path, grid, flags, messages):
    """One GRIB2 file of `messages` ((discipline, category, number, level type, level), values)
    on `grid` (ecCodes keys) with the resolution-and-component flags `flags`, at the run's cycle
    and forecast hour, simple packing. Gives the grid's latitudes and longitudes (ecCodes' order)."""
    path.unlink(missing_ok=True)
    write_messages(path, grid, flags, messages)
    return grid_coordinates(grid)


def grid_points(grid):
    return grid["Nx"] * grid["Ny"] if "Nx" in grid else grid["Ni"] * grid["Nj"]


@pytest.fixture()
def mirror(tmp_path, monkeypatch):
    """A loopback mirror of tmp_path/root at NBM's and RRFS's object-store addresses, this process
    pointed at it; gives (root, environment for children)."""
    root = tmp_path / "root"
    root.mkdir()
    proc, env = start_mirror(root, tmp_path)
    try:
        for name in ("VELMORA_NBM_BUCKET_BASE_URL", "VELMORA_RRFS_BUCKET_BASE_URL"):
            env[name] = env["VELMORA_HRRR_BUCKET_BASE_URL"]
        for name, value in env.items():
            if name.startswith("VELMORA_"):
                monkeypatch.setenv(name, value)
        yield root, env
    finally:
        stop_mirror(proc)


def point_report(model, cache, lat, lon):
    return json.loads(velmora.sample_point_timeseries_json(json.dumps(
        {"model": model, "date": DATE, "cycle": CYCLE, "source": "aws", "cache_dir": str(cache), "lat": lat,
         "lon": lon, "forecast_hours": [HOUR], "variables": VARIABLES})))


def point_series(model, cache, lat, lon):
    [hour] = point_report(model, cache, lat, lon)["hours"]
    return hour


def from_cache(model, cache, lat, lon, hits):
    """The hour read again with the same cache folder: its u and v each served from the decode
    cache (`hits` of them) or each decoded again (0), and nothing in the folder set aside."""
    report = point_report(model, cache, lat, lon)
    [fetch] = report["fetches"]
    assert (fetch["selected_field_cache_hits"], fetch["selected_field_cache_misses"]) == (hits, 2 - hits), fetch
    assert not [p for p in cache.rglob("*") if ".corrupt-" in p.name]
    [hour] = report["hours"]
    return hour


# A field record ends with the run and hour it was decoded for: u32 date, u8 cycle hour, u32 hour.
RUN_HOUR_BYTES = 4 + 1 + 4


def component_records(cache):
    """The decode cache's u and v files: a wind component's record ends with its frame flag and
    the frame rule's word (2), then its run and hour; any other record's flag (0 or 1) comes
    before the run and hour."""
    out = [p for p in cache.rglob("*.bin")
           if p.parent.name == "fields" and p.read_bytes()[-1 - RUN_HOUR_BYTES] == 2]
    assert len(out) == 2, out
    return out


def as_earlier_writer(path, grid_relative):
    """Writes the component's file back as the writer before the frame rule did: the record of
    schema 5 without the rule's word (nor the run and hour), with its flag as `grid_relative`
    says, in a sound attested envelope of that writer's schema 6 (u32 schema | u64 record length |
    text SHA-256 | byte list record)."""
    data = path.read_bytes()
    schema = (6).to_bytes(4, "little")
    digest_len = int.from_bytes(data[12:20], "little")
    body = 20 + digest_len
    record_len = int.from_bytes(data[body:body + 8], "little")
    record = bytearray(data[body + 8:body + 8 + record_len - RUN_HOUR_BYTES])
    assert record[-1] == 2
    record = record[:-1]
    record[0:4] = (5).to_bytes(4, "little")
    record[-1] = 1 if grid_relative else 0
    digest = hashlib.sha256(bytes(record)).hexdigest().encode()
    n = len(record).to_bytes(8, "little")
    path.write_bytes(schema + n + len(digest).to_bytes(8, "little") + digest + n + bytes(record))


def direction(u, v):
    return math.degrees(math.atan2(-u, -v)) % 360.0


def turn(a, b):
    """b - a in degrees, in -180..180."""
    return (b - a + 180.0) % 360.0 - 180.0


# ---- Components made from a direction ------------------------------------------------------

def write_nbm(root, wind_messages):
    n = grid_points(NBM_GRID)
    return write_grib(root / NBM_KEY, NBM_GRID, 8, wind_messages + [
        (T_2M, np.full(n, 288.15)), (MSLP, np.linspace(100000.0, 102500.0, n))])


def westerly_from_direction(n):
    return [(SPEED_10M, np.full(n, 10.0)), (DIRECTION_10M, np.full(n, 270.0))]


@pytest.mark.parametrize("lat,lon", [(40.0, -122.0), (40.0, -75.0)])
def test_point_series_reads_a_direction_as_degrees_true(mirror, tmp_path, lat, lon):
    root, _ = mirror
    write_nbm(root, westerly_from_direction(grid_points(NBM_GRID)))
    hour = point_series("nbm", tmp_path / "cache", lat, lon)
    values = hour["values"]
    # The grid point is a few kilometres from the asked one, where the cone turns NBM's axes by
    # about -11 (west) and +8.5 (east) degrees: none of that reaches a direction given in degrees true.
    assert abs(hour["grid_point"]["lat_deg"] - lat) < 0.2 and abs(hour["grid_point"]["lon_deg"] - lon) < 0.2
    assert abs(turn(values["wind_direction_10m_deg"], 270.0)) < 0.01
    assert values["wind_speed_10m_ms"] == pytest.approx(10.0, abs=1e-3)
    assert values["wind_u_10m_ms"] == pytest.approx(10.0, abs=1e-3)
    assert values["wind_v_10m_ms"] == pytest.approx(0.0, abs=1e-3)
    # Read again from the decode cache: the same wind.
    cache = tmp_path / "cache"
    assert from_cache("nbm", cache, lat, lon, hits=2)["values"] == values
    # The components an earlier writer cached carry the direction message's grid-relative flag: they
    # are never served (each decoded again), and the files are then stored anew and served.
    for path in component_records(cache):
        as_earlier_writer(path, grid_relative=True)
    assert from_cache("nbm", cache, lat, lon, hits=0)["values"] == values
    assert from_cache("nbm", cache, lat, lon, hits=2)["values"] == values


def barb_leans(lon, env, work):
    """The barbs of the 2 m temperature / 10 m wind map of the NBM file on its own Lambert frame
    (streamlines off): for each glyph, the direction of its long axis on the map (degrees
    anticlockwise from the canvas's x axis, in -90..90) and the turn of the parallel there, n (lon -
    LoV) with n = sin 25 degrees, the longitude that of the grid point under the glyph. The glyphs
    are what differs between the map and the same map with 3-pixel barbs (the stations do not
    depend on the width)."""
    maps = []
    for width in (None, 3):
        run_env = {k: v for k, v in env.items() if not k.startswith(("VELMORA_BARB_", "VELMORA_PROJECT"))}
        run_env["VELMORA_WIND_STREAMLINES"] = "0"
        if width is not None:
            run_env["VELMORA_BARB_WIDTH"] = str(width)
        out, _ = tool("render", work / f"w{width}", "nbm", DATE, CYCLE, HOUR, "aws", "2m_temperature_10m_winds",
                      env=run_env)
        assert "error" not in out, out.get("error")
        maps.append(drawn_map(out["report"]))
    (plain, (x0, x1, y0, y1)), (wide, _) = maps
    margin = 10  # the frame's double line and the thin gap inside it
    inner = (slice(y0 + margin, y1 - margin + 1), slice(x0 + margin, x1 - margin + 1))
    differs = np.abs(plain[inner] - wide[inner]).max(axis=2) > 0
    labels, count = ndimage.label(ndimage.binary_dilation(differs, iterations=2), structure=np.ones((3, 3), bool))
    # The grid's extent on the map: the pixels of the uniform fill (rows south to north in the file).
    fill = plain[y0 + 60, x0 + 60]
    ys, xs = np.nonzero((plain == fill).all(axis=2))
    gx0, gx1, gy0, gy1 = xs.min(), xs.max(), ys.min(), ys.max()
    nx, ny = NBM_GRID["Nx"], NBM_GRID["Ny"]
    lon = (lon + 180.0) % 360.0 - 180.0
    out = []
    for k, box in enumerate(ndimage.find_objects(labels)):
        py, px = np.nonzero((labels[box] == k + 1) & differs[box])
        px = px + box[1].start + x0 + margin
        py = py + box[0].start + y0 + margin
        cx, cy = px.mean(), py.mean()
        spread = np.stack([px - cx, cy - py])  # y up
        _, axes = np.linalg.eigh(spread @ spread.T)
        lean = (math.degrees(math.atan2(axes[1, 1], axes[0, 1])) + 90.0) % 180.0 - 90.0
        i = int(round((cx - gx0) / (gx1 - gx0) * (nx - 1)))
        j = int(round((gy1 - cy) / (gy1 - gy0) * (ny - 1)))
        if 0 <= i < nx and 0 <= j < ny:
            out.append((lean, math.sin(math.radians(25.0)) * turn(NBM_GRID["LoVInDegrees"], lon[j * nx + i])))
    return np.array(out)


def test_barbs_of_a_direction_lean_with_the_parallels_on_nbms_frame(mirror, tmp_path):
    """A 5 kt westerly (a staff and a half feather) from speed and direction: every staff lies
    along the parallel at its station, which turns by n (lon - LoV) on the Lambert map, from
    about -17 degrees in the west to +13 in the east. The glyph's long axis leans a few degrees
    off its staff towards the feather, alike at every station: the median of the differences is
    that offset, and each glyph is within 2 degrees of it (a few within 5, where a coastline or
    an isobar joins the glyph). Staffs drawn along the grid's rows (the westerly taken as
    grid-relative) would be off by up to the whole turn."""
    root, env = mirror
    n = grid_points(NBM_GRID)
    _, lon = write_nbm(root, [(SPEED_10M, np.full(n, 5.0 * 1852.0 / 3600.0)), (DIRECTION_10M, np.full(n, 270.0))])
    found = barb_leans(lon, env, tmp_path)
    assert len(found) > 200, f"only {len(found)} barbs"
    lean, parallel = found[:, 0], found[:, 1]
    assert parallel.min() < -12.0 and parallel.max() > 10.0
    offset = np.median(lean - parallel)
    assert abs(offset) < 6.0, offset
    off = np.abs(lean - parallel - offset)
    assert np.percentile(off, 90) < 2.0 and off.max() < 5.0, (np.percentile(off, 90), off.max())


# ---- Rotated latitude/longitude grids -------------------------------------------------------

ROTATED_CRS = f"+proj=ob_tran +o_proj=longlat +o_lon_p=0 +o_lat_p={-POLE_LAT} +lon_0={POLE_LON} +R={EARTH_RADIUS_M}"
GEOGRAPHIC_CRS = f"+proj=longlat +R={EARTH_RADIUS_M}"


def rotated_east_bearing(lat, lon):
    """The bearing (degrees clockwise from north) of the grid's rotated parallel at (lat, lon),
    by pyproj: the point in rotated coordinates, two points a hundredth of a rotated degree
    either side along its rotated parallel, and the azimuth between them on the sphere."""
    to_rotated = pyproj.Transformer.from_crs(GEOGRAPHIC_CRS, ROTATED_CRS, always_xy=True)
    to_geographic = pyproj.Transformer.from_crs(ROTATED_CRS, GEOGRAPHIC_CRS, always_xy=True)
    rlon, rlat = to_rotated.transform(lon, lat)
    w_lon, w_lat = to_geographic.transform(np.asarray(rlon) - 0.01, rlat)
    e_lon, e_lat = to_geographic.transform(np.asarray(rlon) + 0.01, rlat)
    azimuth, _, _ = pyproj.Geod(a=EARTH_RADIUS_M, b=EARTH_RADIUS_M).inv(w_lon, w_lat, e_lon, e_lat)
    return azimuth


def rotated_file(root, ug, vg, flags):
    n = grid_points(ROTATED_GRID)
    return write_grib(root / RRFS_KEY, ROTATED_GRID, flags, [(U_10M, np.full(n, ug)), (V_10M, np.full(n, vg))])


def test_rotated_grid_matches_pyprojs_rotated_pole(tmp_path):
    """The file's points as ecCodes places them are pyproj's rotated-pole transform of the
    rotated grid: the two agree on the frame the other tests check against."""
    lat, lon = rotated_file(tmp_path, 1.0, 1.0, 56)
    rlon = ROT["rlon0"] + ROT["step"] * np.arange(ROT["ni"])
    rlat = ROT["rlat0"] + ROT["step"] * np.arange(ROT["nj"])
    glon, glat = pyproj.Transformer.from_crs(ROTATED_CRS, GEOGRAPHIC_CRS, always_xy=True).transform(
        *[a.ravel() for a in np.meshgrid(rlon, rlat)])
    assert np.abs(glat - lat).max() < 1e-4
    assert np.abs(turn(glon, lon)).max() < 1e-4


@pytest.mark.parametrize("lat,lon", [(40.0, -122.0), (40.0, -75.0)])
def test_point_series_turns_a_rotated_grids_winds_east_and_north(mirror, tmp_path, lat, lon):
    """u and v of 8 and -3 m/s along the rotated grid's axes (flags 56, as HRDPS sets them): the
    reported wind is theirs turned by the bearing of the rotated parallel at the grid point, by
    pyproj: about 6 degrees north of east in the west and 31 south of it in the east here. The
    speed is kept, and the winds read back from the decode cache are turned alike."""
    root, _ = mirror
    ug, vg = 8.0, -3.0
    rotated_file(root, ug, vg, 56)
    hour = point_series("rrfs-a", tmp_path / "cache", lat, lon)
    gp, values = hour["grid_point"], hour["values"]
    assert abs(gp["lat_deg"] - lat) < 0.3 and abs(turn(gp["lon_deg"], lon)) < 0.3
    b = math.radians(float(rotated_east_bearing(gp["lat_deg"], gp["lon_deg"])))
    u = ug * math.sin(b) - vg * math.cos(b)
    v = ug * math.cos(b) + vg * math.sin(b)
    assert abs(90.0 - math.degrees(b)) > 5.0, math.degrees(b)
    assert values["wind_u_10m_ms"] == pytest.approx(u, abs=0.01)
    assert values["wind_v_10m_ms"] == pytest.approx(v, abs=0.01)
    assert values["wind_speed_10m_ms"] == pytest.approx(math.hypot(ug, vg), abs=1e-3)
    assert abs(turn(values["wind_direction_10m_deg"], direction(u, v))) < 0.05
    # Read again from the decode cache (the grid's rows cross 180 degrees, which a rotated grid's
    # may): the same turn.
    assert from_cache("rrfs-a", tmp_path / "cache", lat, lon, hits=2)["values"] == values


def test_direct_lane_draws_a_rotated_grids_earth_relative_winds_as_its_grid_relative_ones(tmp_path):
    """One wind (12 and 4 m/s along the rotated grid's axes) written twice on the rotated grid:
    grid-relative (flags 56), and earth-relative (flags 0), turned east and north by pyproj's
    bearing of the rotated parallel at each point. The direct lane turns the second onto the
    grid's axes before drawing, so the two maps (fill, isobars, barbs and streamlines) are one:
    no pixel differs by more than 40 in any channel (antialiased edges move by less). Taken as
    north-aligned, the earth-relative barbs and streamlines would turn by tens of degrees."""
    n = grid_points(ROTATED_GRID)
    ug, vg = 12.0, 4.0
    images = []
    for name, flags in (("grid", 56), ("earth", 0)):
        root = tmp_path / name / "root"
        lat, lon = write_grib(root / RRFS_KEY, ROTATED_GRID, flags, [(T_2M, np.full(n, 288.15))])
        b = np.radians(rotated_east_bearing(lat, lon))
        u, v = (np.full(n, ug), np.full(n, vg)) if flags else (ug * np.sin(b) - vg * np.cos(b),
                                                                ug * np.cos(b) + vg * np.sin(b))
        write_grib(root / RRFS_KEY, ROTATED_GRID, flags, [
            (U_10M, u), (V_10M, v), (T_2M, np.full(n, 288.15)), (MSLP, np.linspace(100000.0, 102500.0, n))])
        proc, env = start_mirror(root, tmp_path / name)
        try:
            env["VELMORA_RRFS_BUCKET_BASE_URL"] = env["VELMORA_HRRR_BUCKET_BASE_URL"]
            out, _ = tool("render", tmp_path / name / "work", "rrfs-a", DATE, CYCLE, HOUR, "aws",
                          "2m_temperature_10m_winds", "--domain", "na,-175,-45,20,85", env=env)
        finally:
            stop_mirror(proc)
        assert "error" not in out, out.get("error")
        images.append(drawn_map(out["report"])[0])
    grid, earth = images
    differs = np.abs(grid - earth).max(axis=2)
    assert (differs > 40).sum() == 0, (differs > 40).sum()
