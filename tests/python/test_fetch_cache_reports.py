"""What the fetch and decode caches keep, and what the reports say of it, on the sample run
served by the loopback mirror:

- prepare-data and render-maps, each with its default source, share one download of the file:
  whichever runs second asks the mirror for nothing and reports cache hits;
- prepare-data and the direct lane name how the bytes came ("IndexedSubset" for a `.idx` subset,
  "WholeFileStructuredExtract" for a whole file), fresh and from the cache alike, and a model
  file asked for by its name is no failed recipe plan;
- the aifs catalogue queries never send an archive locator to the HTTP client: resolve_urls_json,
  probe_sources_json and available_forecast_hours_json list and test the same candidates;
- damage to each kind of cache payload (fetched file, decoded volume, field, grid, windowed
  payload) is found on the rerun: the payload is set aside as `*.corrupt-<reason>-...`, rebuilt
  as it was, and the maps equal the clean run's.
"""
import json
import shutil
from pathlib import Path

import pytest

import velmora
from cache_damage_support import DAMAGE_RUN, HOUR, flipped, maps, render, the_payload
from sample_run_support import DATE, serve_in_process, start_mirror, stop_mirror


@pytest.fixture(scope="module")
def services(sample_run, tmp_path_factory):
    yield from serve_in_process(sample_run, tmp_path_factory.mktemp("fetch_cache_state"))


def prepare(cache, **members):
    request = {"date": DATE, "cycle": 18, "forecast_hour": HOUR, "cache_dir": str(cache), **members}
    return json.loads(velmora.prepare_model_data_json(json.dumps(request)))


# ---- the default sources share the cache -------------------------------------------------------

@pytest.mark.parametrize("prepare_first", [True, False], ids=["prepare_then_render", "render_then_prepare"])
def test_default_sources_share_one_download(services, tmp_path, prepare_first):
    cache = tmp_path / "cache"
    if prepare_first:
        prepared = prepare(cache)
        asked = services.request_count()
        rendered = render(cache, tmp_path / "out")
    else:
        rendered = render(cache, tmp_path / "out")
        asked = services.request_count()
        prepared = prepare(cache)
    assert services.requests(asked) == [], "the second call downloads nothing"
    [entry] = prepared["prepared"]
    [fetch] = rendered["direct"]["fetches"]
    assert (prepared["source"], entry["source"], rendered["direct"]["source"]) == (None, "Nomads", "Nomads")
    assert (entry["fetch_product"], fetch["product"]) == ("sfc", "sfc")
    assert (entry["cache_hit"], prepared["cache_hits"]) == (not prepare_first, int(not prepare_first))
    assert fetch["fetch_cache_hit"] is prepare_first
    # One file on disk: the render read the bytes prepare-data reported, or the other way round.
    assert Path(entry["cache_path"]).read_bytes() and entry["bytes"] == fetch["input_fetch"]["bytes_len"]
    assert len([p for p in cache.rglob("fetch.grib2")]) == 1
    assert rendered["summary"]["output_count"] == 1


# ---- the fetch mode names how the bytes came ----------------------------------------------------

@pytest.mark.parametrize("source, mode", [("aws", "IndexedSubset"), ("nomads", "WholeFileStructuredExtract")])
def test_the_direct_lane_and_prepare_data_name_how_the_bytes_came(services, tmp_path, source, mode):
    cache = tmp_path / "cache"
    modes = []
    for run in ("fresh", "cached"):
        fetches = render(cache, tmp_path / run, source=source, direct_recipes=["2m_temperature"])["direct"]["fetches"]
        modes += [(f["product"], f["fetch_mode"], f["fetch_cache_hit"]) for f in fetches]
    assert modes == [("sfc", mode, False), ("sfc", mode, True)]
    # prepare-data's own entry of the product: fresh, then from the cache.
    other = tmp_path / "prepared"
    entries = [prepare(other, source=source, products=["2m_temperature"])["prepared"][0] for _ in range(2)]
    assert [(e["fetch_mode"], e["cache_hit"]) for e in entries] == [(mode, False), (mode, True)]


