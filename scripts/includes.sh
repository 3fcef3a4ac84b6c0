#!/usr/bin/env bash
# include-what-you-use over the tree, held to one rule: no file includes a
# header of the tree's own that it does not use (each such include is an arrow
# between rooms that nothing needs). Its advice on the standard library's and
# other libraries' headers is not followed: iwyu 0.18 with libstdc++ 12 finds
# std::streambuf, std::ostringstream and the chrono types in the wrong headers,
# and would trade CLI11's one header for its parts.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh clang iwyu
cmake --preset clang >/dev/null
# The rooms' header links are made by the build.
cmake --build --preset clang >/dev/null
# iwyu answers with a failing status whenever it has advice; the log is read
# instead. A header used only through a pointer or reference may stay included.
iwyu_tool -p build/clang -j "$(nproc)" -- -Xiwyu --no_fwd_decls > build/clang/iwyu.log 2>&1 || true
if ! grep -q "The full include-list" build/clang/iwyu.log; then
  cat build/clang/iwyu.log >&2
  echo "include-what-you-use did not run" >&2
  exit 1
fi
unused=$(awk '/ should remove these lines:$/ { file = $1 } /^- #include "/ { print file ": " $0 }' \
  build/clang/iwyu.log | sed "s|$PWD/build/clang/rooms/[^/]*/||; s|$PWD/||" | sort -u)
if [ -n "$unused" ]; then
  echo "$unused" >&2
  echo "includes: the files above include headers of the tree they do not use" >&2
  exit 1
fi
echo "includes: every include of the tree's own headers is used"
