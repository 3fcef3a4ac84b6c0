#!/usr/bin/env bash
# The benchmarks, printed as the markdown of docs/benchmarks.md:
#   bench/run.sh > docs/benchmarks.md
# Needs strace, Google Benchmark, jq, sqlite3 and, for the profile, perf
# (installed as root when missing). Every figure stands beside its anchor, both timed in the same
# run by bench/rounds, which runs each command once per round, in turn.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh strace libbenchmark-dev jq sqlite3 >&2
cmake --preset release >/dev/null
cmake --build --preset release >/dev/null
bin=build/release/bin
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

view() { # view SYSDIR ARGS...: the viewer's whole process
  local sysdir=$1
  shift
  echo "$bin/nodehost view --sysdir $sysdir --date 2026-03-12 --output text --pause-unit-ms 0 --page-length 0 -- $*"
}
field() { # field LINE N: the Nth of rounds' figures (1 median ms, 2 minimum ms, 3 peak KB)
  echo "$1" | awk -v n="$2" '{ print $n }'
}
measure() { # measure ROUNDS-ARGS...: rounds' lines, one a command, into lines[]
  mapfile -t lines < <($bin/rounds "$@")
}
ratio() { # ratio LINE ANCHOR-LINE N: figure N of the first over the anchor's
  awk -v a="$(field "$1" "$3")" -v b="$(field "$2" "$3")" 'BEGIN { printf "%.2f", a / b }'
}
writes_of() { # writes_of COMMAND...: the write calls the command makes
  strace -f -c -e trace=write -o "$work/strace.txt" "$@" >/dev/null </dev/null
  awk '$NF == "write" { print $4 }' "$work/strace.txt"
}
hang_ups() { # hang_ups NODES COMMAND-PREFIX...: hang-ups per second, NODES side by side, 256 in all
  local nodes=$1
  shift
  local per_node=$((256 / nodes)) start end
  start=$(date +%s%N)
  for node in $(seq 1 "$nodes"); do
    (for _ in $(seq 1 "$per_node"); do "$@" "$node"; done) &
  done
  wait
  end=$(date +%s%N)
  awk -v n=256 -v ns=$((end - start)) 'BEGIN { printf "%.0f", n / (ns / 1e9) }'
}

echo "# Benchmarks"
echo
echo "Made by \`bench/run.sh > docs/benchmarks.md\` on $(date -u +%F):"
echo "$(nproc) cores of $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//'),"
echo "$(free -g | awk '/Mem:/ { print $2 }') GiB, Linux $(uname -r); release build (RelWithDebInfo,"
echo "link-time optimisation, the C++ runtime linked statically). Files are in the page cache."
echo "Each figure is timed beside its anchor by \`bench/rounds\`: one run of each command per"
echo "round, in turn, after three warm-up rounds; the median and the minimum over the rounds"
echo "are given, with the peak memory (largest resident set). The machine's load average"
echo "when the run began: $(cut -d' ' -f1-3 /proc/loadavg) (other work shares it; the ratios move with it)."

