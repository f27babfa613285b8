"""The advection maps over high ground, on the sample HRRR hour and the 1-degree GFS hour.

Where an isobaric level lies under the ground (surface pressure below the level's) the model's
values there are extrapolated. The 850 and 700 hPa temperature advection leaves out those points
and the points beside them (its differences are centred): the same ground the level's temperature
map masks, grown by a point every way, and at the grid's edges also the points whose one-sided
differences reach two points in.

- The members: the lane's below-ground flags are that ground worked out here from ecCodes'
  surface pressure (SciPy's dilation), and the advection is NaN exactly there; the pole rows of
  the global grid, which have no spacing along them, hold the mean of the ring beside the pole.
- The maps: the advection map paints its ground in the ground colour on exactly the pixels where
  the temperature map of the same level, domain and hour paints it.
"""
import json

import numpy as np
import pytest

from cli_support import run_cli
from derived_support import tool
from sample_run_support import DATE, hrrr_file, start_mirror, stop_mirror

eccodes = pytest.importorskip("eccodes")
ndimage = pytest.importorskip("scipy.ndimage")
Image = pytest.importorskip("PIL.Image")

GROUND = (0xD2, 0xC8, 0xB5)  # the below-ground colour of the isobaric maps
GFS_1DEG = "pgrb2.1p00"
# (model, cycle, forecast hour, the request's product overrides).
HOURS = {
    "hrrr": (18, 6, {}),
    "gfs": (18, 0, {"direct_product_overrides": {"pgrb2.0p25": GFS_1DEG}, "surface_product_override": GFS_1DEG,
                    "pressure_product_override": GFS_1DEG}),
}


def surface_pressure_pa(sample_run, model, cycle, hour):
    """ecCodes' surface pressure of the hour in the lane's order: rows north first, and a global
    grid's columns from just east of 180 W to 180 E."""
    if model == "hrrr":
        path = hrrr_file(sample_run, "wrfsfc", hour)
    else:
        path = sample_run / "mirror" / f"gfs.{DATE}" / f"{cycle:02d}" / "atmos" / f"gfs.t{cycle:02d}z.{GFS_1DEG}.f{hour:03d}"
    with open(path, "rb") as f:
        while (h := eccodes.codes_grib_new_from_file(f)) is not None:
            try:
                if (eccodes.codes_get(h, "shortName"), eccodes.codes_get(h, "typeOfLevel")) == ("sp", "surface"):
                    ny, nx = eccodes.codes_get(h, "Ny"), eccodes.codes_get(h, "Nx")
                    values = eccodes.codes_get_values(h).reshape(ny, nx)
                    if eccodes.codes_get(h, "jScansPositively"):
                        values = values[::-1]
                    if model == "gfs":
                        lon = eccodes.codes_get_array(h, "longitudes").reshape(ny, nx)[0]
                        values = values[:, np.argsort(np.where(lon > 180.0, lon - 360.0, lon), kind="stable")]
                    return values
            finally:
                eccodes.codes_release(h)
    raise AssertionError(f"no surface pressure in {path}")


def expected_ground(psfc_pa, level_hpa):
    """The points the advection of a level leaves out, worked out from the surface pressure."""
    under = np.isfinite(psfc_pa) & (psfc_pa < level_hpa * 100.0)
    ground = ndimage.binary_dilation(under, structure=np.ones((3, 3), bool))
    # One-sided differences on the edge rows and columns reach two points in.
    ground[0, :] |= under[2, :]
    ground[-1, :] |= under[-3, :]
    ground[:, 0] |= under[:, 2]
    ground[:, -1] |= under[:, -3]
    return ground


