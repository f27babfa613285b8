"""Direct batches rendered from the sample run (through the direct_tool test program).

The loopback mirror serves the sample run; the tool plans, loads and prepares the batch and runs
the direct lane on it. Every map is checked with Pillow (file name, size, a field visible inside
the frame), the report with Python's json (sorted keys at every level) and hashlib (each file's
length and SHA-256). The HRRR recipes are drawn on a CONUS Lambert domain; the recipes that the
sample's 1-degree GFS file carries on the whole globe and across the 180th meridian, where the
cropped fields are compared with NumPy slices of the full grid.
"""
import hashlib
import json
import re
from pathlib import Path

import numpy as np
import pytest

from PIL import Image

from direct_support import CYCLE_HOUR, HOUR, ecc_message, f32, tool
from sample_run_support import DATE, sorted_everywhere

GFS_OVERRIDE = ("--override", "pgrb2.0p25=pgrb2.1p00")
CONUS = "conus,-127,-66,23,51.5"
NAME = re.compile(r"^velmora_(hrrr|gfs)_20260615_18z_f(\d{3})_([a-z0-9_.-]+?)_([a-z0-9_]+)\.png$")
# Maps that fill a field over the whole domain of the sample run.
FILLED = ("2m_temperature", "2m_temperature_10m_winds", "500mb_temperature_height_winds", "precipitable_water",
          "2m_relative_humidity")


def render(work, model, hour, recipes, env, *options, threads=None):
    run_env = dict(env)
    if threads is not None:
        run_env["VELMORA_RENDER_THREADS"] = str(threads)
    args = ["render", work, model, DATE, CYCLE_HOUR, hour, "nomads", ",".join(recipes), *options]
    out, _ = tool(*args, env=run_env)
    return out


@pytest.fixture(scope="module")
def hrrr_list():
    listed, _ = tool("supported", "hrrr")
    return listed


@pytest.fixture()
def gfs_recipes(tmp_path, mirror):  # noqa: F811
    """The GFS recipes whose fields the sample's 1-degree file carries: those preparation does not
    block."""
    listed, _ = tool("supported", "gfs")
    out, _ = tool("prepare", tmp_path / "p", "gfs", DATE, CYCLE_HOUR, 0, "nomads", ",".join(listed), *GFS_OVERRIDE,
                  env=mirror)
    assert out["fetch_failures"] == {}
    assert out["recipes"], "the 1-degree file carries some recipes"
    return out["recipes"]


def field_visible(path, box=(0.3, 0.3, 0.7, 0.7), share=0.6):
    """The filled field covers the centre of the map: most pixels there are not the white map
    background (basemap lines alone would leave it mostly white)."""
    image = np.asarray(Image.open(path).convert("RGB")).astype(int)
    h, w, _ = image.shape
    centre = image[int(h * box[1]):int(h * box[3]), int(w * box[0]):int(w * box[2])]
    return (centre.min(axis=2) < 235).mean() > share


def panel_canvas(slug, w, h):
    def r(x):
        return int(np.floor(x + 0.5))
    if slug == "cloud_cover_levels":
        return 3 * r(420 * w / 1600), r(64 * h / 900) + r(320 * h / 900)
    return 2 * r(600 * w / 1600), r(70 * h / 900) + 2 * r(415 * h / 900)