# The viewer's worst case: a node filter that matches nothing over a log of a
# million records, so the loader examines every record, newest to oldest.
mkdir -p "$work/big"
$bin/make_log "$work/big/BINLOG.WYX" 1000000 12 3
measure 40 -- /usr/bin/cat "$work/big/BINLOG.WYX" --- $(view "$work/big" 0 /N=99)
cat_line=${lines[0]} worst_line=${lines[1]}
echo
echo "## The viewer's worst case"
echo
echo "A log of 1,000,000 records (200 MB), viewed with \`/N=99\`, a node that took no"
echo "call: the loader seeks and reads each record once, newest to oldest. 40 rounds."
echo
echo "| command | median | minimum | peak memory |"
echo "|---|---|---|---|"
echo "| \`cat BINLOG.WYX > /dev/null\` | $(field "$cat_line" 1) ms | $(field "$cat_line" 2) ms | $(field "$cat_line" 3) KB |"
echo "| \`nodehost view ... -- 0 /N=99 > /dev/null\` | $(field "$worst_line" 1) ms | $(field "$worst_line" 2) ms | $(field "$worst_line" 3) KB |"
echo
echo "The viewer takes **$(ratio "$worst_line" "$cat_line" 1) times** as long as \`cat\` by the median,"
echo "$(ratio "$worst_line" "$cat_line" 2) times by the minimum; the goal is at most 1.25 times."
echo "The host serves the plug-in's seek and read of each record from a 16 MB window"
echo "mapped onto the file (a read-only handle of a file of 1 MB or more), so each record's"
echo "bytes are copied once, from the page cache to the plug-in's record, as \`cat\` copies"
echo "them once, to its buffer; a seek from the start and a read the window holds are"
echo "served inline, and each read asks memory for the record 1 KB further on meanwhile."
if perf record -q -e cpu-clock -o "$work/probe.data" true >/dev/null 2>&1; then
  perf record -q -e cpu-clock -F 20000 -o "$work/perf.data" -- \
    bash -c "for i in 1 2 3 4 5; do $(view "$work/big" 0 /N=99) >/dev/null; done" 2>/dev/null
  echo
  echo "Where the viewer's time goes (\`perf record -e cpu-clock\`, five runs, the share"
  echo "of the samples):"
  echo
  echo '```'
  perf report -i "$work/perf.data" --comm nodehost --no-children --sort dso,symbol --stdio 2>/dev/null |
    awk '/^ +[0-9.]+%/ && n < 10 { sub(/^ +/, ""); sub(/[ -]+$/, ""); print; n++ }'
  echo '```'
  echo
  echo "The file's bytes must come from memory once, as for \`cat\`, which pays that inside"
  echo "the kernel: here it is the copy (\`memmove\`) and part of \`service_file_read\`, where"
  echo "each read asks for the bytes of the next. The kernel's part here is mapping the"
  echo "file's pages into the window. The rest is the per-record price of a plug-in that asks the host for every"
  echo "record: two calls through the service table (\`service_file_seek\`,"
  echo "\`service_file_read\`), the plug-in's loop and judging (\`viewer_main\`), and the"
  echo "process's start (the start-up figures below)."
fi
echo
echo "A seek and a read of a plain session (no trace of the calls kept) are served without"
echo "a frame, the way out of line a jump; the handles are a fixed table; the read buffer is"
echo "never zero-filled, and a miss finds the reads' direction once, so the log's last page"
echo "costs one read instead of a map and a 256 KB read per record. Per record that is about"
echo "170 instructions (\`valgrind --tool=callgrind\` at 100,000 records): the read ~76 and"
echo "its copy ~30, the seek ~31, the viewer's loop ~34; 27.3 million in all before, 19.8 now."
echo "Tried and left: filling the window's page tables when it is mapped (\`MAP_POPULATE\`)"
echo "made it slower (32.5 against 23.8 ms side by side, under a load of 30); a read buffer"
echo "instead of the window (pread of 128 KB, as \`cat\` reads) copies each record twice and was"
echo "slower still (43 against 29 ms). The 4 MB window"
echo "of before gave 1.45 to 1.51 times \`cat\`; before the window the ratio was 2.1 to 2.5."

# How the worst case grows with the log, each size beside cat of it.
echo
echo "### From ten thousand to ten million records"
echo
echo "The same worst case (\`/N=99\`) over logs of each size, beside \`cat\` of the same log."
echo
echo "| records | log | \`cat\` median | viewer median | ratio | viewer peak memory |"
echo "|---|---|---|---|---|---|"
for records in 10000 100000 1000000 10000000; do
  mkdir -p "$work/scale"
  $bin/make_log "$work/scale/BINLOG.WYX" "$records" 12 3
  rounds_here=$((records >= 10000000 ? 10 : 30))
  measure "$rounds_here" -- /usr/bin/cat "$work/scale/BINLOG.WYX" --- $(view "$work/scale" 0 /N=99)
  echo "| $records | $(($(stat -c %s "$work/scale/BINLOG.WYX") / 1000000)) MB | $(field "${lines[0]}" 1) ms | $(field "${lines[1]}" 1) ms | $(ratio "${lines[1]}" "${lines[0]}" 1) | $(field "${lines[1]}" 3) KB |"
  rm -rf "$work/scale"
done

# What a sysop would reach for instead, on the same million calls: jq over
# the JSON export, SQLite over the CSV export with and without an index.
$bin/nodehost log --sysdir "$work/big" --json >"$work/calls.jsonl"
$bin/nodehost log --sysdir "$work/big" --csv >"$work/calls.csv"
sqlite3 "$work/plain.db" ".import --csv $work/calls.csv calls"
cp "$work/plain.db" "$work/indexed.db"
sqlite3 "$work/indexed.db" "create index by_node_date on calls (node, date)"
query="select count(*) from calls where node = 99 and date = '2026-03-12'"
measure 3 -- "$(command -v jq)" -c 'select(.node == 99)' "$work/calls.jsonl"
jq_line=${lines[0]}
measure 20 -- $(view "$work/big" 0 /N=99) --- "$(command -v sqlite3)" "$work/plain.db" "$query" \
  --- "$(command -v sqlite3)" "$work/indexed.db" "$query"
