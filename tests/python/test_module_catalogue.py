"""Catalogue queries: list_models_json against the published model table, resolve_urls_json."""
import json

import pytest

import velmora
from built_tools import not_built

ALL_HOURS = list(range(24))
SYNOPTIC = [0, 6, 12, 18]
G, W = "grib2_forecast", "wrf_netcdf_archive"
D, M = "deterministic", "member_grib_files"

# id, description, default_product, cycle hours, max forecast hour, runtime family, ensemble mode
MODELS = [
    ("Hrrr", "HRRR 3 km CONUS rapid-refresh forecast", "sfc", ALL_HOURS, 48, G, D),
    ("HrrrAk", "HRRR Alaska rapid-refresh forecast", "sfc", ALL_HOURS, 48, G, D),
    ("Gfs", "GFS global 0.25 degree atmospheric grid", "pgrb2.0p25", SYNOPTIC, 384, G, D),
    ("Gdas", "GDAS global data-assimilation analysis/forecast grids", "pgrb2.0p25", SYNOPTIC, 9, G, D),
    ("Gefs", "GEFS global 0.5 degree ensemble forecast", "pgrb2ap5/gec00", SYNOPTIC, 384, G, M),
    ("Aigfs", "NOAA AI-GFS global data-driven forecast", "sfc", SYNOPTIC, 384, G, D),
    ("Aigefs", "NOAA AI-GEFS ensemble-stat global data-driven forecast", "sfc/avg", SYNOPTIC, 384, G, M),
    ("Hgefs", "NOAA HGEFS hybrid AI/GEFS ensemble-stat global forecast", "sfc/avg", SYNOPTIC, 240, G, M),
    ("EcmwfOpenData", "ECMWF IFS Cycle 50r1 open-data 0.25 degree feed", "oper", SYNOPTIC, 360, G, D),
    ("Aifs", "ECMWF AIFS Single v2 open-data and Earth2Archive forecast", "oper", SYNOPTIC, 43848, G, D),
    ("Rap", "RAP hourly North America forecast grids", "awp130pgrb", ALL_HOURS, 51, G, D),
    ("Nam", "NAM CONUS/North America/nest regional forecast grids", "awip12", SYNOPTIC, 84, G, D),
    ("Hiresw", "HIRESW high-resolution regional ARW/FV3 forecast grids", "arw_2p5km/conus", [0, 12], 48, G, M),
    ("Href", "HREF CONUS ensemble products", "ensprod/conus/sprd", SYNOPTIC, 48, G, M),
    ("Sref", "SREF regional ensemble member/statistic forecast grids", "ensprod/pgrb212/mean_3hrly",
     [3, 9, 15, 21], 87, G, M),
    ("Rtma", "RTMA 2.5 km hourly surface analysis", "2dvaranl_ndfd", ALL_HOURS, 0, G, D),
    ("Urma", "URMA 2.5 km hourly surface analysis", "2dvaranl_ndfd", ALL_HOURS, 0, G, D),
    ("Nbm", "National Blend of Models gridded core forecast", "core/co", ALL_HOURS, 264, G, D),
    ("RrfsA", "RRFS-A AWS open data feed with CONUS/NA/HI/PR variants", "prs-conus", ALL_HOURS, 60, G, D),
    ("RrfsPublic", "RRFS public prototype 3 km CONUS deterministic forecast", "prs-conus",
     list(range(0, 24, 3)), 60, G, D),
    ("Refs", "REFS RRFS ensemble post-processed mean/spread/probability products", "mean-conus",
     SYNOPTIC, 60, G, M),
    ("RrfsFireWx", "RRFS public 1.5 km fire-weather nest deterministic forecast", "2dfld-firewx",
     SYNOPTIC, 36, G, D),
    # The serialised name of the wrf model is WrfGdex.
    ("WrfGdex", "WRF NetCDF/wrfout datasets; UCAR GDEX is one supported source", "d612005-hist2d",
     ALL_HOURS, 0, W, D),
]

NOMADS_48 = ("Nomads", True, 48, "Operational NOMADS feed")
NOMADS_72 = ("Nomads", True, 72, "Operational NOMADS GRIB2 feed")
S3 = ("Aws", True, None, "NOAA public S3 open-data archive")
HRRR_SOURCES = [NOMADS_48, ("Aws", True, None, "AWS open data archive"),
                ("Google", True, None, "Google mirror"),
                ("Azure", False, None, "Azure mirror without .idx coverage")]