def check_report(out, recipes, model, domain_slug, hour, size):
    assert "error" not in out, out.get("error")
    text = Path(out["report"]).read_text()
    assert sorted_everywhere(text)
    report = json.loads(text)
    assert "blockers" not in report
    assert report["model"] == {"hrrr": "Hrrr", "gfs": "Gfs"}[model]
    assert report["source"] == "Nomads"
    assert report["cycle_utc"] == CYCLE_HOUR and report["forecast_hour"] == hour
    assert report["domain"]["slug"] == domain_slug
    assert [r["recipe_slug"] for r in report["recipes"]] == recipes, "records in batch order"
    for record in report["recipes"]:
        path = Path(record["output_path"])
        data = path.read_bytes()
        assert record["content_identity"] == {"bytes_len": len(data), "sha256": hashlib.sha256(data).hexdigest()}
        match = NAME.match(path.name)
        assert match, path.name
        assert match.group(2) == f"{hour:03d}" and match.group(3) == domain_slug and match.group(4) == record["recipe_slug"]
        route = ("direct_native_composite_exact" if record["recipe_slug"] in
                 ("composite_reflectivity_uh", "cloud_cover_levels", "precipitation_type") else "direct_native_exact")
        assert record["source_route"] == route
        assert record["resolved_source"] == "Nomads"
        assert len(record["input_fetch_keys"]) == 1
        with Image.open(path) as image:
            image.load()
            expected = panel_canvas(record["recipe_slug"], *size) if record["recipe_slug"] in (
                "cloud_cover_levels", "precipitation_type") else size
            assert image.size == expected, record["recipe_slug"]
        if record["recipe_slug"] in FILLED:
            assert field_visible(path), record["recipe_slug"]
    return report


def test_every_hrrr_recipe_on_conus_with_its_report(tmp_path, mirror, hrrr_list):  # noqa: F811
    out = render(tmp_path / "w", "hrrr", HOUR, hrrr_list, mirror, "--domain", CONUS)
    report = check_report(out, hrrr_list, "hrrr", "conus", HOUR, (1100, 850))
    assert len(report["fetches"]) == 3
    titles = {r["recipe_slug"]: r["title"] for r in report["recipes"]}
    assert titles["2m_temperature"] == "2m AGL Temperature"


def test_png_bytes_do_not_depend_on_the_worker_count(tmp_path, mirror, hrrr_list):  # noqa: F811
    digests = []
    for threads in (1, 4):
        out = render(tmp_path / f"w{threads}", "hrrr", HOUR, hrrr_list, mirror, "--domain", CONUS, threads=threads)
        report = json.loads(Path(out["report"]).read_text())
        digests.append({r["recipe_slug"]: r["content_identity"]["sha256"] for r in report["recipes"]})
    assert digests[0] == digests[1]


@pytest.mark.parametrize("domain", ["global,-180,180,-90,90", "dateline,150,-150,20,60"])
def test_gfs_one_degree_recipes_on_the_globe_and_across_180(tmp_path, mirror, gfs_recipes, domain):  # noqa: F811
    out = render(tmp_path / "w", "gfs", 0, gfs_recipes, mirror, "--domain", domain, *GFS_OVERRIDE)
    report = check_report(out, gfs_recipes, "gfs", domain.split(",")[0], 0, (1100, 850))
    assert all(r["grib_product"] == "pgrb2.0p25" and r["fetched_grib_product"] == "pgrb2.1p00"
               for r in report["recipes"])


def rolled_crop(full, nx, ny, c0, width, r0, r1):
    return np.roll(full.reshape(ny, nx), -c0, axis=1)[r0:r1, :width]


def near(lon, centre):
    """Longitudes moved by whole turns to within 180 degrees of the centre."""
    lon = lon.astype(float)
    d = lon - centre
    lon = np.where(d > 180.0, lon - 360.0 * np.ceil((d - 180.0) / 360.0), lon)
    d = lon - centre
    return np.where(d < -180.0, lon + 360.0 * np.ceil((-180.0 - d) / 360.0), lon)


# (domain, first column, columns, first row, end row, centre): the decoded 1-degree grid runs from
# 179 W to 180 E, so the window across 180 wraps and the window across 0 is one plain run. The
# window holds the box with 12 degrees (12 cells) of margin on each side and every grid point the
# maps' Lambert frames show, with 6 cells of margin: the dateline frame's lower corners reach
# from 127 E to 127 W (columns 300..359 then 0..58, 121 E to 121 W), the Greenwich frame, taller
# than the box, from 25 N to 23 S (rows 59 to 119, 31 N to 29 S).
CROPS = [
    ("dateline,150,-150,20,60", 300, 119, 18, 83, 180.0),
    ("greenwich,-30,30,-10,10", 137, 85, 59, 120, 0.0),
]


