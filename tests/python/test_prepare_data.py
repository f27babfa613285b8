"""prepare_model_data_json and the prepare-data command on the sample run, served by the loopback
mirror in place of the data services: planning (shared fetches, skips, whole-file fallbacks, hours
past the model's limit), the fetches with their cache records, a file missing on the mirror, the
worker pool's threads, the command's options, and the interpreter lock released for the run.
"""
import json
import os
import subprocess
import sys
import threading
import time
from pathlib import Path

import pytest

import velmora
from cli_support import run_cli  # noqa: E402
from sample_run_support import DATE, HRRR_DIR, hrrr_file  # noqa: E402

ROOT = Path(__file__).resolve().parents[2]
MIRROR = ROOT / "tools" / "mirror_server.py"
NOMADS_PATH = "/" + HRRR_DIR.removeprefix("mirror/")


class Mirror:
    def __init__(self, root, tmp_path):
        self.faults = tmp_path / "faults.json"
        self.faults.write_text("{}")
        args = [sys.executable, str(MIRROR), "--root", str(root), "--host", "127.0.0.1", "--host", "127.0.0.2",
                "--lifetime", "300", "--faults", str(self.faults)]
        self.proc = subprocess.Popen(args, stdout=subprocess.PIPE, text=True)
        ports = json.loads(self.proc.stdout.readline())["ports"]
        self.env = {"VELMORA_NOMADS_BASE_URL": f"http://127.0.0.2:{ports['127.0.0.2']}",
                    "VELMORA_NOMADS_MIN_INTERVAL_MS": "20",
                    "VELMORA_NOMADS_RATE_STATE": str(tmp_path / "pace.state")}
        for role in ("HRRR_BUCKET", "GFS_BUCKET", "GOOGLE_STORAGE", "AZURE_HRRR"):
            self.env[f"VELMORA_{role}_BASE_URL"] = f"http://127.0.0.1:{ports['127.0.0.1']}"

    def set_faults(self, faults):
        # A new size or time makes the mirror read the file again.
        self.faults.write_text(json.dumps(faults))
        time.sleep(0.05)


@pytest.fixture()
def mirror(sample_run, tmp_path, monkeypatch):
    m = Mirror(sample_run / "mirror", tmp_path)
    for key, value in m.env.items():
        monkeypatch.setenv(key, value)
    try:
        yield m
    finally:
        m.proc.terminate()
        m.proc.wait()


def prepare(**request):
    base = {"date": DATE, "cycle": 18, "source": "nomads"}
    return json.loads(velmora.prepare_model_data_json(json.dumps({**base, **request})))


def test_one_product_twice_over_two_hours_is_two_fetches_then_cache_hits(mirror, sample_run, tmp_path):
    cache = str(tmp_path / "cache")
    report = prepare(products=["2m_temperature", "2m_temperature"], forecast_hours=[5, 6], cache_dir=cache)
    assert report["schema"] == "velmora.prepare_model_data.v1"
    assert (report["ok"], report["partial"], report["planned_fetch_count"], report["prepared_count"]) == \
        (True, False, 2, 2)
    assert [p["forecast_hour"] for p in report["prepared"]] == [5, 6]
    for entry in report["prepared"]:
        assert entry["variable_patterns"] == ["TMP:2 m above ground"]
        assert (entry["fetch_product"], entry["plan_kind"], entry["source"]) == \
            ("sfc", "plot_recipe_fetch_plan", "Nomads")
        assert entry["url"].endswith(f"{NOMADS_PATH}/hrrr.t18z.wrfsfcf{entry['forecast_hour']:02d}.grib2")
        assert Path(entry["cache_path"]).stat().st_size == entry["bytes"]
        assert Path(entry["metadata_path"]).is_file()
    assert report["total_bytes"] == sum(p["bytes"] for p in report["prepared"])
    again = prepare(products=["2m_temperature", "2m_temperature"], forecast_hours=[5, 6], cache_dir=cache)
    assert [p["cache_hit"] for p in again["prepared"]] == [True, True]
    assert again["cache_hits"] == 2


def test_keys_are_sorted_at_every_level(mirror, tmp_path):
    text = velmora.prepare_model_data_json(json.dumps(
        {"date": DATE, "cycle": 18, "source": "nomads", "products": ["sbecape", "2m_temperature"],
         "forecast_hour": 6, "cache_dir": str(tmp_path / "c")}))

    def sorted_pairs(pairs):
        keys = [k for k, _ in pairs]
        assert keys == sorted(keys)
        return dict(pairs)
    report = json.loads(text, object_pairs_hook=sorted_pairs)
    assert list(report) == ["cache_hits", "cache_root", "cycle_utc", "date_yyyymmdd", "download_workers",
                            "elapsed_ms", "error_count", "errors", "fatal_error_count", "forecast_hours", "model",
                            "ok", "partial", "planned_fetch_count", "prepared", "prepared_count",
                            "requested_products", "schema", "skipped_fetch_count", "source", "total_bytes",
                            "use_cache"]


