"""Runs that must end cleanly: a canvas too large for the machine is refused before anything is
fetched, an allocation that fails inside a render fails the run (not the interpreter) and leaves a
failed manifest, and Ctrl-C stops a long call within two seconds (KeyboardInterrupt from Python,
"velmora: interrupted" and exit status 130 from the command) with its manifest failed and no lock
file left behind.

Every case runs in a child process: the memory cases under an address-space limit of 4 GiB
(2 GiB for the failing draw; resource.setrlimit), the Ctrl-C cases against the loopback mirror of
the sample run, holding or slowing the answers that the call is waiting for when the signal comes.
"""
import json
import os
import signal
import subprocess
import sys
import time
from pathlib import Path

import pytest

from sample_run_support import DATE, child_env, manifests_under, start_mirror, stop_mirror

# Bytes one render holds per canvas pixel (the renderer's kRenderBytesPerPixel).
RENDER_BYTES_PER_PIXEL = 64
HALF_MEMORY = os.sysconf("SC_PHYS_PAGES") * os.sysconf("SC_PAGE_SIZE") // 2
ADDRESS_SPACE_LIMIT = 4 << 30
# Runs one request under an address-space limit (argv[2], bytes); prints the outcome and "alive"
# after it.
LIMITED_CALL = """
import json, resource, sys, velmora
limit = int(sys.argv[2])
resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
try:
    velmora.render_maps_json(sys.argv[1])
    print(json.dumps(["ok", ""]))
except Exception as e:
    print(json.dumps([type(e).__name__, str(e)]))
print("alive")
"""
CLOSED_PORT = "http://127.0.0.1:9"
SERVICES = ("NOMADS", "HRRR_BUCKET", "GFS_BUCKET", "GOOGLE_STORAGE", "AZURE_HRRR")


def gib(n):
    return f"{n / (1 << 30):.1f} GiB"


def locks_under(root):
    return sorted(str(p) for p in Path(root).rglob("*.lock"))


# ---- Memory ------------------------------------------------------------------------------------

# 20000 x 20000 is within the 400 megapixel limit; one map of it needs about 25.6 GB.
@pytest.mark.parametrize("recipes, threads", [
    (["2m_temperature"], None),
    (["2m_temperature", "2m_dewpoint", "visibility", "cloud_cover"], "4"),
])
def test_canvas_over_half_the_memory_is_refused_before_any_fetch(tmp_path, recipes, threads):
    renders = len(recipes)
    estimate = 20000 * 20000 * RENDER_BYTES_PER_PIXEL * renders
    if estimate <= HALF_MEMORY:
        pytest.skip("this machine has the memory for the canvas")
    env = child_env()
    for service in SERVICES:  # a fetch would fail with another text
        env[f"VELMORA_{service}_BASE_URL"] = CLOSED_PORT
    env.pop("VELMORA_RENDER_THREADS", None)
    if threads:
        env["VELMORA_RENDER_THREADS"] = threads
    for name in ("VELMORA_SUPERSAMPLE_FACTOR", "VELMORA_PLOT_STYLE", "VELMORA_PREPARED_LANE_CONCURRENCY"):
        env.pop(name, None)
    request = {"date": DATE, "cycle": 18, "forecast_hour": 6, "source": "aws", "domain": "conus",
               "direct_recipes": recipes, "width": 20000, "height": 20000, "out_dir": str(tmp_path / "maps"),
               "cache_dir": str(tmp_path / "cache")}
    start = time.monotonic()
    out = subprocess.run([sys.executable, "-c", LIMITED_CALL, json.dumps(request), str(ADDRESS_SPACE_LIMIT)],
                         capture_output=True, text=True, timeout=60, env=env, cwd=tmp_path)
    assert time.monotonic() - start < 10
    assert out.returncode == 0, out.stderr
    outcome, alive = out.stdout.splitlines()
    workers = f"{renders} render worker" + ("s" if renders > 1 else "")
    advice = "ask for a smaller width and height" + (
        " or fewer render workers (VELMORA_RENDER_THREADS)" if renders > 1 else "")
    assert json.loads(outcome) == [
        "ValueError",
        f"canvas 20000x20000 at supersample factor 1 would need about {estimate} bytes ({gib(estimate)}) to render "
        f"on {workers} at once, over the limit of {HALF_MEMORY} bytes ({gib(HALF_MEMORY)}), half the physical "
        f"memory; {advice}"]
    assert alive == "alive"
    assert sorted(p.name for p in tmp_path.iterdir()) == []


