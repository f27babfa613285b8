"""render_maps_json end to end over several domains of one hour.

The sample run (cycle 18, hour 6) is served by the loopback mirror in place of the data services.
One request of this module draws, for conus and two smaller regions, direct recipes (one named by
its legacy alias, and "1h_qpf", which the hour moves to the windowed lane), two light derived
recipes (one written in capitals) and every windowed product the hour offers plus qpf_24h, which
hour 6 cannot make, while a Python thread keeps counting (the interpreter lock is released). The
mirror stops when that run ends. Several tests read the one run: the report's shape and key order,
the maps at their expected names, and each domain's run manifest, checked with hashlib and
Python's json. The same request again through the command line, with the mirror stopped, is
served from the caches, draws the same bytes and prints the same report.
"""
import hashlib
import json
import os
import threading
import time
from collections import namedtuple
from pathlib import Path

import numpy as np
import pytest
from PIL import Image

import velmora
from cli_support import run_cli
from sample_run_support import (DATE, map_name, point_process_at, sorted_everywhere, start_mirror,
                                stop_mirror, without_run_specifics)

DOMAINS = ["conus", "southern_plains", "oklahoma"]
# As requested and as the lanes name them: the alias becomes its catalogue slug, "1h_qpf" leaves the
# direct lane for the windowed product qpf_1h (already requested, so listed once).
DIRECT = ["2m_temperature", "10m_wind_gusts", "500mb_vorticity_height_winds", "1h_qpf"]
DIRECT_SLUGS = ["2m_temperature", "10m_wind_gusts", "500mb_absolute_vorticity_height_winds"]
DERIVED = ["srh_0_1km", "SBCAPE"]
DERIVED_SLUGS = ["srh_0_1km", "sbcape"]
# Every windowed product hour 6 can make, then one it cannot.
WINDOWED = ["qpf_1h", "qpf_6h", "qpf_total", "uh_2to5km_1h_max", "uh_2to5km_3h_max", "uh_2to5km_run_max",
            "10m_wind_1h_max", "10m_wind_run_max", "qpf_24h"]
WINDOWED_MADE = WINDOWED[:-1]
QPF_24H_BLOCKED = "24-h QPF requires forecast hour >= 24"

HourRun = namedtuple("HourRun", "request text report out steps bucket_url")


def request_of(out, cache, direct, derived, windowed, **more):
    return {"model": "hrrr", "date": DATE, "cycle": 18, "forecast_hour": 6, "source": "aws", "domains": DOMAINS,
            "direct_recipes": direct, "derived_recipes": derived, "windowed_products": windowed, "out_dir": str(out),
            "cache_dir": str(cache), **more}


def fetch_key(hour, family, product):
    return f"hrrr:{DATE}:18z:f{hour:03d}:{family}->{product}"


# Direct recipes read one file each; the derived lane reads the shared surface and pressure pair.
DIRECT_FAMILY = {"2m_temperature": "sfc", "10m_wind_gusts": "sfc", "500mb_absolute_vorticity_height_winds": "prs"}
DERIVED_DETAIL = ("source_mode=canonical source_route=canonical_derived shared_surface planned_family=sfc "
                  "fetched_family=sfc resolved_source=aws; shared_pressure planned_family=prs fetched_family=prs "
                  "resolved_source=aws")
# The forecast hours each windowed product is made from at hour 6: the accumulations and 1-h maxima
# read hour 6's own windows, the 3-h and run maxima the hourly maxima of their hours.
WINDOWED_HOURS = {"qpf_1h": [6], "qpf_6h": [6], "qpf_total": [6], "uh_2to5km_1h_max": [6],
                  "uh_2to5km_3h_max": [4, 5, 6], "uh_2to5km_run_max": [1, 2, 3, 4, 5, 6], "10m_wind_1h_max": [6],
                  "10m_wind_run_max": [1, 2, 3, 4, 5, 6]}


def expected_detail(lane, product, bucket_url):
    """The manifest detail and input fetch keys of a map of the module's run."""
    if lane == "direct":
        family = DIRECT_FAMILY[product]
        url = f"{bucket_url}/hrrr.{DATE}/conus/hrrr.t18z.wrf{family}f06.grib2"
        return (f"source_route=direct_native_exact planned_family={family} fetched_family={family} "
                f"resolved_source=aws resolved_url={url}", [fetch_key(6, family, family)])
    if lane == "derived":
        return DERIVED_DETAIL, [fetch_key(6, "pressure", "prs"), fetch_key(6, "surface", "sfc")]
    hours = WINDOWED_HOURS[product]
    return (f"planned_family=sfc fetched_families=sfc resolved_sources=aws "
            f"contributing_fetch_hours=[{','.join(map(str, hours))}]", [fetch_key(h, "sfc", "sfc") for h in hours])


