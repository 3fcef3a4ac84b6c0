#!/usr/bin/env bash
# `nodehost stats --all` over a caller log in which every call is another
# caller's (2,000,000 records, 400 MB, unless CALLS is given): its peak memory
# and its time beside `cat` of the log, and beside the stats of another build
# (OLD-BIN-DIR, e.g. one of an earlier commit) when one is given, all timed by
# `bench/rounds --ratios` in 15 rounds after 3 warm-ups. The callers' counts
# past their bound in memory go to a temporary file in TMPDIR (else /tmp), so
# the script fails when the stats pass 64 MB, or differ from the other build's.
# Usage: bench/stats_memory.sh [BUILD-BIN-DIR [OLD-BIN-DIR]]   (default: a release build)
set -euo pipefail
cd "$(dirname "$0")/.."

bin=${1:-}
old=${2:-}
calls=${CALLS:-2000000}
if [ -z "$bin" ]; then
  cmake --preset release >/dev/null
  cmake --build --preset release >/dev/null
  bin=build/release/bin
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
limit_kb=$((64 * 1024))

"$bin/make_log" "$work/BINLOG.WYX" "$calls" 12 3
echo "log of $(stat -c %s "$work/BINLOG.WYX") bytes, $calls callers"
stats_of() { # stats_of BIN-DIR: the words of the stats over the log, one a line
  printf '%s\n' "$1/nodehost" stats --all --output text --sysdir "$work"
}
mapfile -t stats < <(stats_of "$bin")
commands=(-- /usr/bin/cat "$work/BINLOG.WYX" --- "${stats[@]}")
names=("cat of the log" "stats")
if [ -n "$old" ]; then
  mapfile -t old_stats < <(stats_of "$old")
  "${old_stats[@]}" >"$work/old.txt"
  "${stats[@]}" | cmp -s - "$work/old.txt" || { echo "the two builds' stats differ" >&2; exit 1; }
  commands+=(--- "${old_stats[@]}")
  names+=("the other build's stats")
fi
mapfile -t lines < <("$bin/rounds" --ratios 15 "${commands[@]}")
for i in "${!names[@]}"; do
  read -r median least peak <<<"${lines[$i]}"
  printf '%-24s median %8.1f ms  min %8.1f ms  peak %8d KB\n' "${names[$i]}" "$median" "$least" "$peak"
done
for line in "${lines[@]:${#names[@]}}"; do
  read -r what b a median least <<<"$line"
  if [ "$what" = ratio ]; then
    printf '%s / %s: median %s, min %s\n' "${names[$((b - 1))]}" "${names[$((a - 1))]}" "$median" "$least"
  else
    echo "load average (1 min): $b at the start, $a at the end"
  fi
done
read -r _ _ peak <<<"${lines[1]}"
[ "$peak" -lt "$limit_kb" ] || { echo "stats went over 64 MB" >&2; exit 1; }