# 12000 x 12000 passes the memory check on any machine of 24 GiB or more, but cannot be drawn in a
# 2 GiB address space (its canvases alone take some 0.6 GB each): the allocation fails inside the
# render worker.
DRAW_ADDRESS_SPACE_LIMIT = 2 << 30
def test_allocation_failure_in_a_render_fails_the_run_and_its_manifest(sample_run, tmp_path):
    proc, env = start_mirror(sample_run / "mirror", tmp_path)
    try:
        env = child_env(env)
        env.pop("VELMORA_SUPERSAMPLE_FACTOR", None)
        env.pop("VELMORA_PLOT_STYLE", None)
        out_dir = tmp_path / "maps"
        request = {"date": DATE, "cycle": 18, "forecast_hour": 6, "source": "aws", "domain": "conus",
                   "direct_recipes": ["2m_temperature"], "width": 12000, "height": 12000, "out_dir": str(out_dir),
                   "cache_dir": str(tmp_path / "cache")}
        out = subprocess.run([sys.executable, "-c", LIMITED_CALL, json.dumps(request), str(DRAW_ADDRESS_SPACE_LIMIT)],
                             capture_output=True, text=True, timeout=300, env=env, cwd=tmp_path)
    finally:
        stop_mirror(proc)
    assert out.returncode == 0, out.stderr
    outcome, alive = out.stdout.splitlines()
    kind, text = json.loads(outcome)
    assert kind == "RuntimeError"
    assert "std::bad_alloc" in text and "2m_temperature" in text, text
    assert alive == "alive"
    manifests = manifests_under(out_dir)
    assert manifests
    for path in manifests:
        manifest = json.loads(path.read_text())
        assert (manifest["state"], manifest["detail"]) == ("failed", text), path


# ---- Ctrl-C ----------------------------------------------------------------------------------

PYTHON_CALLS = {
    "render_maps_json": "velmora.render_maps_json",
    "prepare_model_data_json": "velmora.prepare_model_data_json",
    "sample_point_timeseries_json": "velmora.sample_point_timeseries_json",
}
# Calls the function on the request; a KeyboardInterrupt prints its name and exits 3.
PYTHON_CALL = """
import sys, velmora
try:
    {call}(sys.argv[1])
except KeyboardInterrupt:
    print("KeyboardInterrupt")
    sys.exit(3)
print("finished")
"""
COMMAND = "import sys, velmora; sys.exit(velmora.cli_main())"


def requests_of(log):
    return [json.loads(line) for line in log.read_text().splitlines()] if log.exists() else []


def wait_for(condition, what, seconds=60):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if condition():
            return
        time.sleep(0.05)
    raise AssertionError(f"no {what} within {seconds} s")


def interrupt(args, env, ready, tmp_path):
    """Starts the child, waits until `ready()` holds, sends SIGINT; gives the finished process and
    the seconds from the signal to its end."""
    child = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=env, cwd=tmp_path)
    try:
        wait_for(lambda: ready() or child.poll() is not None, "call in progress")
        assert child.poll() is None, child.communicate()
        sent = time.monotonic()
        child.send_signal(signal.SIGINT)
        stdout, stderr = child.communicate(timeout=60)
        return child.returncode, stdout, stderr, time.monotonic() - sent
    finally:
        if child.poll() is None:
            child.kill()
            child.wait()


HOLD = {"hang": True, "seconds": 120}
HOUR_FILE = f"/hrrr.{DATE}/conus/hrrr.t18z.wrfsfcf0{{}}.grib2"


