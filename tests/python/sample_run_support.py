"""The sample model run that the tests read: its folder, made on first use, and its HRRR files;
the loopback mirror that serves it in place of the data services; the readers and checks that
the tests of its products share (ecCodes' view of a file's messages, JSON key order); and a module
function run in a child process with a time bound.

A helper module for the test files and the benchmarks; holds no tests itself.
"""
import json
import os
import subprocess
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
MAKER = ROOT / "tools" / "make_sample_run.py"
MIRROR = ROOT / "tools" / "mirror_server.py"
DATE = "20260615"
HRRR_DIR = f"mirror/pub/data/nccf/com/hrrr/prod/hrrr.{DATE}/conus"
# The object-store services that the two-address mirror serves on 127.0.0.1.
BUCKET_ROLES = ("HRRR_BUCKET", "GFS_BUCKET", "GOOGLE_STORAGE", "AZURE_HRRR")


def make_sample_run(capture_output=False):
    """The sample run's folder ($VELMORA_SAMPLE_RUN_DIR, else build/sample_run), made by
    tools/make_sample_run.py (which keeps a run whose stamp matches)."""
    out = Path(os.environ.get("VELMORA_SAMPLE_RUN_DIR", ROOT / "build" / "sample_run"))
    subprocess.run([sys.executable, str(MAKER), str(out)], check=True, capture_output=capture_output)
    return out


def hrrr_file(run_dir, word, hour=0):
    """The run's HRRR file of product `word` ("wrfsfc", "wrfprs", "wrfnat") at forecast `hour`."""
    return run_dir / HRRR_DIR / f"hrrr.t18z.{word}f{hour:02d}.grib2"


def start_mirror(root, state_dir, faults=None, log=None, lifetime=300):
    """The mirror of folder `root`: object stores on 127.0.0.1, NOMADS on 127.0.0.2. Gives the
    process and a copy of the environment that points every service at it, with NOMADS' pacing
    state kept in `state_dir`. `faults` and `log` are the mirror's fault rules and request log."""
    args = [sys.executable, str(MIRROR), "--root", str(root), "--host", "127.0.0.1", "--host", "127.0.0.2",
            "--lifetime", str(lifetime)]
    if faults is not None:
        args += ["--faults", str(faults)]
    if log is not None:
        args += ["--log", str(log)]
    proc = subprocess.Popen(args, stdout=subprocess.PIPE, text=True)
    ports = json.loads(proc.stdout.readline())["ports"]
    env = dict(os.environ)
    env["VELMORA_NOMADS_BASE_URL"] = f"http://127.0.0.2:{ports['127.0.0.2']}"
    for role in BUCKET_ROLES:
        env[f"VELMORA_{role}_BASE_URL"] = f"http://127.0.0.1:{ports['127.0.0.1']}"
    env["VELMORA_NOMADS_MIN_INTERVAL_MS"] = "20"
    env["VELMORA_NOMADS_RATE_STATE"] = str(Path(state_dir) / "pace.state")
    return proc, env


# The variables start_mirror sets: every service and NOMADS' pacing.
MIRROR_VARIABLES = (("VELMORA_NOMADS_BASE_URL",) + tuple(f"VELMORA_{role}_BASE_URL" for role in BUCKET_ROLES) +
                    ("VELMORA_NOMADS_MIN_INTERVAL_MS", "VELMORA_NOMADS_RATE_STATE"))


def point_process_at(monkeypatch, env):
    """Points this process's services at a mirror: sets (through monkeypatch) the variables of
    MIRROR_VARIABLES to their values in `env`, the environment start_mirror gave."""
    for name in MIRROR_VARIABLES:
        monkeypatch.setenv(name, env[name])


def child_env(env=None):
    """`env` (else this process's environment) with this interpreter's import path, made absolute,
    for Python children started in another folder."""
    out = dict(os.environ if env is None else env)
    out["PYTHONPATH"] = os.pathsep.join(os.path.abspath(p) for p in sys.path if p)
    return out


def velmora_json_in_child(function, request, env=None, timeout=120):
    """velmora.`function` of the JSON of `request` in a child process that may take `timeout`
    seconds at most (a read or a lock that waits fails the test instead of hanging it), with this
    process's environment and the variables of `env`: its answer and the child's standard error."""
    code = f"import sys, velmora; print(velmora.{function}(sys.argv[1]))"
    done = subprocess.run([sys.executable, "-c", code, json.dumps(request)], capture_output=True, text=True,
                          timeout=timeout, env=child_env({**os.environ, **(env or {})}))
    assert done.returncode == 0, done.stderr
    return json.loads(done.stdout), done.stderr