# id, idx_available, max_age_hours, notes; priorities are 1, 2, ... in list order.
SOURCES = {
    "Hrrr": HRRR_SOURCES,
    "HrrrAk": HRRR_SOURCES,
    "Gfs": [NOMADS_48, ("Aws", True, None, "AWS open data archive"), ("Google", True, None, "Google mirror"),
            ("Ncei", False, None, "Historical NCEI archive")],
    "Gdas": [NOMADS_72, S3],
    "Gefs": [("Nomads", True, 48, "Operational NOAA GEFS feed"),
             ("Aws", True, None, "NOAA GEFS AWS open-data archive")],
    "Aigfs": [NOMADS_72],
    "Aigefs": [NOMADS_72],
    "Hgefs": [NOMADS_72],
    "EcmwfOpenData": [("Ecmwf", False, None, "ECMWF open data")],
    "Aifs": [("Ecmwf", False, None, "ECMWF AIFS Single v2 open-data GRIB2 feed"),
             ("AifsInference", False, None,
              "Local NetCDF archive disseminated by an active AIFS-v2 inference harness"),
             ("Earth2Archive", False, None,
              "Legacy local NetCDF archive name for Earth2Studio or older inference harnesses")],
    "Rap": [NOMADS_72, S3],
    "Nam": [NOMADS_72, S3],
    "Hiresw": [NOMADS_72],
    "Href": [NOMADS_72],
    "Sref": [NOMADS_72],
    "Rtma": [NOMADS_72],
    "Urma": [NOMADS_72],
    "Nbm": [NOMADS_72, S3],
    "RrfsA": [("Aws", True, None, "NOAA RRFS AWS bucket")],
    "RrfsPublic": [("Aws", True, None, "NOAA RRFS public prototype AWS bucket")],
    "Refs": [("Aws", True, None, "NOAA REFS ensemble post-processing AWS bucket")],
    "RrfsFireWx": [("Aws", True, None, "NOAA RRFS public fire-weather nest AWS bucket")],
    "WrfGdex": [("Gdex", False, None, "UCAR GDEX THREDDS fileServer")],
}


def expected_models():
    out = []
    for ident, description, product, hours, max_hour, family, mode in MODELS:
        sources = [
            {"id": s[0], "idx_available": s[1], "priority": i + 1, "max_age_hours": s[2], "notes": s[3]}
            for i, s in enumerate(SOURCES[ident])
        ]
        out.append({
            "id": ident, "description": description, "default_product": product,
            "cycle_hours_utc": hours, "max_forecast_hour": max_hour, "sources": sources,
            "runtime_family": family, "ensemble_mode": mode,
        })
    return out


def test_list_models_matches_the_catalogue_table():
    text = velmora.list_models_json()
    models = json.loads(text)
    assert models == expected_models()
    # Member order as published.
    assert list(models[0]) == ["id", "description", "default_product", "cycle_hours_utc",
                               "max_forecast_hour", "sources", "runtime_family", "ensemble_mode"]
    assert list(models[0]["sources"][0]) == ["id", "idx_available", "priority", "max_age_hours", "notes"]


def test_list_models_is_pretty_json_as_python_writes_it():
    text = velmora.list_models_json()
    assert text == json.dumps(json.loads(text), indent=2, ensure_ascii=False)
    assert not text.endswith("\n")


def test_list_models_edge_facts():
    models = json.loads(velmora.list_models_json())
    assert len(models) == 23
    assert models[0]["id"] == "Hrrr" and len(models[0]["cycle_hours_utc"]) == 24
    aifs = next(m for m in models if m["id"] == "Aifs")
    assert aifs["max_forecast_hour"] == 43848 and len(aifs["sources"]) == 3
    wrf = models[-1]
    assert wrf["runtime_family"] == "wrf_netcdf_archive" and wrf["max_forecast_hour"] == 0
    for model in models:
        for source in model["sources"]:
            if source["max_age_hours"] is not None:
                assert source["id"] == "Nomads"


def resolve(*args, **kwargs):
    return json.loads(velmora.resolve_urls_json(*args, **kwargs))


def test_resolve_urls_hrrr_candidates_in_fallback_order():
    text = velmora.resolve_urls_json("hrrr", "20240101", 12, 6)
    assert text == json.dumps(json.loads(text), indent=2)
    candidates = json.loads(text)
    assert [c["source"] for c in candidates] == ["Nomads", "Aws", "Google", "Azure"]
    for c in candidates:
        assert list(c) == ["source", "grib_url", "idx_url"]
        assert c["grib_url"].endswith("hrrr.20240101/conus/hrrr.t12z.wrfsfcf06.grib2")
    assert candidates[0]["idx_url"] == candidates[0]["grib_url"] + ".idx"
    # A candidate without an index file carries an explicit null.
    assert candidates[-1]["idx_url"] is None
    assert '"idx_url": null' in text