@pytest.mark.parametrize("domain,c0,width,r0,r1,centre", CROPS)
def test_global_crops_equal_numpy_roll_slices(tmp_path, mirror, gfs_recipes, domain, c0, width, r0, r1, centre):  # noqa: F811
    env = dict(mirror)
    env["VELMORA_INVERSE_RASTER_CROP_PAD_CELLS"] = "10"
    full, _ = tool("prepare", tmp_path / "p", "gfs", DATE, CYCLE_HOUR, 0, "nomads", ",".join(gfs_recipes),
                   *GFS_OVERRIDE, env=env)
    fields = {f["key"]: f for f in full["fields"]}
    out = render(tmp_path / "w", "gfs", 0, gfs_recipes, env, "--domain", domain, *GFS_OVERRIDE,
                 "--dump-crops", tmp_path / "crops")
    assert "error" not in out, out.get("error")
    assert sorted(c["key"] for c in out["crops"]) == sorted(fields)
    for crop in out["crops"]:
        src = fields[crop["key"]]
        nx, ny = src["nx"], src["ny"]
        assert (nx, ny) == (360, 181)
        assert (crop["nx"], crop["ny"]) == (width, r1 - r0), crop["key"]
        for part in ("values", "lat"):
            expected = rolled_crop(f32(src[part]), nx, ny, c0, width, r0, r1)
            assert np.array_equal(f32(crop[part]).reshape(r1 - r0, width), expected, equal_nan=True), crop["key"]
        lon = rolled_crop(f32(src["lon"]), nx, ny, c0, width, r0, r1)
        expected_lon = near(lon, centre).astype("<f4")
        got = f32(crop["lon"]).reshape(r1 - r0, width)
        assert np.array_equal(got, expected_lon), crop["key"]
        assert np.all(np.diff(got[0].astype(float)) > 0), "no jump across the seam"


# A recipe's error is the batch's unchanged in order and named after its recipe on parallel
# workers; a std::exception thrown while drawing names the recipe and its text on any number of
# workers; any other throw gives the workers' panic text.
SEAM_OUTCOMES = [
    ("--fail", 1, "seam failure for 2m_dewpoint"),
    ("--fail", 4, "failed rendering recipe '2m_dewpoint': seam failure for 2m_dewpoint"),
    ("--throw", 1, "failed rendering recipe '2m_dewpoint': seam throw for 2m_dewpoint"),
    ("--throw", 4, "failed rendering recipe '2m_dewpoint': seam throw for 2m_dewpoint"),
    ("--throw-bare", 1, "parallel direct render worker panicked"),
    ("--throw-bare", 4, "parallel direct render worker panicked"),
]


@pytest.mark.parametrize("seam,threads,error", SEAM_OUTCOMES)
def test_seam_failures_and_throws(tmp_path, mirror, seam, threads, error):  # noqa: F811
    recipes = ["2m_temperature", "2m_dewpoint", "visibility", "cloud_cover"]
    out = render(tmp_path / "w", "hrrr", HOUR, recipes, mirror, seam, "2m_dewpoint", threads=threads)
    assert out["error"] == error
    assert "report" not in out and not (tmp_path / "w" / "report.json").exists()


def test_shared_layers_and_maps_are_built_once(tmp_path, mirror):  # noqa: F811
    # Three maps over the same 10 m wind pair and frame: one barb layer, one streamline layer
    # (the Lambert grid is not a latitude/longitude mesh), one stride pair, one map. In order on
    # one worker; parallel workers may both compute an entry, and the first stored wins.
    out = render(tmp_path / "w", "hrrr", HOUR, ["2m_temperature_10m_winds", "2m_dewpoint_10m_winds",
                                                  "2m_relative_humidity_10m_winds"], mirror, threads=1)
    assert "error" not in out
    assert out["counts"] == {"barb_layer_builds": 1, "streamline_layer_builds": 1, "stride_builds": 1,
                             "projected_map_builds": 1, "contour_layer_builds": 1}
    # Two maps whose keys differ only in visual mode (filled meteorology, severe diagnostic)
    # share one build when their frames have the same aspect ratio.
    out = render(tmp_path / "m", "hrrr", HOUR, ["2m_temperature", "uh_2to5km", "visibility"], mirror)
    assert "error" not in out
    assert out["counts"]["projected_map_builds"] == 1


