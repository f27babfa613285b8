"""The installed package: `pip install .` into a fresh virtual environment gives the console
script `velmora`, whose help and version agree with the module and with pip's metadata.

The build reuses the project's scikit-build folder (build/pip) and the development build's
compilers, so ccache serves the objects the development build already compiled and only the
first run without it compiles the whole tree. The environment sees the system's site packages for the build backend
(scikit-build-core), and the build runs without isolation so that nothing is downloaded."""
import os
import subprocess
import sys
from pathlib import Path

import pytest

from test_cli import MAIN_USAGE, VERSION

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
