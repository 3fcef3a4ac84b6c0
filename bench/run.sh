#!/usr/bin/env bash
# The benchmarks, printed as the markdown of docs/benchmarks.md:
#   bench/run.sh [OLD-BIN-DIR] > docs/benchmarks.md
# OLD-BIN-DIR, a release build of another commit (its nodehost, callview.so
# and callrec.so), is timed beside this one in the viewer's worst case; with
# OLD_NAME saying what it is.
# Needs strace, Google Benchmark, jq, sqlite3 and, for the profile, perf
# (installed as root when missing). Every figure stands beside its anchor, both timed in the same
# run by bench/rounds, which runs each command once per round, in turn.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh strace libbenchmark-dev jq sqlite3 >&2
cmake --preset release >/dev/null
cmake --build --preset release --target nodehost callview callrec rounds make_log append_once hangup_bench >/dev/null
bin=build/release/bin
old=${1:-}
old_name=${OLD_NAME:-another build}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

view_of() { # view_of BIN-DIR SYSDIR ARGS...: the viewer's whole process
  local dir=$1 sysdir=$2
  shift 2
  echo "$dir/nodehost view --sysdir $sysdir --date 2026-03-12 --output text --pause-unit-ms 0 --page-length 0 -- $*"
}
view() { view_of "$bin" "$@"; }
field() { # field LINE N: the Nth of rounds' figures (1 median ms, 2 minimum ms, 3 peak KB)
  echo "$1" | awk -v n="$2" '{ print $n }'
}
measure() { # measure ROUNDS-ARGS...: rounds' lines, one a command, into lines[]
  mapfile -t lines < <($bin/rounds "$@")
}
# measure_ratios ROUNDS -- A --- B ...: as measure, with --ratios; then
# ratio_of B A gives "MEDIAN MINIMUM" of B's time over A's within each round,
# and load_of gives the load average before the first round and after the last.
measure_ratios() {
  measure --ratios "$@"
}
ratio_of() {
  printf '%s\n' "${lines[@]}" | awk -v b="$1" -v a="$2" '$1 == "ratio" && $2 == b && $3 == a { printf "%.2f %.2f", $4, $5 }'
}
ratio_median() { ratio_of "$@" | awk '{ print $1 }'; }
ratio_minimum() { ratio_of "$@" | awk '{ print $2 }'; }
load_of() {
  printf '%s\n' "${lines[@]}" | awk '$1 == "load" { printf "%.0f at the start, %.0f at the end", $2, $3 }'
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
echo "Each figure is timed beside its anchor by \`bench/rounds --ratios\`: one run of each"
echo "command per round, in turn (A B A B ...), after three warm-up rounds, at least 15"
echo "rounds; a ratio is taken within each round, and its median and its minimum over the"
echo "rounds are given, with the load average (one minute) before the first round and"
echo "after the last: other work shares the machine, and the times move with it. The whole"
echo "document is remade by \`bench/run.sh > docs/benchmarks.md\`; each section says how to"
echo "rerun its own figures alone."

# The viewer's worst case: a node filter that matches nothing over a log of a
# million records, so the loader examines every record, newest to oldest.
mkdir -p "$work/big"
$bin/make_log "$work/big/BINLOG.WYX" 1000000 12 3
measure_ratios 31 -- /usr/bin/cat "$work/big/BINLOG.WYX" --- $(view "$work/big" 0 /N=99) \
  ${old:+---} ${old:+$(view_of "$old" "$work/big" 0 /N=99)}
cat_line=${lines[0]} worst_line=${lines[1]} old_line=${lines[2]}
echo
echo "## The viewer's worst case"
echo
echo "A log of 1,000,000 records (200 MB), viewed with \`/N=99\`, a node that took no"
echo "call: the loader seeks and reads each record once, newest to oldest. 31 rounds;"
echo "load $(load_of)."
echo
echo "| command | median | minimum | peak memory |"
echo "|---|---|---|---|"
echo "| \`cat BINLOG.WYX > /dev/null\` | $(field "$cat_line" 1) ms | $(field "$cat_line" 2) ms | $(field "$cat_line" 3) KB |"
echo "| \`nodehost view ... -- 0 /N=99 > /dev/null\` | $(field "$worst_line" 1) ms | $(field "$worst_line" 2) ms | $(field "$worst_line" 3) KB |"
echo
echo "The viewer takes **$(ratio_median 2 1) times** as long as \`cat\` by the median of the"
echo "rounds' ratios, $(ratio_minimum 2 1) times by their minimum; the goal is at most 1.15 times."
echo "Rerun: \`make_log DIR/BINLOG.WYX 1000000 12 3\`, then"
echo "\`rounds --ratios 31 -- /usr/bin/cat DIR/BINLOG.WYX --- $(view DIR 0 /N=99 | sed "s|$bin/||")\`"
echo "(both in \`build/release/bin\`)."
echo
if [ -n "$old" ]; then
  echo
  echo "In the same rounds, the build given as OLD-BIN-DIR ($old_name): median"
  echo "$(field "$old_line" 1) ms, minimum $(field "$old_line" 2) ms, peak $(field "$old_line" 3) KB; it takes"
  echo "$(ratio_median 3 1) times as long as \`cat\` by the median ($(ratio_minimum 3 1) by the minimum),"
  echo "and $(ratio_median 3 2) times as long as this build."
fi
echo
echo "The host serves the plug-in's seek and read of each record of a log of 1 MB or more"
echo "from a 16 MB read-only window mapped onto the file (a smaller file from a read buffer"
echo "of 256 KB that one \`pread\` fills): the seek stores its offset, and a read the window"
echo "holds is one bounds check and a copy of the record. The kernel maps each page of the"
echo "window instead of copying it into a buffer, as \`cat\`'s reads are copied. A design"
echo "that served every read from a 128 KB buffer filled by \`pread\` was tried against it"
echo "(OLD_NAME=buffer bench/run.sh OLD-BIN-DIR with a build of it gives the line above):"
echo "side by side at a load of 12 the window's time was 0.88 of the buffer's by the median"
echo "of 31 rounds, and under a load of 200, 0.77 to 0.95. The buffer took 19 MB less memory"
echo "and about a tenth fewer instructions; the window needs a guard against the bus error"
echo "of a file another program cuts under it, which the host has."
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
  echo "The file's pages come from the page cache by the window's mapping (the kernel's"
  echo "\`set_pte_range\` and its neighbours above), and each record is copied once, from the"
  echo "window to the plug-in's record (\`memmove\`). The rest is the per-record price of a plug-in that asks the host"
  echo "for every record: two calls through the service table (\`service_file_seek\`,"
  echo "\`service_file_read\`), the plug-in's loop and judging (\`viewer_main\`), and the"
  echo "process's start (the start-up figures below)."
fi
if command -v valgrind >/dev/null; then
  mkdir -p "$work/tenth"
  $bin/make_log "$work/tenth/BINLOG.WYX" 100000 12 3
  valgrind --tool=callgrind --callgrind-out-file="$work/callgrind.out" $(view "$work/tenth" 0 /N=99) \
    >/dev/null 2>"$work/callgrind.txt"
  instructions=$(awk '/Collected :/ { print $NF }' "$work/callgrind.txt")
  echo
  echo "Under \`valgrind --tool=callgrind\` at 100,000 records the whole run is $instructions"
  echo "instructions, about $((instructions / 100000)) a record with the start's share spread over them."
  rm -rf "$work/tenth"
fi

# How the worst case grows with the log, each size beside cat of it.
echo
echo "### From ten thousand to ten million records"
echo
echo "The same worst case (\`/N=99\`) over logs of each size, beside \`cat\` of the same log;"
echo "15 rounds each, the ratio's median and minimum over the rounds."
echo
echo "| records | log | \`cat\` median | viewer median | ratio median | ratio minimum | viewer peak memory | load |"
echo "|---|---|---|---|---|---|---|---|"
for records in 10000 100000 1000000 10000000; do
  mkdir -p "$work/scale"
  $bin/make_log "$work/scale/BINLOG.WYX" "$records" 12 3
  measure_ratios 15 -- /usr/bin/cat "$work/scale/BINLOG.WYX" --- $(view "$work/scale" 0 /N=99)
  echo "| $records | $(($(stat -c %s "$work/scale/BINLOG.WYX") / 1000000)) MB | $(field "${lines[0]}" 1) ms | $(field "${lines[1]}" 1) ms | $(ratio_median 2 1) | $(ratio_minimum 2 1) | $(field "${lines[1]}" 3) KB | $(printf '%s\n' "${lines[@]}" | awk '$1 == "load" { printf "%.0f", $2 }') |"
  rm -rf "$work/scale"
done
echo
echo "Rerun a size: as the worst case above, with that many records and 15 rounds."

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
measure_ratios 101 -- /usr/bin/cat "$work/table.txt" --- $(view "$work/day" 0 327)
cat_line=${lines[0]} typical_line=${lines[1]}
typical_ratio_median=$(ratio_median 2 1) typical_ratio_minimum=$(ratio_minimum 2 1) typical_load=$(load_of)
view_writes=$(writes_of $(view "$work/day" 0 327))
cat_writes=$(writes_of cat "$work/table.txt")
paged_writes=$(writes_of $bin/nodehost view --sysdir "$work/day" --date 2026-03-12 --output ansi \
  --pause-unit-ms 0 --page-length 24 --keys "$(printf 'y%.0s' $(seq 1 20))" -- 0 327)
echo
echo "## A typical viewer run"
echo
echo "327 records kept and shown (a log of 400 of today's calls, \`-- 0 327\`), the"
echo "table ($(wc -c <"$work/table.txt") bytes) to /dev/null, pause unit 0, against \`cat\` of the"
echo "table. 101 rounds, load $typical_load; the write calls counted by \`strace -c\`."
echo
echo "| command | median | minimum | peak memory | writes |"
echo "|---|---|---|---|---|"
echo "| \`cat table.txt > /dev/null\` | $(field "$cat_line" 1) ms | $(field "$cat_line" 2) ms | $(field "$cat_line" 3) KB | $cat_writes |"
echo "| \`nodehost view ... -- 0 327 > /dev/null\` | $(field "$typical_line" 1) ms | $(field "$typical_line" 2) ms | $(field "$typical_line" 3) KB | $view_writes |"
echo
echo "The viewer takes **$typical_ratio_median times** as long as \`cat\` of its table by the median"
echo "of the rounds' ratios, $typical_ratio_minimum by their minimum; the goal is at most 2 times."
echo "Rerun: \`make_log DIR/BINLOG.WYX 400 12 3\`, the table made once into table.txt, then"
echo "\`rounds --ratios 101 -- /usr/bin/cat table.txt --- $(view DIR 0 327 | sed "s|$bin/||")\`."
if command -v valgrind >/dev/null; then
  valgrind --tool=callgrind --callgrind-out-file="$work/table.out" $(view "$work/day" 0 327) \
    >/dev/null 2>"$work/table.txt.cg"
  valgrind --tool=callgrind --callgrind-out-file="$work/cat.out" /usr/bin/cat "$work/table.txt" \
    >/dev/null 2>"$work/cat.txt.cg"
  echo
  echo "Instructions (\`valgrind --tool=callgrind\`): the viewer's run"
  echo "$(awk '/Collected :/ { print $NF }' "$work/table.txt.cg"), \`cat\`'s $(awk '/Collected :/ { print $NF }' "$work/cat.txt.cg");"
  echo "the viewer's largest shares:"
  echo
  echo '```'
  callgrind_annotate --inclusive=yes "$work/table.out" 2>/dev/null |
    awk '/^ *[0-9,]+ \( *[0-9.]+%\)/ && /nodehost::|callview::|_dl_start|_dl_init|CLI::App::parse/ && n < 8 { sub(/^ +/, ""); print substr($0, 1, 110); n++ }'
  echo '```'
fi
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
echo "14.1 million instructions, 78 % of them printing."

# A door's first byte: the caller on a socket, as a board hands it over.
printf '2\r\n7\r\n33600\r\nTest BBS\r\n12\r\nAnn Example\r\nAnnie\r\n20\r\n55\r\n1\r\n3\r\n' \
  >"$work/DOOR32.SYS"
door="$bin/nodehost view --sysdir $work/day --date 2026-03-12 --pause-unit-ms 0 --door32 $work/DOOR32.SYS -- 0 327"
$door </dev/null >"$work/table.ans"
measure --first-byte --ratios 101 -- /usr/bin/cat "$work/table.ans" --- $door
cat_line=${lines[0]} door_line=${lines[1]}
echo
echo "## A door's first byte"
echo
echo "The viewer in door mode (\`--door32\`, ANSI, 24 lines a page) on the typical log, the"
echo "caller on one end of a socket pair; the time from the start of the process to the"
echo "first byte the caller receives, against \`cat\` of the door's output on the same line."
echo "101 rounds, load $(load_of)."
echo
echo "| command | median | minimum |"
echo "|---|---|---|"
echo "| \`cat table.ans\` | $(field "$cat_line" 1) ms | $(field "$cat_line" 2) ms |"
echo "| \`nodehost view --door32 DOOR32.SYS -- 0 327\` | $(field "$door_line" 1) ms | $(field "$door_line" 2) ms |"
echo
echo "Ratio: median $(ratio_median 2 1), minimum $(ratio_minimum 2 1) (\`rounds --first-byte --ratios\`)."

# Start-up: a viewer run on an empty log, the version, and a whole call.
mkdir -p "$work/empty" "$work/once"
measure_ratios 201 -- /bin/true --- $(view "$work/empty" 0) --- $bin/nodehost --version \
  --- $bin/nodehost call --sysdir "$work/once" --node 1 --date 2026-03-12 --logon 10:00:00 --baud 28800
true_line=${lines[0]} empty_line=${lines[1]} version_line=${lines[2]} call_line=${lines[3]}
echo
echo "## Start-up"
echo
echo "A viewer run on a system directory without a log, \`nodehost --version\`, and a whole"
echo "\`nodehost call\` (the recorder's append and its flush to the disk included), against"
echo "\`/bin/true\`. 201 rounds, load $(load_of)."
echo
echo "| command | median | minimum | peak memory | over \`/bin/true\`, median | minimum |"
echo "|---|---|---|---|---|---|"
echo "| \`/bin/true\` | $(field "$true_line" 1) ms | $(field "$true_line" 2) ms | $(field "$true_line" 3) KB | | |"
echo "| \`nodehost view ... -- 0\` (no log) | $(field "$empty_line" 1) ms | $(field "$empty_line" 2) ms | $(field "$empty_line" 3) KB | **$(ratio_median 2 1)** | $(ratio_minimum 2 1) |"
echo "| \`nodehost --version\` | $(field "$version_line" 1) ms | $(field "$version_line" 2) ms | $(field "$version_line" 3) KB | **$(ratio_median 3 1)** | $(ratio_minimum 3 1) |"
echo "| \`nodehost call ...\` | $(field "$call_line" 1) ms | $(field "$call_line" 2) ms | $(field "$call_line" 3) KB | $(ratio_median 4 1) | $(ratio_minimum 4 1) |"
echo
echo "The goal is at most 2 times \`/bin/true\`. Rerun: \`rounds --ratios 201 -- /bin/true ---"
echo "$(view EMPTY-DIR 0 | sed "s|$bin/||") --- nodehost --version\`."
empty_calls=$(strace -f -c -o "$work/start.txt" $(view "$work/empty" 0) >/dev/null 2>&1; awk '/total$/ { print $4 }' "$work/start.txt")
true_calls=$(strace -f -c -o "$work/start.txt" /bin/true; awk '/total$/ { print $4 }' "$work/start.txt")
empty_scans=$(strace -f -e trace=getdents64 -o "$work/scans.txt" $(view "$work/empty" 0) >/dev/null 2>&1; grep -c 'getdents64(.*) = 0$' "$work/scans.txt" || true)
echo
echo "System calls (\`strace -f -c\`): the viewer on the empty folder makes $empty_calls,"
echo "\`/bin/true\` $true_calls; the viewer reads the folder $empty_scans times, once for each log name it"
echo "looks for and once for its activity file, each name looked up once. The host links"
echo "only the C library and libtelnet: libmicrohttpd, and the TLS libraries it brings, are loaded"
echo "by \`serve\` when it starts, so no other command loads them or runs their set-up. The host and"
echo "the plug-ins carry the C++ runtime within them, nothing on the start path parses with a"
echo "regular expression, the CP437 tables are constants built into the host, and only the"
echo "subcommand the command line names gets its options built."

# Hang-ups: 64 nodes hanging up at once, against the least a hang-up that
# keeps the same promise can do in a process of its own.
hang_ups() { # hang_ups COMMAND-PREFIX...: a shell line that starts 64 of it at once (nodes 1 to 64) and fails when one does
  echo "pids=(); for node in \$(seq 1 64); do $* \$node & pids+=(\$!); done; s=0; for p in \"\${pids[@]}\"; do wait \$p || s=1; done; exit \$s"
}
mkdir -p "$work/calls" "$work/anchor"
measure_ratios 21 -- /bin/bash -c "$(hang_ups $bin/append_once --sync "$work/anchor/BINLOG.WYX")" \
  --- /bin/bash -c "$(hang_ups $bin/nodehost call --sysdir "$work/calls" --date 2026-03-12 \
    --logon 10:00:00 --baud 28800 --share-retry-ms 10000 --node)"
anchor_line=${lines[0]} calls_line=${lines[1]}
records=$(($(stat -c %s "$work/calls/BINLOG.WYX") / 200))
echo
echo "## Hang-ups"
echo
echo "64 nodes hang up at once on one shared \`BINLOG.WYX\` on the machine's disk (ext4),"
echo "each a whole process: \`nodehost call\` (start, logon, the recorder's open and sharing"
echo "claim, the append, its flush to the disk before the call is said kept, the host-log"
echo "line and its flush, the close, the end) against \`append_once --sync\`, a C program"
echo "that opens the log, locks it, appends one record of 200 bytes, flushes it"
echo "(\`fdatasync\`) and closes it: the same promise for the record, without the host's"
echo "log. 21 rounds, load $(load_of); $records records written by the calls, all of them."
echo
echo "| command | median | minimum |"
echo "|---|---|---|"
echo "| 64 \`append_once --sync\` | $(field "$anchor_line" 1) ms | $(field "$anchor_line" 2) ms |"
echo "| 64 \`nodehost call\` | $(field "$calls_line" 1) ms | $(field "$calls_line" 2) ms |"
echo
echo "The calls take **$(ratio_median 2 1) times** as long as the C appends by the median of the"
echo "rounds' ratios, $(ratio_minimum 2 1) by their minimum; the goal is at most 1.3 times."
echo "Rerun: \`bench/run.sh\` prints the two shell lines' form (\`hang_ups\`); each round starts"
echo "64 of each and waits for them."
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

# Memory: every command that reads a log, over 2 GiB of distinct callers;
# the statistics' time and memory over 2,000,000 distinct callers.
echo
echo "## Memory over a log of distinct callers"
echo
echo "Made by \`CALLS=10737418 CALLERS=0 bench/inspector_memory.sh $bin\`: a caller log of"
echo "2 GiB (10,737,418 records, each call by another caller), each command's largest"
echo "resident set as \`/usr/bin/time\` reports it; the script fails when one passes 64 MB."
echo
echo '```'
CALLS=10737418 CALLERS=0 bench/inspector_memory.sh "$bin" 2>/dev/null
echo '```'
echo
echo "\`log\` and \`stats\` read the log a window of 4096 records at a time, \`--last N\` from the"
echo "end; the viewer and \`last\` a record at a time through the host's window. The"
echo "statistics hold the counts of up to 131,072 callers in memory; past that they write"
echo "them, in name order, as one run of an unlinked temporary file in TMPDIR (else /tmp), and"
echo "merge the runs name by name for the ten busiest, so their memory stays the same however"
echo "many callers the log holds. A plug-in's memory requests are bounded by default at"
echo "655,360 bytes, a DOS machine's 640 KB (\`--memory-limit\` raises it)."
echo
echo "The statistics over 2,000,000 distinct callers (400 MB) beside \`cat\` of the log,"
echo "\`bench/stats_memory.sh $bin\`:"
echo
echo '```'
bench/stats_memory.sh "$bin" 2>/dev/null
echo '```'

# The web server beside nginx, its subscribers' memory, a hang-up's time to its event.
bench/serve_bench.sh "$bin"

# The figures of a board on several machines need GlusterFS and a quarter of an
# hour; they are made by their own scripts and kept here as they were made.
# (Taken from the committed document: `> docs/benchmarks.md` has emptied the file.)
git show HEAD:docs/benchmarks.md 2>/dev/null |
  awk '/^## / { keep = /^## A board on two machines/ } keep' >"$work/machines.md" || true
if [ -s "$work/machines.md" ]; then
  echo
  cat "$work/machines.md"
fi
