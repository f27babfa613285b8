"""RRFS-A's North American files on a rotated latitude/longitude grid, written with ecCodes.

RRFS-A's `na` files (natlev and prslev) lie on a rotated grid (GRIB2 template 3.1) whose southern
pole is at -35 degrees, 247 degrees east: the rotated equator's centre at 55 N 113 W. The files here
hold that grid every half degree (rotated longitudes -61..61, latitudes -37..37), with surface fields
that encode each point's latitude and longitude, and a 20 m/s southerly (earth-relative) stored
along the rotated axes, as RRFS-A stores its winds. The same fields on a regular 0.5 degree
latitude/longitude twin, missing outside the rotated grid, are what a map of the rotated file must
look like.

A helper module for the test files; holds no tests itself.
"""
import numpy as np
import pytest

from sample_run_support import DATE

eccodes = pytest.importorskip("eccodes")
pyproj = pytest.importorskip("pyproj")

CYCLE = 18
HOUR = 1
EARTH_RADIUS_M = 6371229.0  # the decoder's sphere (shape of the earth 6)
POLE_LAT, POLE_LON = -35.0, 247.0
ROT = dict(ni=245, nj=149, step=0.5, rlon0=-61.0, rlat0=-37.0)


def rotated_grid_keys(rot, pole_lat, pole_lon):
    """The ecCodes keys of a rotated latitude/longitude grid (template 3.1) of `rot` (ni, nj, step,
    rlon0, rlat0: rotated degrees, rows south to north) about the southern pole given."""
    return {
        "gridDefinitionTemplateNumber": 1, "shapeOfTheEarth": 6, "Ni": rot["ni"], "Nj": rot["nj"],
        "latitudeOfFirstGridPointInDegrees": rot["rlat0"], "longitudeOfFirstGridPointInDegrees": rot["rlon0"] % 360.0,
        "latitudeOfLastGridPointInDegrees": rot["rlat0"] + rot["step"] * (rot["nj"] - 1),
        "longitudeOfLastGridPointInDegrees": rot["rlon0"] + rot["step"] * (rot["ni"] - 1),
        "iDirectionIncrementInDegrees": rot["step"], "jDirectionIncrementInDegrees": rot["step"], "scanningMode": 64,
        "latitudeOfSouthernPoleInDegrees": pole_lat, "longitudeOfSouthernPoleInDegrees": pole_lon,
        "angleOfRotationInDegrees": 0.0,
    }


ROTATED_GRID = rotated_grid_keys(ROT, POLE_LAT, POLE_LON)
# The twin: 0.5 degrees from 180 W eastward and from 90 N southward to the equator.
TWIN_STEP = 0.5
TWIN_GRID = {
    "gridDefinitionTemplateNumber": 0, "shapeOfTheEarth": 6, "Ni": 720, "Nj": 181,
    "latitudeOfFirstGridPointInDegrees": 90.0, "longitudeOfFirstGridPointInDegrees": 180.0,
    "latitudeOfLastGridPointInDegrees": 0.0, "longitudeOfLastGridPointInDegrees": 179.5,
    "iDirectionIncrementInDegrees": TWIN_STEP, "jDirectionIncrementInDegrees": TWIN_STEP, "scanningMode": 0,
}


def run_keys(hour):
    """The addresses of the run's natlev and prslev `na` files at forecast hour `hour`."""
    return [f"rrfs_a/rrfs.{DATE}/{CYCLE}/rrfs.t{CYCLE}z.{kind}.3km.f{hour:03d}.na.grib2" for kind in ("natlev", "prslev")]


NAT_KEY, PRS_KEY = run_keys(HOUR)
SOUTHERLY_MS = 20.0



def rotated_crs(pole_lat, pole_lon):
    """pyproj's rotated-pole system of a GRIB2 rotated grid about the southern pole given."""
    return f"+proj=ob_tran +o_proj=longlat +o_lon_p=0 +o_lat_p={-pole_lat} +lon_0={pole_lon} +R={EARTH_RADIUS_M}"


ROTATED_CRS = rotated_crs(POLE_LAT, POLE_LON)
GEOGRAPHIC_CRS = f"+proj=longlat +R={EARTH_RADIUS_M}"
MISSING = 9999.0


def temperature_c(lat, lon):
    """2 m temperature (degrees C) at (lat, lon): colder northward, warmer eastward."""
    lon = (np.asarray(lon) + 180.0) % 360.0 - 180.0
    return 30.0 - 0.6 * (np.asarray(lat) - 10.0) + 0.15 * (lon + 110.0)


