#!/usr/bin/env bash
# Builds everything and runs every test: C++ (ctest) then the module and CLI (pytest).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${VELMORA_BUILD_DIR:-$here/build/dev}"
py="${PYTHON:-python3}"
export VELMORA_BUILD_DIR="$build"
export VELMORA_SAMPLE_RUN_DIR="${VELMORA_SAMPLE_RUN_DIR:-$here/build/sample_run}"
# Everything is built and made below: a test program, probe or sample run that is missing fails
# its tests instead of skipping them.
export VELMORA_REQUIRE_BUILT=1

# The sample model run (made with ecCodes, reused while its stamp matches) is written
# while the code builds; both the C++ and the Python tests read it.
mkdir -p "$here/build"
"$py" "$here/tools/make_sample_run.py" "$VELMORA_SAMPLE_RUN_DIR" > "$here/build/sample_run.log" 2>&1 &
sample_pid=$!
"$here/tools/build.sh"
if ! wait "$sample_pid"; then
  cat "$here/build/sample_run.log" >&2
  echo "test: making the sample run failed" >&2
  exit 1
fi

# Code checks: cppcheck's warning and portability classes over every library.
# (CastIntegerToAddressAtReturn misreads returns of string views from constant tables.)
mapfile -t includes < <(find "$here/src" -type d -name include -printf '-I\n%p\n')
cppcheck -q --enable=warning,portability --inline-suppr --std=c++20 --language=c++ \
  -j "${VELMORA_JOBS:-$(nproc)}" --error-exitcode=1 --suppress=missingIncludeSystem \
  --suppress=CastIntegerToAddressAtReturn "${includes[@]}" -I /usr/include/hdf5/serial "$here/src"

# Layout: every C++ file as .clang-format says.
"$here/tools/check_format.sh"

# Render's layers include only downward (canvas, geo, layers, map).
"$py" "$here/tools/check_render_layers.py"

# The C++ tests in a temporary folder of their own, which must be empty when they pass: each test
# program works in a folder of its own there and removes it when it ends.
ctest_tmp="$(mktemp -d "${TMPDIR:-/tmp}/velmora-ctest-XXXXXX")"
TMPDIR="$ctest_tmp" ctest --test-dir "$build" --output-on-failure -j "${VELMORA_JOBS:-$(nproc)}"
if [ -n "$(ls -A "$ctest_tmp")" ]; then
  echo "test: the C++ tests left files in $ctest_tmp:" >&2
  ls -A "$ctest_tmp" >&2
  exit 1
fi
rmdir "$ctest_tmp"
cd "$here"
# The slowest tests are listed at the end: the whole run has to stay short on a two-core machine.
# pytest's temporary folders live in one base folder of the build (emptied when a run starts):
# each passing test removes its own folder, and what the module and session fixtures leave
# must stay under 1 GiB; after a passing run the base folder is removed, after a failing one
# it stays for a look at the failed tests' folders. (Nothing is printed after pytest's closing
# line on success.)
basetemp="$build/pytest-tmp"
status=0
PYTHONPATH="$build/src/python${PYTHONPATH:+:$PYTHONPATH}" "$py" -m pytest -q --durations=25 --basetemp "$basetemp" \
  tests/python || status=$?
if [ "$status" -ne 0 ]; then
  echo "test: pytest failed; the failed tests' folders are in $basetemp" >&2
  exit "$status"
fi
left_kib="$(du -sk "$basetemp" 2>/dev/null | cut -f1)"
rm -rf "$basetemp"
if [ "${left_kib:-0}" -ge 1048576 ]; then
  echo "test: the passing tests left ${left_kib} KiB in their temporary folder (at most 1 GiB)" >&2
  exit 1
fi
