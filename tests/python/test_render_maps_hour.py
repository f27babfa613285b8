"""render_maps_json end to end over several domains of one hour.

The sample run (cycle 18, hour 6) is served by the loopback mirror in place of the data services.
One request draws direct, derived and windowed maps for conus and a smaller region; the report
comes back with its keys in order, every map is written at its expected name in the domain's
folder and every domain's run manifest is finished.
"""
import hashlib
import json
import subprocess
import sys
from pathlib import Path

import pytest
from PIL import Image

import velmora
from sample_run_support import DATE, make_sample_run

ROOT = Path(__file__).resolve().parents[2]
MIRROR = ROOT / "tools" / "mirror_server.py"
DOMAINS = ["conus", "southern_plains"]
DIRECT = ["2m_temperature", "10m_wind_gusts"]
DERIVED = ["srh_0_1km"]
WINDOWED = ["qpf_6h"]


def expected_name(domain, slug):
    return f"velmora_hrrr_{DATE}_18z_f006_{domain}_{slug}.png"


def ordered_pairs(found):
    """A json object hook that records every object's key order."""
    def hook(pairs):
        found.append([key for key, _ in pairs])
        return dict(pairs)
    return hook


@pytest.fixture(scope="module")
def sample_run():
    return make_sample_run(capture_output=True)


@pytest.fixture()
def mirror(sample_run, tmp_path, monkeypatch):
    proc = subprocess.Popen(
        [sys.executable, str(MIRROR), "--root", str(sample_run / "mirror"), "--host", "127.0.0.1", "--host", "127.0.0.2",
         "--lifetime", "300"], stdout=subprocess.PIPE, text=True)
    ports = json.loads(proc.stdout.readline())["ports"]
    monkeypatch.setenv("VELMORA_NOMADS_BASE_URL", f"http://127.0.0.2:{ports['127.0.0.2']}")
    for role in ("HRRR_BUCKET", "GFS_BUCKET", "GOOGLE_STORAGE", "AZURE_HRRR"):
        monkeypatch.setenv(f"VELMORA_{role}_BASE_URL", f"http://127.0.0.1:{ports['127.0.0.1']}")
    monkeypatch.setenv("VELMORA_NOMADS_MIN_INTERVAL_MS", "20")
    monkeypatch.setenv("VELMORA_NOMADS_RATE_STATE", str(tmp_path / "pace.state"))
    monkeypatch.chdir(tmp_path)
    yield proc
    if proc.poll() is None:
        proc.terminate()
        proc.wait(timeout=30)


def test_two_domains_draw_direct_derived_and_windowed_maps(mirror, tmp_path):
    out = tmp_path / "maps"
    request = {"model": "hrrr", "date": DATE, "cycle": 18, "forecast_hour": 6, "source": "aws", "domains": DOMAINS,
               "products": DIRECT, "derived_recipes": DERIVED, "windowed_products": WINDOWED, "out_dir": str(out),
               "cache_dir": str(tmp_path / "cache")}
    text = velmora.render_maps_json(json.dumps(request))

    key_orders = []
    report = json.loads(text, object_pairs_hook=ordered_pairs(key_orders))
    assert all(keys == sorted(keys) for keys in key_orders)
    assert sorted(report) == ["cache_root", "cycle_utc", "date_yyyymmdd", "domains", "fanout_timing", "forecast_hour",
                              "model", "out_dir", "requested", "shared_timing", "source", "source_mode", "total_ms",
                              "use_cache"]
    assert (report["date_yyyymmdd"], report["cycle_utc"], report["forecast_hour"]) == (DATE, 18, 6)
    assert report["requested"]["direct_recipe_slugs"] == DIRECT
    assert report["requested"]["derived_recipe_slugs"] == DERIVED
    assert [entry["domain"]["slug"] for entry in report["domains"]] == DOMAINS

    for entry in report["domains"]:
        slug = entry["domain"]["slug"]
        folder = out / slug
        names = [expected_name(slug, s) for s in DIRECT + DERIVED + WINDOWED]
        summary = entry["summary"]
        assert (summary["direct_rendered_count"], summary["derived_rendered_count"],
                summary["windowed_rendered_count"], summary["windowed_blocker_count"]) == (2, 1, 1, 0)
        # Direct, derived, windowed, each in request order.
        assert summary["output_paths"] == [str(folder / name) for name in names]
        for name in names:
            with Image.open(folder / name) as image:
                assert image.format == "PNG" and image.size == (1400, 1100)

        manifest_path = Path(entry["publication_manifest_path"])
        assert manifest_path.parent == folder
        manifest = json.loads(manifest_path.read_text())
        assert json.loads(Path(entry["attempt_manifest_path"]).read_text()) == manifest
        assert manifest["schema_version"] == 4 and manifest["domain_slug"] == slug
        assert manifest["state"] == "complete" and manifest["finished_unix_ms"] is not None
        artifacts = {a["relative_path"]: a for a in manifest["artifacts"]}
        assert sorted(artifacts) == sorted(names)
        for name, artifact in artifacts.items():
            assert artifact["state"] == "complete"
            data = (folder / name).read_bytes()
            assert artifact["content_identity"] == {"bytes_len": len(data),
                                                    "sha256": hashlib.sha256(data).hexdigest()}
