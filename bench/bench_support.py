"""Shared by the benchmark commands: locating a benchmark program built with the C++ tests and the
built Python module, timing a command with its own peak resident size, the machine's load average,
the HRRR native grid that the native-size files are written on, and the tests' sample run with the
loopback mirror that serves it (tests/python/sample_run_support.py)."""
import os
import subprocess
import sys
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tests" / "python"))
from sample_run_support import make_sample_run, start_mirror, stop_mirror  # noqa: E402,F401


def find_bench(explicit, folder, name, build_names):
    """The benchmark program `name` of tests/`folder`: `explicit` when given, then the one in
    $VELMORA_BUILD_DIR, then the one in each of build/`build_names`. Exits with a message when
    none is built."""
    candidates = [Path(explicit)] if explicit else []
    if os.environ.get("VELMORA_BUILD_DIR"):
        candidates.append(Path(os.environ["VELMORA_BUILD_DIR"]) / "tests" / folder / name)
    candidates += [ROOT / "build" / b / "tests" / folder / name for b in build_names]
    for c in candidates:
        if c.is_file():
            return c
    sys.exit(f"{name} not found: build target {name} (VELMORA_BUILD_TESTS=ON) or pass --bench")


def module_path():
    """The folder of the built velmora module ($VELMORA_BUILD_DIR or build/dev). Exits with a
    message when it is not built."""
    build = Path(os.environ.get("VELMORA_BUILD_DIR", ROOT / "build" / "dev"))
    path = build / "src" / "python"
    if not any(path.glob("velmora*.so")):
        sys.exit(f"the module is not built in {path}: run ./tools/build.sh")
    return path


def load_average():
    """The machine's 1, 5 and 15 minute load averages as one text ("?" where unknown)."""
    try:
        return " ".join(Path("/proc/loadavg").read_text().split()[:3])
    except OSError:
        return "?"


# Runs a command from a small launcher and reports the command's own peak resident size (a child
# forked straight from the benchmark would count the benchmark's pages too).
LAUNCH = ("import resource, subprocess, sys; r = subprocess.run(sys.argv[1:]); "
          "sys.stderr.write('%d\\n' % resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss); sys.exit(r.returncode)")


def launched(cmd, env=None):
    """(seconds, peak resident MiB or NaN, the finished process) of one command run through LAUNCH."""
    t0 = time.perf_counter()
    out = subprocess.run([sys.executable, "-c", LAUNCH, *map(str, cmd)], capture_output=True, env=env)
    seconds = time.perf_counter() - t0
    lines = out.stderr.decode().strip().splitlines()
    peak = int(lines[-1]) / 1024.0 if lines and lines[-1].isdigit() else float("nan")
    return seconds, peak, out


def measured(cmd, env=None):
    """(seconds, peak resident MiB, stdout) of one command run through LAUNCH; exits with the
    command's error output when it fails."""
    seconds, peak, out = launched(cmd, env)
    if out.returncode != 0:
        sys.exit(f"failed: {cmd}: {out.stderr.decode()}")
    return seconds, peak, out.stdout


# HRRR's native grid: 1799 x 1059 points of the 3 km Lambert conformal projection.
HRRR_NX, HRRR_NY = 1799, 1059


def hrrr_native_grid():
    """The gribwrite Grid of HRRR's native grid, rows south to north (scanning mode 0x40)."""
    sys.path.insert(0, str(ROOT / "tools"))
    from samplerun.gribwrite import Grid
    keys = dict(Nx=HRRR_NX, Ny=HRRR_NY, latitudeOfFirstGridPointInDegrees=21.138123,
                longitudeOfFirstGridPointInDegrees=237.280472, LaDInDegrees=38.5, LoVInDegrees=262.5,
                Latin1InDegrees=38.5, Latin2InDegrees=38.5, DxInMetres=3000, DyInMetres=3000,
                scanningMode=0x40, shapeOfTheEarth=6, resolutionAndComponentFlags=8,
                latitudeOfSouthernPoleInDegrees=0.0, longitudeOfSouthernPoleInDegrees=0.0)
    return Grid(keys, HRRR_NX, HRRR_NY, 30)
