#!/usr/bin/env bash
# A board on two machines, measured: the system folder on one GlusterFS
# volume mounted twice (tests/two_mounts.sh), against a local folder, in the
# same run. Prints markdown for the section "A board on two machines" of
# docs/benchmarks.md:
#   bench/two_machines.sh [BIN_DIR] [strict|defaults]   (default build/release/bin strict)
# Needs root, Gluster and network namespaces; says so and exits 77 otherwise.
set -euo pipefail
cd "$(dirname "$0")/.."
BIN_DIR=${1:-build/release/bin}
SETTINGS=${2:-strict}
NODEHOST="$BIN_DIR/nodehost"
readonly NODES=32 ROUNDS=5
# shellcheck source=tests/two_mounts.sh
source tests/two_mounts.sh
mkdir -p "$WORK/local"

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
now_ms() { echo $(($(date +%s%N) / 1000000)); }

# One round of hang-ups: NODES calls on line, each on the folder `$2 NODE`
# names under board $1, then all hung up at once; prints hang-ups a second.
hang_up_round() {
  local board=$1 folder_of=$2 calls=() hangups=()
  for node in $(seq "$NODES"); do
    local sysdir
    sysdir="$("$folder_of" "$node")/$board"
    mkdir -p "$sysdir"
    timeout 120 "$NODEHOST" call --sysdir "$sysdir" --node "$node" --baud 28800 --wait-hangup \
      2>"$WORK/on-line-$node" &
    calls+=($!)
    PIDS+=($!)
  done
  for node in $(seq "$NODES"); do
    wait_for 60 grep -q "on line" "$WORK/on-line-$node" || fail "node $node is not on line"
  done
  local started
  started=$(now_ms)
  for node in $(seq "$NODES"); do
    timeout 120 "$NODEHOST" hangup --sysdir "$("$folder_of" "$node")/$board" --node "$node" \
      >/dev/null 2>&1 &
    hangups+=($!)
  done
  wait "${hangups[@]}" || fail "a hang-up was refused"
  local elapsed=$(($(now_ms) - started))
  wait "${calls[@]}"
  echo $((NODES * 1000 / (elapsed > 0 ? elapsed : 1)))
}
local_folder() { echo "$WORK/local"; }
mount_of() { if (($1 % 2)); then echo "$M1"; else echo "$M2"; fi; }
hang_ups() { # hang_ups BOARD FOLDER-OF: the median over the rounds
  for round in $(seq "$ROUNDS"); do hang_up_round "$1-$round" "$2"; done | median
}
local_rate=$(hang_ups hangups local_folder)
mount_rate=$(hang_ups hangups mount_of)

# The viewer's worst case: a node filter that matches nothing over a log of
# 100,000 records, read newest to oldest, on the local folder and through the
# second mount of a log the first one wrote.
mkdir -p "$WORK/local/big" "$M1/big"
"$BIN_DIR/make_log" "$WORK/local/big/BINLOG.WYX" 100000 12 3
cp "$WORK/local/big/BINLOG.WYX" "$M1/big/BINLOG.WYX"
view() { echo "$NODEHOST view --sysdir $1 --date 2026-03-12 --read-only --output text --pause-unit-ms 0 --page-length 0 -- 0 /N=99"; }
mapfile -t lines < <("$BIN_DIR/rounds" 10 -- $(view "$WORK/local/big") --- $(view "$M2/big"))
field() { echo "$1" | awk -v n="$2" '{ print $n }'; }

echo "$(glusterfs --version | head -1), settings: $SETTINGS; one brick, two FUSE mounts in one"
echo "network namespace on this machine (a round trip is the loopback's, not a LAN's)."
echo
echo "| measure | local folder | across the two mounts |"
echo "|---|---|---|"
echo "| hang-ups a second, $NODES nodes on line hung up at once (median of $ROUNDS rounds) | $local_rate | $mount_rate |"
echo "| viewer worst case, 100,000 records, \`-- 0 /N=99\` (median of 10) | $(field "${lines[0]}" 1) ms | $(field "${lines[1]}" 1) ms |"
