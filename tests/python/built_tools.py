"""Locating the C++ test programs that the Python tests drive (built with the C++ tests), and
the rule for a piece that is not built: the calling test is skipped, or fails where
$VELMORA_REQUIRE_BUILT is 1 (tools/test.sh sets it, having built everything first).

A helper module for the test files; holds no tests itself.
"""
import glob
import os
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[2]
REQUIRE_BUILT = "VELMORA_REQUIRE_BUILT"


def require_built():
    """Whether a piece that is not built fails the test instead of skipping it."""
    return os.environ.get(REQUIRE_BUILT) == "1"


def not_built(message):
    """Ends the calling test for a piece that is not built: a failure when require_built(), else
    a skip. `message` names the piece and how to build it."""
    if require_built():
        pytest.fail(f"{message}; {REQUIRE_BUILT}=1 wants every piece built", pytrace=False)
    pytest.skip(message)


def find_built_tool(env_var, folder, name):
    """The test program `name` of tests/`folder`: the path in `env_var` when it is set, then the
    one in $VELMORA_BUILD_DIR, then the newest under build/*. Skips the calling test when none
    of these is built (see not_built)."""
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
    not_built(f"{name} is not built (configure with -DVELMORA_BUILD_TESTS=ON)")
