"""The installed package: `pip install .` into a fresh virtual environment gives the console
script `velmora`, whose help and version agree with the module and with pip's metadata, and
carries its basemap: run where the checkout is out of reach, it draws coastlines and knows the
countries, and says so in one line when its files are hidden.

The build reuses the project's scikit-build folder (build/pip) and the development build's
compilers, so ccache serves the objects the development build already compiled and only the
first run without it compiles the whole tree. The environment sees the system's site packages for the build backend
(scikit-build-core), and the build runs without isolation so that nothing is downloaded."""
import filecmp
import json
import os
import subprocess
import sys
from pathlib import Path

import numpy as np
import pytest
from PIL import Image

from sample_run_support import MIRROR_VARIABLES, make_sample_run, start_mirror, stop_mirror
from cli_support import MAIN_USAGE, VERSION

ROOT = Path(__file__).resolve().parents[2]


def _dev_build_compilers():
    """CC and CXX as the development build configured them: ccache keys on the compiler's
    path, so /usr/bin/c++ and /usr/bin/g++ would compile every object twice."""
    cache = Path(os.environ.get("VELMORA_BUILD_DIR", ROOT / "build" / "dev")) / "CMakeCache.txt"
    found = {}
    if cache.is_file():
        for line in cache.read_text(errors="replace").splitlines():
            for key, var in (("CMAKE_C_COMPILER:FILEPATH=", "CC"), ("CMAKE_CXX_COMPILER:FILEPATH=", "CXX")):
                if line.startswith(key):
                    found[var] = line[len(key):]
    return found


@pytest.fixture(scope="module")
def venv(tmp_path_factory):
    try:
        import scikit_build_core  # noqa: F401
    except ImportError:
        pytest.skip("scikit-build-core is not installed (tools/setup.sh installs it)")
    env_dir = tmp_path_factory.mktemp("venv") / "env"
    subprocess.run([sys.executable, "-m", "venv", "--system-site-packages", str(env_dir)], check=True, timeout=300)
    env = dict(os.environ)
    env.pop("PYTHONPATH", None)
    env["CMAKE_BUILD_PARALLEL_LEVEL"] = env.get("VELMORA_JOBS", "3")
    env.update(_dev_build_compilers())
    result = subprocess.run([str(env_dir / "bin" / "python"), "-m", "pip", "install", "--no-build-isolation",
                             "--no-deps", "-q", str(ROOT)], capture_output=True, text=True, env=env, timeout=3600)
    assert result.returncode == 0, result.stdout + result.stderr
    return env_dir, env


def test_console_script_help_and_version(venv):
    env_dir, env = venv
    script = env_dir / "bin" / "velmora"
    assert script.is_file()
    for args, expected in ((["--help"], MAIN_USAGE), (["--version"], VERSION)):
        result = subprocess.run([str(script), *args], capture_output=True, text=True, env=env, cwd=env_dir,
                                timeout=120)
        assert (result.returncode, result.stdout, result.stderr) == (0, expected, "")
    failed = subprocess.run([str(script), "nope"], capture_output=True, text=True, env=env, cwd=env_dir,
                            timeout=120)
    assert (failed.returncode, failed.stdout, failed.stderr) == (2, "", "velmora: unknown command 'nope'\n")


def test_pip_metadata_agrees_with_the_version_line(venv):
    env_dir, env = venv
    result = subprocess.run([str(env_dir / "bin" / "python"), "-m", "pip", "show", "velmora"], capture_output=True,
                            text=True, env=env, cwd=env_dir, timeout=120)
    assert result.returncode == 0, result.stderr
    assert "Version: 0.5.11" in result.stdout.splitlines()
    # The installed module is the one the environment imports, not the build tree's.
    where = subprocess.run([str(env_dir / "bin" / "python"), "-c", "import velmora; print(velmora.__file__)"],
                           capture_output=True, text=True, env=env, cwd=env_dir, timeout=120)
    assert where.stdout.strip().startswith(str(env_dir))


