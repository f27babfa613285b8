#!/usr/bin/env bash
# Builds everything and runs every test: C++ (ctest) then the module and CLI (pytest).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${VELMORA_BUILD_DIR:-$here/build/dev}"
export VELMORA_BUILD_DIR="$build"
"$here/tools/build.sh"
ctest --test-dir "$build" --output-on-failure -j "${VELMORA_JOBS:-$(nproc)}"
cd "$here"
PYTHONPATH="$build/src/python${PYTHONPATH:+:$PYTHONPATH}" "${PYTHON:-python3}" -m pytest -q tests/python
