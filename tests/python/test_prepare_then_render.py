"""prepare_model_data_json warms the fetch cache ahead of rendering: a render_maps_json run of the
same hour, source and products afterwards asks the mirror for nothing, on the object-store mirror
(where each prepared product is its own subset entry and the render's bundle asks for a longer
pattern list) and on NOMADS (whole files), with one product and with two. The maps drawn from the
prepared entries are the maps drawn from a fresh download.

The sample run (cycle 18) is served by the loopback mirror, whose request log is the witness.
"""
import json

import pytest

import velmora
from sample_run_support import DATE, point_process_at, start_mirror, stop_mirror

HOUR = 3
DOMAIN = "oklahoma"


@pytest.fixture()
def mirror(sample_run, tmp_path, monkeypatch):
    log = tmp_path / "requests.jsonl"
    proc, env = start_mirror(sample_run / "mirror", tmp_path, log=log)
    point_process_at(monkeypatch, env)
    monkeypatch.chdir(tmp_path)
    try:
        yield log
    finally:
        stop_mirror(proc)


def requests_so_far(log):
    return [json.loads(line) for line in log.read_text().splitlines()] if log.exists() else []


def prepare(source, products, cache):
    return json.loads(velmora.prepare_model_data_json(json.dumps(
        {"date": DATE, "cycle": 18, "forecast_hour": HOUR, "source": source, "products": products,
         "cache_dir": str(cache)})))


def render(source, products, cache, out):
    report = json.loads(velmora.render_maps_json(json.dumps(
        {"model": "hrrr", "date": DATE, "cycle": 18, "forecast_hour": HOUR, "source": source, "domains": [DOMAIN],
         "direct_recipes": products, "cache_dir": str(cache), "out_dir": str(out)})))
    [entry] = report["domains"]
    return entry["summary"]["output_paths"]


@pytest.mark.parametrize("source", ["aws", "nomads"])
@pytest.mark.parametrize("products", [["2m_temperature"], ["2m_temperature", "2m_dewpoint"]])
def test_a_render_after_prepare_data_asks_the_mirror_for_nothing(mirror, tmp_path, source, products):
    cache = tmp_path / "cache"
    report = prepare(source, products, cache)
    assert (report["ok"], report["prepared_count"]) == (True, len(products))
    prepared = len(requests_so_far(mirror))
    assert prepared > 0
    paths = render(source, products, cache, tmp_path / "out")
    assert [path.endswith(f"_{DOMAIN}_{slug}.png") for path, slug in zip(paths, products)] == [True] * len(products)
    assert len(paths) == len(products)
    assert requests_so_far(mirror)[prepared:] == []
    if source == "aws" and len(products) == 2:
        # The two prepared entries were joined: the maps equal those of a fresh download.
        fresh = render(source, products, tmp_path / "fresh_cache", tmp_path / "fresh_out")
        assert len(requests_so_far(mirror)) > prepared
        assert [open(p, "rb").read() for p in fresh] == [open(p, "rb").read() for p in paths]