@pytest.mark.parametrize("source", ["aws", "nomads", None])
@pytest.mark.parametrize("product, file", [("prs", "wrfprs"), ("sfc", "wrfsfc"), ("nat", "wrfnat")])
def test_a_model_file_by_its_name_is_a_whole_file_without_a_plan_error(services, sample_run, tmp_path, source,
                                                                      product, file):
    members = {"products": [product]} if source is None else {"products": [product], "source": source}
    whole = (sample_run / "mirror/pub/data/nccf/com/hrrr/prod" / f"hrrr.{DATE}/conus" /
             f"hrrr.t18z.{file}f{HOUR:02d}.grib2").stat().st_size
    for hit in (False, True):
        [entry] = prepare(tmp_path / "cache", **members)["prepared"]
        assert (entry["plan_kind"], entry["plan_error"], entry["fetch_policy"], entry["fetch_mode"],
                entry["variable_patterns"], entry["bytes"], entry["cache_hit"]) == \
            ("direct_product_fallback", None, None, "WholeFileStructuredExtract", [], whole, hit)


# ---- aifs in the catalogue queries --------------------------------------------------------------

def shown(text):
    return [(c["source"], c["grib_url"], c["idx_url"]) for c in json.loads(text)]


@pytest.fixture()
def open_data(tmp_path, monkeypatch):
    """The ECMWF open-data server as a loopback mirror of an empty folder (every file absent),
    its request log, and no archive folders set."""
    root = tmp_path / "open_data"
    root.mkdir()
    log = tmp_path / "open_data.jsonl"
    proc, env = start_mirror(root, tmp_path, log=log)
    base = env["VELMORA_HRRR_BUCKET_BASE_URL"]
    monkeypatch.setenv("VELMORA_ECMWF_OPEN_DATA_BASE_URL", base)
    monkeypatch.delenv("VELMORA_EARTH2_ARCHIVE", raising=False)
    monkeypatch.delenv("VELMORA_AIFS_INFERENCE_ARCHIVE", raising=False)
    try:
        yield root, base, log
    finally:
        stop_mirror(proc)


def publish(root, base, url):
    path = root / url[len(base) + 1:]
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_bytes(b"GRIB" + b"\0" * 12 + b"7777")


def test_aifs_queries_list_and_test_the_same_candidates(open_data, tmp_path, monkeypatch):
    root, base, log = open_data
    date = "20240101"
    # Without archive folders: the open-data URL and the two locators, none sent to the HTTP client.
    listed = shown(velmora.resolve_urls_json("aifs", date, 0, 6, "oper"))
    assert [(s, u.split("://")[0]) for s, u, _ in listed] == [
        ("Ecmwf", "http"), ("AifsInference", "aifs-inference"), ("Earth2Archive", "earth2-archive")]
    assert listed[1][1] == "aifs-inference://aifs/20240101T00Z/lead006.nc"
    probed = json.loads(velmora.probe_sources_json("aifs", date, 0, 6, "oper"))
    assert [(p["source"], p["grib_url"], p["idx_url"]) for p in probed] == listed
    assert [p["available"] for p in probed] == [False, False, False]
    assert json.loads(velmora.available_forecast_hours_json("aifs", date, 0, "oper")) == []

    # With the archive folder set and files for hours 0, 12 and 43848, and the open-data file of
    # hour 6 published: the candidates name the archive's files, and the hours are the union.
    archive = tmp_path / "archive"
    for lead in (0, 12, 43848):
        path = archive / "aifs" / "20240101T00Z" / f"lead{lead:03d}.nc"
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(b"")
    monkeypatch.setenv("VELMORA_EARTH2_ARCHIVE", str(archive))
    publish(root, base, listed[0][1])
    for hour, available in ((6, [True, False, False]), (12, [False, True, True])):
        listed = shown(velmora.resolve_urls_json("aifs", date, 0, hour, "oper"))
        file = f"file://{archive}/aifs/20240101T00Z/lead{hour:03d}.nc"
        assert [(s, u) for s, u, _ in listed[1:]] == [("AifsInference", file), ("Earth2Archive", file)]
        probed = json.loads(velmora.probe_sources_json("aifs", date, 0, hour, "oper"))
        assert [(p["source"], p["grib_url"], p["idx_url"]) for p in probed] == listed
        assert [p["available"] for p in probed] == available, hour
    asked = len(log.read_text().splitlines())
    assert json.loads(velmora.available_forecast_hours_json("aifs", date, 0, "oper")) == [0, 6, 12, 43848]
    # Only the open-data steps went to the server, each once: every 6 hours to 360 (61 files).
    requests = [json.loads(line) for line in log.read_text().splitlines()[asked:]]
    assert len({r["path"] for r in requests}) == len(requests) == 61
    assert all(r["path"].startswith("/forecasts/20240101/00z/aifs-single/") for r in requests)
    # The hour past the open-data steps lists the two archive files alone, as before.
    assert [s for s, _, _ in shown(velmora.resolve_urls_json("aifs", date, 0, 43848))] == [
        "AifsInference", "Earth2Archive"]


