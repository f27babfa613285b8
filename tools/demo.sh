#!/usr/bin/env bash
# The main job on this machine, offline: builds the module and runs it.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${VELMORA_BUILD_DIR:-$here/build/dev}"
export VELMORA_BUILD_DIR="$build"
"$here/tools/build.sh" >/dev/null
cd "$here"
PYTHONPATH="$build/src/python${PYTHONPATH:+:$PYTHONPATH}" "${PYTHON:-python3}" "$here/tools/demo.py" "$@"
