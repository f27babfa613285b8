"""A real map: HRRR temperature as a projected triangle raster on its Lambert conformal map.

The hrrr_raster_map test program (tests/render/tool) decodes the HRRR message of
../shared/data/grib2/gribberish/hrrr.t06z.wrfsfcf01-TMP.grib2 with velmora's GRIB2 library
(kelvor; the file's only temperature field is the surface temperature, TMP at level type 1,
2023-07-22 06Z + 1 h), projects its 1799 x 1059 points on the grid's own cone (standard
parallel 38.5, orientation -97.5) as a projected map (the grid's extent, 2 % padding, widened
to the image's aspect, with the Natural Earth coastline, lakes, country borders and state lines
projected into it as its basemap lines), draws the field in degrees Fahrenheit as two
triangles per grid cell, feathers the edge, blends it over a white map and draws the lines on
top.

test_triangle_raster_against_eccodes_and_pyproj checks the raster itself with independent
peers: ecCodes decodes the same message (values and the latitude/longitude of every point),
pyproj projects the points on the same sphere (R = 6 370 000 m), and numpy interpolates the
value at each pixel centre on the two triangles of its grid cell (the cell from the grid's
regular spacing on the cone, the triangle and its weights from the projected corners, with
the 32-bit rounding of the coordinates that the renderer's grids hold). The tool colours the raster with
an index colour map of 0.01 F steps; a pixel's step must equal the peer's step, give or take
one where the value lies within rounding of a step edge (ecCodes and kelvor unpack the same
integers but may round the scaling differently in the last bit).

test_map_matches_baseline compares the finished PNG with the baselines in
tests/render/baselines: a pixel differs when one of its channels differs by more than
PIXEL_TOLERANCE, and at most MAX_DIFFERING_FRACTION of the pixels may differ. The render is
deterministic (the raster's rows and triangles do not depend on the thread count), so on one
build the images are identical; the threshold leaves room for another compiler or libm
moving a value across a colour step (one pixel changes by a whole palette step) or an
antialiased line edge by a count or two. On failure the test writes the rendered image and a
diff image "<name>.diff.png" (differing pixels in red over a faded copy of the baseline) into
pytest's temporary folder and names both in the failure message. VELMORA_UPDATE_BASELINES=1
rewrites the baselines instead (look at them first).
"""
import os
import subprocess
from pathlib import Path

import numpy as np
import pytest

from built_tools import ROOT, find_built_tool

eccodes = pytest.importorskip("eccodes")
pyproj = pytest.importorskip("pyproj")
Image = pytest.importorskip("PIL.Image")

DATA = Path(os.environ.get("VELMORA_SHARED_DATA") or ROOT.parent / "shared" / "data")
GRIB = DATA / "grib2" / "gribberish" / "hrrr.t06z.wrfsfcf01-TMP.grib2"
BASELINES = ROOT / "tests" / "render" / "baselines"
BASEMAP = ROOT / "assets" / "basemap"
WIDTH, HEIGHT = 480, 300
PIXEL_TOLERANCE = 8
MAX_DIFFERING_FRACTION = 0.005

if not GRIB.is_file():
    pytest.skip(f"{GRIB} is not present", allow_module_level=True)


def tool():
    return find_built_tool("VELMORA_HRRR_RASTER_MAP", "render", "hrrr_raster_map")


def run_tool(basemap, set_name, out, width, height):
    subprocess.run([str(tool()), str(GRIB), str(basemap), set_name, str(out), str(width), str(height)],
                   check=True, capture_output=True)


def decode_with_eccodes():
    with open(GRIB, "rb") as f:
        h = eccodes.codes_grib_new_from_file(f)
        try:
            nx = eccodes.codes_get(h, "Nx")
            ny = eccodes.codes_get(h, "Ny")
            assert eccodes.codes_get(h, "gridType") == "lambert"
            assert eccodes.codes_get(h, "jScansPositively") == 1
            values = eccodes.codes_get_values(h).reshape(ny, nx)
            lats = eccodes.codes_get_array(h, "latitudes").reshape(ny, nx)
            lons = eccodes.codes_get_array(h, "longitudes").reshape(ny, nx)
        finally:
            eccodes.codes_release(h)
    return values, lats, lons  # row 0 is the southern row, as stored


