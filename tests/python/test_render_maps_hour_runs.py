"""render_maps_json runs of one hour over several domains, each asking one question: the domain
workers and lane threads draw the same bytes as the calling thread, three domains ask the mirror
for exactly what one domain asks, a cache-less run leaves no cache folder, a heavy recipe adds the
derived batch's report to the hour's, a lane that cannot write its map fails the domain (or, for
the derived lane, blocks its recipes) with the manifest published, and the first failing domain in
request order fails the run while the maps of the domains before it stay.

The sample run (cycle 18, hour 6) is served by the loopback mirror. Runs whose worker and lane
choices are compared go to child processes, one per choice; the others run in this process, which
sets the lane mode through the environment where a test needs it. A map's file name taken by a
folder is how a test makes a lane fail; no run manifest a test wrote may stay running.
"""
import errno
import hashlib
import json
import os
import subprocess
import sys
from pathlib import Path

import pytest
from PIL import Image

import velmora
from sample_run_support import (DATE, child_env, manifests_under, map_name, point_process_at, sorted_everywhere,
                                start_mirror, stop_mirror, without_run_specifics)

SMALL = ["oklahoma", "reno_square", "california"]
RENDER_MAPS = "import sys, velmora; print(velmora.render_maps_json(sys.argv[1]))"


def request_of(out, cache, domains, direct=(), derived=(), windowed=(), **more):
    return {"model": "hrrr", "date": DATE, "cycle": 18, "forecast_hour": 6, "source": "aws", "domains": domains,
            "direct_recipes": list(direct), "derived_recipes": list(derived), "windowed_products": list(windowed),
            "out_dir": str(out), "cache_dir": str(cache), **more}


def manifest_of(out, domain):
    path = out / domain / f"velmora_hrrr_{DATE}_18z_f006_{domain}_non_ecape_hour_run_manifest.json"
    return json.loads(path.read_text())


def write_failure(path):
    """The lanes' error when a map's file name is taken by a folder."""
    return f"failed to write rendered PNG to {path}: {os.strerror(errno.EISDIR)} (os error {errno.EISDIR})"


def take_map_name(out, domain, slug):
    """Makes a folder where a map of `domain` goes, so that writing it fails."""
    path = out / domain / map_name(domain, slug)
    path.mkdir(parents=True)
    return path


@pytest.fixture(scope="module")
def shared_cache(tmp_path_factory):
    """One fetch and decode cache for the module's runs: the first run fills it."""
    return tmp_path_factory.mktemp("hour_runs_cache")


@pytest.fixture()
def mirror_env(sample_run, tmp_path, monkeypatch):
    """The mirror's environment; this process points at it too, and works in the test's folder."""
    proc, env = start_mirror(sample_run / "mirror", tmp_path, log=tmp_path / "requests.jsonl")
    point_process_at(monkeypatch, env)
    monkeypatch.chdir(tmp_path)
    try:
        yield child_env(env)
    finally:
        stop_mirror(proc)


def mirror_requests(tmp_path):
    """(path, byte range) of every request the test's mirror has answered so far, in order."""
    log = tmp_path / "requests.jsonl"
    lines = log.read_text().splitlines() if log.exists() else []
    return [(row["path"], row["range"]) for row in map(json.loads, lines)]


@pytest.fixture(autouse=True)
def no_manifest_left_running(tmp_path):
    """Whatever a test does, no run manifest it wrote stays running."""
    yield
    running = [p for p in manifests_under(tmp_path) if json.loads(p.read_text())["state"] == "running"]
    assert running == []


def run_child(request, env, **variables):
    out = subprocess.run([sys.executable, "-c", RENDER_MAPS, json.dumps(request)], capture_output=True, text=True,
                         timeout=600, env=dict(env, **variables))
    assert out.returncode == 0, out.stderr
    return json.loads(out.stdout)


def test_domain_workers_and_lane_threads_draw_the_same_bytes(mirror_env, shared_cache, tmp_path):
    runs = {}
    for jobs, lanes in [(1, "0"), (3, "0"), (1, "1"), (3, "1")]:
        out = tmp_path / f"jobs{jobs}_lanes{lanes}"
        request = request_of(out, shared_cache, SMALL, direct=["2m_temperature"], derived=["srh_0_1km"],
                             windowed=["qpf_6h"], domain_jobs=jobs)
        report = run_child(request, mirror_env, VELMORA_PREPARED_LANE_CONCURRENCY=lanes)
        assert [entry["domain"]["slug"] for entry in report["domains"]] == SMALL
        files = {}
        for entry in report["domains"]:
            slug = entry["domain"]["slug"]
            assert entry["summary"]["output_paths"] == [
                str(out / slug / map_name(slug, s)) for s in ("2m_temperature", "srh_0_1km", "qpf_6h")]
            for path in entry["summary"]["output_paths"]:
                files[Path(path).relative_to(out)] = Path(path).read_bytes()
        manifests = {p.relative_to(out): without_run_specifics(json.loads(p.read_text()), out)
                     for p in out.glob("*/*_run_manifest.json")}
        assert len(manifests) == len(SMALL)
        runs[(jobs, lanes)] = (without_run_specifics(report, out), files, manifests)

    first_report, first_files, first_manifests = runs[(1, "0")]
    assert len(first_files) == 3 * len(SMALL)
    for key, (report, files, manifests) in runs.items():
        assert files == first_files, key
        assert manifests == first_manifests, key
        assert report == first_report, key