def running_manifests(root):
    """Every run manifest under `root` (canonical or attempt copy) whose state is still running."""
    return [path for path in Path(root).rglob("*_run_manifest*.json")
            if json.loads(path.read_text())["state"] == "running"]


def cache_hit_flags(value, path=""):
    """(member path, value) of every member of the report whose name says it is a fetch cache hit."""
    found = []
    if isinstance(value, dict):
        for key, item in value.items():
            if key.endswith("cache_hit") and "fetch" in key:
                found.append((f"{path}/{key}", item))
            else:
                found += cache_hit_flags(item, f"{path}/{key}")
    elif isinstance(value, list):
        for i, item in enumerate(value):
            found += cache_hit_flags(item, f"{path}/{i}")
    return found


@pytest.fixture(scope="module")
def work(tmp_path_factory):
    return tmp_path_factory.mktemp("hour_run")


@pytest.fixture(scope="module")
def mirror(sample_run, work):
    """A mirror that serves only the module's first run. This process points at it for the whole
    module; once it has stopped nothing answers there, so later runs live on the caches."""
    proc, env = start_mirror(sample_run / "mirror", work)
    with pytest.MonkeyPatch.context() as mp:
        point_process_at(mp, env)
        yield proc
    stop_mirror(proc)


@pytest.fixture(scope="module")
def hour_run(mirror, work):
    """The module's run, while a Python thread counts with a pause of a millisecond per step."""
    request = request_of(work / "maps", work / "cache", DIRECT, DERIVED, WINDOWED)
    count = [0]
    stop = threading.Event()

    def counter():
        while not stop.is_set():
            count[0] += 1
            time.sleep(0.001)

    thread = threading.Thread(target=counter)
    thread.start()
    try:
        before = count[0]
        text = velmora.render_maps_json(json.dumps(request))
        steps = count[0] - before
    finally:
        stop.set()
        thread.join()
    stop_mirror(mirror)
    return HourRun(request, text, json.loads(text), work / "maps", steps, os.environ["VELMORA_HRRR_BUCKET_BASE_URL"])


def test_report_is_the_hour_report_with_sorted_keys(hour_run):
    text, report, out = hour_run.text, hour_run.report, hour_run.out
    assert sorted_everywhere(text)
    assert list(report) == ["cache_root", "cycle_utc", "date_yyyymmdd", "domains", "fanout_timing", "forecast_hour",
                            "model", "out_dir", "requested", "shared_timing", "source", "source_mode", "total_ms",
                            "use_cache"]
    assert (report["model"], report["date_yyyymmdd"], report["cycle_utc"], report["forecast_hour"]) == (
        "Hrrr", DATE, 18, 6)
    assert (report["source"], report["source_mode"], report["use_cache"]) == ("Aws", "canonical", True)
    assert report["out_dir"] == str(out) and report["cache_root"] == str(out.parent / "cache")
    # The direct and derived slugs as written; "1h_qpf" has become the windowed qpf_1h, listed once.
    # Windowed products are named by their slugs, as requests and blockers name them.
    assert report["requested"] == {"direct_recipe_slugs": DIRECT[:3], "derived_recipe_slugs": DERIVED,
                                   "windowed_products": WINDOWED}
    assert [entry["domain"]["slug"] for entry in report["domains"]] == DOMAINS
    assert sorted(report["fanout_timing"]) == sorted(
        ["domain_context_build_ms", "domain_fanout_wall_ms", "domain_render_sum_ms", "domain_render_max_ms",
         "conus_wall_ms", "city_domains_sum_ms", "city_domains_max_ms"])
    assert len(report["shared_timing"]) == 12


