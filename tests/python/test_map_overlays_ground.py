"""Two things a forecaster reads off every HRRR map of the sample run, checked on CONUS:

- On an isobaric map the ground below the level (surface pressure under the level, from the
  sample's PRES:surface decoded by ecCodes) is the ground fill alone: no streamline, wind barb,
  isoline or isoline label of the level runs across it. The 850 mb map is drawn twice by the
  direct lane (through the direct_tool test program): as a forecaster gets it (streamlines on the
  HRRR's Lambert grid, barbs 17 px long) and without streamlines, with barbs 40 px long. Well
  inside the ground the two maps must be the same pixel for pixel (a streamline or barb there
  would differ between them), and no pixel there may be as dark as the opaque ink of an isoline,
  a label or a barb (the basemap's translucent lines over the ground stay far lighter).
- Every map of one domain and size draws its data in the same pixel rectangle, whichever lane
  made it: one direct, one derived and one windowed map of one hour run (render_maps_json) have
  the same data rectangle.
"""
import json
from pathlib import Path

import numpy as np
import pytest
from PIL import Image

import velmora
from direct_support import CYCLE_HOUR, HOUR, ecc_message, tool
from sample_run_support import DATE, point_process_at, start_mirror, stop_mirror

CONUS = "conus,-127,-66,23,51.5"
MAP_850 = "850mb_temperature_height_winds"
# Settings that change what a map looks like; the maps are drawn without them.
LOOKS = ("VELMORA_PLOT_STYLE", "VELMORA_WIND_STREAMLINES", "VELMORA_BARB_LENGTH_PX", "VELMORA_BARB_WIDTH",
         "VELMORA_CHROME_SCALE", "VELMORA_SUPERSAMPLE_FACTOR", "VELMORA_LINEWORK_ALPHA_SCALE",
         "VELMORA_LINEWORK_WIDTH_BOOST", "VELMORA_PROJECTION_VARIANT", "VELMORA_PROJECTED_FRAME_SOURCE",
         "VELMORA_PRESENTATION_PAD_FRACTION", "VELMORA_PROJECTED_FRAME_PAD_FRACTION")
# The ground fill has a luma of 0.78; under the basemap's translucent lines it darkens to about
# 0.6, and to 0.42 where two of them cross. Isolines, their labels and barbs are drawn in opaque
# ink of luma below 0.2, whose core is darker than this.
INK_LUMA = 0.3


def rgb(path):
    return np.asarray(Image.open(path).convert("RGB")).astype(int)


def luma(image):
    """Rec. 709 luma of 8-bit RGB, 0 to 1."""
    return (0.2126 * image[..., 0] + 0.7152 * image[..., 1] + 0.0722 * image[..., 2]) / 255.0


def data_rectangle(image):
    """(first row, last row, first column, last column) of the map's data: the outermost rows and
    columns of which more than half the pixels (of the data rows, for a column) show a colour
    that is neither the white page nor near-black (the frame's lines and the basemap's are
    black or thin). The sample's Lambert grid, drawn on its own cone, is an upright rectangle."""
    data = (image.min(axis=2) < 235) & (image.max(axis=2) > 80)
    rows = np.where(data.mean(axis=1) > 0.5)[0]
    r0, r1 = int(rows[0]), int(rows[-1])
    cols = np.where(data[r0:r1 + 1].mean(axis=0) > 0.5)[0]
    return r0, r1, int(cols[0]), int(cols[-1])


def render_850(work, env, settings):
    run_env = {k: v for k, v in env.items() if k not in LOOKS}
    run_env.update(settings)
    out, _ = tool("render", work, "hrrr", DATE, CYCLE_HOUR, HOUR, "aws", MAP_850, "--domain", CONUS, env=run_env)
    report = json.loads(Path(out["report"]).read_text())
    return rgb(report["recipes"][0]["output_path"])