def test_hour_is_fetched_once_whatever_the_domain_count(mirror_env, tmp_path):
    # Each run starts with an empty cache: three domains ask the mirror for exactly what one does.
    products = dict(direct=["2m_temperature", "500mb_vorticity_height_winds"], derived=["srh_0_1km"],
                    windowed=["qpf_6h", "uh_2to5km_run_max"])
    asked = []
    for domains in (["oklahoma"], SMALL):
        before = len(mirror_requests(tmp_path))
        name = f"{len(domains)}_domains"
        request = request_of(tmp_path / name, tmp_path / f"{name}_cache", domains, **products)
        report = json.loads(velmora.render_maps_json(json.dumps(request)))
        assert [len(entry["summary"]["output_paths"]) for entry in report["domains"]] == [5] * len(domains)
        asked.append(sorted(mirror_requests(tmp_path)[before:], key=str))
    assert asked[0] and asked[1] == asked[0]


def test_cache_less_run_makes_no_cache_folder_and_draws_1h_qpf_as_qpf_1h(mirror_env, tmp_path):
    out = tmp_path / "maps"
    request = request_of(out, tmp_path / "cache", ["oklahoma"], direct=["1h_qpf"], use_cache=False)
    report = json.loads(velmora.render_maps_json(json.dumps(request)))
    assert not (tmp_path / "cache").exists() and not (tmp_path / "velmora_outputs").exists()
    assert report["use_cache"] is False
    # The legacy direct slug leaves the direct lane and becomes the windowed product, once.
    assert report["requested"] == {"direct_recipe_slugs": [], "derived_recipe_slugs": [],
                                   "windowed_products": ["qpf_1h"]}
    [entry] = report["domains"]
    assert entry["direct"] is None and entry["derived"] is None
    assert entry["summary"]["runner_count"] == 1
    assert entry["summary"]["output_paths"] == [str(out / "oklahoma" / map_name("oklahoma", "qpf_1h"))]
    manifest = manifest_of(out, "oklahoma")
    assert manifest["state"] == "complete" and manifest["detail"] is None
    assert [(a["artifact_key"], a["state"]) for a in manifest["artifacts"]] == [("windowed:qpf_1h", "complete")]


def test_heavy_recipe_adds_the_derived_batch_to_the_hour_report(mirror_env, shared_cache, tmp_path):
    out = tmp_path / "maps"
    domains = ["oklahoma", "reno_square"]
    request = request_of(out, shared_cache, domains, direct=["2m_temperature"], derived=["sbecape", "srh_0_1km"])
    text = velmora.render_maps_json(json.dumps(request))
    assert sorted_everywhere(text)
    report = json.loads(text)
    assert list(report) == ["agent_api", "agent_total_ms", "cache_root", "cycle_utc", "date_yyyymmdd", "domains",
                            "fanout_timing", "forecast_hour", "heavy_derived", "model", "out_dir", "requested",
                            "run_kind", "shared_timing", "source", "source_mode", "total_ms", "use_cache"]
    assert (report["agent_api"], report["run_kind"]) == ("velmora-agent-v1", "render_maps_mixed")
    assert report["total_ms"] <= report["agent_total_ms"]
    # The heavy recipe goes to the derived batch, not to the hour.
    assert report["requested"] == {"direct_recipe_slugs": ["2m_temperature"], "derived_recipe_slugs": ["srh_0_1km"],
                                   "windowed_products": []}
    heavy = report["heavy_derived"]
    assert (heavy["route"], heavy["runner"], heavy["source_mode"]) == ("heavy_ecape", "derived_batch", "canonical")
    assert (heavy["domain_count"], heavy["output_count"], heavy["blocker_count"]) == (2, 2, 0)
    assert heavy["requested_recipe_slugs"] == ["sbecape"] and heavy["total_ms"] == report["agent_total_ms"]
    assert [entry["domain"]["slug"] for entry in report["domains"]] == domains
    for entry, derived in zip(report["domains"], heavy["domains"]):
        slug = entry["domain"]["slug"]
        assert entry["heavy_derived"] == derived and derived["domain"] == entry["domain"]
        assert (derived["date_yyyymmdd"], derived["cycle_utc"], derived["source"]) == (DATE, 18, "Aws")
        [recipe] = derived["recipes"]
        path = Path(recipe["output_path"])
        assert path == out / slug / map_name(slug, "sbecape")
        data = path.read_bytes()
        assert recipe["content_identity"] == {"bytes_len": len(data), "sha256": hashlib.sha256(data).hexdigest()}
        with Image.open(path) as image:
            image.load()
            assert image.size == (1400, 1100)
        # Every map the run wrote for the domain, its heavy map after the lanes' maps.
        assert [Path(p).name for p in entry["summary"]["output_paths"]] == [
            map_name(slug, "2m_temperature"), map_name(slug, "srh_0_1km"), map_name(slug, "sbecape")]
        assert entry["summary"]["output_count"] == 3
        # The domain's run manifest covers the hour's maps only.
        manifest = manifest_of(out, slug)
        assert manifest["state"] == "complete"
        assert [a["artifact_key"] for a in manifest["artifacts"]] == ["direct:2m_temperature", "derived:srh_0_1km"]


