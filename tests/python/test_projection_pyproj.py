"""Map projections against pyproj (PROJ) on the same sphere, R = 6 370 000 m.

The projection_probe test program (tests/render/tool) projects points with velmora's
projectors; pyproj.Proj projects the same points with the matching PROJ string (+R=6370000,
no false easting or northing). Both evaluate the same closed-form spherical formulas, so the
results agree to rounding: 1e-6 m absolute in x and y (the formulas' intermediate values are
up to ~1e7 m, and PROJ computes rho from tan/pow in a different order: differences of a few
1e-9 m are expected) and 1e-9 degrees in the inverse.

Polar stereographic: velmora scales the pole by k = (1 + sin(true latitude)) / 2; PROJ's
+lat_ts gives akm1 = cos(phi_ts) / tan(pi/4 - phi_ts/2) = 1 + sin(phi_ts) = 2k, the same map,
and so does +k_0=k at the pole; both spellings are checked for the north pole. For the south
pole velmora keeps the signed true latitude in k (true latitude -71 gives k = 0.027, a uniform
scale of the whole map that the projected frame absorbs), while PROJ's +lat_ts takes the true
latitude's magnitude; the south case is therefore compared with +k_0 = velmora's k.

Robinson: velmora interpolates the published table linearly between its 5-degree rows; PROJ
fits cubic splines through the same rows, so the two agree at the rows (the table nodes) and
nowhere else; only nodes are compared, in both directions (rows 0..85 forward, as velmora
clamps 90 to 89.999; rows 0..90 inverse). PROJ stores its table as 32-bit floats, so its node
values are off by up to half a float step (6e-8 relative): the tolerance is 1.1 m in x and y
(6e-8 of 5406219 m * pi and of 8614151 m) and 5e-5 degrees in the inverse (the float
nodes, and PROJ inverts its splines by iteration to its own tolerance). Longitudes 180
degrees from the central meridian are the seam: velmora puts them on the east edge (+x), PROJ
on the west edge; test_robinson_seam checks velmora's side.

Plate carree keeps degrees; PROJ's eqc on a sphere of radius 180/pi gives degrees too.
"""
import math
import subprocess

import numpy as np
import pytest
import pyproj

from built_tools import find_built_tool

R = 6370000.0
XY_TOL_M = 1e-6
LL_TOL_DEG = 1e-9
ROBINSON_XY_TOL_M = 1.1
ROBINSON_LL_TOL_DEG = 5e-5
K_SOUTH_71 = (1 + math.sin(math.radians(-71))) / 2


def probe(mode, spec, pairs):
    tool = find_built_tool("VELMORA_PROJECTION_PROBE", "render", "projection_probe")
    text = "".join(f"{a!r} {b!r}\n" for a, b in pairs)
    run = subprocess.run([str(tool), mode, spec], input=text, capture_output=True, text=True, check=True)
    out = []
    for line in run.stdout.splitlines():
        out.append(None if line == "none" else tuple(float(v) for v in line.split()))
    assert len(out) == len(pairs)
    return out


def grid(lats, lons):
    return [(float(a), float(b)) for a in lats for b in lons]


# (name, probe spec, PROJ string, latitudes, longitudes)
CASES = [
    ("lcc CONUS secant", "lcc:33,45,-97,40",
     "+proj=lcc +lat_1=33 +lat_2=45 +lat_0=40 +lon_0=-97 +R=6370000 +units=m +no_defs",
     np.arange(15, 61, 5), np.arange(-140, -49, 10)),
    ("lcc HRRR tangent 38.5", "lcc:38.5,38.5,-97.5,38.5",
     "+proj=lcc +lat_1=38.5 +lat_2=38.5 +lat_0=38.5 +lon_0=-97.5 +R=6370000 +units=m +no_defs",
     np.arange(20, 56, 5), np.arange(-135, -59, 15)),
    ("lcc southern cone", "lcc:-30,-60,140,-40",
     "+proj=lcc +lat_1=-30 +lat_2=-60 +lat_0=-40 +lon_0=140 +R=6370000 +units=m +no_defs",
     np.arange(-70, -9, 10), np.arange(100, 181, 10)),
    ("albers CONUS", "albers:29.5,45.5,-96,23",
     "+proj=aea +lat_1=29.5 +lat_2=45.5 +lat_0=23 +lon_0=-96 +R=6370000 +units=m +no_defs",
     np.arange(10, 71, 10), np.arange(-170, -19, 15)),
    ("albers southern", "albers:-18,-36,132,0",
     "+proj=aea +lat_1=-18 +lat_2=-36 +lat_0=0 +lon_0=132 +R=6370000 +units=m +no_defs",
     np.arange(-50, 1, 10), np.arange(100, 171, 10)),
    ("mercator true scale 20", "merc:20,-60",
     "+proj=merc +lat_ts=20 +lon_0=-60 +R=6370000 +units=m +no_defs",
     np.arange(-80, 81, 10), np.arange(-179, 180, 22)),
    ("mercator equator", "merc:0,0",
     "+proj=merc +lat_ts=10 +lon_0=0 +R=6370000 +units=m +no_defs",  # 0 is fixed to 10
     np.arange(-60, 61, 20), np.arange(-170, 171, 34)),
    ("stereographic north, lat_ts", "stere:60,-105,0",
     "+proj=stere +lat_0=90 +lat_ts=60 +lon_0=-105 +R=6370000 +units=m +no_defs",
     np.arange(10, 90, 10), np.arange(-180, 180, 30)),
    ("stereographic north, k_0", "stere:60,-105,0",
     f"+proj=stere +lat_0=90 +k_0={(1 + math.sin(math.radians(60))) / 2!r} +lon_0=-105 +R=6370000 +units=m +no_defs",
     np.arange(10, 90, 10), np.arange(-180, 180, 30)),
    ("stereographic south", "stere:-71,0,1",
     f"+proj=stere +lat_0=-90 +k_0={K_SOUTH_71!r} +lon_0=0 +R=6370000 +units=m +no_defs",
     np.arange(-80, -9, 10), np.arange(-180, 180, 30)),
    ("robinson nodes", "robinson:0",
     "+proj=robin +lon_0=0 +R=6370000 +units=m +no_defs",
     np.concatenate([np.arange(0, 86, 5), -np.arange(5, 86, 5)]), np.arange(-170, 171, 20)),
    ("robinson nodes, shifted meridian", "robinson:-150",
     "+proj=robin +lon_0=-150 +R=6370000 +units=m +no_defs",
     np.arange(-85, 86, 5), np.arange(-320, 20, 37)),
    ("plate carree, centre 170", "plate_carree:170",
     f"+proj=eqc +lon_0=170 +R={180 / math.pi!r} +units=m +no_defs",
     np.arange(-80, 81, 20), np.arange(-9, 350, 20)),
]


