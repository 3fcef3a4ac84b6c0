#!/usr/bin/env bash
# A board on two machines, one of them near the brick and one far,
# measured: the system folder on one GlusterFS volume mounted by two
# machines in network namespaces of their own (tests/two_mounts.sh), the
# second machine's link delayed by 0, 2 ± 1 and 20 ± 5 ms each way; beside a
# local folder, in the same run. Prints markdown for the section "A board on
# two machines, one far" of docs/benchmarks.md:
#   bench/far_machine.sh [BIN_DIR] [strict|defaults]   (default build/release/bin defaults)
# Needs root, Gluster, vde2, nftables and network namespaces; exits 77 otherwise.
set -euo pipefail
cd "$(dirname "$0")/.."
BIN_DIR=${1:-build/release/bin}
SETTINGS=${2:-defaults}
ROUNDS=${ROUNDS:-3} ALONE=${ALONE:-5}

# One delay's figures, one line each: "race NODES LOCAL MOUNTS FAR_KEPT FAR
# LOAD" and "alone LOCAL_MS FAR_MS LOAD" (LOAD the machine's load average
# over the last minute as the figure was taken), run in a process of its
# own (two_mounts.sh tears down at its exit).
measure() {
  DELAY=$1 SETTINGS=$SETTINGS BIN_DIR=$BIN_DIR ROUNDS=$ROUNDS ALONE=$ALONE bash -c '
    set -euo pipefail
    source tests/two_mounts.sh >/dev/null
    NODEHOST=$BIN_DIR/nodehost
    mkdir -p "$WORK/local"
    now_ms() { echo $(($(date +%s%N) / 1000000)); }
    median() { sort -n | awk "{ v[NR] = \$1 } END { print v[int((NR + 1) / 2)] }"; }
    load() { cut -d" " -f1 /proc/loadavg; }
    call() { timeout 120 "$NODEHOST" call --date 2026-03-12 --logon 10:00:00 --baud 28800 "$@"; }
    # race BOARD NODES LOCAL?: every node one call, odd ones near, even far;
    # prints calls a second and the far calls kept.
    race() {
      local board=$1 nodes=$2 on_local=$3 racers=() started
      for mount in "$M1" "$M2" "$WORK/local"; do mkdir -p "$mount/$board"; done
      : >"$WORK/$board.far"
      started=$(now_ms)
      for node in $(seq "$nodes"); do
        if [ "$on_local" = yes ]; then folder=$WORK/local; elif ((node % 2)); then folder=$M1; else folder=$M2; fi
        (
          if call --sysdir "$folder/$board" --node "$node" --name "N$node" >/dev/null 2>&1; then
            ((node % 2)) || echo kept >>"$WORK/$board.far"
          fi
        ) &
        racers+=($!)
      done
      wait "${racers[@]}"
      echo "$((nodes * 1000 / ($(now_ms) - started + 1))) $(wc -l <"$WORK/$board.far")"
    }
    for nodes in 8 32 64; do
      local_rates=() mount_rates=() kept=0
      for round in $(seq "$ROUNDS"); do
        read -r rate _ < <(race "local-$nodes-$round" "$nodes" yes)
        local_rates+=("$rate")
        read -r rate far < <(race "race-$nodes-$round" "$nodes" no)
        mount_rates+=("$rate")
        kept=$((kept + far))
      done
      echo "race $nodes $(printf "%s\n" "${local_rates[@]}" | median) $(printf "%s\n" "${mount_rates[@]}" | median) $kept $((ROUNDS * nodes / 2)) $(load)"
    done
    # One call alone, in turn on the local folder and on the far machine.
    mkdir -p "$M2/alone" "$WORK/local/alone"
    for folder in "$WORK/local/alone" "$M2/alone"; do
      call --sysdir "$folder" --node 2 --name FIRST >/dev/null 2>&1
    done
    for i in $(seq "$ALONE"); do
      for side in local far; do
        if [ "$side" = local ]; then folder=$WORK/local/alone; else folder=$M2/alone; fi
        started=$(now_ms)
        call --sysdir "$folder" --node 2 --name "A$i" >/dev/null 2>&1
        echo "$(($(now_ms) - started)) $side"
      done
    done >"$WORK/alone"
    echo "alone $(grep " local$" "$WORK/alone" | median) $(grep " far$" "$WORK/alone" | median) $(load)"
  '
}

results=()
out=$(mktemp)
trap 'rm -f "$out"' EXIT
for delay in "" 2+1 20+5; do
  status=0
  measure "$delay" >"$out" || status=$?
  [ "$status" -ne 77 ] || { grep SKIPPED "$out"; exit 77; }
  [ "$status" -eq 0 ] || { echo "the run at ${delay:-no} delay failed" >&2; exit 1; }
  while read -r line; do results+=("${delay:-0} $line"); done < <(grep -E '^(race|alone) ' "$out")
done

echo "$(glusterfs --version | head -1), settings: $SETTINGS; the brick, the near machine and the"
echo "far machine each in a network namespace of this machine, on a bridge; the far machine's"
echo "link delayed each way by vde_switch and wirefilter. Races: every node one call at once,"
echo "odd nodes on the near machine, even on the far; the median of $ROUNDS rounds, the local"
echo "folder's races (every node on it) in the same runs."
echo
echo "| delay each way | nodes | hang-ups a second, local folder | hang-ups a second, two machines | far calls kept | load average |"
echo "|---|---|---|---|---|---|"
for line in "${results[@]}"; do
  read -r delay what nodes local_rate mount_rate kept far load <<<"$line"
  [ "$what" = race ] || continue
  echo "| ${delay/+/ ± } ms | $nodes | $local_rate | $mount_rate | $kept of $far | $load |"
done
echo
echo "| delay each way | one call alone, local folder | one far call alone | load average |"
echo "|---|---|---|---|"
for line in "${results[@]}"; do
  read -r delay what local_ms far_ms load <<<"$line"
  [ "$what" = alone ] || continue
  echo "| ${delay/+/ ± } ms | $local_ms ms | $far_ms ms | $load |"
done
echo
echo "(medians of $ALONE calls alone, taken in turn)"
