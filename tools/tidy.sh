#!/usr/bin/env bash
# Runs clang-tidy with .clang-tidy over every source of the tree, each parsed on its own
# without the precompiled headers, so it also proves that each includes what it uses.
# Fails on any finding or compile error.
#
#   tools/tidy.sh BUILD_DIR [BENCH_BUILD_DIR]
#
# BUILD_DIR: a configured and built tree (its compile_commands.json; built, so the generated
# headers exist): every product, test and tool source in it is checked. BENCH_BUILD_DIR: a
# configured tree with the benchmarks: those are only parsed, as a compile check. Sources of
# the build folders themselves (moc, resources) are left out. The checker's version is pinned,
# as the formatter's is: another version finds other things. TIDY_JOBS: how many at once
# (default: the cores this process may use).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
tidy=clang-tidy-22
runner=run-clang-tidy-22
build=${1:?usage: tools/tidy.sh BUILD_DIR [BENCH_BUILD_DIR]}
bench_build=${2:-}
jobs=${TIDY_JOBS:-$(nproc)}
for tool in "$tidy" "$runner" python3; do
  command -v "$tool" >/dev/null || { echo "tidy: $tool is missing (tools/install-deps.sh)" >&2; exit 1; }
done

# database FROM TO REGEX: the entries of FROM's compile_commands.json for the tree's own sources
# whose path matches REGEX, one per file, without the precompiled headers, into TO.
database() {
  mkdir -p "$2"
  python3 - "$1/compile_commands.json" "$2/compile_commands.json" "$root" "$3" <<'EOF'
import json, re, sys
source, target, root, wanted = sys.argv[1:]
seen, kept = set(), []
for entry in json.load(open(source)):
    path = entry["file"]
    if not path.startswith(root + "/") or not re.search(wanted, path[len(root):]) or path in seen:
        continue
    seen.add(path)
    command = re.sub(r" -include \S*cmake_pch\.hxx", "", entry["command"])
    entry["command"] = command.replace(" -Winvalid-pch", "")
    kept.append(entry)
json.dump(kept, open(target, "w"), indent=1)
print(len(kept))
EOF
}

status=0
work=$build/tidy
# -w: the compiler's own warnings are gcc's to give (the build has -Werror); errors remain.
count=$(database "$build" "$work/all" '^/(platform|recorder|levelmeter|tests|tools)/')
echo "tidy: checking $count sources"
"$runner" -clang-tidy-binary "$(command -v "$tidy")" -p "$work/all" -j "$jobs" -quiet -use-color=false -extra-arg=-w \
  >"$work/all.log" 2>&1 || status=1
if [ -n "$bench_build" ]; then
  count=$(database "$bench_build" "$work/bench" '^/bench/')
  echo "tidy: parsing $count benchmark sources"
  "$runner" -clang-tidy-binary "$(command -v "$tidy")" -p "$work/bench" -j "$jobs" -quiet -use-color=false -extra-arg=-w \
    -checks=-* -allow-no-checks >>"$work/all.log" 2>&1 || status=1
fi
if [ $status != 0 ]; then
  grep -E -A3 '(error|warning): ' "$work/all.log" | grep -v '^clang-tidy' >&2 || tail -n 60 "$work/all.log" >&2
  echo "tidy: findings above (whole log: $work/all.log)" >&2
fi
exit $status
