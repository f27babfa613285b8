"""Country frames on the sample's 1-degree GFS grid (hour 0), drawn by the direct lane through the
direct_tool test program: Russia and Norway, whose frames show far more than the countries'
boxes (Russia's frame holds the North Pole; Norway's, in the polar view, reaches from Greenland to
the Urals). The global grid covers all of it, so the fill, the contours and the barbs reach every
part of the frame, and the barbs, thinned by their distance on the map, never crowd together
where the grid's meridians meet.

The maps are read with Pillow and NumPy, the barbs' glyphs found with SciPy's labelling: the same
map drawn with barbs three pixels wide (the same stations: the choice does not depend on the line
width) differs from the default map only where barbs and their halos stand, so every connected
group of differing pixels is one glyph or a cluster of touching glyphs.
"""
import numpy as np
import pytest

from direct_support import CYCLE_HOUR, drawn_map, tool
from sample_run_support import DATE, start_mirror, stop_mirror

ndimage = pytest.importorskip("scipy.ndimage")

# The countries' boxes of the Natural Earth catalogue (west, east, south, north), rounded.
DOMAINS = {"rus": "rus,13.6606,-163.8996,38.7455,83.6563", "nor": "nor,3.4140,32.8715,56.7242,82.0118"}
RECIPE = "500mb_height_winds"
# Settings that change what the maps look like; the maps are drawn without them.
RENDER_SETTINGS = ("VELMORA_PROJECTION_VARIANT", "VELMORA_PROJECTED_FRAME_SOURCE", "VELMORA_PRESENTATION_PAD_FRACTION",
                   "VELMORA_BARB_DENSITY", "VELMORA_BARB_LENGTH_PX", "VELMORA_BARB_WIDTH", "VELMORA_WIND_STREAMLINES",
                   "VELMORA_DOMAIN_CROP_PAD_CELLS", "VELMORA_GEOGRAPHIC_DOMAIN_CROP_PAD_DEG",
                   "VELMORA_INVERSE_RASTER_CROP_PAD_CELLS", "VELMORA_SUPERSAMPLE_FACTOR")
BARB_LENGTH = 17.0  # the default staff length in pixels
MARGIN = 10  # pixels in from the frame: its double line and the thin gap inside it


def draw(work, domain, env, barb_width=None):
    """The map's pixels (RGB, int) and its map area (x0, x1, y0, y1) on the canvas."""
    run_env = {k: v for k, v in env.items() if k not in RENDER_SETTINGS}
    if barb_width is not None:
        run_env["VELMORA_BARB_WIDTH"] = str(barb_width)
    out, _ = tool("render", work, "gfs", DATE, CYCLE_HOUR, 0, "nomads", RECIPE, "--domain", DOMAINS[domain], "--size",
                  "1400x1100", "--override", "pgrb2.0p25=pgrb2.1p00", env=run_env)
    assert "error" not in out, out.get("error")
    return drawn_map(out["report"])


@pytest.fixture(scope="module")
def maps(sample_run, tmp_path_factory):
    """{domain: (default map, map with 3-pixel barbs, map area)} through one mirror."""
    work = tmp_path_factory.mktemp("global_frames")
    proc, env = start_mirror(sample_run / "mirror", work)
    try:
        found = {}
        for domain in DOMAINS:
            plain, area = draw(work / domain / "plain", domain, env)
            wide, _ = draw(work / domain / "wide", domain, env, barb_width=3)
            found[domain] = (plain, wide, area)
        return found
    finally:
        stop_mirror(proc)


@pytest.mark.parametrize("domain", list(DOMAINS))
def test_the_data_fill_the_whole_frame(maps, domain):
    """Pixels of the canvas colour (white) inside the frame are under 1 % of the data area: the
    500 mb wind speed of the sample run lies above the palette's white end everywhere."""
    image, _, (x0, x1, y0, y1) = maps[domain]
    area = image[y0 + MARGIN:y1 - MARGIN + 1, x0 + MARGIN:x1 - MARGIN + 1]
    blank = (area.min(axis=2) >= 250).mean()
    assert blank < 0.01, f"{blank:.2%} of the {domain} frame is blank"
    # The frame's four corners and the middle of its top edge are drawn (the regions once left white).
    for y, x in ((0.05, 0.05), (0.05, 0.5), (0.05, 0.95), (0.95, 0.05), (0.95, 0.95)):
        r = int(y0 + y * (y1 - y0))
        c = int(x0 + x * (x1 - x0))
        assert (image[r - 3:r + 4, c - 3:c + 4].min(axis=2) < 250).all(), (domain, y, x)


@pytest.mark.parametrize("domain", list(DOMAINS))
def test_no_two_barbs_are_closer_than_their_size(maps, domain):
    plain, wide, (x0, x1, y0, y1) = maps[domain]
    inner = (slice(y0 + MARGIN, y1 - MARGIN + 1), slice(x0 + MARGIN, x1 - MARGIN + 1))
    differs = np.abs(plain[inner] - wide[inner]).max(axis=2) > 0
    # Antialiased edges leave a few differing pixels a pixel or two off their glyph: grown by two
    # pixels, each glyph is one group.
    glyphs = ndimage.binary_dilation(differs, iterations=2)
    labels, count = ndimage.label(glyphs, structure=np.ones((3, 3), dtype=bool))
    assert count > 100, f"only {count} barbs on the {domain} map"
    # One glyph reaches about 1.2 L from its station, its strokes, halo and the growth a few pixels
    # more: no group is larger than one glyph.
    sizes = [max(b[0].stop - b[0].start, b[1].stop - b[1].start) for b in ndimage.find_objects(labels)]
    assert max(sizes) <= 2 * BARB_LENGTH, f"a cluster of barbs {max(sizes)} pixels across on the {domain} map"
    # Barbs that touched would be one group, larger than a glyph: the check above. (Their centres
    # of mass say nothing more: the barbs turn with the meridians, so neighbours lean towards or
    # away from each other around the pole.)
