"""The capability document: its members, every model entry against the catalogue table, the
derived and windowed lists, every request schema text, and the domain count."""
import json

import pytest

import velmora

HOURS_ALL = list(range(24))
HOURS_6 = [0, 6, 12, 18]

# id, default_product, cycle hours, max_forecast_hour, runtime_family, ensemble_mode, windowed
CATALOGUE = [
    ("hrrr", "sfc", HOURS_ALL, 48, "grib2_forecast", "deterministic", "all"),
    ("hrrr-ak", "sfc", HOURS_ALL, 48, "grib2_forecast", "deterministic", "qpf_total"),
    ("gfs", "pgrb2.0p25", HOURS_6, 384, "grib2_forecast", "deterministic", "qpf_total"),
    ("gdas", "pgrb2.0p25", HOURS_6, 9, "grib2_forecast", "deterministic", "qpf_total"),
    ("gefs", "pgrb2ap5/gec00", HOURS_6, 384, "grib2_forecast", "member_grib_files", "qpf_total"),
    ("aigfs", "sfc", HOURS_6, 384, "grib2_forecast", "deterministic", "qpf_total"),
    ("aigefs", "sfc/avg", HOURS_6, 384, "grib2_forecast", "member_grib_files", "qpf_total"),
    ("hgefs", "sfc/avg", HOURS_6, 240, "grib2_forecast", "member_grib_files", "empty"),
    ("ecmwf-open-data", "oper", HOURS_6, 360, "grib2_forecast", "deterministic", "empty"),
    ("aifs", "oper", HOURS_6, 43848, "grib2_forecast", "deterministic", "empty"),
    ("rap", "awp130pgrb", HOURS_ALL, 51, "grib2_forecast", "deterministic", "qpf_total"),
    ("nam", "awip12", HOURS_6, 84, "grib2_forecast", "deterministic", "qpf_total"),
    ("hiresw", "arw_2p5km/conus", [0, 12], 48, "grib2_forecast", "member_grib_files", "qpf_total"),
    ("href", "ensprod/conus/sprd", HOURS_6, 48, "grib2_forecast", "member_grib_files", "empty"),
    ("sref", "ensprod/pgrb212/mean_3hrly", [3, 9, 15, 21], 87, "grib2_forecast", "member_grib_files", "qpf_total"),
    ("rtma", "2dvaranl_ndfd", HOURS_ALL, 0, "grib2_forecast", "deterministic", "empty"),
    ("urma", "2dvaranl_ndfd", HOURS_ALL, 0, "grib2_forecast", "deterministic", "empty"),
    ("nbm", "core/co", HOURS_ALL, 264, "grib2_forecast", "deterministic", "qpf_total"),
    ("rrfs-a", "prs-conus", HOURS_ALL, 60, "grib2_forecast", "deterministic", "qpf_total"),
    ("rrfs-public", "prs-conus", [0, 3, 6, 9, 12, 15, 18, 21], 60, "grib2_forecast", "deterministic", "empty"),
    ("refs", "mean-conus", HOURS_6, 60, "grib2_forecast", "member_grib_files", "empty"),
    ("rrfs-firewx", "2dfld-firewx", HOURS_6, 36, "grib2_forecast", "deterministic", "empty"),
    ("wrf", "d612005-hist2d", HOURS_ALL, 0, "wrf_netcdf_archive", "deterministic", "empty"),
]

LIGHT = ("sbcape sbcin sblcl mlcape mlcin mucape mucin dcape theta_e_2m_10m_winds vpd_2m "
         "dewpoint_depression_2m wetbulb_2m fire_weather_composite apparent_temperature_2m heat_index_2m "
         "wind_chill_2m lifted_index lapse_rate_700_500 lapse_rate_0_3km bulk_shear_0_1km bulk_shear_0_6km "
         "srh_0_1km srh_0_3km ehi_0_1km ehi_0_3km stp_fixed scp_mu_0_3km_0_6km_proxy "
         "temperature_advection_700mb temperature_advection_850mb").split()