def stop_mirror(proc):
    """Stops a mirror of start_mirror unless it has stopped already."""
    if proc.poll() is None:
        proc.terminate()
        proc.wait(timeout=30)


class MirrorServices:
    """A running mirror's environment, its request log and its fault rules (a file, or None)."""

    def __init__(self, env, log, faults=None):
        self.env = env
        self.log = log
        self.faults = faults

    def request_count(self):
        return len(self.log.read_text().splitlines()) if self.log.exists() else 0

    def requests(self, since=0):
        lines = self.log.read_text().splitlines() if self.log.exists() else []
        return [json.loads(line) for line in lines[since:]]


def serve_in_process(run_dir, state, faults=False, extra_env=None):
    """A generator for a module fixture: starts the mirror of `run_dir` (request log and, with
    `faults`, an empty fault file in `state`), points this process's environment at it (plus what
    `extra_env(env)` gives), yields its MirrorServices, and puts the environment back and stops it."""
    log = state / "requests.jsonl"
    fault_file = None
    if faults:
        fault_file = state / "faults.json"
        fault_file.write_text("{}")
    proc, env = start_mirror(run_dir / "mirror", state, faults=fault_file, log=log)
    if extra_env is not None:
        env.update(extra_env(env))
    saved = dict(os.environ)
    os.environ.update(env)
    try:
        yield MirrorServices(env, log, fault_file)
    finally:
        os.environ.clear()
        os.environ.update(saved)
        stop_mirror(proc)


def sorted_everywhere(text):
    """True when every object of the JSON text lists its keys in ascending order."""
    ok = True

    def hook(pairs):
        nonlocal ok
        keys = [k for k, _ in pairs]
        ok = ok and keys == sorted(keys)
        return dict(pairs)

    json.loads(text, object_pairs_hook=hook)
    return ok


def without_run_specifics(value, out):
    """A report or run manifest as two runs of one request share it: timings (members whose name
    holds "_ms", cache hit and miss flags and counts), attempt ids and attempt paths left out, and
    the output folder `out` written as "OUT"."""
    if isinstance(value, dict):
        return {k: without_run_specifics(v, out) for k, v in value.items()
                if "_ms" not in k and not k.endswith(("cache_hit", "cache_hits", "cache_misses"))
                and k not in ("attempt_id", "attempt_manifest_path")}
    if isinstance(value, list):
        return [without_run_specifics(v, out) for v in value]
    if isinstance(value, str):
        return value.replace(str(out), "OUT")
    return value


def ec_each_message(path, read):
    """read(handle, base) of every GRIB message of the file, in file order, by ecCodes. `base` holds
    what every reader needs: discipline, category, number, surface (type of the first fixed
    surface), level (its value, 0 when missing), scan (scanning mode), get (an integer key
    getter) and values (NaN where the message marks a point missing)."""
    import eccodes
    import numpy as np
    out = []
    with open(path, "rb") as f:
        while True:
            h = eccodes.codes_grib_new_from_file(f)
            if h is None:
                break
            try:
                def get(key, h=h):
                    return eccodes.codes_get(h, key, ktype=int)

                base = dict(discipline=get("discipline"), category=get("parameterCategory"),
                            number=get("parameterNumber"), surface=get("typeOfFirstFixedSurface"),
                            scan=get("scanningMode"), get=get)
                base["level"] = (0.0 if eccodes.codes_is_missing(h, "scaledValueOfFirstFixedSurface") else
                                 get("scaledValueOfFirstFixedSurface") * 10.0 ** -get("scaleFactorOfFirstFixedSurface"))
                values = eccodes.codes_get_values(h).astype(float)
                if get("bitmapPresent") or get("numberOfMissing") > 0:
                    values[values == eccodes.codes_get(h, "missingValue")] = np.nan
                base["values"] = values
                out.append(read(h, base))
            finally:
                eccodes.codes_release(h)
    return out


def gfs_file(run_dir):
    """The sample run's 1-degree GFS file of the 18z cycle, hour 0."""
    found = sorted(run_dir.glob("mirror/**/gfs.t18z.pgrb2.1p00.f000"))
    assert found, "the sample run has no 1-degree GFS file"
    return found[0]


def map_name(domain, slug):
    """The file name of a map of the sample run's HRRR hour 6 (18z cycle) on `domain`."""
    return f"velmora_hrrr_{DATE}_18z_f006_{domain}_{slug}.png"


def manifests_under(root):
    """Every run manifest file below `root`, sorted."""
    return sorted(p for p in Path(root).rglob("*_run_manifest*.json") if p.is_file())