def test_a_missing_file_is_one_fetch_error_and_the_rest_succeed(mirror, tmp_path):
    mirror.set_faults({f"{NOMADS_PATH}/hrrr.t18z.wrfsfcf06.grib2": [{"status": 404}],
                       f"{NOMADS_PATH}/hrrr.t18z.wrfsfcf06.grib2.idx": [{"status": 404}]})
    report = prepare(products=["2m_temperature"], forecast_hours=[5, 6], cache_dir=str(tmp_path / "c"))
    assert (report["ok"], report["partial"], report["prepared_count"], report["error_count"],
            report["fatal_error_count"]) == (True, True, 1, 1, 1)
    error = report["errors"][0]
    assert set(error) == {"requested_product", "fetch_product", "plan_kind", "forecast_hour", "stage", "error",
                          "variable_patterns", "plan_error"}
    assert (error["stage"], error["forecast_hour"], error["plan_kind"]) == ("fetch", 6, "plot_recipe_fetch_plan")
    assert error["error"]


def test_an_ecape_slug_alone_is_a_skip(mirror, tmp_path):
    report = prepare(products=["sbecape"], forecast_hours=[5, 6], cache_dir=str(tmp_path / "c"))
    assert (report["ok"], report["partial"], report["fatal_error_count"], report["skipped_fetch_count"],
            report["planned_fetch_count"]) == (True, False, 0, 1, 0)
    assert report["errors"] == [{
        "requested_product": "sbecape", "fetch_product": "sbecape", "plan_kind": "derived_recipe_no_fetch_plan",
        "stage": "plan_fetch", "skipped": True,
        "error": "derived product: render-maps computes it from its input fields and fetches those itself; "
                 "prepare-data fetches direct map products and the model's files (sfc, prs, nat, subh)",
        "variable_patterns": [], "plan_error": "unknown plot recipe 'sbecape'"}]
    assert not (tmp_path / "c").exists()


def test_a_native_token_is_a_whole_file_fallback(mirror, sample_run, tmp_path):
    # A model file by its name is no failed recipe plan, and its bytes came whole.
    report = prepare(products=["prs"], forecast_hour=6, cache_dir=str(tmp_path / "c"))
    [entry] = report["prepared"]
    assert (entry["plan_kind"], entry["fetch_product"], entry["fetch_policy"], entry["fetch_mode"],
            entry["variable_patterns"], entry["plan_error"]) == \
        ("direct_product_fallback", "prs", None, "WholeFileStructuredExtract", [], None)
    assert entry["bytes"] == hrrr_file(sample_run, "wrfprs", 6).stat().st_size


def test_hour_past_the_limit_is_a_build_request_entry(mirror, tmp_path):
    report = prepare(products=["2m_temperature"], forecast_hours=[1000, 6], cache_dir=str(tmp_path / "c"))
    assert report["errors"] == [{"requested_product": "2m_temperature", "fetch_product": "sfc", "forecast_hour": 1000,
                                 "stage": "build_request", "error": "invalid forecast hour 1000", "plan_error": None}]
    assert report["forecast_hours"] == [1000, 6]
    assert (report["planned_fetch_count"], report["prepared_count"], report["partial"]) == (1, 1, True)


def prepare_threads():
    names = []
    for task in Path("/proc/self/task").iterdir():
        try:
            names.append((task / "comm").read_text().strip())
        except OSError:
            pass
    return sum(1 for n in names if n == "velmora-prepare")


def test_eight_workers_on_three_items_start_three_threads(mirror, tmp_path):
    mirror.set_faults({"*": [{"delay_ms": 1500}]})
    result = {}
    worker = threading.Thread(target=lambda: result.update(report=prepare(
        products=["2m_temperature"], forecast_hours=[4, 5, 6], download_workers=8, cache_dir=str(tmp_path / "c"))))
    worker.start()
    most = 0
    while worker.is_alive():
        most = max(most, prepare_threads())
        time.sleep(0.02)
    worker.join()
    assert most == 3
    assert prepare_threads() == 0
    report = result["report"]
    assert (report["download_workers"], report["prepared_count"]) == (8, 3)
    assert [p["forecast_hour"] for p in report["prepared"]] == [4, 5, 6]


