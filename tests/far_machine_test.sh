#!/usr/bin/env bash
# A board on two machines, one of them far: the second machine's link to
# the brick and the first delays every frame 20 ms ± 5 ms each way
# (two_mounts.sh with DELAY). A race of nodes on both machines, in which
# every far call must be let in within the default retry as the near ones
# are (they wait in the lock server's queue, in the order they asked); one
# far call alone (kept); then the far machine cut off while it holds a claim on the
# log: with the strict settings the brick lets the claim go by its
# keepalive, and a near call made meanwhile is kept; with the defaults it is
# kept or refused and said so, never hung. Last the far machine's client is
# killed: a call there is refused with the dead mount named. Last a lock
# wait its client never answers (the client stopped) is seen by the run,
# which ends the client, and so the wait, within half a minute.
#
# Usage: far_machine_test.sh BIN_DIR strict|defaults
# Exits 77 (skipped) when not root, without Gluster, FUSE, vde2 or nftables,
# or where no network namespace can be made.
set -euo pipefail

BIN_DIR=$1
SETTINGS=$2
NODEHOST="$BIN_DIR/nodehost"
readonly DATE=2026-03-12 NODES=32
export DELAY=20+5
# shellcheck source=tests/two_mounts.sh
source "$(dirname "$0")/two_mounts.sh"

call() { timeout 120 "$NODEHOST" call --date "$DATE" --logon 10:00:00 --baud 28800 "$@"; }
now_ms() { echo $(($(date +%s%N) / 1000000)); }
logged_names() { timeout 60 "$NODEHOST" log --sysdir "$1" --csv | tail -n +2 | cut -d, -f12; }

echo "race: $NODES nodes, every second one on the far machine"
mkdir "$M1/race"
racers=()
for node in $(seq "$NODES"); do
  if ((node % 2)); then mount=$M1 side=near; else mount=$M2 side=far; fi
  (
    if call --sysdir "$mount/race" --node "$node" --name "N$node" 2>>"$WORK/race.errors" >/dev/null; then
      echo "N$node $side" >>"$WORK/kept"
    else
      echo "N$node $side" >>"$WORK/refused"
    fi
  ) &
  racers+=($!)
done
started=$(now_ms)
wait "${racers[@]}"
echo "  $(grep -c ' far$' "$WORK/kept" || true) of $((NODES / 2)) far calls kept, $(grep -c ' near$' "$WORK/kept" || true) near, in $(($(now_ms) - started)) ms"
[ ! -s "$WORK/refused" ] || fail "refused: $(tr '\n' ' ' <"$WORK/refused"); $(head -2 "$WORK/race.errors")"
[ "$(logged_names "$WORK/brick/race" | sort | tr '\n' ' ')" = "$(cut -d' ' -f1 "$WORK/kept" | sort | tr '\n' ' ')" ] ||
  fail "the log on the brick does not hold the calls said kept, each once"
for mount in "$M1" "$M2"; do
  [ "$(logged_names "$mount/race" | wc -l)" -eq "$NODES" ] || fail "$mount lists $(logged_names "$mount/race" | wc -l) of $NODES calls"
done

echo "one far call alone"
started=$(now_ms)
call --sysdir "$M2/race" --node 2 --name ALONE >/dev/null 2>"$WORK/alone.err" || fail "the far call failed: $(cat "$WORK/alone.err")"
echo "  $(($(now_ms) - started)) ms (measured in bench/two_machines.sh, not judged here)"

echo "the far machine cut off while it holds a claim on the log"
# A claim as a recorder's open makes it (deny-write, on its marker byte);
# held, then its machine cut off.
python3 - "$M2/race/BINLOG.WYX" >"$WORK/holder.out" <<'PY' &
import fcntl, os, struct, sys, time
fd = os.open(sys.argv[1], os.O_RDWR)
deny_write = (1 << 60) + 3
fcntl.fcntl(fd, 37, struct.pack("hhqqi", fcntl.F_WRLCK, 0, deny_write, 1, 0))  # F_OFD_SETLK
print("held", flush=True)
time.sleep(120)
PY
holder=$!
PIDS+=("$holder")
wait_for 30 grep -qs held "$WORK/holder.out" || fail "the far claim was not taken"
cut_off
started=$(now_ms)
status=0
call --sysdir "$M1/race" --node 1 --name NEAR >/dev/null 2>"$WORK/near.err" || status=$?
took=$(($(now_ms) - started))
reconnect
if [ "$status" -eq 0 ]; then
  echo "  the near call was kept after $took ms"
