#!/usr/bin/env bash
# The peak memory of every command that reads a caller log, over a log of
# 1 GiB (5,368,709 records of 500 callers on 4 nodes; CALLS and CALLERS change
# them, CALLERS=0 making each call another caller's): `log --last 5`,
# `log --node 9` (which reads every record and keeps none), `stats --all`,
# `last`, and the viewer's worst case (`view ... /N=99`), each the largest
# resident set /usr/bin/time reports. Each reads the log a window or a record
# at a time, so each must stay under 64 MB; the script fails when one does not.
# Usage: bench/inspector_memory.sh [BUILD-BIN-DIR]   (default: a release build)
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh time >&2
if [ $# -ge 1 ]; then
  bin=$1
else
  cmake --preset release >/dev/null
  cmake --build --preset release >/dev/null
  bin=build/release/bin
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
limit_kb=$((64 * 1024))

calls=${CALLS:-5368709}
callers=${CALLERS:-500}
"$bin/make_log" "$work/BINLOG.WYX" "$calls" 12 3 ${callers/#0/}
if [ "$callers" = 0 ]; then who="each call by another caller"; else who="$callers callers"; fi
echo "log of $(stat -c %s "$work/BINLOG.WYX") bytes, $calls records, $who"
failed=0
measure() { # measure WHAT ARGS...: the peak resident set of nodehost ARGS, in KB
  local what=$1
  shift
  local start end peak
  start=$(date +%s%N)
  /usr/bin/time -f %M -o "$work/peak" "$bin/nodehost" "$1" --sysdir "$work" "${@:2}" >/dev/null
  end=$(date +%s%N)
  peak=$(cat "$work/peak")
  printf '%-16s %8d KB peak  %6d ms\n' "$what" "$peak" $(((end - start) / 1000000))
  [ "$peak" -lt "$limit_kb" ] || failed=1
}
measure "log --last 5" log --last 5
measure "log --node 9" log --node 9
measure "stats --all" stats --all --output text
measure "last" last --output text
measure "view /N=99" view --date 2026-03-12 --output text --pause-unit-ms 0 --page-length 0 -- 0 /N=99
[ "$failed" -eq 0 ] || { echo "an inspector went over 64 MB" >&2; exit 1; }
