"""Pieces that are not built: outside the test command a test that needs one is skipped; under
it (tools/test.sh sets VELMORA_REQUIRE_BUILT=1 after building everything) the test fails, and
every program that a CMakeLists.txt under tests/ declares must be in the build folder."""
import os
import re
from pathlib import Path

import pytest

from built_tools import REQUIRE_BUILT, ROOT, find_built_tool, not_built
from calc_support import call_probe

DECLARED = re.compile(r"^\s*(?:add_executable|velmora_test)\(\s*([A-Za-z0-9_]+)", re.MULTILINE)


def declared_programs():
    """{program name: the CMakeLists.txt declaring it} of every program under tests/."""
    found = {}
    for lists in sorted((ROOT / "tests").rglob("CMakeLists.txt")):
        for name in DECLARED.findall(lists.read_text()):
            found[name] = lists.relative_to(ROOT)
    return found


MISSING_PIECES = {
    "test program": lambda: find_built_tool("VELMORA_NO_SUCH_PROGRAM", "render", "no_such_program"),
    "probe": lambda: call_probe(None, "no_such_probe", [], 1),
    "module piece": lambda: not_built("the archive reader is not linked into this build"),
}


@pytest.mark.parametrize("piece", MISSING_PIECES)
@pytest.mark.parametrize("required, outcome", [(None, pytest.skip.Exception), ("0", pytest.skip.Exception),
                                               ("1", pytest.fail.Exception)])
def test_a_piece_that_is_not_built_skips_unless_required(monkeypatch, piece, required, outcome):
    if required is None:
        monkeypatch.delenv(REQUIRE_BUILT, raising=False)
    else:
        monkeypatch.setenv(REQUIRE_BUILT, required)
    with pytest.raises(outcome, match="not (built|linked)"):
        MISSING_PIECES[piece]()


def test_the_programs_are_declared_where_the_tests_look():
    programs = declared_programs()
    assert {"calc_probe", "sounding_probe", "volume_tool", "imagery_tool", "velmora_python_binding_tests",
            "velmora_python_ops_tests"} <= set(programs), sorted(programs)


def test_every_declared_test_program_is_built():
    build = Path(os.environ.get("VELMORA_BUILD_DIR") or ROOT / "build" / "dev")
    if not (build / "CMakeCache.txt").is_file():
        not_built(f"no build folder at {build} (tools/build.sh makes it)")
    built = {name for _, _, names in os.walk(build) for name in names}
    missing = sorted(f"{name} ({lists})" for name, lists in declared_programs().items() if name not in built)
    if missing:
        not_built(f"{len(missing)} test programs are not built: {', '.join(missing)}")