HEAVY = ("sbecape mlecape muecape sb_ecape_derived_cape_ratio ml_ecape_derived_cape_ratio "
         "mu_ecape_derived_cape_ratio sb_ecape_native_cape_ratio ml_ecape_native_cape_ratio "
         "mu_ecape_native_cape_ratio sbncape sbecin mlecin ecape_scp ecape_ehi_0_1km ecape_ehi_0_3km "
         "ecape_stp").split()

CACHE_DIR = "optional shared fetch/decode cache; default velmora_outputs/cache, or VELMORA_CACHE_DIR when set"
SCHEMAS = {
    "render_maps_request_schema": {
        "model": "optional model id; default hrrr",
        "date_yyyymmdd": "YYYYMMDD, required",
        "cycle_utc": "optional integer UTC cycle; omitted means latest available for date/forecast_hour/source",
        "forecast_hour": "optional integer forecast hour; default 0",
        "source": "optional source id; default nomads",
        "domain": "optional built-in domain/country/metro slug; default conus",
        "domains": "optional list of built-in domain/country/metro slugs",
        "bounds": "optional [west,east,south,north] custom domain override",
        "products": "optional mixed product slugs; velmora routes to direct, derived, or model-supported windowed "
                    "products",
        "direct_recipes": "optional explicit direct product slugs",
        "derived_recipes": "optional explicit derived product slugs; heavy ECAPE recipes route through the "
                           "canonical derived_batch ECAPE path",
        "windowed_products": "optional explicit windowed product slugs; HRRR supports the full family, while the "
                             "v0.5 cross-model GRIB path supports qpf_total",
        "ensemble": "optional AIFS/Earth2 direct-map selector: {selector:'member', member_index:N} or "
                    "{selector:'stat', stat:'mean|std|min|max|p10|p50|p90'}; derived/windowed/probability "
                    "products are not supported yet",
        "out_dir": "optional output directory",
        "cache_dir": CACHE_DIR,
        "place_label_density": "none, major, major-and-aux, or dense",
    },
    "prepare_model_data_request_schema": {
        "model": "optional model id; default hrrr",
        "date_yyyymmdd": "YYYYMMDD, required",
        "cycle_utc": "optional integer UTC cycle; omitted means latest available for date/forecast_hour/source",
        "forecast_hour": "optional integer forecast hour; default 0",
        "forecast_hours": "optional explicit forecast-hour list",
        "source": "optional source id; omitted means latest available source when cycle_utc is omitted",
        "products": "model map product slugs; velmora resolves plot-recipe fetch plans and caches the needed GRIB "
                    "subset or file",
        "cache_dir": CACHE_DIR,
        "download_workers": "optional number of concurrent fetch/cache workers for full-run warming; default 1",
    },
    "render_glm_lightning_request_schema": {
        "domain": "optional built-in domain/country/metro slug; default california",
        "bounds": "optional [west,east,south,north] custom domain override",
        "label": "optional display label for custom domains",
        "data_dir": "folder containing OR_GLM-L2-LCFA_*.nc files; default VELMORA_GLM_DIR, ZJQ_GLM_DIR, or "
                    "~/lightning-test/data/glm",
        "out_dir": "optional output directory",
        "width": "optional PNG width; default 1500",
        "height": "optional PNG height; default 1300",
        "max_age_min": "recency color-ramp upper bound in minutes from 0; default 30",
    },
    "render_goes_satellite_request_schema": {
        "satellite": "GOES satellite id; default goes18",
        "abi_product": "NOAA ABI S3 product prefix; default ABI-L2-CMIPC",
        "sector": "optional sector shortcut: conus, full_disk, meso1, or meso2; maps to CMIPC/CMIPF/CMIPM1/CMIPM2",
        "domain": "optional built-in domain slug; default pacific_southwest",
        "bounds": "optional [west,east,south,north] custom domain override",
        "auto_bounds": "infer render bounds from the ABI fixed grid scene; useful for full-disk and mesoscale "
                       "sectors",
        "allow_high_resolution_full_disk": "allow full-disk high-resolution visible channels such as C02; "
                                           "default false",
        "sequence_count": "optional count of latest complete ABI scans to render for one-minute mesoscale "
                          "sequences",
        "sequence_gif": "write an animated GIF from sequence_count frames",
        "products": "optional list such as goes_geocolor, goes_glm_fed_geocolor, goes_fire_temperature_rgb, "
                    "goes_abi_band_13",
        "cache_dir": "shared raw NetCDF cache; default velmora_outputs/cache, or VELMORA_CACHE_DIR",
        "out_dir": "optional artifact output directory",
        "scan_lookback_hours": "latest scan discovery lookback; default 6",
        "glm_fetch_count": "recent GLM files for overlay products; default 90",
    },
    "sample_point_timeseries_request_schema": {
        "model": "optional model id; default hrrr",
        "date_yyyymmdd": "YYYYMMDD, required",
        "cycle_utc": "optional integer UTC cycle; omitted means latest available for date/forecast_hours/source",
        "source": "optional source id; default nomads",
        "lat": "point latitude in degrees; use with lon",
        "lon": "point longitude in degrees; use with lat",
        "forecast_hours": "optional explicit forecast-hour list; default range "
                          "forecast_hour_start..forecast_hour_end",
        "forecast_hour_start": "optional range start; default 0",
        "forecast_hour_end": "optional range end; default 48",
        "variables": "optional variables; defaults to meteogram-ready T/Td/Tw/RH/wind/gust/QPF/cloud/MSLP/VPD/HDW/"
                     "fire composite",
        "cache_dir": CACHE_DIR,
        "method": "nearest or inverse-distance-4; default nearest",
    },
}