def framed_extent(x, y, pad, aspect):
    x_min, x_max, y_min, y_max = x.min(), x.max(), y.min(), y.max()
    dx, dy = (x_max - x_min) * pad / 2, (y_max - y_min) * pad / 2
    x_min, x_max, y_min, y_max = x_min - dx, x_max + dx, y_min - dy, y_max + dy
    w, h = x_max - x_min, y_max - y_min
    if w / max(h, 1e-12) > aspect:
        g = (w / aspect - h) / 2
        y_min, y_max = y_min - g, y_max + g
    else:
        g = (aspect * h - w) / 2
        x_min, x_max = x_min - g, x_max + g
    return x_min, x_max, y_min, y_max


def test_triangle_raster_against_eccodes_and_pyproj(tmp_path):
    width, height = 400, 260
    out = tmp_path / "raster.rgba"
    run_tool(BASEMAP, "raster-index", out, width, height)
    raster = np.fromfile(out, dtype=np.uint8).reshape(height, width, 4)

    kelvin, lats, lons = decode_with_eccodes()
    ny, nx = kelvin.shape
    values = (kelvin - 273.15) * 9.0 / 5.0 + 32.0
    proj = pyproj.Proj("+proj=lcc +lat_1=38.5 +lat_2=38.5 +lat_0=38.5 +lon_0=-97.5 +R=6370000 +units=m +no_defs")
    # The renderer's grids hold 32-bit coordinates: project the same rounded points.
    x, y = proj(lons.astype(np.float32).astype(np.float64), lats.astype(np.float32).astype(np.float64))
    x_min, x_max, y_min, y_max = framed_extent(x, y, 0.02, width / height)
    # Grid points as map pixels (px = fx (W - 1), py = fy (H - 1)), pixels sampled at centres.
    gx = (x - x_min) / (x_max - x_min) * (width - 1)
    gy = (1.0 - (y - y_min) / (y_max - y_min)) * (height - 1)

    # The grid is regular on the cone up to the 32-bit rounding of its coordinates: the cell
    # under a pixel centre comes from the regular fit, its value from the two triangles.
    di = (gx[0, -1] - gx[0, 0]) / (nx - 1)
    dj = (gy[-1, 0] - gy[0, 0]) / (ny - 1)
    ii, jj = np.meshgrid(np.arange(nx), np.arange(ny))
    assert np.abs(gx - (gx[0, 0] + ii * di)).max() < 1e-2 * abs(di)
    assert np.abs(gy - (gy[0, 0] + jj * dj)).max() < 1e-2 * abs(dj)
    pc, pr = np.meshgrid(np.arange(width) + 0.5, np.arange(height) + 0.5)
    fi = (pc - gx[0, 0]) / di
    fj = (pr - gy[0, 0]) / dj
    margin = 1e-2
    inside = (fi > margin) & (fi < nx - 1 - margin) & (fj > margin) & (fj < ny - 1 - margin)
    outside = (fi < -margin) | (fi > nx - 1 + margin) | (fj < -margin) | (fj > ny - 1 + margin)
    painted = raster[..., 3] > 0
    assert painted[inside].all()
    assert not painted[outside].any()
    assert inside.mean() > 0.8

    i = np.clip(np.floor(fi[inside]).astype(int), 0, nx - 2)
    j = np.clip(np.floor(fj[inside]).astype(int), 0, ny - 2)
    px, py = pc[inside], pr[inside]

    def corner(di_, dj_):
        return gx[j + dj_, i + di_], gy[j + dj_, i + di_], values[j + dj_, i + di_]

    def barycentric(a, b, c):
        (x0, y0, _), (x1, y1, _), (x2, y2, _) = a, b, c
        d = (x2 - x0) * (y1 - y0) - (x1 - x0) * (y2 - y0)
        w0 = ((px - x1) * (y2 - y1) - (py - y1) * (x2 - x1)) / d
        w1 = ((px - x2) * (y0 - y2) - (py - y2) * (x0 - x2)) / d
        w2 = ((px - x0) * (y1 - y0) - (py - y0) * (x1 - x0)) / d
        return w0, w1, w2, w0 * a[2] + w1 * b[2] + w2 * c[2]

    # Triangles (i, j), (i + 1, j), (i + 1, j + 1) and (i, j), (i + 1, j + 1), (i, j + 1); the
    # second is drawn later and wins where both hold the pixel.
    first = barycentric(corner(0, 0), corner(1, 0), corner(1, 1))
    second = barycentric(corner(0, 0), corner(1, 1), corner(0, 1))
    in_second = np.minimum(np.minimum(second[0], second[1]), second[2]) >= -1e-6
    want_value = np.where(in_second, second[3], first[3])
    want = np.floor((want_value + 20.0) / 0.01).astype(np.int64)
    got = raster[..., 0].astype(np.int64)[inside] | (raster[..., 1].astype(np.int64)[inside] << 8)
    assert np.abs(got - want).max() <= 1
    assert (got == want).mean() > 0.999

    # Feathering: the filled area's outer ring of pixels has alpha 216, the rest 255.
    alpha = raster[..., 3]
    assert set(np.unique(alpha).tolist()) == {0, 216, 255}
    rows = np.nonzero(painted.any(axis=1))[0]
    assert (alpha[rows[0]][painted[rows[0]]] == 216).all()


