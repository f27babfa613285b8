"""Shared by the benchmark commands: locating a benchmark program built with the C++ tests."""
import os
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]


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
