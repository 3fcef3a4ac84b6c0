#!/usr/bin/env bash
# The benchmarks, printed as the markdown of docs/benchmarks.md:
#   bench/run.sh > docs/benchmarks.md
# Needs hyperfine, GNU time and Google Benchmark (installed as root when missing).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh hyperfine time libbenchmark-dev >&2
cmake --preset release >/dev/null
cmake --build --preset release >/dev/null
bin=build/release/bin
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

view() { # view SYSDIR ARGS...: the viewer's whole process, table to /dev/null
  local sysdir=$1
  shift
  echo "$bin/nodehost view --sysdir $sysdir --date 2026-03-12 --output text --pause-unit-ms 0 --page-length 0 -- $*"
}
ratio() { # ratio FILE.json: the second command's mean over the first's
  awk '/"mean"/ { gsub(/[",]/, ""); m[n++] = $2 } END { printf "%.2f", m[1] / m[0] }' "$1"
}
mean_ms() { # mean_ms FILE.json INDEX
  awk -v want="$2" '/"mean"/ { gsub(/[",]/, ""); if (n++ == want) printf "%.1f", $2 * 1000 }' "$1"
}

echo "# Benchmarks"
echo
echo "Made by \`bench/run.sh > docs/benchmarks.md\` on $(date -u +%F):"
echo "$(nproc) cores of $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//'),"
echo "$(free -g | awk '/Mem:/ { print $2 }') GiB, Linux $(uname -r); release build (RelWithDebInfo)."
echo "Files are in the page cache (each command runs warm-up rounds first); times are"
echo "hyperfine's means over whole processes."

# The viewer's worst case: a node filter that matches nothing over a log of a
# million records, so the loader examines every record, newest to oldest.
mkdir -p "$work/big"
$bin/make_log "$work/big/BINLOG.WYX" 1000000 12 3
hyperfine -N --warmup 5 --runs 40 --export-json "$work/worst.json" \
  "cat $work/big/BINLOG.WYX" "$(view "$work/big" 0 /N=99)" >/dev/null
echo
echo "## The viewer's worst case"
echo
echo "A log of 1,000,000 records (200 MB), viewed with \`/N=99\`, a node that took no"
echo "call: the loader seeks and reads each record once, newest to oldest."
echo
echo "| command | mean |"
echo "|---|---|"
echo "| \`cat BINLOG.WYX > /dev/null\` | $(mean_ms "$work/worst.json" 0) ms |"
echo "| \`nodehost view ... -- 0 /N=99 > /dev/null\` | $(mean_ms "$work/worst.json" 1) ms |"
echo
echo "The viewer takes **$(ratio "$work/worst.json") times** as long as reading the file front to back;"
echo "the goal is at most 1.5 times. The host serves the plug-in's seeks and reads from a"
echo "256 KB read buffer per read-only handle, as a disk cache would (a seek and a read"
echo "system call per record took 1.44 s here before it). What is left: each record's bytes"
echo "are copied twice (page cache to the read buffer, read buffer to the plug-in's record"
echo "buffer) where \`cat\` copies once, and each record costs two calls through the service"
echo "table. Mapping the file would save a copy, but a host that maps a file dies of SIGBUS"
echo "when another program cuts that file, so this host does not."

# A typical run: 327 records kept and shown.
mkdir -p "$work/day"
$bin/make_log "$work/day/BINLOG.WYX" 400 12 3
$(view "$work/day" 0 327) > "$work/table.txt"
hyperfine -N --warmup 5 --runs 100 --export-json "$work/typical.json" \
  "cat $work/table.txt" "$(view "$work/day" 0 327)" >/dev/null
peak_kb=$(/usr/bin/time -f %M $(view "$work/day" 0 327) 2>&1 >/dev/null | tail -n 1)
cat_kb=$(/usr/bin/time -f %M cat "$work/table.txt" 2>&1 >/dev/null | tail -n 1)
echo
echo "## A typical viewer run"
echo
echo "327 records kept and shown (a log of 400 of today's calls, \`-- 0 327\`), the"
echo "table ($(wc -c < "$work/table.txt") bytes) to /dev/null, pause unit 0, against \`cat\` of a"
echo "file of the table's size."
echo
echo "| command | mean | peak memory |"
echo "|---|---|---|"
echo "| \`cat table.txt > /dev/null\` | $(mean_ms "$work/typical.json" 0) ms | $cat_kb KB |"
echo "| \`nodehost view ... -- 0 327 > /dev/null\` | $(mean_ms "$work/typical.json" 1) ms | $peak_kb KB |"

# Hang-ups per second: N nodes, each hanging up call after call.
echo
echo "## Hang-ups"
echo
echo "Whole \`nodehost call\` processes, N nodes side by side, 256 calls in all, on one"
echo "shared \`BINLOG.WYX\`."
echo
echo "| nodes | hang-ups per second | records written |"
echo "|---|---|---|"
for nodes in 1 8 32; do
  sysdir="$work/calls-$nodes"
  mkdir -p "$sysdir"
  per_node=$((256 / nodes))
  start=$(date +%s%N)
  for node in $(seq 1 "$nodes"); do
    (for _ in $(seq 1 "$per_node"); do
      $bin/nodehost call --sysdir "$sysdir" --node "$node" --date 2026-03-12 --logon 10:00:00 \
        --baud 28800 --share-retry-ms 10000
    done) &
  done
  wait
  end=$(date +%s%N)
  records=$(($(stat -c %s "$sysdir/BINLOG.WYX") / 200))
  echo "| $nodes | $(awk -v n="$records" -v ns=$((end - start)) 'BEGIN { printf "%.0f", n / (ns / 1e9) }') | $records |"
done
held=$($bin/hangup_bench --benchmark_format=csv 2>/dev/null | awk -F, '/HangUp/ { printf "%.1f", $3 }')
echo
echo "One hang-up holds the log for **$held µs** (the recorder's handler from its open to"
echo "its close, in process: \`build/release/bin/hangup_bench\`)."