def test_resolve_urls_default_product_and_normalised_model_name():
    assert resolve(" HRRR ", "20240101", 0, 1) == resolve("hrrr", "20240101", 0, 1, "sfc")
    assert resolve("hrrr", "20240101", 0, 1, product=None) == resolve("hrrr", "20240101", 0, 1)


@pytest.mark.parametrize(
    "args, message",
    [
        (("hrrr", "20240101", 0, 1000), "invalid forecast hour 1000"),
        (("aifs", "20240101", 0, 43849), "invalid forecast hour 43849"),
        (("nope", "2024-01-01", 0, 1), "unknown model 'nope'"),
        ((" NoPe ", "20240101", 0, 1), "unknown model 'nope'"),
        (("hrrr", "2024-01-01", 0, 1), "invalid cycle date '2024-01-01', expected YYYYMMDD"),
        (("hrrr", "20240230", 0, 1), "invalid cycle date '20240230', expected YYYYMMDD"),
        (("hrrr", "20240101", 24, 1), "invalid cycle hour 24, expected 0..23"),
    ],
)
def test_resolve_urls_value_errors(args, message):
    with pytest.raises(ValueError) as info:
        velmora.resolve_urls_json(*args)
    assert str(info.value) == message


def test_resolve_urls_bound_passes_999_to_the_catalogue():
    # 999 passes the module's bound; the catalogue then judges it: the hrrr file names
    # take any hour, while gdas refuses hours past 9 with its own reason.
    candidates = resolve("hrrr", "20240101", 0, 999)
    assert candidates[0]["grib_url"].endswith("/hrrr.t00z.wrfsfcf999.grib2")
    with pytest.raises(RuntimeError) as info:
        velmora.resolve_urls_json("gdas", "20240101", 6, 999)
    assert str(info.value) == (
        "unsupported forecast hour '999' for model 'gdas' cycle '06z': "
        "GDAS pgrb2 fields are wired for f000 through f009 in this v0.5 path")


def test_resolve_urls_refuses_a_product_the_model_lacks():
    # A bad product is the caller's mistake: a ValueError naming the model's files.
    with pytest.raises(ValueError) as info:
        velmora.resolve_urls_json("gfs", "20240101", 0, 1, "bogus")
    assert str(info.value) == (
        "unsupported product 'bogus' for model 'gfs'; its products: pgrb2.0p25, pgrb2.0p50, pgrb2.1p00, pgrb2b.0p25, sflux"
    )


def test_resolve_urls_aifs_bound_accepts_43848(tmp_path, monkeypatch):
    # Past the open-data steps only the two local archives carry the hour.
    monkeypatch.setenv("VELMORA_EARTH2_ARCHIVE", str(tmp_path))
    candidates = resolve("aifs", "20240101", 0, 43848)
    assert [c["source"] for c in candidates] == ["AifsInference", "Earth2Archive"]
    assert all(c["grib_url"].endswith("lead43848.nc") for c in candidates)


def test_resolve_urls_aifs_without_archive_folders_lists_the_locators(monkeypatch):
    # Without archive folders the archives' candidates are their locators, as probe_sources_json
    # lists them; nothing is refused.
    monkeypatch.delenv("VELMORA_EARTH2_ARCHIVE", raising=False)
    monkeypatch.delenv("VELMORA_AIFS_INFERENCE_ARCHIVE", raising=False)
    candidates = resolve("aifs", "20240101", 0, 6)
    assert [(c["source"], c["grib_url"].split("://")[0]) for c in candidates] == [
        ("Ecmwf", "https"), ("AifsInference", "aifs-inference"), ("Earth2Archive", "earth2-archive")]
    assert candidates[2]["grib_url"] == "earth2-archive://aifs/20240101T00Z/lead006.nc"


def test_resolve_urls_aifs_names_the_archive_file(tmp_path, monkeypatch):
    # An archive's candidate is its archive file once its folder is set, reported even when the
    # file does not exist.
    monkeypatch.setenv("VELMORA_EARTH2_ARCHIVE", str(tmp_path))
    candidates = resolve("aifs", "20240101", 0, 6)
    if candidates[-1]["grib_url"].startswith("earth2-archive://"):
        not_built("the archive reader is not linked into this build")
    assert [c["source"] for c in candidates] == ["Ecmwf", "AifsInference", "Earth2Archive"]
    assert candidates[2]["grib_url"] == f"file://{tmp_path}/aifs/20240101T00Z/lead006.nc"
    assert candidates[2]["idx_url"] is None