else
  echo "  the near call was refused after $took ms: $(cat "$WORK/near.err")"
fi
[ "$took" -le 15000 ] || fail "the near call waited $took ms, past its retry"
if [ "$SETTINGS" = strict ]; then
  [ "$status" -eq 0 ] || fail "the cut-off machine's claim kept the near call out: $(cat "$WORK/near.err")"
  [ "$(logged_names "$WORK/brick/race" | grep -c -x NEAR)" -eq 1 ] || fail "the near call is not in the log once"
else
  [ "$status" -eq 0 ] || grep -q "held by another node" "$WORK/near.err" ||
    fail "the refusal does not say why: $(cat "$WORK/near.err")"
fi

echo "a dead mount: the far machine's client killed"
client=$(cat "$WORK/run/m2.pid")
is_ours "$client" glusterfs && kill -9 "$client" # a crash: the mount stays, with no one behind it
wait_for 30 sh -c "! kill -0 $client 2>/dev/null" || fail "the far machine's client did not end"
status=0
call --sysdir "$M2/race" --node 2 --name DEAD >/dev/null 2>"$WORK/dead.err" || status=$?
echo "  $(cat "$WORK/dead.err")"
[ "$status" -ne 0 ] || fail "a call on a dead mount said it was kept"
grep -q "Transport endpoint is not connected" "$WORK/dead.err" || fail "the refusal does not name the dead mount"
[ "$(logged_names "$WORK/brick/race" | grep -c -x DEAD || true)" -eq 0 ] || fail "the refused call is in the log"

echo "a lock wait the near machine's client never answers: the run ends it"
# The waiter's request is with the client when the client stops; the signal
# that interrupts the wait leaves it in the kernel, where only an answer or
# the client's end lets it go.
python3 - "$M1/race/BINLOG.WYX" >"$WORK/stuck.out" 2>&1 <<'PY' &
import fcntl, os, signal, struct, sys
signal.signal(signal.SIGUSR1, lambda *_: None)
lock = struct.pack("hhqqi", fcntl.F_WRLCK, 0, 0, 1, 0)
holder = os.open(sys.argv[1], os.O_RDWR)
fcntl.fcntl(holder, 37, lock)  # F_OFD_SETLK
print("held", flush=True)
waiter = os.open(sys.argv[1], os.O_RDWR)
try:
    fcntl.fcntl(waiter, 38, lock)  # F_OFD_SETLKW
except OSError as error:
    print("ended:", error.strerror, flush=True)
PY
stuck=$!
PIDS+=("$stuck")
client=$(cat "$WORK/run/m1.pid")
wait_for 30 grep -qs held "$WORK/stuck.out" || fail "the lock was not taken: $(cat "$WORK/stuck.out")"
waiting() { [ "$(waits_in "$stuck")" = "S request_wait_answer" ]; }
wait_for 30 waiting || fail "the waiter does not wait for the client: $(waits_in "$stuck")"
is_ours "$client" glusterfs && kill -STOP "$client"
kill -USR1 "$stuck"
started=$(now_ms)
wait_for 90 test -s "$WORK/hung" || fail "the run did not see the wait the client never answers"
wait_for 30 grep -qs ended "$WORK/stuck.out" || fail "the waiter is still in the kernel after its client ended"
echo "  seen after $(($(now_ms) - started)) ms: $(cut -c1-160 "$WORK/hung")"
echo "  the waiter: $(tail -1 "$WORK/stuck.out")"
grep -q "has waited 20 s in the kernel" "$WORK/hung" || fail "the run said: $(cat "$WORK/hung")"
rm "$WORK/hung" # seen, as it should be
echo "PASSED"