@pytest.fixture(scope="module")
def hours(sample_run, tmp_path_factory):
    """{model: (members, maps)}: the lane's members of the hour over its whole grid (derived_tool
    compute), and the 850 and 700 hPa temperature and advection maps of CONUS (render-maps)."""
    tmp = tmp_path_factory.mktemp("advection_ground")
    proc, env = start_mirror(sample_run / "mirror", tmp)
    env.pop("VELMORA_TITLE_SUFFIX", None)
    out = {}
    try:
        for model, (cycle, hour, overrides) in HOURS.items():
            work = tmp / model
            extra = []
            if overrides:
                extra = ["--surface-product", GFS_1DEG, "--pressure-product", GFS_1DEG]
            computed = tool("compute", work / "cache", model, DATE, cycle, hour, "nomads", work / "c", *extra, env=env)
            assert "error" not in computed, computed
            nx, ny = computed["nx"], computed["ny"]
            members = {name: np.fromfile(work / "c" / f"{name}.f64", dtype="<f8").reshape(ny, nx)
                       for name in computed["members"]}
            request = {"date_yyyymmdd": DATE, "model": model, "cycle_utc": cycle, "forecast_hour": hour,
                       "domain": "conus", "out_dir": str(work / "maps"), "cache_dir": str(work / "cache"),
                       "products": ["850mb_temperature_height_winds", "temperature_advection_850mb",
                                    "700mb_temperature_height_winds", "temperature_advection_700mb"], **overrides}
            (work / "request.json").write_text(json.dumps(request))
            ran = run_cli(["render-maps", "--request", work / "request.json"], env=env, timeout=600)
            assert ran.returncode == 0, ran.stderr
            maps = {}
            for path in (work / "maps").rglob("*.png"):
                with Image.open(path) as img:
                    maps[path.stem.split("_conus_")[1]] = np.asarray(img.convert("RGB"))
            out[model] = (members, maps, surface_pressure_pa(sample_run, model, cycle, hour))
    finally:
        stop_mirror(proc)
    return out


@pytest.mark.parametrize("level", [850, 700])
@pytest.mark.parametrize("model", list(HOURS))
def test_the_advection_leaves_out_the_ground(hours, model, level):
    members, _, psfc = hours[model]
    flags = members[f"below_ground_{level}mb"]
    advection = members[f"temperature_advection_{level}mb_cph"]
    assert psfc.shape == flags.shape
    ground = expected_ground(psfc, level)
    np.testing.assert_array_equal(flags != 0, ground)
    assert set(np.unique(flags)) <= {0.0, 1.0}
    # NaN on the ground, a number everywhere else: on the pole rows of a global grid (which have
    # no spacing along them) the mean of the ring beside the pole.
    np.testing.assert_array_equal(np.isnan(advection), ground)
    if model == "gfs":
        for pole, ring in ((0, 1), (-1, -2)):
            kept = ~ground[pole]
            np.testing.assert_allclose(advection[pole][kept], np.nanmean(advection[ring]), rtol=1e-12)
    if level == 850:
        # The sample's high ground: 850 hPa lies under it over thousands of points.
        assert ground.sum() > 2000


@pytest.mark.parametrize("level", [850, 700])
@pytest.mark.parametrize("model", list(HOURS))
def test_the_advection_map_masks_the_temperature_maps_ground(hours, model, level):
    _, maps, _ = hours[model]
    advection = maps[f"temperature_advection_{level}mb"]
    temperature = maps[f"{level}mb_temperature_height_winds"]
    assert advection.shape == temperature.shape
    on_advection = (advection == GROUND).all(axis=2)
    on_temperature = (temperature == GROUND).all(axis=2)
    # The ground is on both maps: over the West (HRRR) or the far north-west (GFS) at 850 hPa, in
    # a corner of the GFS map at 700 hPa.
    assert on_temperature.sum() > (20000 if level == 850 else 100)
    # The same pixels: a pixel or two may differ where an overlay's antialiased edge (a label,
    # a line) rounds otherwise over the two fills.
    differ = int((on_advection ^ on_temperature).sum())
    assert differ <= 5 + on_temperature.sum() // 10000, f"{differ} of {on_temperature.sum()} ground pixels differ"