def test_an_aifs_fetch_without_a_source_names_the_archive_instead_of_sending_it(open_data, tmp_path):
    # prepare-data leaves the source to the fetch: the open-data file is absent, and the two
    # archive candidates are refused by name without a request.
    report = prepare(tmp_path / "cache", model="aifs", cycle=0, date="20240101", products=["oper"])
    [error] = report["errors"]
    assert error["stage"] == "fetch"
    assert error["error"].startswith("download client error: all sources failed for aifs f006: ecmwf: ")
    assert error["error"].endswith(
        " | aifs-inference: 'aifs-inference://aifs/20240101T00Z/lead006.nc' is a local archive, not a download: "
        "name the source 'aifs-inference' (with its archive folder set) to read it"
        " | earth2-archive: 'earth2-archive://aifs/20240101T00Z/lead006.nc' is a local archive, not a download: "
        "name the source 'earth2-archive' (with its archive folder set) to read it")


# ---- damaged cache payloads ---------------------------------------------------------------------

# DAMAGE_RUN (cache_damage_support) keeps every kind of payload.
# kind: (the payload's file below the cache, the reason it is set aside with, the files set aside
# with it: a fetched file's record, and the field that named a grid)
DAMAGE_CASES = {
    "fetch": ("f006/sfc/aws/*21vars/fetch.grib2", "fetch_metadata_mismatch", ["fetch_meta.json"]),
    "decoded_volume": ("f006/prs/aws/*/decoded/pressure.bin", "payload_attestation_mismatch", []),
    "field": ("f006/sfc/aws/*/fields/temperature_2m_agl.bin", "selected_field_attestation_mismatch", []),
    "grid": ("f006/sfc/aws/*/fields/grids/*.bin", "selected_field_grid_attestation_mismatch",
             ["../temperature_2m_agl.bin"]),
    "windowed": ("f006/sfc/aws/*/decoded/windowed_apcp.bin", "payload_attestation_mismatch", []),
}


@pytest.fixture(scope="module")
def clean_run(services, tmp_path_factory):
    folder = tmp_path_factory.mktemp("clean_run")
    domain = render(folder / "cache", folder / "out", **DAMAGE_RUN)
    assert domain["summary"]["output_count"] == 3, domain["summary"]
    return folder / "cache", maps(folder / "out")


@pytest.mark.parametrize("kind", list(DAMAGE_CASES))
def test_a_damaged_payload_is_set_aside_and_rebuilt(clean_run, tmp_path, kind):
    clean_cache, clean_maps = clean_run
    pattern, reason, companions = DAMAGE_CASES[kind]
    cache = tmp_path / "cache"
    shutil.copytree(clean_cache, cache)
    path = the_payload(cache, pattern)
    clean = path.read_bytes()
    damaged = flipped(clean)
    path.write_bytes(damaged)

    domain = render(cache, tmp_path / "out", **DAMAGE_RUN)
    assert domain["summary"]["output_count"] == 3, domain["summary"]
    assert maps(tmp_path / "out") == clean_maps
    # The damaged payload is set aside with its reason (with its companions), and nothing else.
    aside = sorted(cache.rglob("*.corrupt-*"))
    named = [path] + [(path.parent / c).resolve() for c in companions]
    assert len(aside) == len(named), aside
    for payload in named:
        [moved] = [p for p in aside if p.name.startswith(f"{payload.name}.corrupt-{reason}-")]
        assert moved.parent == payload.parent
    [moved] = [p for p in aside if p.name.startswith(f"{path.name}.corrupt-")]
    assert moved.read_bytes() == damaged
    assert path.read_bytes() == clean, "the payload is rebuilt as it was"
