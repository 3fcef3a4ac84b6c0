#!/usr/bin/env bash
# Looks at the log on the first mount of a two-mount Gluster volume while
# nodes write through the second (and the first), counting the views that
# show fewer calls than the look before; at each, what the reader got for
# the newest records beside what each brick holds.
#   REPLICA=2 SETTINGS=defaults flock /tmp/nodehost-gluster.lock \
#     bash bench/replica_views.sh build/ci/bin [LOOKS] [SECONDS]
set -euo pipefail
BIN_DIR=$(realpath "$1")
LOOKS=${2:-300}
SECONDS_MOST=${3:-180}
SETTINGS=${SETTINGS:-defaults}
NODEHOST="$BIN_DIR/nodehost"
readonly DATE=2026-03-12
# shellcheck source=tests/two_mounts.sh
source "$(dirname "$0")/../tests/two_mounts.sh"

call() { timeout 60 "$NODEHOST" call --date "$DATE" --logon 10:00:00 --baud 28800 "$@" >/dev/null 2>&1 || true; }
shown() {
  timeout 60 "$NODEHOST" view --sysdir "$M1/$board" --date "$DATE" --read-only --output text \
    --pause-unit-ms 0 -- 0 327 2>"$WORK/view.err" | sed -n 's/.*CALLERS:= \([0-9]*\).*/\1/p'
}
# What the reader on the first mount and each brick hold at the log's end.
tails() {
  echo "  sizes: m1 $(stat -c %s "$M1/$board/BINLOG.WYX"), brick $(stat -c %s "$WORK/brick/$board/BINLOG.WYX")$([ -d "$WORK/brick2" ] && echo ", brick2 $(stat -c %s "$WORK/brick2/$board/BINLOG.WYX")")"
  for where in "$M1/$board" "$WORK/brick/$board" "$WORK/brick2/$board"; do
    [ -f "$where/BINLOG.WYX" ] || continue
    echo "  the newest 2 records' first bytes in $where: $(tail -c 400 "$where/BINLOG.WYX" | od -An -tx1 -N 12 | tr -s ' ') / $(tail -c 200 "$where/BINLOG.WYX" | od -An -tx1 -N 12 | tr -s ' ')"
  done
}
stop_at=$(($(date +%s) + SECONDS_MOST))
looks=0 bad=0 zeros=0 round=0
# Each round a board of its own, so the log stays small (as the clients
# cache small files whole) and followed, while 8 nodes, half on each mount, add 80 calls.
while [ "$looks" -lt "$LOOKS" ] && [ "$(date +%s)" -lt "$stop_at" ]; do
  round=$((round + 1)) board=board$round
  mkdir "$M1/$board"
  call --sysdir "$M1/$board" --node 1 --name FIRST
  # The log followed on the first mount meanwhile, as a sysop's screen would.
  timeout 300 "$NODEHOST" log --sysdir "$M1/$board" --follow --csv >/dev/null 2>&1 &
  follower=$!
  PIDS+=("$follower")
  writers=()
  for node in 1 2 3 4 5 6 7 8; do
    mount=$M2
    ((node % 2)) && mount=$M1
    (for n in $(seq 10); do call --sysdir "$mount/$board" --node "$node" --name "N${node}C$n"; done) &
    writers+=($!)
    PIDS+=($!)
  done
  viewed=0
  while kill -0 "${writers[0]}" 2>/dev/null && [ "$looks" -lt "$LOOKS" ] && [ "$(date +%s)" -lt "$stop_at" ]; do
    now=$(shown)
    if [ "${now:-0}" -lt "$viewed" ]; then
      bad=$((bad + 1))
      echo "round $round, look $looks: $viewed calls, then ${now:-none}; $(cat "$WORK/view.err")"
      tails
      echo "  looked again at once: $(shown)"
    fi
    [ "${now:-0}" -ge "$viewed" ] && viewed=$now
    timeout 60 "$NODEHOST" log --sysdir "$M1/$board" --csv >"$WORK/listed" 2>/dev/null || true
    if grep -q ',1900-' "$WORK/listed"; then
      zeros=$((zeros + 1))
      echo "round $round, look $looks: the log lists $(grep -c ',1900-' "$WORK/listed") records as zeros"
      tails
    fi
    looks=$((looks + 1))
  done
  wait "${writers[@]}"
  kill "$follower" 2>/dev/null || true
  wait "$follower" 2>/dev/null || true
done
echo "$looks looks in $round rounds: $bad views showed fewer calls than the look before, $zeros listings had records of zeros"
