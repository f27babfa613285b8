"""Real maps with every data layer, drawn end to end through the renderer's PNG entry point.

The layer_maps test program (tests/render/tool) reads GRIB2 fields with velmora's GRIB2 library
and the volume decoder's grid order (northernmost row first, as products hand fields to the
renderer), builds a palette-fill request on the grid's own Lambert conformal projected map
(CONUS basemap, Filled or White), adds its layers and writes the PNG with
MapRenderer::save_png_profile_with_options_and_style in the operational-fast plot style:

  t2m   the sample run's surface file (tools/make_sample_run.py): 2 m temperature filled, mean
        sea level pressure contours every 4 hPa with labels and highs and lows, 10 m barbs;
  h500  the sample run's pressure file: 500 hPa wind speed filled, 500 hPa height contours
        every 6 dam with labels and highs and lows, 500 hPa streamlines;
  tmp   the HRRR surface temperature of ../shared/data (1799 x 1059 points) filled, with dashed
        contours every 20 F (every second one major), labels and highs and lows.

Each map is rendered on 1 and on 8 threads: the PNG files must be byte for byte the same (every
parallel loop of the render writes its own rows or cells). Then it is compared with its image
baseline in tests/render/baselines (layers_<scene>_<basemap>.png): a pixel differs when one
of its channels differs by more than PIXEL_TOLERANCE, and at most MAX_DIFFERING_FRACTION of
the pixels may differ. One build renders identical images; the threshold leaves room for
another compiler, libm or FreeType moving an antialiased line or glyph edge by a count or two or
a value across a palette step (a whole contour crossing or raster pixel changes colour). The
baselines were drawn with the 1:10m basemap (tools/setup.sh); without it the maps fall back to
1:110m and the comparison is skipped. VELMORA_UPDATE_BASELINES=1 rewrites the baselines.
"""
import json
import os
import subprocess
from pathlib import Path

import numpy as np
import pytest

from built_tools import ROOT, find_built_tool
from image_baselines import check_baseline
from sample_run_support import hrrr_file

Image = pytest.importorskip("PIL.Image")

DATA = Path(os.environ.get("VELMORA_SHARED_DATA") or ROOT.parent / "shared" / "data")
HRRR_TMP = DATA / "grib2" / "gribberish" / "hrrr.t06z.wrfsfcf01-TMP.grib2"
BASELINES = ROOT / "tests" / "render" / "baselines"
BASEMAP_10M = ROOT / "assets" / "basemap" / "natural_earth_10m" / "ne_10m_coastline.shp"
STYLE_OPERATIONAL_FAST = 6
PIXEL_TOLERANCE = 8
MAX_DIFFERING_FRACTION = 0.005

# Settings that change what a map looks like; the maps are drawn without them.
RENDER_SETTINGS = ("VELMORA_PLOT_STYLE", "VELMORA_SHOW_COUNTIES", "VELMORA_LINEWORK_ALPHA_SCALE",
                   "VELMORA_LINEWORK_WIDTH_BOOST", "VELMORA_BASEMAP_GRATICULE", "VELMORA_SUPERSAMPLE_FACTOR",
                   "VELMORA_TRIM_VERTICAL_WHITESPACE", "VELMORA_BASEMAP_DIR", "VELMORA_ASSETS_DIR",
                   "VELMORA_RENDER_FONT_REGULAR", "VELMORA_RENDER_FONT_BOLD", "WRF_RENDER_FONT_REGULAR",
                   "WRF_RENDER_FONT_BOLD")


@pytest.fixture(scope="module")
def tool():
    return find_built_tool("VELMORA_LAYER_MAPS", "render", "layer_maps")


def grib_for(scene, sample_run):
    if scene == "t2m":
        return hrrr_file(sample_run, "wrfsfc")
    if scene == "h500":
        return hrrr_file(sample_run, "wrfprs")
    if not HRRR_TMP.is_file():
        pytest.skip(f"{HRRR_TMP} is not present")
    return HRRR_TMP


def render(tool, scene, grib, out, basemap, threads):
    env = {k: v for k, v in os.environ.items() if k not in RENDER_SETTINGS}
    run = subprocess.run([str(tool), scene, str(grib), str(out), str(STYLE_OPERATIONAL_FAST), basemap,
                          str(threads)], check=True, capture_output=True, text=True, env=env)
    return json.loads(run.stdout)


CASES = [(scene, basemap) for scene in ("t2m", "h500", "tmp") for basemap in ("filled", "white")]


@pytest.mark.parametrize("scene,basemap", CASES, ids=[f"{s}-{b}" for s, b in CASES])
def test_layer_map(tool, sample_run, tmp_path, scene, basemap):
    grib = grib_for(scene, sample_run)
    out8 = tmp_path / f"{scene}_{basemap}_8.png"
    out1 = tmp_path / f"{scene}_{basemap}_1.png"
    timing = render(tool, scene, grib, out8, basemap, 8)
    render(tool, scene, grib, out1, basemap, 1)
    assert out8.read_bytes() == out1.read_bytes(), "the PNG differs between 1 and 8 threads"

    got = np.asarray(Image.open(out8).convert("RGBA"))
    assert got.shape == (850, 1100, 4)
    assert (got[..., 3] == 255).all()
    assert timing["map_w"] > 900 and timing["map_h"] > 700

    # The map shows the layers: many fill colours in the data area, and the dark line colours
    # of contours, barbs or streamlines.
    h, w = got.shape[:2]
    middle = got[h // 3: 2 * h // 3, w // 4: 3 * w // 4, :3].reshape(-1, 3)
    assert len({tuple(p) for p in middle[::5]}) > 30
    dark = (middle.astype(int).sum(axis=1) < 120).sum()
    assert dark > 500, f"{dark} dark line pixels in the middle of the map"

    if not BASEMAP_10M.exists():
        pytest.skip("the baselines were drawn with the 1:10m basemap (tools/setup.sh assembles it)")
    check_baseline(got, BASELINES / f"layers_{scene}_{basemap}.png", tmp_path, f"layers_{scene}_{basemap}",
                   PIXEL_TOLERANCE, MAX_DIFFERING_FRACTION)