def test_850mb_conus_draws_no_wind_or_isoline_over_the_ground(tmp_path, mirror, sample_run):  # noqa: F811
    psfc = ecc_message(sample_run, "prs", "PRES:surface")["values"].reshape(106, 180)  # north row first
    ny, nx = psfc.shape
    below = psfc < 85000.0
    assert 0.10 < below.mean() < 0.16, "the sample's Rockies put about 13 % of the grid below 850 hPa"
    # Well inside the ground: grid points whose 5 x 5 neighbourhood lies below 850 hPa, so that a
    # pixel placed within a cell of its grid point is ground whatever the raster's edge rule.
    deep = np.ones_like(below)
    for dj in range(-2, 3):
        for di in range(-2, 3):
            deep &= np.roll(np.roll(below, dj, axis=0), di, axis=1)
    deep[:2, :] = deep[-2:, :] = False
    deep[:, :2] = deep[:, -2:] = False

    seen = render_850(tmp_path / "seen", mirror, {})
    plain = render_850(tmp_path / "plain", mirror, {"VELMORA_WIND_STREAMLINES": "off", "VELMORA_BARB_LENGTH_PX": "40"})
    r0, r1, c0, c1 = data_rectangle(plain)
    assert data_rectangle(seen) == (r0, r1, c0, c1)
    assert r1 - r0 > 400 and c1 - c0 > 700, "the whole sample grid lies inside the CONUS frame"
    # Every pixel of the data rectangle to its nearest grid point (the grid's first and last
    # points on the rectangle's edges; row 0 at the top).
    rows = np.rint((np.arange(r0, r1 + 1) - r0) * (ny - 1) / (r1 - r0)).astype(int)
    cols = np.rint((np.arange(c0, c1 + 1) - c0) * (nx - 1) / (c1 - c0)).astype(int)
    inside = np.zeros(plain.shape[:2], dtype=bool)
    inside[r0:r1 + 1, c0:c1 + 1] = deep[rows[:, None], cols[None, :]]
    assert inside.sum() > 20000, inside.sum()

    ground = np.array([0xD2, 0xC8, 0xB5])
    assert (np.abs(plain[inside] - ground).max(axis=1) <= 2).mean() > 0.9, "the ground fill is there"
    differing = (seen[inside] != plain[inside]).any(axis=1)
    assert differing.sum() == 0, f"{differing.sum()} pixels of the ground show streamlines or barbs"
    assert (seen != plain).any(axis=2).sum() > 5000, "outside the ground the streamlines and barbs are drawn"
    dark = luma(seen[inside]) < INK_LUMA
    assert dark.sum() == 0, f"{dark.sum()} pixels of the ground show an isoline, a label or a barb"


@pytest.fixture(scope="module")
def lane_maps(tmp_path_factory, sample_run):
    """One hour run on CONUS at the default size: a direct, a derived and a windowed map that each
    fill the whole sample grid with colour."""
    work = tmp_path_factory.mktemp("lane_maps")
    proc, env = start_mirror(sample_run / "mirror", work)
    try:
        with pytest.MonkeyPatch.context() as mp:
            point_process_at(mp, env)
            for name in LOOKS:
                mp.delenv(name, raising=False)
            request = {"model": "hrrr", "date": DATE, "cycle": CYCLE_HOUR, "forecast_hour": HOUR, "source": "aws",
                       "domains": ["conus"], "out_dir": str(work / "maps"), "cache_dir": str(work / "cache"),
                       "direct_recipes": ["2m_temperature"], "derived_recipes": ["lapse_rate_700_500"],
                       "windowed_products": ["10m_wind_1h_max"]}
            report = json.loads(velmora.render_maps_json(json.dumps(request)))
    finally:
        stop_mirror(proc)
    paths = report["domains"][0]["summary"]["output_paths"]
    return {name: rgb(next(p for p in paths if p.endswith(f"_conus_{name}.png")))
            for name in ("2m_temperature", "lapse_rate_700_500", "10m_wind_1h_max")}


def test_direct_derived_and_windowed_maps_share_one_data_rectangle(lane_maps):
    rectangles = {name: data_rectangle(image) for name, image in lane_maps.items()}
    assert all(image.shape == (1100, 1400, 3) for image in lane_maps.values())
    assert len(set(rectangles.values())) == 1, rectangles
    r0, r1, c0, c1 = rectangles["2m_temperature"]
    assert r1 - r0 > 600 and c1 - c0 > 1000, rectangles
