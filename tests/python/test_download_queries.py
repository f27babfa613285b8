"""The download-backed catalogue queries against the loopback mirror publishing chosen runs."""
import json
import os
import subprocess
import sys
from pathlib import Path

import pytest

import velmora

ROOT = Path(__file__).resolve().parents[2]
MIRROR = ROOT / "tools" / "mirror_server.py"
ENDPOINTS = ("VELMORA_NOMADS_BASE_URL", "VELMORA_HRRR_BUCKET_BASE_URL", "VELMORA_GOOGLE_STORAGE_BASE_URL",
             "VELMORA_AZURE_HRRR_BASE_URL", "VELMORA_NOMADS_RATE_STATE", "VELMORA_NOMADS_MIN_INTERVAL_MS")


@pytest.fixture()
def services(tmp_path, monkeypatch):
    root = tmp_path / "mirror"
    root.mkdir()
    log = tmp_path / "requests.jsonl"
    proc = subprocess.Popen([sys.executable, str(MIRROR), "--root", str(root), "--host", "127.0.0.1",
                             "--host", "127.0.0.2", "--log", str(log), "--lifetime", "120"],
                            stdout=subprocess.PIPE, text=True)
    try:
        ports = json.loads(proc.stdout.readline())["ports"]
        local = f"http://127.0.0.1:{ports['127.0.0.1']}"
        nomads = f"http://127.0.0.2:{ports['127.0.0.2']}"
        monkeypatch.setenv("VELMORA_NOMADS_BASE_URL", nomads + "/nomads")
        monkeypatch.setenv("VELMORA_HRRR_BUCKET_BASE_URL", local + "/aws")
        monkeypatch.setenv("VELMORA_GOOGLE_STORAGE_BASE_URL", local + "/google")
        monkeypatch.setenv("VELMORA_AZURE_HRRR_BASE_URL", local + "/azure")
        monkeypatch.setenv("VELMORA_NOMADS_RATE_STATE", str(tmp_path / "pace.state"))
        monkeypatch.setenv("VELMORA_NOMADS_MIN_INTERVAL_MS", "20")

        def publish(date, hour, fh, sources):
            rel = f"hrrr.{date}/conus/hrrr.t{hour:02d}z.wrfsfcf{fh:02d}.grib2"
            prefixes = {"aws": "aws/", "google": "google/high-resolution-rapid-refresh/",
                        "nomads": "nomads/pub/data/nccf/com/hrrr/prod/"}
            for s in sources:
                path = root / (prefixes[s] + rel)
                path.parent.mkdir(parents=True, exist_ok=True)
                path.write_bytes(b"GRIB")
                Path(str(path) + ".idx").write_text("1:0:d=x:TMP:surface:anl:\n")
            return local + "/" + prefixes["aws"] + rel

        yield publish
    finally:
        proc.terminate()
        proc.wait()


def test_latest_run_names_newest_cycle_and_source(services):
    services("20240601", 3, 0, ["nomads"])
    services("20240601", 5, 0, ["aws"])
    text = velmora.latest_run_json(" HRRR", "20240601")
    assert json.loads(text) == {"model": "Hrrr", "cycle": {"date_yyyymmdd": "20240601", "hour_utc": 5},
                                "source": "Aws"}
    assert text == json.dumps(json.loads(text), indent=2)
    assert velmora.latest_run_json("hrrr", "20240601", None, None) == text
    assert json.loads(velmora.latest_run_json("hrrr", "20240601", source="nomads"))["cycle"]["hour_utc"] == 3


def test_latest_run_failures(services):
    with pytest.raises(ValueError, match=r"^unknown model 'banana'$"):
        velmora.latest_run_json("Banana", "20240601")
    with pytest.raises(RuntimeError, match="no working source found for model 'gfs' while probing latest availability"):
        velmora.latest_run_json("gfs", "20240601", forecast_hour=121)
    with pytest.raises(OverflowError):
        velmora.latest_run_json("hrrr", "20240601", forecast_hour=70000)


def test_probe_sources_lists_every_candidate(services):
    url = services("20240601", 12, 6, ["aws"])
    rows = json.loads(velmora.probe_sources_json("hrrr", "20240601", 12, 6))
    assert [r["source"] for r in rows] == ["Nomads", "Aws", "Google", "Azure"]
    assert [r["available"] for r in rows] == [False, True, False, False]
    assert rows[1] == {"source": "Aws", "available": True, "grib_url": url, "idx_url": url + ".idx"}
    assert rows[3]["idx_url"] is None
    only = json.loads(velmora.probe_sources_json("hrrr", "20240601", 12, 6, source="aws",
                                                 variable_patterns=["TMP:surface"]))
    assert [r["source"] for r in only] == ["Aws"]
    with pytest.raises(ValueError, match=r"^invalid forecast hour 1000$"):
        velmora.probe_sources_json("hrrr", "20240601", 12, 1000)
    with pytest.raises(ValueError, match=r"^invalid cycle date '2024', expected YYYYMMDD$"):
        velmora.probe_sources_json("hrrr", "2024", 12, 6)
    with pytest.raises(ValueError, match=r"^unknown source 'ftp'$"):
        velmora.probe_sources_json("hrrr", "20240601", 12, 6, source="ftp")


def test_available_forecast_hours(services):
    for fh in (0, 2, 17):
        services("20240601", 12, fh, ["aws"])
    assert json.loads(velmora.available_forecast_hours_json("hrrr", "20240601", 12, source="aws")) == [0, 2, 17]
    assert velmora.available_forecast_hours_json("hrrr", "bad", 12, source="aws") == "[]"
