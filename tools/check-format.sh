#!/usr/bin/env bash
# Fails, naming the lines, when a C++ source of the tree differs from .clang-format.
# The formatter's version is pinned: another version lays the same code out otherwise.
#
#   tools/check-format.sh [FILE...]     (default: every tracked .cpp and .h)
set -euo pipefail
cd "$(dirname "$0")/.."
formatter=clang-format-14
command -v "$formatter" >/dev/null || { echo "check-format: $formatter is missing (tools/install-deps.sh)" >&2; exit 1; }
"$formatter" --version | grep -q ' version 14\.' || { echo "check-format: $formatter is not version 14" >&2; exit 1; }
if [ $# -gt 0 ]; then
  files=("$@")
elif git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t files < <(git ls-files '*.cpp' '*.h')
else
  mapfile -t files < <(find platform recorder levelmeter tests bench tools -name '*.cpp' -o -name '*.h')
fi
[ ${#files[@]} -gt 0 ] || exit 0
"$formatter" --dry-run -Werror "${files[@]}"