ENTRY_KEYS = ["cycle_hours_utc", "default_product", "default_render_product", "derived_recipes", "direct_recipes",
              "ensemble_mode", "heavy_derived_recipes", "id", "light_derived_recipes", "max_forecast_hour",
              "runtime_family", "windowed_products"]


@pytest.fixture(scope="module")
def text():
    return velmora.agent_capabilities_json()


@pytest.fixture(scope="module")
def document(text):
    return json.loads(text)


def test_text_is_pretty_json_with_sorted_members(text):
    assert text == json.dumps(json.loads(text), indent=2, sort_keys=True, ensure_ascii=False)


def test_eleven_members(document):
    assert list(document) == [
        "agent_api", "domains", "entrypoints", "models", "package", "prepare_model_data_request_schema",
        "render_glm_lightning_request_schema", "render_goes_satellite_request_schema",
        "render_maps_request_schema", "sample_point_timeseries_request_schema", "version"]
    assert document["agent_api"] == "velmora-agent-v1"
    assert document["package"] == "velmora"
    assert document["version"] == "0.5.11"


def test_entrypoints(document):
    assert document["entrypoints"] == {
        "console_scripts": [{
            "commands": ["capabilities", "list-domains", "prepare-data", "render-maps", "render-lightning",
                         "render-satellite", "sample-point-timeseries"],
            "name": "velmora",
        }],
        "python": [
            "velmora.agent_capabilities_json()",
            "velmora.list_domains_json(kind=None, limit=None)",
            "velmora.prepare_model_data_json(request_json)",
            "velmora.render_maps_json(request_json)",
            "velmora.render_glm_lightning_json(request_json)",
            "velmora.render_goes_satellite_json(request_json)",
            "velmora.sample_point_timeseries_json(request_json)",
        ],
    }


