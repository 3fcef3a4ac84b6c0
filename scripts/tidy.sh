#!/usr/bin/env bash
# clang-tidy over the tree, with the checks .clang-tidy names, on the clang
# preset's compile_commands.json (configured here when it is missing); every
# finding fails the run. Usage: scripts/tidy.sh [FILE...]  (default: every
# source file of the tree)
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh clang clang-tidy
cmake --preset clang >/dev/null
# The rooms' header links and the generated sources are made by the build.
cmake --build --preset clang >/dev/null
files=("$@")
if [ ${#files[@]} -eq 0 ]; then
  mapfile -t files < <(git ls-files '*.cpp')
fi
# Headers are checked through the files that include them (the tree's own, also
# as the rooms' links in the build folder reach them).
run-clang-tidy -quiet -p build/clang -j "$(nproc)" \
  -header-filter="^$PWD/(build/clang/rooms/[^/]+/)?(host|calllog|callrec|callview|nodehost|tests|fuzz|bench)/" \
  "${files[@]/#/$PWD/}" > build/clang/tidy.log 2>&1 || {
  sed "s/\x1b\[[0-9;]*m//g" build/clang/tidy.log | grep -E "(warning|error): " | sort -u >&2
  echo "clang-tidy: findings above (the whole run in build/clang/tidy.log)" >&2
  exit 1
}
echo "clang-tidy: clean"