def test_path_like_domain_slug_writes_nothing(tmp_path, mirror):  # noqa: F811
    work = tmp_path / "w"
    out = render(work, "hrrr", HOUR, ["2m_temperature"], mirror, "--domain", "../x,-127,-66,23,51.5")
    assert out["error"].startswith("refusing domain slug '../x'")
    assert not list(work.rglob("*.png")) and not list(tmp_path.rglob("*.png"))


def test_composites_only_batch_draws_both_maps(tmp_path, mirror):  # noqa: F811
    out = render(tmp_path / "w", "hrrr", HOUR, ["cloud_cover_levels", "precipitation_type"], mirror,
                 "--size", "1600x900")
    report = check_report(out, ["cloud_cover_levels", "precipitation_type"], "hrrr", "conus", HOUR, (1600, 900))
    sizes = [Image.open(r["output_path"]).size for r in report["recipes"]]
    assert sizes == [(1260, 384), (1200, 900)]


def test_a_huge_crop_margin_keeps_the_whole_grid(tmp_path, mirror):  # noqa: F811
    env = dict(mirror)
    env["VELMORA_DOMAIN_CROP_PAD_CELLS"] = "18446744073709551615"
    out = render(tmp_path / "w", "hrrr", HOUR, ["2m_temperature"], env, "--domain", "small,-100,-95,35,38",
                 "--dump-crops", tmp_path / "crops")
    assert "error" not in out, out.get("error")
    assert [(c["nx"], c["ny"]) for c in out["crops"]] == [(180, 106)]
    env["VELMORA_DOMAIN_CROP_PAD_CELLS"] = "2"
    out = render(tmp_path / "v", "hrrr", HOUR, ["2m_temperature"], env, "--domain", "small,-100,-95,35,38",
                 "--dump-crops", tmp_path / "crops2")
    assert out["crops"][0]["nx"] < 180 and out["crops"][0]["ny"] < 106


