"""What the caches trust, on the sample hour served by the loopback mirror:

- a fetch entry whose record was written without the digest of its bytes is never served: with
  16 flipped bytes in its fetch.grib2 (and no decoded caches left to hide them) the rerun's maps
  equal a clean run's, and the entry is fetched again and written with the current record;
- a FIFO in place of a decoded surface volume is never waited on: it is set aside as a read
  error, the volume rebuilt, and the maps equal the clean run's (the render runs in a child
  with a time bound, so a wait would fail the test rather than hang it);
- the point series uses the fields it decoded when the field cache cannot keep them (bare
  records in a folder this process cannot write): the hours equal a clean run's, no hour is a
  blocker, and one line on standard error names a field file that was not kept.
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

import pytest

import velmora
from cache_damage_support import DAMAGE_RUN, bare_record, clean_run_in, flipped, maps, payloads, render, unwritable
from sample_run_support import DATE, child_env, serve_in_process


@pytest.fixture(scope="module")
def services(sample_run, tmp_path_factory):
    yield from serve_in_process(sample_run, tmp_path_factory.mktemp("cache_trust_state"))


@pytest.fixture(scope="module")
def clean_run(services, tmp_path_factory):
    """The clean run's cache, its files' bytes by path below the cache, and its maps."""
    return clean_run_in(tmp_path_factory.mktemp("clean_run"))


def copy_of(clean_run, tmp_path):
    cache = tmp_path / "cache"
    shutil.copytree(clean_run[0], cache)
    return cache


def aside(cache):
    return sorted(p.relative_to(cache) for p in cache.rglob("*.corrupt-*"))


def legacy_record(text):
    """The fetch record as written before it kept the family, the selector and the digest: the
    bare payload without them."""
    payload = json.loads(text)["payload"]
    for name in ("resolved_family", "bytes_sha256", "earth2_ensemble"):
        payload.pop(name, None)
    return json.dumps(payload, indent=2)


def test_a_fetch_entry_without_a_digest_is_fetched_again(services, clean_run, tmp_path):
    cache = copy_of(clean_run, tmp_path)
    metas = payloads(cache, "**/fetch_meta.json")
    assert len(metas) >= 2, metas  # the surface and the pressure files
    for meta in metas:
        meta.write_text(legacy_record(meta.read_text()))
        grib = meta.with_name("fetch.grib2")
        grib.write_bytes(flipped(grib.read_bytes()))
    # Nothing decoded is left, so every map is drawn from the fetched files.
    for folder in [*cache.rglob("fields"), *cache.rglob("decoded")]:
        shutil.rmtree(folder)
    asked = services.request_count()

    domain = render(cache, tmp_path / "out", **DAMAGE_RUN)
    assert domain["summary"]["output_count"] == 3, domain["summary"]
    assert maps(tmp_path / "out") == clean_run[2]
    assert services.request_count() > asked, "the entries were fetched again"
    for meta in metas:
        grib = meta.with_name("fetch.grib2")
        assert grib.read_bytes() == clean_run[1][grib.relative_to(cache)]
        assert meta.read_bytes() == clean_run[1][meta.relative_to(cache)], "the record written again, digest and all"
    assert aside(cache) == [], "an older record is no damage: it is written over, not set aside"


def test_a_fifo_in_place_of_a_decoded_volume_is_set_aside_without_waiting(services, clean_run, tmp_path):
    cache = copy_of(clean_run, tmp_path)
    paths = payloads(cache, "f006/sfc/aws/*/decoded/surface.bin")
    assert len(paths) == 2, paths
    for path in paths:
        path.unlink()
        os.mkfifo(path)
    request = {"date": DATE, "cycle": 18, "forecast_hour": 6, "domains": ["oklahoma"], "cache_dir": str(cache),
               "out_dir": str(tmp_path / "out"), **DAMAGE_RUN}
    code = "import sys, velmora; print(velmora.render_maps_json(sys.argv[1]))"
    done = subprocess.run([sys.executable, "-c", code, json.dumps(request)], capture_output=True, text=True,
                          timeout=600, env=child_env(dict(os.environ)))
    assert done.returncode == 0, done.stderr
    [domain] = json.loads(done.stdout)["domains"]
    assert domain["summary"]["output_count"] == 3, domain["summary"]
    assert maps(tmp_path / "out") == clean_run[2]
    for path in paths:
        assert path.read_bytes() == clean_run[1][path.relative_to(cache)], "rebuilt"
        [moved] = [p for p in path.parent.iterdir() if p.name.startswith("surface.bin.corrupt-read_error-")]
        assert moved.is_fifo()
    assert len(aside(cache)) == len(paths), aside(cache)


def sample(cache, hours):
    request = {"date": DATE, "cycle": 18, "source": "aws", "cache_dir": str(cache), "lat": 41.0, "lon": -98.0,
               "forecast_hours": hours}
    return json.loads(velmora.sample_point_timeseries_json(json.dumps(request)))


def test_the_point_series_uses_decoded_fields_the_cache_cannot_keep(services, tmp_path, capfd):
    hours = [2, 3]
    clean = sample(tmp_path / "clean", hours)
    assert "blockers" not in clean, clean["blockers"]
    # A folder name of its own: the failed stores under a cache folder are noted once per process.
    cache = Path(tempfile.mkdtemp(prefix="cache-", dir=tmp_path))
    shutil.copytree(tmp_path / "clean", cache, dirs_exist_ok=True)
    # Every hour fetched (the hourly precipitation also reads the hour before the first).
    folders = payloads(cache, "f*/sfc/aws/*/fields")
    assert len(folders) == len(clean["fetches"]) >= len(hours), folders
    bare = {}
    for folder in folders:
        for path in folder.glob("*.bin"):
            path.write_bytes(bare_record(path.read_bytes()))
            bare[path] = path.read_bytes()
    assert len(bare) == sum(f["selected_field_cache_misses"] for f in clean["fetches"]), sorted(bare)

    capfd.readouterr()
    with unwritable(folders):
        again = sample(cache, hours)
        notes = capfd.readouterr().err
    assert "blockers" not in again, again["blockers"]
    assert again["hours"] == clean["hours"]
    assert [(f["forecast_hour"], f["selected_field_cache_hits"], f["selected_field_cache_misses"])
            for f in again["fetches"]] == [(f["forecast_hour"], 0, f["selected_field_cache_misses"])
                                           for f in clean["fetches"]]
    assert all(f["fetch_cache_hit"] for f in again["fetches"]), again["fetches"]
    lines = [line for line in notes.splitlines() if "selected-field cache could not keep" in line]
    assert len(lines) == 1, notes
    assert any(lines[0].startswith(f"  selected-field cache could not keep {folder}/") for folder in folders), lines[0]
    assert "; the decoded fields are used: cache error: " in lines[0], lines[0]
    assert {path: path.read_bytes() for path in bare} == bare, "the bare records are left as they were"