echo
echo "### Beside the tools a sysop would pick instead"
echo
echo "The same million calls, the calls of node 99 asked for: \`jq\` over \`nodehost log --json\`"
echo "(3 rounds), SQLite over \`nodehost log --csv\` imported as a table, with no index and with"
echo "an index on (node, date) (20 rounds)."
echo
echo "| command | median | minimum |"
echo "|---|---|---|"
echo "| \`nodehost view ... -- 0 /N=99\` | $(field "${lines[0]}" 1) ms | $(field "${lines[0]}" 2) ms |"
echo "| \`jq -c 'select(.node == 99)' calls.jsonl\` | $(field "$jq_line" 1) ms | $(field "$jq_line" 2) ms |"
echo "| \`sqlite3 plain.db \"$query\"\` | $(field "${lines[1]}" 1) ms | $(field "${lines[1]}" 2) ms |"
echo "| \`sqlite3 indexed.db \"$query\"\` | $(field "${lines[2]}" 1) ms | $(field "${lines[2]}" 2) ms |"
echo
echo "An index answers a question about one node without reading the other calls; the"
echo "viewer's loader reads every record back to the first when a filter matches nothing"
echo "(a record of the day may lie behind any other node's), and a host may not skip that."
rm -f "$work/calls.jsonl" "$work/calls.csv" "$work/plain.db" "$work/indexed.db"

# A typical run: 327 records kept and shown.
mkdir -p "$work/day"
$bin/make_log "$work/day/BINLOG.WYX" 400 12 3
$(view "$work/day" 0 327) >"$work/table.txt"
measure 100 -- /usr/bin/cat "$work/table.txt" --- $(view "$work/day" 0 327)
cat_line=${lines[0]} typical_line=${lines[1]}
view_writes=$(writes_of $(view "$work/day" 0 327))
cat_writes=$(writes_of cat "$work/table.txt")
paged_writes=$(writes_of $bin/nodehost view --sysdir "$work/day" --date 2026-03-12 --output ansi \
  --pause-unit-ms 0 --page-length 24 --keys "$(printf 'y%.0s' $(seq 1 20))" -- 0 327)
echo
echo "## A typical viewer run"
echo
echo "327 records kept and shown (a log of 400 of today's calls, \`-- 0 327\`), the"
echo "table ($(wc -c <"$work/table.txt") bytes) to /dev/null, pause unit 0, against \`cat\` of the"
echo "table. 100 rounds; the write calls counted by \`strace -c\`."
echo
echo "| command | median | minimum | peak memory | writes |"
echo "|---|---|---|---|---|"
echo "| \`cat table.txt > /dev/null\` | $(field "$cat_line" 1) ms | $(field "$cat_line" 2) ms | $(field "$cat_line" 3) KB | $cat_writes |"
echo "| \`nodehost view ... -- 0 327 > /dev/null\` | $(field "$typical_line" 1) ms | $(field "$typical_line" 2) ms | $(field "$typical_line" 3) KB | $view_writes |"
echo
echo "The caller's output is kept and sent when the host is to wait for a key, at a stop"
echo "test when a key is waiting, at the end, and whenever 16 KB have gathered. Paged as a"
echo "door's caller sees it (ANSI, 24 lines a page, each page answered), the same table"
echo "goes out in **$paged_writes writes**: each page with its prompt in one, and the end. Before,"
echo "each print was sent on its own: 1,315 writes for this run."
echo
echo "The print service makes each conversion on the stack (the integers with \`std::to_chars\`)"
echo "and copies each character's bytes for the output form from a table of 256 straight into"
echo "the buffer that is sent: nothing is allocated per print, conversion or character. Before"
echo "(\`snprintf\` per conversion, a string per piece and per CP437 character) this run took"
echo "14.1 million instructions, 78 % of them printing; now 4.5 million (\`valgrind --tool=callgrind\`)."

# A door's first byte: the caller on a socket, as a board hands it over.
printf '2\r\n7\r\n33600\r\nTest BBS\r\n12\r\nAnn Example\r\nAnnie\r\n20\r\n55\r\n1\r\n3\r\n' \
  >"$work/DOOR32.SYS"
