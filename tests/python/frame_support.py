"""Shared pieces of the tests that read a map's frame: the catalogue's country boxes (the
presentation_probe's table), the settings that change what a map looks like, the boxes round the
whole circle, and the share of canvas white inside a map's frame.

A helper module for the test files; holds no tests itself.
"""
import json
import os
import subprocess
from pathlib import Path

import numpy as np
from PIL import Image

from built_tools import find_built_tool
from country_support import SHARED_BASEMAP
from goes_support import GLM
from sample_run_support import serve_in_process

# Settings that change what a map looks like; the maps are drawn without them.
LOOKS = ("VELMORA_PLOT_STYLE", "VELMORA_CHROME_SCALE", "VELMORA_SUPERSAMPLE_FACTOR", "VELMORA_PROJECTION_VARIANT",
         "VELMORA_PROJECTED_FRAME_SOURCE", "VELMORA_PRESENTATION_PAD_FRACTION", "VELMORA_PROJECTED_FRAME_PAD_FRACTION",
         "VELMORA_DOMAIN_CROP_PAD_CELLS", "VELMORA_GEOGRAPHIC_DOMAIN_CROP_PAD_DEG",
         "VELMORA_INVERSE_RASTER_CROP_PAD_CELLS")
# The sample run holds GFS at 1 degree only: the direct and derived lanes read that file.
GFS_1DEG = ("--override", "pgrb2.0p25=pgrb2.1p00")
DERIVED_1DEG = ("--surface-product", "pgrb2.1p00", "--pressure-product", "pgrb2.1p00")
STAC = GLM / "stactools-goes-glm"
G18 = STAC / "OR_GLM-L2-LCFA_G18_s20230261900000_e20230261900200_c20230261900213.nc"
G19 = STAC / "OR_GLM-L2-LCFA_G19_s20250971300200_e20250971300400_c20250971300420.nc"
INSET = 10  # pixels in from the frame's outer line: its double line and the thin gap inside it
WHOLE_CIRCLE = {"south_polar": "-180,180,-89.5,-60", "north_polar": "-180,180,60,89.5"}


def country_boxes():
    """{slug: shape} of every country of the catalogue."""
    exe = find_built_tool("VELMORA_PRESENTATION_PROBE", "presentation", "presentation_probe")
    env = {k: v for k, v in os.environ.items() if k not in ("VELMORA_ASSETS_DIR", "VELMORA_TEST_SOURCE_ROOT")}
    env["VELMORA_BASEMAP_DIR"] = str(SHARED_BASEMAP)
    run = subprocess.run([str(exe), "countries"], capture_output=True, text=True, env=env, check=True)
    return {c["slug"]: c["shape"] for c in json.loads(run.stdout)}


def box_option(shape):
    """A country shape's box as the tools' --domain value takes it (after the slug)."""
    return f"{shape['west']!r},{shape['east']!r},{shape['south']!r},{shape['north']!r}"


def map_area(record):
    """A map record's pixels (RGB, int) and its map area (x0, x1, y0, y1) on the canvas, found
    from the frame's outer line, the first black pixel from the left (top) edge along the middle
    row (column), and the size of the report's clip rectangle."""
    image = np.asarray(Image.open(record["output_path"]).convert("RGB")).astype(int)
    x0, x1, y0, y1 = record["timing"]["image_timing"]["domain_clip_rect"]
    h, w, _ = image.shape
    left = int(np.argmax((image[h // 2] == 0).all(axis=1)))
    top = int(np.argmax((image[:, w // 2] == 0).all(axis=1)))
    return image, (left, left + (x1 - x0), top, top + (y1 - y0))


def white_inside(image, area):
    """The share of canvas-white pixels inside the frame (INSET pixels in from its outer line)."""
    x0, x1, y0, y1 = area
    inside = image[y0 + INSET:y1 - INSET + 1, x0 + INSET:x1 - INSET + 1]
    assert inside.shape[0] > 100 and inside.shape[1] > 100
    return float((inside == 255).all(axis=2).mean())


def white_inside_frame(record):
    """The share of canvas-white pixels inside the frame of a map record's map."""
    return white_inside(*map_area(record))


def report_records(report_path):
    """The map records of a tool's report file."""
    return json.loads(Path(report_path).read_text())["recipes"]


def serve_without_looks(sample_run, state):
    """The sample run's services in this process, with the looks settings blanked (a module
    fixture yields from it)."""
    def without_looks(env):
        return {k: "" for k in LOOKS if k in env}

    yield from serve_in_process(sample_run, state, extra_env=without_looks)


def glm_flashes():
    """Latitudes and longitudes of every flash of the GOES-18 and GOES-19 files."""
    import netCDF4
    lat, lon = [], []
    for path in (G18, G19):
        with netCDF4.Dataset(path) as ds:
            lat.extend(np.asarray(ds["flash_lat"][:], dtype=float))
            lon.extend(np.asarray(ds["flash_lon"][:], dtype=float))
    return np.array(lat), np.array(lon)
