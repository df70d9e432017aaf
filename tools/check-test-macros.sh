#!/usr/bin/env bash
# Fails, naming the lines, when a test uses one of QTest's checking macros. The tests are
# GoogleTest's: such a macro reports its failure to QTest's logger, which nobody reads, and
# returns, so the test passes. Wait with pumpUntil and check with ASSERT_*/EXPECT_*.
#
#   tools/check-test-macros.sh [FILE...]     (default: every tracked source under tests/)
set -euo pipefail
cd "$(dirname "$0")/.."
if [ $# -gt 0 ]; then
  files=("$@")
elif git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t files < <(git ls-files 'tests/*.cpp' 'tests/*.h')
else
  mapfile -t files < <(find tests -name '*.cpp' -o -name '*.h')
fi
[ ${#files[@]} -gt 0 ] || exit 0
macros='\bQ(VERIFY|COMPARE|TRY_|FAIL|SKIP|EXPECT_FAIL|FETCH|TEST|WARN|BENCHMARK|FINDTESTDATA|THROWS)[A-Z0-9_]*\b'
if grep -nE "$macros" "${files[@]}"; then
  echo "check-test-macros: QTest's checks above cannot fail a GoogleTest test: use pumpUntil with ASSERT_TRUE" >&2
  exit 1
fi