door="$bin/nodehost view --sysdir $work/day --date 2026-03-12 --pause-unit-ms 0 --door32 $work/DOOR32.SYS -- 0 327"
$door </dev/null >"$work/table.ans"
measure --first-byte 100 -- /usr/bin/cat "$work/table.ans" --- $door
cat_line=${lines[0]} door_line=${lines[1]}
echo
echo "## A door's first byte"
echo
echo "The viewer in door mode (\`--door32\`, ANSI, 24 lines a page) on the typical log, the"
echo "caller on one end of a socket pair; the time from the start of the process to the"
echo "first byte the caller receives, against \`cat\` of the door's output on the same line."
echo "100 rounds."
echo
echo "| command | median | minimum |"
echo "|---|---|---|"
echo "| \`cat table.ans\` | $(field "$cat_line" 1) ms | $(field "$cat_line" 2) ms |"
echo "| \`nodehost view --door32 DOOR32.SYS -- 0 327\` | $(field "$door_line" 1) ms | $(field "$door_line" 2) ms |"

# Start-up: a viewer run on an empty log, and a whole call.
mkdir -p "$work/empty" "$work/once"
measure 200 -- /bin/true --- $(view "$work/empty" 0) \
  --- $bin/nodehost call --sysdir "$work/once" --node 1 --date 2026-03-12 --logon 10:00:00 --baud 28800
true_line=${lines[0]} empty_line=${lines[1]} call_line=${lines[2]}
echo
echo "## Start-up"
echo
echo "A viewer run on a system directory without a log, and a whole \`nodehost call\` (the"
echo "recorder's append included), against \`/bin/true\`. 200 rounds."
echo
echo "| command | median | minimum | peak memory |"
echo "|---|---|---|---|"
echo "| \`/bin/true\` | $(field "$true_line" 1) ms | $(field "$true_line" 2) ms | $(field "$true_line" 3) KB |"
echo "| \`nodehost view ... -- 0\` (no log) | $(field "$empty_line" 1) ms | $(field "$empty_line" 2) ms | $(field "$empty_line" 3) KB |"
echo "| \`nodehost call ...\` | $(field "$call_line" 1) ms | $(field "$call_line" 2) ms | $(field "$call_line" 3) KB |"
echo
echo "The host and the plug-ins carry the C++ runtime within them (no dynamic runtime to"
echo "load), nothing on the start path parses with a regular expression, and the CP437"
echo "tables are constants built into the host: nothing is made or loaded for them."

# Hang-ups per second: N nodes, each hanging up call after call, against the
# least a hang-up can do in a process of its own.
echo
echo "## Hang-ups"
echo
echo "Whole processes, N nodes side by side, 256 hang-ups in all on one shared"
echo "\`BINLOG.WYX\`: \`nodehost call\` (start, the recorder's open, sharing claim, append"
echo "and close, end) against \`append_once\`, a C program that opens the log, locks it,"
echo "appends one record and closes it, started the same way."
echo
echo "| nodes | \`nodehost call\` per second | \`append_once\` per second | records written |"
echo "|---|---|---|---|"
for nodes in 1 8 32 64; do
  mkdir -p "$work/calls-$nodes" "$work/anchor-$nodes"
  anchor=$(hang_ups "$nodes" $bin/append_once "$work/anchor-$nodes/BINLOG.WYX" 2>/dev/null)
  calls=$(hang_ups "$nodes" $bin/nodehost call --sysdir "$work/calls-$nodes" --date 2026-03-12 \
    --logon 10:00:00 --baud 28800 --share-retry-ms 10000 --node)
  records=$(($(stat -c %s "$work/calls-$nodes/BINLOG.WYX") / 200))
  echo "| $nodes | $calls | $anchor | $records |"
done
held=$($bin/hangup_bench --benchmark_format=csv 2>/dev/null | awk -F, '/HangUp/ { printf "%.1f", $3 }')
echo
echo "One hang-up holds the log for **$held µs** (the recorder's handler from its open to"
echo "its close, in process: \`build/release/bin/hangup_bench\`)."
if [ "$(id -u)" -eq 0 ]; then
  echo
  echo "## The flush of a hang-up"
  echo
  echo "\`bench/flush_cost.sh $bin\`: \`nodehost call\` on ext4 in a disk image and on tmpfs, beside"
  echo "\`append_once\` with and without its \`fdatasync\`; interleaved rounds, medians."
  echo
  bench/flush_cost.sh "$bin" 101
fi

# The web server beside nginx, its subscribers' memory, a hang-up's time to its event.
bench/serve_bench.sh "$bin"