def test_domains_member(document):
    domains = document["domains"]
    assert list(domains) == ["count", "kinds", "lookup"]
    assert domains["lookup"] == "pass domain=<slug> for any built-in bounded asset, or country=<iso/name> via domain"
    # The domains a request can pass, as list-domains lists them: the same count and the kinds
    # its rows have (no watch area is built in; a route has no box and is no domain).
    listed = json.loads(velmora.list_domains_json())
    assert domains["count"] == listed["count"] == len(listed["domains"])
    assert domains["kinds"] == ["country", "region", "metro"]
    assert set(domains["kinds"]) == {row["kind"] for row in listed["domains"]}


def test_23_entries_of_twelve_members_in_catalogue_order(document):
    models = document["models"]
    assert [m["id"] for m in models] == [row[0] for row in CATALOGUE]
    for entry in models:
        assert list(entry) == ENTRY_KEYS


@pytest.mark.parametrize("row", CATALOGUE, ids=[row[0] for row in CATALOGUE])
def test_model_entry_against_the_catalogue(document, row):
    model_id, default_product, cycles, max_hour, family, mode, windowed = row
    entry = next(m for m in document["models"] if m["id"] == model_id)
    assert entry["default_product"] == default_product
    assert entry["cycle_hours_utc"] == cycles
    assert entry["max_forecast_hour"] == max_hour
    assert entry["runtime_family"] == family
    assert entry["ensemble_mode"] == mode
    if windowed == "all":
        assert len(entry["windowed_products"]) == 49
        assert entry["windowed_products"][0] == "qpf_1h"
        assert entry["windowed_products"][-1] == "2m_vpd_0_48h_range"
        assert "qpf_total" in entry["windowed_products"]
        assert len(set(entry["windowed_products"])) == 49
    elif windowed == "qpf_total":
        assert entry["windowed_products"] == ["qpf_total"]
    else:
        assert entry["windowed_products"] == []


def test_light_and_heavy_lists(document):
    for entry in document["models"]:
        assert entry["light_derived_recipes"] == LIGHT
        assert entry["heavy_derived_recipes"] == HEAVY
    assert len(set(LIGHT + HEAVY)) == 45


def test_derived_recipes_are_offered_catalogue_slugs(document):
    # Catalogue order: eight light recipes, the sixteen heavy ones, then the other light ones.
    catalogue = LIGHT[:8] + HEAVY + LIGHT[8:]
    for entry in document["models"]:
        positions = [catalogue.index(slug) for slug in entry["derived_recipes"]]
        assert positions == sorted(positions)
    assert document["models"][0]["derived_recipes"] == catalogue  # hrrr offers every recipe


def test_default_render_product(document):
    preferred = ["2m_temperature_10m_winds", "500mb_height_winds", "mslp_10m_winds"]
    for entry in document["models"]:
        direct = entry["direct_recipes"]
        expected = next((p for p in preferred if p in direct), direct[0] if direct else preferred[0])
        assert entry["default_render_product"] == expected
    hrrr = document["models"][0]
    assert hrrr["default_render_product"] == "2m_temperature_10m_winds"
    assert "2m_temperature_10m_winds" in hrrr["direct_recipes"]


@pytest.mark.parametrize("name", sorted(SCHEMAS))
def test_schema_texts(document, text, name):
    # These members keep their texts; the schema also names every other member its request reads
    # (test_capabilities_schema.py).
    assert {key: document[name].get(key) for key in SCHEMAS[name]} == SCHEMAS[name]
    assert list(document[name]) == sorted(document[name])


def test_command_line_prints_the_same_document(text):
    import subprocess
    import sys
    for extra in ([], ["--kind", "x"]):  # other words are ignored; --help prints the command's usage
        result = subprocess.run([sys.executable, "-c", "import sys, velmora; sys.exit(velmora.cli_main())",
                                 "capabilities", *extra], capture_output=True, text=True, timeout=120)
        assert (result.returncode, result.stdout, result.stderr) == (0, text + "\n", "")