# ---- The basemap that ships ---------------------------------------------------------------------
# The wheel carries assets/basemap beside the module (velmora_assets/basemap), and a package build
# records no source tree: the installed module, run where the checkout is out of reach, draws its
# coastlines and knows the countries from its own files alone. Hidden, the files are missed aloud.

BASEMAP = ROOT / "assets" / "basemap"
# A request whose empty out_dir is refused after its domains are resolved and before anything is
# fetched: it tells whether "fra" resolves.
FRA_REQUEST = {"date": "20260615", "out_dir": "", "derived_recipes": ["sbecape"], "domains": ["fra"]}
AFTER_DOMAINS_REFUSAL = ["ValueError", "out_dir must not be empty"]

# Run by the installed interpreter: a small CONUS map of the sample run, the "fra" request and the
# number of countries, as JSON.
USER_SCRIPT = """
import json, sys, velmora
def paths(value):
    if isinstance(value, dict):
        return [p for k, v in value.items() for p in ([v] if k == "output_path" else paths(v))]
    return [p for v in value for p in paths(v)] if isinstance(value, list) else []
out = {"pngs": paths(json.loads(velmora.render_maps_json(sys.argv[1])))}
try:
    velmora.render_maps_json(sys.argv[2])
except Exception as error:
    out["fra"] = [type(error).__name__, str(error)]
out["countries"] = json.loads(velmora.list_domains_json(kind="country"))["count"]
print(json.dumps(out))
"""


@pytest.fixture(scope="module")
def site(venv):
    """The folder the installed module sits in."""
    env_dir, env = venv
    where = subprocess.run([str(env_dir / "bin" / "python"), "-c", "import velmora; print(velmora.__file__)"],
                           capture_output=True, text=True, env=env, cwd=env_dir, timeout=120, check=True)
    return Path(where.stdout.strip()).parent


def test_the_wheel_carries_the_basemap(site):
    """Every basemap file kept in the checkout is installed as it is; the 1:10m set that setup
    assembles as links goes as the files they point at (shapes, index, coordinate system), and
    only when it was assembled."""
    installed = site / "velmora_assets" / "basemap"
    kept = [p for p in BASEMAP.rglob("*") if p.is_file() and not any(
        part.startswith(".") or part == "natural_earth_10m" for part in p.relative_to(BASEMAP).parts)]
    assert {p.relative_to(BASEMAP).parts[0] for p in kept} >= {"natural_earth_110m", "us_counties_5m", "README.md"}
    for path in kept:
        copy = installed / path.relative_to(BASEMAP)
        assert copy.is_file() and filecmp.cmp(path, copy, shallow=False), copy
    assembled = sorted(p.name for p in (BASEMAP / "natural_earth_10m").glob("*.*")
                       if p.suffix in (".shp", ".shx", ".prj"))
    got = sorted(p.name for p in (installed / "natural_earth_10m").glob("*")) if assembled else []
    assert got == assembled
    for name in got:
        copy = installed / "natural_earth_10m" / name
        assert not copy.is_symlink() and filecmp.cmp(BASEMAP / "natural_earth_10m" / name, copy, shallow=False)


