"""Locating the C++ test programs that the Python tests drive (built with the C++ tests).

A helper module for the test files; holds no tests itself.
"""
import glob
import os
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[2]


def find_built_tool(env_var, folder, name):
    """The test program `name` of tests/`folder`: the path in `env_var` when it is set, then the
    one in $VELMORA_BUILD_DIR, then the newest under build/*. Skips the calling test when none
    of these is built."""
    candidates = []
    if os.environ.get(env_var):
        candidates.append(Path(os.environ[env_var]))
    if os.environ.get("VELMORA_BUILD_DIR"):
        candidates.append(Path(os.environ["VELMORA_BUILD_DIR"]) / "tests" / folder / name)
    found = sorted(glob.glob(str(ROOT / "build" / "*" / "tests" / folder / name)),
                   key=os.path.getmtime, reverse=True)
    candidates += [Path(p) for p in found]
    for c in candidates:
        if c.is_file():
            return c
    pytest.skip(f"{name} is not built (configure with -DVELMORA_BUILD_TESTS=ON)")
