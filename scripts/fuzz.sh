#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (address and undefined-behaviour
# sanitizers) and runs each for SECONDS (default 60) from its corpus in
# fuzz/corpus. A finding fails the run and is left in build/fuzz/findings/;
# add it to the target's corpus so it becomes a regression test.
# Usage: scripts/fuzz.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
scripts/deps.sh clang libclang-rt-14-dev
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz
mkdir -p build/fuzz/findings
for target in viewer dos_path cp437 caller_text telnet drop_file; do
  echo "== fuzz_$target for ${seconds}s"
  work=build/fuzz/corpus-$target
  mkdir -p "$work"
  build/fuzz/bin/fuzz_$target -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix=build/fuzz/findings/$target- -print_final_stats=1 \
    "$work" fuzz/corpus/$target 2>&1 | tail -n 12
done
echo "fuzz: no findings"