def test_the_lock_is_released_for_prepare_data_but_not_for_probes(mirror, tmp_path):
    mirror.set_faults({"*": [{"delay_ms": 1000}]})
    count = [0]
    stop = threading.Event()

    def counter():
        while not stop.is_set():
            count[0] += 1
    thread = threading.Thread(target=counter)
    thread.start()
    try:
        before = count[0]
        prepare(products=["2m_temperature"], forecast_hour=6, cache_dir=str(tmp_path / "c"))
        during_prepare = count[0] - before
        before = count[0]
        velmora.probe_sources_json("hrrr", DATE, 18, 6, None, "nomads")
        during_probe = count[0] - before
    finally:
        stop.set()
        thread.join()
    # Both calls wait on the mirror for as long; around a call the two threads share the lock by
    # turns, so the probe's count is the few switch intervals at its edges.
    assert during_prepare > 10000
    assert during_probe < during_prepare / 10


def without_elapsed(report):
    report = json.loads(report) if isinstance(report, str) else report
    report.pop("elapsed_ms")
    return report


def test_the_command_prints_the_same_report(mirror, tmp_path):
    cache = str(tmp_path / "c")
    first = run_cli(["prepare-data", "--date", DATE, "--cycle-utc", "18", "--source", "nomads", "--hours", "5-6",
                     "--products", "2m_temperature, prs", "--product", "sbecape", "--cache-dir", cache],
                    timeout=300, env={**os.environ, **mirror.env})
    assert first.returncode == 0, first.stderr
    assert first.stdout.endswith("}\n")
    module = velmora.prepare_model_data_json(json.dumps(
        {"date": DATE, "cycle": 18, "source": "nomads", "forecast_hours": [5, 6],
         "products": ["2m_temperature", "prs", "sbecape"], "cache_dir": cache}))
    expected = without_elapsed(module)
    got = without_elapsed(first.stdout)
    # The command ran first and fetched; the module's run is served by the cache.
    assert got["cache_hits"] == 0 and expected["cache_hits"] == 4
    assert [entry.pop("cache_hit") for entry in got["prepared"]] == [False] * 4
    assert [entry.pop("cache_hit") for entry in expected["prepared"]] == [True] * 4
    got["cache_hits"] = expected["cache_hits"]
    assert got == expected
    off = run_cli(["prepare-data", "--request-json", json.dumps({"date": DATE, "cycle": 18, "source": "nomads",
                                                                "products": ["prs"], "no_cache": True,
                                                                "cache_dir": str(tmp_path / "off")})],
                  timeout=300, env={**os.environ, **mirror.env})
    assert json.loads(off.stdout)["use_cache"] is False


@pytest.mark.parametrize("args, line", [
    ([], "prepare-model-data request requires date_yyyymmdd"),
    (["--domain", "conus"], "unknown prepare-data option '--domain'"),
    (["--date=2026061", "--cycle=1"], "invalid date '2026061': expected YYYYMMDD"),
    (["--dates=1"], "unknown prepare-data option '--dates=1'"),
    (["--cycle", "256"], "--cycle takes an hour 0-23, got '256'"),
    (["--hours", "3-1"], "invalid --hours range '3-1': start is after end"),
    (["--date", DATE, "--cycle", "24"], "--cycle takes an hour 0-23, got '24'"),
    (["--date", "2026061", "--cycle", "1"], "invalid date '2026061': expected YYYYMMDD"),
    (["--date", DATE, "--model", "nope"], "unknown model 'nope'"),
    (["--request-json", "[1]"],
     "invalid request JSON: invalid type: integer `1`, expected a string at line 1 column 2"),
])
def test_prepare_data_option_failures(args, line):
    out = run_cli(["prepare-data", *args], timeout=300)
    assert (out.returncode, out.stdout, out.stderr) == (2, "", "velmora: " + line + "\n")


@pytest.mark.parametrize("text, message", [
    ("[]", "invalid length 0, expected struct PrepareModelDataRequestJson with 11 elements at line 1 column 2"),
    ('{"date": "x", "date_yyyymmdd": "y"}', "duplicate field `date_yyyymmdd` at line 1 column 29"),
])
def test_module_reading_errors(text, message):
    with pytest.raises(ValueError) as caught:
        velmora.prepare_model_data_json(text)
    assert str(caught.value) == "Invalid prepare-model-data request: " + message


def test_without_a_cycle_the_latest_run_is_looked_up(mirror, tmp_path):
    report = json.loads(velmora.prepare_model_data_json(json.dumps(
        {"date": DATE, "products": ["2m_temperature"], "forecast_hour": 6, "cache_dir": str(tmp_path / "c")})))
    assert (report["date_yyyymmdd"], report["cycle_utc"], report["prepared_count"]) == (DATE, 18, 1)
    assert report["source"] == report["prepared"][0]["source"]
    with pytest.raises(RuntimeError) as caught:
        velmora.prepare_model_data_json(json.dumps({"date": "20200101", "source": "nomads"}))
    assert str(caught.value) == "no working source found for model 'hrrr' while probing latest availability"