# Lane threads name the failing lane; inline lanes give their own text.
@pytest.mark.parametrize("lanes, slug, prefix", [
    ("1", "2m_temperature", "direct lane failed: "),
    ("0", "2m_temperature", ""),
    ("1", "qpf_6h", "windowed lane failed: "),
    ("0", "qpf_6h", ""),
])
def test_lane_error_publishes_a_failed_manifest(mirror_env, shared_cache, tmp_path, monkeypatch, lanes, slug, prefix):
    monkeypatch.setenv("VELMORA_PREPARED_LANE_CONCURRENCY", lanes)
    out = tmp_path / "maps"
    taken = take_map_name(out, "oklahoma", slug)
    request = request_of(out, shared_cache, ["oklahoma"], direct=["2m_temperature"], windowed=["qpf_6h"])
    with pytest.raises(RuntimeError) as raised:
        velmora.render_maps_json(json.dumps(request))
    text = prefix + write_failure(taken)
    assert str(raised.value) == text
    manifest = manifest_of(out, "oklahoma")
    assert (manifest["state"], manifest["detail"]) == ("failed", text)
    assert manifest["finished_unix_ms"] >= manifest["started_unix_ms"]
    # No lane report was taken in: every artifact stays planned.
    assert [(a["artifact_key"], a["state"]) for a in manifest["artifacts"]] == [
        ("direct:2m_temperature", "planned"), ("windowed:qpf_6h", "planned")]
    attempt = out / "oklahoma" / (f"velmora_hrrr_{DATE}_18z_f006_oklahoma_non_ecape_hour_run_manifest."
                                  f"{manifest['attempt_id']}.json")
    assert json.loads(attempt.read_text()) == manifest


def test_derived_run_error_blocks_its_recipes_and_the_domain_goes_on(mirror_env, shared_cache, tmp_path):
    out = tmp_path / "maps"
    taken = take_map_name(out, "oklahoma", "srh_0_1km")
    request = request_of(out, shared_cache, ["oklahoma"], direct=["2m_temperature"], derived=["srh_0_1km"])
    [entry] = json.loads(velmora.render_maps_json(json.dumps(request)))["domains"]
    reason = "derived lane failed: " + write_failure(taken)
    assert entry["derived"]["recipes"] == []
    assert entry["derived"]["blockers"] == [{"reason": reason, "recipe_slug": "srh_0_1km",
                                             "source_route": "canonical_derived"}]
    assert entry["summary"]["output_paths"] == [str(out / "oklahoma" / map_name("oklahoma", "2m_temperature"))]
    manifest = manifest_of(out, "oklahoma")
    assert (manifest["state"], manifest["detail"]) == ("partial", "1 artifact(s) blocked")
    assert [(a["artifact_key"], a["state"], a["detail"]) for a in manifest["artifacts"][1:]] == [
        ("derived:srh_0_1km", "blocked", "source_mode=canonical source_route=canonical_derived " + reason)]


@pytest.mark.parametrize("jobs", [1, 3])
def test_first_failing_domain_in_request_order_fails_the_run(mirror_env, shared_cache, tmp_path, jobs):
    # Domain 2's folder name is taken by a file; domain 3's manifest name by a folder.
    out = tmp_path / "maps"
    out.mkdir()
    (out / "reno_square").write_text("")
    (out / "california" / f"velmora_hrrr_{DATE}_18z_f006_california_non_ecape_hour_run_manifest.json").mkdir(
        parents=True)
    request = request_of(out, shared_cache, ["oklahoma", "reno_square", "california"], direct=["2m_temperature"],
                         domain_jobs=jobs)
    with pytest.raises(RuntimeError) as raised:
        velmora.render_maps_json(json.dumps(request))
    assert str(raised.value) == f"cannot create domain folder '{out / 'reno_square'}': {os.strerror(errno.ENOTDIR)}"
    # Domain 1's map and manifest stay.
    assert manifest_of(out, "oklahoma")["state"] == "complete"
    assert (out / "oklahoma" / map_name("oklahoma", "2m_temperature")).is_file()