def white_pixels_inside_the_frame(path, clip, margin=10):
    """White (background) pixels of the data area, `margin` pixels in from the frame on each side
    (its double line and the thin gap inside it). The frame's outer line is the first black pixel
    from the left (top) edge along the middle row (column); the area is as large as the map's
    domain clip rectangle (x0, x1, y0, y1, map-local)."""
    image = np.asarray(Image.open(path).convert("RGB")).astype(int)
    h, w, _ = image.shape
    left = int(np.argmax((image[h // 2] == 0).all(axis=1)))
    top = int(np.argmax((image[:, w // 2] == 0).all(axis=1)))
    x0, x1, y0, y1 = clip
    area = image[top + margin:top + (y1 - y0) - margin + 1, left + margin:left + (x1 - x0) - margin + 1]
    return int((area.min(axis=2) >= 250).sum())


@pytest.mark.parametrize("recipe", ["2m_temperature", "precipitable_water"])
def test_a_tall_domain_on_the_lambert_grid_is_filled_to_the_frame_edges(tmp_path, mirror, recipe):  # noqa: F811
    # The southern_plains box (named "plains" here) is taller than the map frame of a 1400 x 1100 canvas, so the frame
    # shows more longitudes than the box. The HRRR grid reaches far beyond it on both sides, and
    # the fields fill every point, so no pixel of the data area may be the white background
    # (basemap lines are black; the tool draws no place labels). The crop once stopped at the
    # box's margin of 6 cells and left bands of about 70 pixels at the left and right edges.
    out = render(tmp_path / "w", "hrrr", HOUR, [recipe], mirror, "--domain", "plains,-109,-90,25,40.5",
                 "--size", "1400x1100")
    report = check_report(out, [recipe], "hrrr", "plains", HOUR, (1400, 1100))
    record = report["recipes"][0]
    clip = record["timing"]["image_timing"]["domain_clip_rect"]
    assert white_pixels_inside_the_frame(record["output_path"], clip) == 0


@pytest.mark.parametrize("seed", [0, 1, 2])
def test_below_ground_mask_dilation_equals_scipy(tmp_path, seed):
    """The 8-neighbour dilation of the below-ground mask against SciPy's binary dilation with a
    full 3 x 3 structuring element (cells outside the grid count as unmasked)."""
    ndimage = pytest.importorskip("scipy.ndimage")
    rng = np.random.default_rng(seed)
    ny, nx = 37, 53
    mask = rng.random((ny, nx)) < 0.03
    mask[0, 0] = mask[-1, -1] = True  # corners: the neighbourhood is cut at the edges
    (tmp_path / "in.u8").write_bytes(mask.astype(np.uint8).tobytes())
    out, _ = tool("dilate", nx, ny, tmp_path / "in.u8", tmp_path / "out.u8")
    assert out["count"] == nx * ny
    got = np.frombuffer((tmp_path / "out.u8").read_bytes(), dtype=np.uint8).reshape(ny, nx).astype(bool)
    expected = ndimage.binary_dilation(mask, structure=np.ones((3, 3), dtype=bool))
    assert np.array_equal(got, expected)


BELOW_GROUND = np.array([0xD2, 0xC8, 0xB5])


def data_rectangle(image):
    """The rows and columns of the map's data: the longest runs of rows and of columns of which
    more than half the pixels are not white (the sample's Lambert grid, drawn on its own cone, is
    an upright rectangle; only basemap lines cross the white around it)."""
    def longest_run(indices):
        best, start = (indices[0], indices[0]), indices[0]
        for a, b in zip(indices, list(indices[1:]) + [None]):
            if b != a + 1:
                best = max(best, (start, a), key=lambda r: r[1] - r[0])
                start = b
        return best
    coloured = image.min(axis=2) < 235
    (r0, r1), (c0, c1) = (longest_run(np.where(coloured.mean(axis=k) > 0.5)[0]) for k in (1, 0))
    return image[r0:r1 + 1, c0:c1 + 1]


@pytest.mark.parametrize("source", ["aws", "nomads"])
def test_hrrr_850mb_shades_the_ground_where_surface_pressure_is_below_850(tmp_path, mirror, sample_run,  # noqa: F811
                                                                          source):
    """An isobaric fill plans surface pressure in its own group (with its ".idx" pattern where the
    object store is read by patterns), so the map masks the level where it lies below the ground:
    the share of the map drawn in the below-ground colour equals the share of grid points whose
    surface pressure (ecCodes' decode of the file's PRES:surface) is below 850 hPa, dilated by one
    point, within 1 percentage point (the ground covers whole grid cells with a masked corner
    while a point stands for one cell; thin basemap lines cross it). The sample's Rockies put 13 %
    of the grid below 850 hPa."""
    ndimage = pytest.importorskip("scipy.ndimage")
    env = dict(mirror)
    env["VELMORA_WIND_STREAMLINES"] = "off"  # translucent lines would tint the ground they cross
    out, _ = tool("render", tmp_path / "w", "hrrr", DATE, CYCLE_HOUR, HOUR, source, "850mb_temperature_height_winds",
                  "--domain", CONUS, "--dump-crops", tmp_path / "crops", env=env)
    group = out["groups"][0]
    assert "pressure_surface" in group["selectors"]
    assert group["patterns"][-1] == "PRES:surface"
    crop = [c for c in out["crops"] if c["key"] == "pressure_surface"][0]
    assert (crop["nx"], crop["ny"]) == (180, 106), "the conus frame holds the whole sample grid"
    psfc = ecc_message(sample_run, "prs", "PRES:surface")["values"].reshape(106, 180)
    assert np.array_equal(f32(crop["values"]), psfc.astype("<f4").ravel())
    below = psfc < 85000.0
    assert 0.10 < below.mean() < 0.16
    expected = ndimage.binary_dilation(below, structure=np.ones((3, 3), dtype=bool)).mean()
    report = json.loads(Path(out["report"]).read_text())
    image = np.asarray(Image.open(report["recipes"][0]["output_path"]).convert("RGB")).astype(int)
    data = data_rectangle(image)
    ground = (np.abs(data - BELOW_GROUND).max(axis=2) <= 10).mean()
    assert abs(ground - expected) < 0.01, (ground, expected)


def luma(image):
    """Rec. 709 luma of 8-bit RGB, 0 to 1."""
    return (0.2126 * image[..., 0] + 0.7152 * image[..., 1] + 0.0722 * image[..., 2]) / 255.0


def test_500mb_streamlines_are_translucent_and_borders_lighter_than_isohypses(tmp_path, mirror):  # noqa: F811
    """The 500 mb map of the sample hour, drawn three times: as it is, without streamlines
    (VELMORA_WIND_STREAMLINES=off) and with the basemap lines at a quarter of their opacity
    (VELMORA_LINEWORK_ALPHA_SCALE=0.25). The pixels the streamlines change are darkened only part
    of the way to their ink (rgba(18, 24, 32, 72): a pixel under one line moves 28 % of the way,
    under two crossing or joining steps about half; an opaque line would move it all the way). The
    pixels the basemap lines darken are far lighter than the isohypses' core, drawn opaque in
    (30, 36, 44)."""
    images = {}
    for name, setting in (("map", {}), ("no_streamlines", {"VELMORA_WIND_STREAMLINES": "off"}),
                          ("faint_lines", {"VELMORA_LINEWORK_ALPHA_SCALE": "0.25"})):
        out = render(tmp_path / name, "hrrr", HOUR, ["500mb_height_winds"], {**mirror, **setting}, "--domain", CONUS)
        report = json.loads(Path(out["report"]).read_text())
        images[name] = np.asarray(Image.open(report["recipes"][0]["output_path"]).convert("RGB")).astype(float)
    drawn, without, faint = images["map"], images["no_streamlines"], images["faint_lines"]

    streamline = np.abs(drawn - without).max(axis=2) > 0
    assert streamline.sum() > 10000
    ink = luma(np.array([18.0, 24.0, 32.0]))
    moved = (luma(without) - luma(drawn))[streamline] / (luma(without)[streamline] - ink)
    assert moved.max() < 0.7 and np.percentile(moved, 99) < 0.5

    isohypse = (drawn == np.array([30.0, 36.0, 44.0])).all(axis=2)
    assert isohypse.sum() > 2000
    border = ((luma(faint) - luma(drawn)) > 0.05) & ~isohypse
    assert border.sum() > 5000
    assert np.percentile(luma(drawn)[border], 5) > luma(np.array([30.0, 36.0, 44.0])) + 0.2


def test_blockers_of_preparation_are_reported_in_order(tmp_path, mirror):  # noqa: F811
    """Recipes whose fields the 1-degree file lacks are blocked by preparation; the report lists
    them in the prepared batch's order and draws the others."""
    listed, _ = tool("supported", "gfs")
    prepared, _ = tool("prepare", tmp_path / "p", "gfs", DATE, CYCLE_HOUR, 0, "nomads", ",".join(listed),
                       *GFS_OVERRIDE, env=mirror)
    assert prepared["blockers"], "the 1-degree file lacks some fields"
    out = render(tmp_path / "w", "gfs", 0, listed, mirror, "--domain", "global,-180,180,-90,90", *GFS_OVERRIDE)
    assert "error" not in out, out.get("error")
    text = Path(out["report"]).read_text()
    assert sorted_everywhere(text)
    report = json.loads(text)
    assert [[b["recipe_slug"], b["reason"]] for b in report["blockers"]] == prepared["blockers"]
    assert [r["recipe_slug"] for r in report["recipes"]] == prepared["recipes"]