# The road (Python call or command), what the call waits on when the signal comes (every answer
# held, or the data of the hours a windowed product loads inside its lane after the manifest says
# running), and the call.
@pytest.mark.parametrize("road, stage, call", [
    ("python", "fetch", "render_maps_json"),
    ("command", "fetch", "render_maps_json"),
    ("python", "lane", "render_maps_json"),
    ("command", "lane", "render_maps_json"),
    ("python", "fetch", "prepare_model_data_json"),
    ("command", "fetch", "prepare_model_data_json"),
    ("python", "fetch", "sample_point_timeseries_json"),
    ("command", "fetch", "sample_point_timeseries_json"),
])
def test_ctrl_c_stops_the_call_within_two_seconds(sample_run, tmp_path, road, stage, call):
    faults, log = tmp_path / "faults.json", tmp_path / "requests.jsonl"
    if stage == "fetch":
        faults.write_text(json.dumps({"*": [HOLD]}))
    else:  # the data of hours 1-5 is held: only the lane loads them
        faults.write_text(json.dumps({HOUR_FILE.format(h): [HOLD] for h in range(1, 6)}))
    proc, env = start_mirror(sample_run / "mirror", tmp_path, faults=faults, log=log)
    out_dir, cache = tmp_path / "maps", tmp_path / "cache"
    base = {"date": DATE, "cycle": 18, "source": "aws", "cache_dir": str(cache)}
    if call == "render_maps_json":
        products = {"windowed_products": ["uh_2to5km_run_max"]} if stage == "lane" else {
            "direct_recipes": ["2m_temperature"]}
        request = dict(base, forecast_hour=6, domain="conus", out_dir=str(out_dir), **products)
        command = ["render-maps", "--request-json"]
    elif call == "prepare_model_data_json":
        request = dict(base, forecast_hours=[0, 1, 2, 3], products=["2m_temperature"], download_workers=2)
        command = ["prepare-data", "--request-json"]
    else:
        request = dict(base, lat=38.5, lon=-97.5, forecast_hours=[0, 1, 2, 3])
        command = ["sample-point-timeseries", "--request-json"]
    if road == "python":
        args = [sys.executable, "-c", PYTHON_CALL.format(call=PYTHON_CALLS[call]), json.dumps(request)]
    else:
        args = [sys.executable, "-c", COMMAND, *command, json.dumps(request)]

    def ready():
        if stage == "fetch":
            return any(r["status"] in (None, 100) for r in requests_of(log))  # an answer is being held
        running = [p for p in manifests_under(out_dir) if json.loads(p.read_text())["state"] == "running"]
        return running and any(r["status"] is None and "wrfsfcf0" in r["path"] for r in requests_of(log))

    try:
        code, stdout, stderr, seconds = interrupt(args, child_env(env), ready, tmp_path)
    finally:
        stop_mirror(proc)
    assert seconds < 2, (seconds, stderr)
    if road == "python":
        assert (code, stdout) == (3, "KeyboardInterrupt\n"), stderr
    else:
        assert (code, stdout) == (130, ""), stderr
        assert stderr.endswith("\nvelmora: interrupted\n"), stderr
    assert locks_under(tmp_path) == []
    states = {p.name: json.loads(p.read_text())["state"] for p in manifests_under(out_dir)}
    if stage == "lane":
        assert states and set(states.values()) == {"failed"}, states
    else:
        assert set(states.values()) <= {"failed"}, states


# A program with a SIGINT handler of its own keeps it: the call is not cut short, and the handler
# runs once the call has ended.
def test_a_programs_own_sigint_handler_is_left_alone(sample_run, tmp_path):
    faults, log = tmp_path / "faults.json", tmp_path / "requests.jsonl"
    faults.write_text(json.dumps({"*": [{"delay_ms": 1500, "times": 1}]}))
    proc, env = start_mirror(sample_run / "mirror", tmp_path, faults=faults, log=log)
    request = {"date": DATE, "cycle": 18, "source": "aws", "cache_dir": str(tmp_path / "cache"),
               "forecast_hours": [0], "products": ["2m_temperature"]}
    marker = tmp_path / "handler_installed"
    code = ("import json, pathlib, signal, sys, velmora\n"
            "seen = []\n"
            "signal.signal(signal.SIGINT, lambda *a: seen.append('handler'))\n"
            "pathlib.Path(sys.argv[2]).touch()\n"
            "report = json.loads(velmora.prepare_model_data_json(sys.argv[1]))\n"
            "print(report['prepared_count'], seen)\n")
    try:
        status, stdout, stderr, _ = interrupt([sys.executable, "-c", code, json.dumps(request), str(marker)],
                                              child_env(env), marker.exists, tmp_path)
    finally:
        stop_mirror(proc)
    assert status == 0, stderr
    assert stdout.split() == ["1", "['handler']"]
