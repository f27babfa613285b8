"""Image baselines of the maps a forecaster reads from the sample run, drawn end to end by
render_maps_json: the HRRR hour (cycle 18, hour 6) over conus, great_lakes, northeast and
ok_oklahoma_city, and the 1-degree GFS hour 0 over global, rus and fji, at the default size.

One request per model draws every map of this module (the loopback mirror serves both runs);
each map is then compared with its baseline in tests/render/baselines/maps
(<model>_<domain>_<product>.png). Every lane of the hour run is there on the national, regional
and metro domains: direct maps, the light derived SBCAPE, the heavy derived SBECAPE (the
entraining parcel run on each domain's crop, drawn after the hour run) and the windowed 6-h QPF.
The products cover what the maps must show: units on every colour bar (°F, J/kg, kt, dBZ, in),
the window header of 6-h QPF, the 500 mb pattern under its
barbs, streamlines and borders, the 850 mb ground on HRRR's Lambert grid and on GFS's
latitude/longitude grid, composite reflectivity on CONUS, the globe framed at the poles, Russia
in the polar view round the pole (its frame filled and its barbs thinned where the meridians
meet) with the coasts beyond its box, Fiji's 1:10m coasts, contour and place labels, and the
frame at one place on every map of a domain.

A pixel differs when one of its channels differs by more than PIXEL_TOLERANCE; a map fails when
more than MAX_DIFFERING_FRACTION of its pixels differ (the diff image is written beside the
rendered map). One build renders identical images; the threshold leaves room for another
compiler, libm or FreeType moving an antialiased edge or glyph by a count or two, or a value
across a palette step. The baselines were drawn with the 1:10m basemap (tools/setup.sh);
without it the regional maps fall back to 1:110m and the comparison is skipped.
VELMORA_UPDATE_BASELINES=1 rewrites the baselines.
"""
import json

import pytest

import velmora
from built_tools import ROOT
from image_baselines import check_baseline, rgba
from sample_run_support import DATE, make_sample_run, point_process_at, start_mirror, stop_mirror

BASELINES = ROOT / "tests" / "render" / "baselines" / "maps"
BASEMAP_10M = ROOT / "assets" / "basemap" / "natural_earth_10m" / "ne_10m_coastline.shp"
PIXEL_TOLERANCE = 8
MAX_DIFFERING_FRACTION = 0.005
GROUND = (210, 200, 181)

# Settings that change what a map looks like; the maps are drawn without them.
RENDER_SETTINGS = ("VELMORA_PLOT_STYLE", "VELMORA_SHOW_COUNTIES", "VELMORA_LINEWORK_ALPHA_SCALE",
                   "VELMORA_LINEWORK_WIDTH_BOOST", "VELMORA_BASEMAP_GRATICULE", "VELMORA_SUPERSAMPLE_FACTOR",
                   "VELMORA_TRIM_VERTICAL_WHITESPACE", "VELMORA_BASEMAP_DIR", "VELMORA_ASSETS_DIR",
                   "VELMORA_RENDER_FONT_REGULAR", "VELMORA_RENDER_FONT_BOLD", "VELMORA_PROJECTION_VARIANT",
                   "VELMORA_PROJECTED_FRAME_SOURCE", "VELMORA_PRESENTATION_PAD_FRACTION",
                   "VELMORA_PROJECTED_FRAME_PAD_FRACTION", "VELMORA_INVERSE_RASTER_GEO_CLIP",
                   "VELMORA_PLACE_LABEL_DENSITY")

HRRR_REGIONAL = ["2m_temperature", "500mb_height_winds", "850mb_temperature_height_winds", "sbcape", "sbecape",
                 "qpf_6h"]