def test_each_domain_draws_its_maps_at_the_expected_names(hour_run):
    report, out = hour_run.report, hour_run.out
    for entry in report["domains"]:
        slug = entry["domain"]["slug"]
        folder = out / slug
        summary = entry["summary"]
        assert (summary["runner_count"], summary["direct_rendered_count"], summary["derived_rendered_count"],
                summary["windowed_rendered_count"], summary["windowed_blocker_count"]) == (
            3, len(DIRECT_SLUGS), len(DERIVED_SLUGS), len(WINDOWED_MADE), 1)
        # Direct maps, then derived, then windowed, each lane in its report's order.
        assert [r["recipe_slug"] for r in entry["direct"]["recipes"]] == DIRECT_SLUGS
        assert [r["recipe_slug"] for r in entry["derived"]["recipes"]] == DERIVED_SLUGS
        assert [p["product"] for p in entry["windowed"]["products"]] == WINDOWED_MADE
        assert entry["windowed"]["blockers"] == [{"product": "qpf_24h", "reason": QPF_24H_BLOCKED}]
        names = [map_name(slug, s) for s in DIRECT_SLUGS + DERIVED_SLUGS + WINDOWED_MADE]
        assert summary["output_paths"] == [str(folder / name) for name in names]
        assert summary["output_count"] == len(names)
        for name in names:
            with Image.open(folder / name) as image:
                image.load()
                assert image.format == "PNG" and image.size == (1400, 1100)
        assert not (folder / map_name(slug, "qpf_24h")).exists()


def longest_run(flags):
    """(start, end) of the longest run of True in a 1-D array (inclusive), or None."""
    best, start = None, None
    for i, flag in enumerate(list(flags) + [False]):
        if flag and start is None:
            start = i
        elif not flag and start is not None:
            if best is None or i - 1 - start > best[1] - best[0]:
                best = (start, i - 1)
            start = None
    return best


def frame_of(path):
    """The domain frame of an operational map: its innermost top and bottom lines (rows of near
    black pixels across most of the canvas) and the left and right ends of the top line, as
    (left, top, right, bottom) canvas pixels."""
    rgb = np.asarray(Image.open(path).convert("RGB")).astype(int)
    dark = rgb.sum(axis=2) < 60
    h, w = dark.shape
    lines = [y for y in range(h) if dark[y].sum() > 0.6 * w]
    top = max(y for y in lines if y < h / 2)
    bottom = min(y for y in lines if y > h / 2)
    left, right = longest_run(dark[top])
    return left, top, right, bottom


def test_every_map_of_a_domain_has_its_frame_on_the_same_pixels(hour_run):
    """Direct, derived and windowed maps of one domain and size put the frame on the same pixels,
    whatever their colour-bar labels (the canvas is not shifted by its content)."""
    frames = {}
    for entry in hour_run.report["domains"]:
        slug = entry["domain"]["slug"]
        for path in entry["summary"]["output_paths"]:
            frames.setdefault(slug, {})[Path(path).name] = frame_of(path)
    for slug, by_map in frames.items():
        assert len(set(by_map.values())) == 1, (slug, by_map)
    # Every domain on one canvas size and layout: the same frame everywhere.
    assert len({f for by_map in frames.values() for f in by_map.values()}) == 1, frames


def test_data_reach_the_frame_where_the_grid_covers_it(hour_run):
    """Where the sample's HRRR grid covers the frame, the first row and column inside each frame
    line already show the 2 m temperature fill (no white rows between frame and data): all four
    sides of oklahoma; southern_plains's frame reaches 24.8 N, south of the 30 km sample grid's
    edge, so only its top, left and right."""
    covered = {"oklahoma": ("top", "bottom", "left", "right"), "southern_plains": ("top", "left", "right")}
    for slug, sides in covered.items():
        path = hour_run.out / slug / map_name(slug, "2m_temperature")
        left, top, right, bottom = frame_of(path)
        rgb = np.asarray(Image.open(path).convert("RGB")).astype(int)

        def inside(y0, y1, x0, x1):
            return rgb[y0:y1 + 1, x0:x1 + 1].reshape(-1, 3)

        # The line is 2 pixels wide (its innermost row found above); the next pixels are data.
        edges = {"top": inside(top + 1, top + 1, left + 3, right - 3),
                 "bottom": inside(bottom - 1, bottom - 1, left + 3, right - 3),
                 "left": inside(top + 3, bottom - 3, left + 2, left + 2),
                 "right": inside(top + 3, bottom - 3, right - 2, right - 2)}
        for side in sides:
            pixels = edges[side]
            white = (pixels.min(axis=1) > 235).mean()
            assert white < 0.02, f"{slug} {side}: {white:.1%} of the first pixels inside the frame are blank"


