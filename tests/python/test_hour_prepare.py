"""The hour preparation of a multi-domain hour run (through the hour_tool test program).

The sample run (cycle 18, hour 6) is served by the loopback mirror in place of the data services.
The hour is planned, fetched and decoded once whatever the number of domains; with several
domains the direct batch, the derived fields and the windowed batch are prepared once on the
source domain. A second preparation with the mirror stopped is served from the fetch cache.
"""
import json
import os
import subprocess
from pathlib import Path

import pytest

from built_tools import find_built_tool
from sample_run_support import DATE, MIRROR, start_mirror, stop_mirror  # noqa: F401

ROOT = Path(__file__).resolve().parents[2]
CYCLE = 18
HOUR = 6
DOMAINS = "conus:-125:-66:24:50;kc:-97:-92:37:41;plains:-104:-94:33:41"


def tool(*args, env):
    exe = find_built_tool("VELMORA_HOUR_TOOL", "products/hour", "hour_tool")
    out = subprocess.run([str(exe), *map(str, args)], capture_output=True, text=True, env=env)
    assert out.returncode == 0, out.stderr
    return json.loads(out.stdout)


def prepare(env, tmp, domains, direct="-", derived="-", windowed="-", *extra):
    return tool("prepare", tmp / "out", tmp / "cache", DATE, CYCLE, HOUR, "aws", domains, direct, derived, windowed,
                *extra, env=env)


@pytest.fixture()
def mirror(sample_run, tmp_path):
    proc, env = start_mirror(sample_run / "mirror", tmp_path)
    yield proc, env
    stop_mirror(proc)


def test_three_domains_fetch_and_decode_once_and_prepare_shared_batches(mirror, tmp_path):
    proc, env = mirror
    first = prepare(env, tmp_path, DOMAINS, "2m_temperature,1h_qpf,10m_wind_gusts", "sbcape,srh_0_1km",
                    "qpf_6h,qpf_24h")
    assert first["error"] is None
    assert first["direct"] == ["2m_temperature", "10m_wind_gusts"]
    assert first["windowed"] == ["qpf_6h", "qpf_24h", "qpf_1h"]
    assert first["fetch_failures"] == 0
    assert first["fetched_bundle_count"] == first["plan_fetch_keys"] > 0
    assert first["surface_decode_count"] == 1 and first["pressure_decode_count"] == 1
    assert first["derived_source_is_loaded"]
    assert first["has_direct"] and first["direct_recipes_ready"] == 2
    assert first["has_shared_derived"]
    assert first["has_windowed"] and first["windowed_blockers"] == 1  # qpf_24h needs hour 24
    assert first["cache_hits"] == 0

    # With the mirror stopped the hour comes from the caches.
    stop_mirror(proc)
    second = prepare(env, tmp_path, DOMAINS, "2m_temperature,1h_qpf,10m_wind_gusts", "sbcape,srh_0_1km",
                     "qpf_6h,qpf_24h")
    assert second["error"] is None
    assert second["cache_hits"] == second["plan_fetch_keys"] == first["plan_fetch_keys"]
    assert second["fetch_failures"] == 0


def test_one_domain_loads_the_plan_but_prepares_nothing_shared(mirror, tmp_path):
    _, env = mirror
    report = prepare(env, tmp_path, "kc:-97:-92:37:41", "2m_temperature", "sbcape", "qpf_6h", "--no-cache")
    assert report["error"] is None
    assert report["has_loaded"] and report["fetch_failures"] == 0
    assert not report["has_direct"] and not report["has_shared_derived"] and not report["has_windowed"]
    assert not (tmp_path / "cache").exists()


def test_refusals_come_before_any_download(tmp_path):
    env = dict(os.environ)
    env["VELMORA_HRRR_BUCKET_BASE_URL"] = "http://127.0.0.1:9"  # nothing may be fetched
    report = prepare(env, tmp_path, "kc:-97:-92:37:41", "-", "sbecape")
    assert report["error"] == ("derived recipe 'sbecape' is a heavy ECAPE product; use derived_batch or a heavy "
                               "runner instead of non_ecape_hour")
    report = prepare(env, tmp_path, "kc:-97:-92:37:41")
    assert report["error"] == ("unified non-ECAPE hour runner needs at least one direct recipe, derived recipe, or "
                               "windowed product")