@pytest.fixture(scope="module")
def user_run(venv, tmp_path_factory):
    """Runs USER_SCRIPT with the installed interpreter as a user would: from an empty folder, no
    import path, no VELMORA_* variable but the services of the sample run's mirror (and any
    `extra`), HOME an empty folder (no Cartopy data). Gives (result, standard error, PNG)."""
    env_dir, _ = venv
    base = tmp_path_factory.mktemp("user")
    (base / "home").mkdir()
    proc, mirror_env = start_mirror(make_sample_run(capture_output=True) / "mirror", base)
    user_env = {k: v for k, v in os.environ.items() if not k.startswith("VELMORA_") and k != "PYTHONPATH"}
    user_env.update({name: mirror_env[name] for name in MIRROR_VARIABLES})
    user_env["HOME"] = str(base / "home")

    def run(name, extra=None):
        cwd = base / name
        cwd.mkdir()
        request = {"model": "hrrr", "date": "20260615", "cycle": 18, "forecast_hour": 0, "source": "aws",
                   "domain": "conus", "direct_recipes": ["2m_temperature_10m_winds"], "output_width": 900,
                   "output_height": 700, "out_dir": str(cwd / "maps"), "cache_dir": str(base / "cache")}
        result = subprocess.run([str(env_dir / "bin" / "python"), "-c", USER_SCRIPT, json.dumps(request),
                                 json.dumps(FRA_REQUEST)], capture_output=True, text=True,
                                env={**user_env, **(extra or {})}, cwd=cwd, timeout=300)
        assert result.returncode == 0, result.stderr
        out = json.loads(result.stdout)
        [png] = out["pngs"]
        with Image.open(png) as image:
            return out, result.stderr, np.asarray(image.convert("RGB")).astype(int)

    run.home = base / "home"
    try:
        yield run
    finally:
        stop_mirror(proc)


def line_pixels(image, blank):
    """Pixels dark in `image` (every channel below 160) that are white in `blank`, the same map
    drawn without basemap: the basemap lines where the map has no data (the sample run covers
    part of CONUS)."""
    return int(((image.max(axis=2) < 160) & (blank.min(axis=2) == 255)).sum())


def test_installed_module_finds_its_basemap_and_says_when_it_cannot(site, user_run):
    # With its files: countries known, nothing on standard error but the download progress.
    out, stderr, drawn = user_run("installed")
    assert out["fra"] == AFTER_DOMAINS_REFUSAL and out["countries"] == 177
    assert "basemap" not in stderr
    installed = site / "velmora_assets" / "basemap"
    # A variable naming a missing folder: one line naming the folders searched; the search goes on
    # to the installed files (served from the cache now, so the line is all there is).
    out, stderr, nonexistent = user_run("nonexistent", {"VELMORA_BASEMAP_DIR": "/nonexistent"})
    assert stderr == ("velmora: basemap: VELMORA_BASEMAP_DIR names the folder '/nonexistent', which does not "
                      f"exist; folders searched: '/nonexistent', '{installed}'\n")
    assert out["fra"] == AFTER_DOMAINS_REFUSAL and out["countries"] == 177
    # The installed files moved away: one line naming the installed folder and nothing of the
    # checkout (whose files would be found if the build had recorded it), no countries, and "fra"
    # says which file is missing.
    away = site / "velmora_assets.away"
    (site / "velmora_assets").rename(away)
    try:
        out, stderr, hidden = user_run("hidden")
    finally:
        away.rename(site / "velmora_assets")
    cartopy = user_run.home / ".local" / "share" / "cartopy" / "shapefiles" / "natural_earth"
    assert stderr == ("velmora: basemap: no basemap data set (natural_earth_10m or natural_earth_110m) was found, "
                      "so maps have no coastlines, borders or state lines and the country domains are unknown; "
                      f"folders searched: '{installed}', '{cartopy}'\n")
    assert out["countries"] == 0
    assert out["fra"] == ["ValueError", (
        "domain 'fra' is not a built-in domain, and the country domains are unavailable: the countries file "
        "natural_earth_110m/ne_110m_admin_0_countries.shp is in none of the basemap folders searched: "
        f"'{installed}'; pass bounds=[west,east,south,north] instead")]
    # Coast, border, lake and province lines in the margins where the sample run has no data (the
    # Gulf and Mexican coasts below it, Canada above): about 1500 dark pixels at 900 x 700, none
    # without the files. The missing variable changes nothing of the map.
    assert line_pixels(drawn, hidden) > 1000
    assert np.array_equal(nonexistent, drawn)
