#!/usr/bin/env bash
# Checks that every C++ file under src/, tests/ and bench/ is laid out as .clang-format says:
# prints each place that differs and exits non-zero when any does.
#   tools/check_format.sh           check only (clang-format --dry-run --Werror)
#   tools/check_format.sh --apply   rewrite the files in place (clang-format -i)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
clang_format="${CLANG_FORMAT:-clang-format}"
jobs="${VELMORA_JOBS:-$(nproc)}"

mode=(--dry-run --Werror)
case "${1:-}" in
  "") ;;
  --apply) mode=(-i) ;;
  *) echo "usage: $0 [--apply]" >&2; exit 2 ;;
esac

if ! command -v "$clang_format" >/dev/null; then
  echo "check_format: $clang_format not found (tools/setup.sh installs it)" >&2
  exit 1
fi

cd "$here"
if ! find src tests bench -type f \( -name '*.cpp' -o -name '*.hpp' -o -name '*.h' -o -name '*.cc' -o -name '*.c' \) \
  -print0 | sort -z | xargs -0 -r -n 16 -P "$jobs" "$clang_format" --style=file "${mode[@]}"; then
  echo "check_format: files differ from .clang-format (tools/check_format.sh --apply rewrites them)" >&2
  exit 1
fi