def test_each_domain_publishes_a_partial_manifest_with_identities(hour_run):
    report, out = hour_run.report, hour_run.out
    for entry in report["domains"]:
        slug = entry["domain"]["slug"]
        folder = out / slug
        label = f"velmora_hrrr_{DATE}_18z_f006_{slug}_non_ecape_hour"
        path = Path(entry["publication_manifest_path"])
        assert path == folder / f"{label}_run_manifest.json"
        text = path.read_text()
        manifest = json.loads(text)
        attempt = Path(entry["attempt_manifest_path"])
        assert attempt == folder / f"{label}_run_manifest.{manifest['attempt_id']}.json"
        assert attempt.read_text() == text
        assert (manifest["schema_version"], manifest["run_kind"], manifest["run_label"]) == (
            4, "hrrr_non_ecape_hour", label)
        assert (manifest["model"], manifest["date_yyyymmdd"], manifest["cycle_utc"], manifest["forecast_hour"],
                manifest["source"], manifest["domain_slug"]) == ("hrrr", DATE, 18, 6, "aws", slug)
        assert manifest["output_root"] == str(folder)
        assert (manifest["state"], manifest["detail"]) == ("partial", "1 artifact(s) blocked")
        assert manifest["finished_unix_ms"] >= manifest["started_unix_ms"] == manifest["attempt_started_unix_ms"]

        keys = ([f"direct:{s}" for s in DIRECT_SLUGS] + [f"derived:{s}" for s in DERIVED_SLUGS] +
                [f"windowed:{s}" for s in WINDOWED])
        artifacts = manifest["artifacts"]
        assert [a["artifact_key"] for a in artifacts] == keys
        fetch_keys = [f["fetch_key"] for f in manifest["input_fetches"]]
        used = set()
        for artifact in artifacts:
            lane, product = artifact["artifact_key"].split(":")
            assert artifact["relative_path"] == map_name(slug, product)
            if product == "qpf_24h":
                assert (artifact["state"], artifact["detail"]) == ("blocked", QPF_24H_BLOCKED)
                assert "content_identity" not in artifact and "input_fetch_keys" not in artifact
                continue
            assert artifact["state"] == "complete", artifact
            data = (folder / artifact["relative_path"]).read_bytes()
            assert artifact["content_identity"] == {"bytes_len": len(data), "sha256": hashlib.sha256(data).hexdigest()}
            detail, inputs = expected_detail(lane, product, hour_run.bucket_url)
            assert (artifact["detail"], artifact["input_fetch_keys"]) == (detail, inputs)
            used.update(inputs)
        # The downloads the maps were made from, once each, in byte order of their keys.
        assert fetch_keys == sorted(used, key=str.encode)


@pytest.fixture(scope="module")
def command_run(hour_run, work):
    """The same request again through the command line, into another folder, with the mirror
    stopped."""
    out = work / "again"
    path = work / "request.json"
    path.write_text(json.dumps(dict(hour_run.request, out_dir=str(out))))
    done = run_cli(["render-maps", "--request", path], timeout=900)
    assert done.returncode == 0, done.stderr
    return done.stdout, out


def test_lock_is_released_while_the_maps_are_drawn(hour_run):
    # A thread that pauses a millisecond per step could take only a few steps while the call held
    # the lock; a run of seconds with the lock released gives it hundreds.
    assert hour_run.steps > 50


def test_second_run_with_the_mirror_stopped_is_served_from_the_caches(hour_run, command_run):
    text, out = command_run
    report = json.loads(text)
    flags = cache_hit_flags(report)
    assert all(hit is True for _, hit in flags), [f for f in flags if f[1] is not True]
    # Each domain's three lanes report their fetches.
    assert {tuple(path.split("/")[2:4]) for path, _ in flags} == {
        (str(i), lane) for i in range(len(DOMAINS)) for lane in ("direct", "derived", "windowed")}
    for entry in report["domains"]:
        slug = entry["domain"]["slug"]
        paths = [Path(p) for p in entry["summary"]["output_paths"]]
        assert [p.name for p in paths] == [map_name(slug, s) for s in DIRECT_SLUGS + DERIVED_SLUGS + WINDOWED_MADE]
        for path in paths:
            assert path.parent == out / slug
            assert path.read_bytes() == (hour_run.out / slug / path.name).read_bytes(), path.name


def test_command_prints_the_same_report(hour_run, command_run):
    text, out = command_run
    assert sorted_everywhere(text)
    assert without_run_specifics(json.loads(text), out) == without_run_specifics(hour_run.report, hour_run.out)


def test_no_manifest_is_left_running(hour_run, command_run, work):
    assert len(list(work.rglob("*_run_manifest.json"))) == 2 * len(DOMAINS)
    assert running_manifests(work) == []
