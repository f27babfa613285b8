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
HRRR_SOURCES = 4  # nomads, aws, google, azure


@pytest.fixture()
def services(tmp_path, monkeypatch):
    root = tmp_path / "mirror"
    root.mkdir()
    log = tmp_path / "requests.jsonl"
    faults = tmp_path / "faults.json"
    faults.write_text("{}")
    proc = subprocess.Popen([sys.executable, str(MIRROR), "--root", str(root), "--host", "127.0.0.1",
                             "--host", "127.0.0.2", "--log", str(log), "--faults", str(faults),
                             "--lifetime", "300"],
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

        publish.faults = faults  # scripted faults of the mirror (JSON, re-read on change)
        publish.log = log        # the mirror's request log
        publish.nomads = nomads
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


def mirror_records(services):
    return [json.loads(line) for line in services.log.read_text().splitlines()] if services.log.exists() else []


# Every data service accepts connections and never answers (or answers only "100 Continue"). With
# a time limit of 1 s each call stops asking a source after its first time-out, so it ends within
# the README's worst case of sources x time limit x 1 try (hrrr: 4 x 1 s), where asking every
# hour or cycle of every source would take minutes (49 hours x 4 sources for the forecast hours,
# 2 dates x 24 cycles x 4 sources for the newest run).
@pytest.mark.parametrize("silence", [{"hang": True, "seconds": 30}, {"continue_only": True, "seconds": 30}],
                         ids=["never-answers", "continue-only"])
def test_calls_meeting_silent_services_are_bounded(services, monkeypatch, silence):
    import time
    monkeypatch.setenv("VELMORA_DOWNLOAD_TIMEOUT_SECONDS", "1")
    services.faults.write_text(json.dumps({"*": [silence]}))
    worst_case_s = HRRR_SOURCES * 1.0 * 1
    allowance_s = 2.0  # process start-up, the NOMADS pacing interval and thread hand-offs

    def timed(call):
        t = time.monotonic()
        result = call()
        return result, time.monotonic() - t

    hours, took = timed(lambda: velmora.available_forecast_hours_json("hrrr", "20240601", 12))
    assert json.loads(hours) == []
    assert took < worst_case_s + allowance_s
    # Per source at most the probes already in flight together (8 I/O threads; NOMADS one by one).
    assert len(mirror_records(services)) <= 1 + 3 * 8

    rows, took = timed(lambda: velmora.probe_sources_json("hrrr", "20240601", 12, 6))
    assert [r["available"] for r in json.loads(rows)] == [False] * HRRR_SOURCES
    assert took < worst_case_s + allowance_s

    def newest():
        with pytest.raises(RuntimeError, match="no working source found for model 'hrrr'"):
            velmora.latest_run_json("hrrr", "20240601", forecast_hour=6)
    _, took = timed(newest)
    assert took < worst_case_s + allowance_s


# One silent source among answering ones: its hours stop being asked after its first time-outs
# (at most the probes in flight together on the eight I/O threads) while the other sources still
# answer for every hour.
def test_a_silent_source_is_given_up_and_the_others_still_answer(services, monkeypatch):
    import time
    monkeypatch.setenv("VELMORA_DOWNLOAD_TIMEOUT_SECONDS", "1")
    for fh in (0, 2, 17):
        services("20240601", 12, fh, ["google"])
    services.faults.write_text(json.dumps({"/aws/*": [{"hang": True, "seconds": 30}]}))
    t = time.monotonic()
    hours = json.loads(velmora.available_forecast_hours_json("hrrr", "20240601", 12))
    took = time.monotonic() - t
    assert hours == [0, 2, 17]
    assert took < 1.0 * 1 + 5.0  # one time-out for aws; the other sources answer at once
    aws = [r for r in mirror_records(services) if r["path"].startswith("/aws/")]
    assert 1 <= len(aws) <= 8
    google = [r for r in mirror_records(services) if r["path"].startswith("/google/")]
    assert len(google) == 49  # every hour still asked of google


# A probe follows redirects as a download does and counts only a final 200 or 206 as present.
# Each case is scripted for every path of the mirror, so each source meets it.
REDIRECT_AND_INTERIM_CASES = {
    "loop": {"redirect": "rooted"},                                   # back to itself, 11 times
    "to-file-scheme": {"redirect": "relative", "location": "file:///etc/passwd"},
    "to-dead-port": {"redirect": "relative", "location": "http://127.0.0.1:9/x.grib2"},
    "302-without-location": {"redirect": "none", "status": 302},
    "304-without-location": {"redirect": "none", "status": 304},
    "continue-only": {"continue_only": True, "seconds": 30},
}


@pytest.mark.parametrize("case", list(REDIRECT_AND_INTERIM_CASES), ids=list(REDIRECT_AND_INTERIM_CASES))
@pytest.mark.parametrize("source", ["aws", "nomads"])
def test_redirects_and_interim_answers_are_not_present(services, monkeypatch, case, source):
    monkeypatch.setenv("VELMORA_DOWNLOAD_TIMEOUT_SECONDS", "1")
    monkeypatch.setenv("VELMORA_NOMADS_MIN_INTERVAL_MS", "1")
    monkeypatch.setenv("VELMORA_NOMADS_COOLDOWN_MS", "20")
    services("20240601", 12, 6, ["aws", "nomads"])
    # Without the fault the run is found by all three functions.
    assert json.loads(velmora.available_forecast_hours_json("hrrr", "20240601", 12, source=source)) == [6]
    assert json.loads(velmora.probe_sources_json("hrrr", "20240601", 12, 6, source=source))[0]["available"]
    assert json.loads(velmora.latest_run_json("hrrr", "20240601", source=source, forecast_hour=6))["cycle"] == {
        "date_yyyymmdd": "20240601", "hour_utc": 12}
    services.faults.write_text(json.dumps({"*": [REDIRECT_AND_INTERIM_CASES[case]]}))
    assert json.loads(velmora.available_forecast_hours_json("hrrr", "20240601", 12, source=source)) == []
    assert json.loads(velmora.probe_sources_json("hrrr", "20240601", 12, 6, source=source))[0]["available"] is False
    with pytest.raises(RuntimeError, match="no working source found for model 'hrrr'"):
        velmora.latest_run_json("hrrr", "20240601", source=source, forecast_hour=6)


def test_a_followed_redirect_to_the_file_is_present(services):
    url = services("20240601", 12, 6, ["aws"])
    path = url.split("/", 3)[3]
    services.faults.write_text(json.dumps({
        "/" + path + ".idx": [{"redirect": "rooted", "to": "/moved.idx"}]}))
    (Path(services.faults).parent / "mirror" / "moved.idx").write_text("1:0:d=x:TMP:surface:anl:\n")
    rows = json.loads(velmora.probe_sources_json("hrrr", "20240601", 12, 6, source="aws"))
    assert rows[0]["available"] is True
    assert [r["path"] for r in mirror_records(services)][-2:] == ["/" + path + ".idx", "/moved.idx"]


def test_request_log_escapes_control_characters(services, monkeypatch, tmp_path):
    log = tmp_path / "nomads.jsonl"
    monkeypatch.setenv("VELMORA_NOMADS_REQUEST_LOG", str(log))
    monkeypatch.setenv("VELMORA_NOMADS_MIN_INTERVAL_MS", "1")
    services.faults.write_text(json.dumps({"*": [{"redirect": "relative", "location": "a\tb\\\".grib2",
                                                  "times": 1}]}))
    velmora.probe_sources_json("hrrr", "20240601", 12, 6, source="nomads")
    records = [json.loads(line) for line in log.read_text().splitlines()]  # strict: raw controls fail
    urls = [r["url"] for r in records]
    assert any(u.endswith("/a\tb\\\".grib2") for u in urls), urls
    assert all(r["kind"] == "get_range" for r in records)


@pytest.mark.parametrize("value, problem", [
    ("not a url", "is not a base address"),
    ("ftp://mirror.example/data", "is not a base address"),
    ("http://", "is not a base address"),
    ("http://:8080/x", "is not a base address"),
    ("http://mirror.example/a b", "is not a base address"),
    ("http://mirror.example/x?q=1", "is not a base address"),
    ("///", "is not a base address"),
    ("http://mirr\udcffor.example", "is not valid UTF-8"),
])
def test_bad_host_setting_is_an_error_naming_the_variable(services, monkeypatch, value, problem):
    services("20240601", 12, 6, ["aws", "nomads"])
    monkeypatch.setenv("VELMORA_HRRR_BUCKET_BASE_URL", value)
    message = "^endpoint setting 'VELMORA_HRRR_BUCKET_BASE_URL' " + problem
    with pytest.raises(RuntimeError, match=message):
        velmora.resolve_urls_json("hrrr", "20240601", 12, 6)
    with pytest.raises(RuntimeError, match=message):
        velmora.probe_sources_json("hrrr", "20240601", 12, 6)
    with pytest.raises(RuntimeError, match=message):
        velmora.available_forecast_hours_json("hrrr", "20240601", 12)
    with pytest.raises(RuntimeError, match=message):
        velmora.latest_run_json("hrrr", "20240601", forecast_hour=6)
    # No request was sent anywhere.
    assert mirror_records(services) == []


@pytest.mark.parametrize("value", ["", "   ", "\t"])
def test_empty_or_blank_host_setting_gives_the_public_service(monkeypatch, value):
    monkeypatch.setenv("VELMORA_HRRR_BUCKET_BASE_URL", value)
    rows = json.loads(velmora.resolve_urls_json("hrrr", "20240601", 12, 6))
    aws = [r for r in rows if r["source"] == "Aws"][0]
    assert aws["grib_url"].startswith("https://noaa-hrrr-bdp-pds.s3.amazonaws.com/")