def surface_fields(lat, lon):
    """The surface messages' values at the points: ((discipline, category, number, level type,
    level), values) in SI units, the wind apart; surface CAPE among them (RRFS-A's native field)."""
    lon = (np.asarray(lon) + 180.0) % 360.0 - 180.0
    t = temperature_c(lat, lon)
    td = t - 4.0 - 0.08 * (np.asarray(lat) - 10.0)
    p_sfc = 100500.0 + 8.0 * (lon + 110.0)
    es = 6.112 * np.exp(17.67 * t / (t + 243.5))
    e = 6.112 * np.exp(17.67 * td / (td + 243.5))
    q = 0.622 * e / (p_sfc / 100.0 - 0.378 * e)
    mslp = 100000.0 + 45.0 * (np.asarray(lat) - 10.0) + 12.0 * (lon + 110.0)
    gust = 4.0 + 0.25 * (np.asarray(lat) - 10.0) + 0.05 * (lon + 110.0)
    cape = 40.0 * (np.asarray(lat) - 10.0) + 5.0 * (lon + 110.0)
    return [((0, 0, 0, 103, 2), t + 273.15), ((0, 0, 6, 103, 2), td + 273.15), ((0, 1, 1, 103, 2), 100.0 * e / es),
            ((0, 1, 0, 103, 2), q), ((0, 3, 0, 1, 0), p_sfc), ((0, 3, 5, 1, 0), np.zeros_like(t)),
            ((0, 3, 1, 101, 0), mslp), ((0, 3, 192, 101, 0), mslp), ((0, 2, 22, 1, 0), gust),
            ((0, 7, 6, 1, 0), cape)]


def rotated_coordinates(lat, lon, crs=ROTATED_CRS):
    """Rotated longitudes and latitudes of geographic points, by pyproj."""
    return pyproj.Transformer.from_crs(GEOGRAPHIC_CRS, crs, always_xy=True).transform(lon, lat)


def rotated_east_bearing(lat, lon, crs=ROTATED_CRS):
    """The bearing (degrees clockwise from north) of the rotated parallel at (lat, lon), by pyproj:
    the mean of the azimuths, at the point, towards the points a hundredth of a rotated degree
    east of it and away from the one as far west (`crs`: the rotated system, RRFS-A's by
    default)."""
    to_geographic = pyproj.Transformer.from_crs(crs, GEOGRAPHIC_CRS, always_xy=True)
    rlon, rlat = rotated_coordinates(lat, lon, crs)
    w_lon, w_lat = to_geographic.transform(np.asarray(rlon) - 0.01, rlat)
    e_lon, e_lat = to_geographic.transform(np.asarray(rlon) + 0.01, rlat)
    geod = pyproj.Geod(a=EARTH_RADIUS_M, b=EARTH_RADIUS_M)
    ahead, _, _ = geod.inv(lon, lat, e_lon, e_lat)
    _, back, _ = geod.inv(w_lon, w_lat, lon, lat)
    ahead, back = np.radians(ahead), np.radians(np.asarray(back) + 180.0)
    return np.degrees(np.arctan2(np.sin(ahead) + np.sin(back), np.cos(ahead) + np.cos(back)))


def write_messages(path, grid, flags, messages, bitmap=False, hour=HOUR):
    """One GRIB2 file of `messages` ((discipline, category, number, level type, level), values) on
    `grid` (ecCodes keys) with the resolution-and-component flags, at the run's cycle and `hour`;
    NaN values are written as missing (a bitmap) when `bitmap`."""
    path.parent.mkdir(parents=True, exist_ok=True)
    with open(path, "ab") as f:
        for (discipline, category, number, level_type, level), values in messages:
            h = eccodes.codes_grib_new_from_samples("GRIB2")
            try:
                for key, value in grid.items():
                    eccodes.codes_set(h, key, value)
                eccodes.codes_set(h, "resolutionAndComponentFlags", flags)
                for key, value in [("discipline", discipline), ("parameterCategory", category),
                                   ("parameterNumber", number), ("dataDate", int(DATE)), ("dataTime", CYCLE * 100),
                                   ("indicatorOfUnitOfTimeRange", 1), ("forecastTime", hour),
                                   ("typeOfFirstFixedSurface", level_type), ("scaleFactorOfFirstFixedSurface", 0),
                                   ("scaledValueOfFirstFixedSurface", level), ("bitsPerValue", 16)]:
                    eccodes.codes_set(h, key, value)
                values = np.asarray(values, dtype=float)
                if bitmap:
                    eccodes.codes_set(h, "missingValue", MISSING)
                    eccodes.codes_set(h, "bitmapPresent", 1)
                    values = np.where(np.isfinite(values), values, MISSING)
                eccodes.codes_set_values(h, values)
                eccodes.codes_write(h, f)
            finally:
                eccodes.codes_release(h)