MAPS = {
    "hrrr": {"conus": HRRR_REGIONAL + ["composite_reflectivity"], "great_lakes": HRRR_REGIONAL,
             "northeast": HRRR_REGIONAL, "ok_oklahoma_city": HRRR_REGIONAL},
    "gfs": {domain: ["2m_temperature", "500mb_height_winds", "850mb_temperature_height_winds", "mslp_10m_winds"]
            for domain in ("global", "rus", "fji")},
}
HOUR = {"hrrr": 6, "gfs": 0}
LANES = {"direct_recipes": ["2m_temperature", "500mb_height_winds", "850mb_temperature_height_winds",
                            "composite_reflectivity", "mslp_10m_winds"],
         "derived_recipes": ["sbcape", "sbecape"], "windowed_products": ["qpf_6h"]}
CASES = [(model, domain, product) for model, domains in MAPS.items() for domain, products in domains.items()
         for product in products]


def request_of(model, out, cache):
    request = {"model": model, "date": DATE, "cycle": 18, "forecast_hour": HOUR[model], "source": "aws",
               "domains": list(MAPS[model]), "out_dir": str(out), "cache_dir": str(cache)}
    if model == "hrrr":
        request.update(LANES)
        request["direct_recipes"] = [r for r in LANES["direct_recipes"] if r != "mslp_10m_winds"]
    else:
        # The sample run holds GFS at 1 degree only; its file has no CAPE (no derived map) and
        # hour 0 makes no QPF window.
        request.update({"direct_recipes": MAPS["gfs"]["global"], "direct_product_overrides": {"pgrb2.0p25": "pgrb2.1p00"}})
    return request


@pytest.fixture(scope="module")
def maps(tmp_path_factory):
    """Both models' maps, by (model, domain, product): one request per model through one mirror."""
    work = tmp_path_factory.mktemp("forecaster_maps")
    sample_run = make_sample_run(capture_output=True)
    proc, env = start_mirror(sample_run / "mirror", work)
    found = {}
    try:
        with pytest.MonkeyPatch.context() as mp:
            point_process_at(mp, env)
            for name in RENDER_SETTINGS:
                mp.delenv(name, raising=False)
            for model in MAPS:
                report = json.loads(velmora.render_maps_json(json.dumps(
                    request_of(model, work / model / "maps", work / model / "cache"))))
                for entry in report["domains"]:
                    heavy = [r["output_path"] for r in (entry.get("heavy_derived") or {}).get("recipes", [])]
                    # The summary lists every map of the domain, the heavy maps last.
                    paths = entry["summary"]["output_paths"]
                    assert paths[len(paths) - len(heavy):] == heavy
                    for path in paths:
                        domain = entry["domain"]["slug"]
                        stem = path.rsplit("/", 1)[-1][:-len(".png")]
                        product = stem.split(f"_{domain}_", 1)[1]
                        found[(model, domain, product)] = path
    finally:
        stop_mirror(proc)
    return found


@pytest.mark.parametrize("model,domain,product", CASES, ids=[f"{m}-{d}-{p}" for m, d, p in CASES])
def test_map_matches_its_baseline(maps, tmp_path, model, domain, product):
    assert (model, domain, product) in maps, f"no {product} map of {domain} was drawn"
    got = rgba(maps[(model, domain, product)])
    assert got.shape == (1100, 1400, 4)
    if not BASEMAP_10M.exists():
        pytest.skip("the baselines were drawn with the 1:10m basemap (tools/setup.sh assembles it)")
    name = f"{model}_{domain}_{product}"
    check_baseline(got, BASELINES / f"{name}.png", tmp_path, name, PIXEL_TOLERANCE, MAX_DIFFERING_FRACTION)


@pytest.mark.parametrize("domain,share", [("global", 0.05), ("rus", 0.15)])
def test_gfs_850mb_ground_is_drawn_on_the_latitude_longitude_grid(maps, domain, share):
    """The sample's 1-degree file puts 850 hPa under ground from 120 E to 124 W north of 25 N
    (its Rocky Mountain ridge repeated around the globe): that ground is drawn in the ground
    colour, as on HRRR's Lambert grid, not cleared as if the grid ended there."""
    got = rgba(maps[("gfs", domain, "850mb_temperature_height_winds")])[..., :3]
    ground = (got == GROUND).all(axis=2).mean()
    assert ground > share, f"{ground:.1%} of the {domain} 850 mb map is ground"