@pytest.mark.parametrize("name,spec,proj,lats,lons", CASES, ids=[c[0] for c in CASES])
def test_forward_matches_pyproj(name, spec, proj, lats, lons):
    pairs = grid(lats, lons)
    ours = probe("forward", spec, pairs)
    p = pyproj.Proj(proj)
    lat_a = np.array([a for a, _ in pairs])
    lon_a = np.array([b for _, b in pairs])
    x, y = p(lon_a, lat_a)
    tol = ROBINSON_XY_TOL_M if name.startswith("robinson") else XY_TOL_M
    for (lat, lon), (ox, oy), px, py in zip(pairs, ours, x, y):
        assert ox == pytest.approx(px, abs=tol, rel=1e-12), (name, lat, lon)
        assert oy == pytest.approx(py, abs=tol, rel=1e-12), (name, lat, lon)


@pytest.mark.parametrize("name,spec,proj,lats,lons", CASES, ids=[c[0] for c in CASES])
def test_inverse_matches_pyproj(name, spec, proj, lats, lons):
    p = pyproj.Proj(proj)
    pairs = grid(lats, lons)
    if name.startswith("robinson"):
        pairs += [(90.0, float(lon)) for lon in lons] + [(-90.0, float(lon)) for lon in lons]
    lat_a = np.array([a for a, _ in pairs])
    lon_a = np.array([b for _, b in pairs])
    x, y = p(lon_a, lat_a)
    ours = probe("inverse", spec, list(zip(x.tolist(), y.tolist())))
    back_lon, back_lat = p(x, y, inverse=True)
    tol = ROBINSON_LL_TOL_DEG if name.startswith("robinson") else LL_TOL_DEG
    for (lat, lon), got, blat, blon in zip(pairs, ours, back_lat, back_lon):
        assert got is not None, (name, lat, lon)
        glat, glon = got
        assert glat == pytest.approx(blat, abs=tol), (name, lat, lon)
        if abs(blat) < 90:  # the longitude of a pole is arbitrary
            # Compare longitudes on the circle: +-180 are the same meridian.
            d = (glon - blon + 180.0) % 360.0 - 180.0
            assert abs(d) <= tol, (name, lat, lon, glon, blon)
        assert -180.0 < glon <= 180.0


def test_robinson_node_values_are_snyders_table():
    """Spot rows of the table through the probe: y/8614151 is PDFE, x/(5406219 pi) is PLEN."""
    rows = {0: (1.0, 0.0), 30: (0.96, 0.372), 45: (0.8962, 0.5571), 85: (0.5722, 0.9761)}
    got = probe("forward", "robinson:0", [(float(lat), 180.0) for lat in rows])
    for (lat, (plen, pdfe)), (x, y) in zip(rows.items(), got):
        assert x / (5406219.0 * math.pi) == pytest.approx(plen, abs=1e-12)
        assert y / 8614151.0 == pytest.approx(pdfe, abs=1e-12)


def test_robinson_seam():
    """180 degrees from the central meridian is the east edge: longitude -30 on a map centred
    at 150 has x = +5406219 pi, and a hair west of the seam flips to the west edge."""
    got = probe("forward", "robinson:150", [(0.0, -30.0), (0.0, -30.5), (0.0, -29.5)])
    assert got[0][0] == pytest.approx(5406219.0 * math.pi, abs=1e-6)
    assert got[1][0] == pytest.approx(5406219.0 * math.radians(179.5), abs=1e-6)
    assert got[2][0] == pytest.approx(-5406219.0 * math.radians(179.5), abs=1e-6)