def grid_coordinates(grid):
    """The grid's latitudes and longitudes in ecCodes' order."""
    h = eccodes.codes_grib_new_from_samples("GRIB2")
    try:
        for key, value in grid.items():
            eccodes.codes_set(h, key, value)
        eccodes.codes_set_values(h, np.zeros(grid["Nx"] * grid["Ny"] if "Nx" in grid else grid["Ni"] * grid["Nj"]))
        return eccodes.codes_get_array(h, "latitudes"), eccodes.codes_get_array(h, "longitudes")
    finally:
        eccodes.codes_release(h)


def inside_rotated_grid(lat, lon):
    """Whether geographic points lie within the rotated grid's extent."""
    rlon, rlat = rotated_coordinates(lat, lon)
    rlon, rlat = np.asarray(rlon), np.asarray(rlat)
    return ((rlon >= ROT["rlon0"]) & (rlon <= ROT["rlon0"] + ROT["step"] * (ROT["ni"] - 1)) &
            (rlat >= ROT["rlat0"]) & (rlat <= ROT["rlat0"] + ROT["step"] * (ROT["nj"] - 1)))


def write_run(root, twin=False, southerly=SOUTHERLY_MS):
    """The run's natlev and prslev `na` files under `root`, with a southerly of `southerly` m/s: on
    the rotated grid (winds along its axes, flags 8), or on the regular twin (winds east and north,
    flags 0; every value missing outside the rotated grid). Gives the grid's latitudes and
    longitudes."""
    grid = TWIN_GRID if twin else ROTATED_GRID
    lat, lon = grid_coordinates(grid)
    messages = surface_fields(lat, lon)
    n = lat.size
    if twin:
        u, v = np.zeros(n), np.full(n, float(southerly))
        outside = ~inside_rotated_grid(lat, lon)
        messages = [(key, np.where(outside, np.nan, values)) for key, values in messages]
        u, v = np.where(outside, np.nan, u), np.where(outside, np.nan, v)
    else:
        # The southerly along the rotated axes: the rotated parallel bears b clockwise from north.
        b = np.radians(rotated_east_bearing(lat, lon))
        u, v = southerly * np.cos(b), southerly * np.sin(b)
    messages += [((0, 2, 2, 103, 10), u), ((0, 2, 3, 103, 10), v)]
    for key in (NAT_KEY, PRS_KEY):
        (root / key).unlink(missing_ok=True)
        write_messages(root / key, grid, 0 if twin else 8, messages, bitmap=twin)
    return lat, lon


def write_wind_run(root, grid, east, north, hour, crs=None):
    """The run's natlev and prslev `na` files under `root` at forecast hour `hour`, on `grid`
    (ecCodes keys), holding a uniform earth-relative wind of `east` and `north` m/s over constant
    surface fields (15 degrees C, 1013.25 hPa: a map of one colour without isobars): stored along
    the rotated axes (flags 8) of the rotated system `crs` (rotated_crs), or east and north
    (flags 0) without one."""
    lat, lon = grid_coordinates(grid)
    n = lat.size
    if crs is None:
        u, v = np.full(n, float(east)), np.full(n, float(north))
    else:
        # The rotated parallel bears b clockwise from north: x is (sin b, cos b) in east and north,
        # y a quarter turn anticlockwise from it.
        b = np.radians(rotated_east_bearing(lat, lon, crs))
        u = east * np.sin(b) + north * np.cos(b)
        v = -east * np.cos(b) + north * np.sin(b)
    messages = [((0, 0, 0, 103, 2), np.full(n, 288.15)), ((0, 3, 1, 101, 0), np.full(n, 101325.0)),
                ((0, 2, 2, 103, 10), u), ((0, 2, 3, 103, 10), v)]
    for key in run_keys(hour):
        (root / key).unlink(missing_ok=True)
        write_messages(root / key, grid, 0 if crs is None else 8, messages, hour=hour)


def use_mirror(mp, mirror_env):
    """Point the run's download settings (monkeypatch `mp`) at the mirror of `mirror_env`; RRFS-A's
    bucket is served beside HRRR's."""
    for name, value in mirror_env.items():
        if name.startswith("VELMORA_") and name.endswith(("_URL", "_MS", "_STATE")):
            mp.setenv(name, value)
    mp.setenv("VELMORA_RRFS_BUCKET_BASE_URL", mirror_env["VELMORA_HRRR_BUCKET_BASE_URL"])