def diff_image(got, want):
    bad = (np.abs(got.astype(np.int16) - want.astype(np.int16)) > PIXEL_TOLERANCE).any(axis=2)
    faded = (want[..., :3].astype(np.float64) * 0.3 + 255 * 0.7).astype(np.uint8)
    faded[bad] = (255, 0, 0)
    return bad, Image.fromarray(faded, "RGB")


BASELINE_CASES = [("110m", "natural_earth_110m", "ne_110m"), ("10m", "natural_earth_10m", "ne_10m")]


@pytest.mark.parametrize("name,folder,prefix", BASELINE_CASES, ids=[c[0] for c in BASELINE_CASES])
def test_map_matches_baseline(name, folder, prefix, tmp_path):
    basemap = BASEMAP / folder
    if not (basemap / f"{prefix}_coastline.shp").exists():
        pytest.skip(f"{basemap} is not set up (tools/setup.sh assembles the 1:10m set)")
    out = tmp_path / f"hrrr_tmp_lambert_{name}.png"
    run_tool(basemap, prefix, out, WIDTH, HEIGHT)
    got = np.asarray(Image.open(out).convert("RGBA"))
    assert got.shape == (HEIGHT, WIDTH, 4)
    assert (got[..., 3] == 255).all()
    baseline = BASELINES / f"hrrr_tmp_lambert_{name}.png"
    if os.environ.get("VELMORA_UPDATE_BASELINES") == "1":
        BASELINES.mkdir(parents=True, exist_ok=True)
        Image.fromarray(got[..., :3], "RGB").save(baseline, optimize=True)
        pytest.skip(f"rewrote {baseline}")
    want = np.asarray(Image.open(baseline).convert("RGBA"))
    assert want.shape == got.shape
    bad, diff = diff_image(got, want)
    fraction = bad.mean()
    if fraction > MAX_DIFFERING_FRACTION:
        diff_path = tmp_path / f"hrrr_tmp_lambert_{name}.diff.png"
        diff.save(diff_path)
        pytest.fail(f"{bad.sum()} pixels ({fraction:.3%}) differ from {baseline} by more than {PIXEL_TOLERANCE} "
                    f"(allowed {MAX_DIFFERING_FRACTION:.1%}); rendered {out}, diff {diff_path}")
