#!/usr/bin/env bash
# A board on two machines: the system folder on one GlusterFS volume mounted
# twice (two_mounts.sh), half the nodes on each mount. Races of calls, the
# resident recorders, a viewer and the log listing watching, the DOS sharing
# rules and a replaced log; then every call said kept must be in the log
# once, none torn, and every line of the host's log whole. Last the brick is
# killed while nodes on both machines call, and started again: a call is
# refused with its cause while the volume has no brick (kept, with two), and
# kept again after; every call said kept is on the brick once.
#
# Usage: [REPLICA=2] two_machines_test.sh BIN_DIR strict|defaults
#   strict    the settings the README names for a shared system folder
#   defaults  Gluster as it comes
# Exits 77 (skipped) when not root, without Gluster or FUSE, or where no
# network namespace can be made.
set -euo pipefail

BIN_DIR=$1
SETTINGS=$2
NODEHOST="$BIN_DIR/nodehost"
readonly DATE=2026-03-12
readonly RECORD=200 # bytes of one call record
# shellcheck source=tests/two_mounts.sh
source "$(dirname "$0")/two_mounts.sh"

# The mount of node N: odd nodes on the first, even on the second.
mount_of() { if (($1 % 2)); then echo "$M1"; else echo "$M2"; fi; }
call() { timeout 120 "$NODEHOST" call --date "$DATE" --logon 10:00:00 --baud 28800 "$@"; }
# The names of the calls in the log of the board in $1 (options of `log`
# after it), one a line.
logged_names() { timeout 60 "$NODEHOST" log --sysdir "$1" "${@:2}" --csv | tail -n +2 | cut -d, -f12; }

# Every call whose command said kept is in the log exactly once, none said
# refused is there, no record is torn, every line of the host's log is
# whole, and both mounts list the log as the brick holds it: $1 the board's
# name, $2 the host-log lines its calls wrote. The kept and refused names are
# in $WORK/$1.kept and .refused.
check_board() {
  local name=$1 lines=$2
  local truth="$WORK/brick/$name" kept="$WORK/$name.kept"
  local size
  size=$(stat -c %s "$truth/BINLOG.WYX")
  [ $((size % RECORD)) -eq 0 ] || fail "$name: the log's $size bytes end in a torn record"
  logged_names "$truth" | sort >"$WORK/logged"
  [ "$(wc -l <"$WORK/logged")" -eq "$((size / RECORD))" ] || fail "$name: a record is no call"
  local doubled lost unsaid
  doubled=$(uniq -d "$WORK/logged" | head -3)
  [ -z "$doubled" ] || fail "$name: recorded twice: $doubled"
  lost=$(sort "$kept" | comm -23 - "$WORK/logged" | head -3)
  [ -z "$lost" ] || fail "$name: said kept and not in the log: $lost"
  unsaid=$(sort "$kept" | comm -13 - "$WORK/logged" | head -3)
  [ -z "$unsaid" ] || fail "$name: in the log and not said kept: $unsaid"
  for mount in "$M1" "$M2"; do
    logged_names "$mount/$name" | sort | cmp -s - "$WORK/logged" ||
      fail "$name: the log listed on $mount is not the log on the brick"
  done
  local torn
  torn=$(grep -c -v -E '^[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} node [0-9]+  .+$' \
    "$truth/NODEHOST.LOG" || true)
  [ "$torn" -eq 0 ] || fail "$name: $torn lines of NODEHOST.LOG are torn"
  [ "$(wc -l <"$truth/NODEHOST.LOG")" -eq "$lines" ] ||
    fail "$name: NODEHOST.LOG holds $(wc -l <"$truth/NODEHOST.LOG") of $lines lines; $(grep -h "host's log" "$WORK/$name.errors" | head -2)"
  [ "$(tail -c1 "$truth/NODEHOST.LOG" | od -An -c | tr -d ' ')" = '\n' ] ||
    fail "$name: NODEHOST.LOG ends in a torn line"
  echo "  $(wc -l <"$kept") kept, $(wc -l <"$WORK/$name.refused") refused and said so"
}

# Races N nodes of C calls each into board $3 (a name under $WORK and under
# each mount), each node through the mount `$4 NODE` names; every call has
# its own name. The kept and refused names go to $WORK/$3.kept, .refused.
race() {
  local nodes=$1 calls=$2 board=$WORK/$3 mount_for=$4
  : >"$board.kept"
  : >"$board.refused"
  local racers=()
  for node in $(seq "$nodes"); do
    (
      for c in $(seq "$calls"); do
        name="N${node}C${c}"
        if call --sysdir "$("$mount_for" "$node")/${board##*/}" --node "$node" --name "$name" \
          2>>"$board.errors"; then
          echo "$name" >>"$board.kept"
        else
          echo "$name" >>"$board.refused"
        fi
      done
    ) &
    racers+=($!)
  done
  wait "${racers[@]}"
}

for shape in "8 10" "32 5"; do
  read -r nodes calls <<<"$shape"
  board="$M1/race-$nodes"
  mkdir "$board"
  echo "race: $nodes nodes x $calls calls"
  started=$(date +%s.%N)
  race "$nodes" "$calls" "race-$nodes" mount_of
  echo "  $(awk -v n=$((nodes * calls)) -v t0="$started" -v t1="$(date +%s.%N)" \
    'BEGIN { printf "%d", n / (t1 - t0) }') calls a second"
  check_board "race-$nodes" $((nodes * calls))
  [ ! -s "$WORK/race-$nodes.refused" ] || fail "refused: $(head -3 "$WORK/race-$nodes.errors")"
done

echo "resident recorders: 16 nodes on line, hung up on their own mounts at once"
board="$M1/resident"
mkdir "$board"
for node in $(seq 16); do
  call --sysdir "$(mount_of "$node")/resident" --node "$node" --name "R$node" --wait-hangup \
    2>"$WORK/resident-$node.err" &
  PIDS+=($!)
  resident[node]=$!
done
for node in $(seq 16); do
  wait_for 60 grep -q "on line" "$WORK/resident-$node.err" ||
    fail "node $node did not come on line: $(cat "$WORK/resident-$node.err")"
done
# Each mount sees every caller on line, those of the other mount's nodes too.
expected_on_line=$(for node in $(seq 16); do echo "$node on R$node"; done)
for mount in "$M1" "$M2"; do
  [ "$(timeout 60 "$BIN_DIR/nodes_on_line" "$mount/resident")" = "$expected_on_line" ] ||
    fail "$mount does not see the 16 callers on line: $("$BIN_DIR/nodes_on_line" "$mount/resident" | head -4)"
done
for node in $(seq 16); do
  timeout 60 "$NODEHOST" hangup --sysdir "$(mount_of "$node")/resident" --node "$node" \
    >/dev/null 2>>"$WORK/resident.errors" &
  hangups[node]=$!
done
: >"$WORK/resident.kept"
: >"$WORK/resident.refused"
for node in $(seq 16); do
  hung_up=0
  wait "${hangups[node]}" || hung_up=$?
  recorded=0
  wait "${resident[node]}" || recorded=$?
  [ "$hung_up" -eq "$recorded" ] || fail "node $node: hangup says $hung_up, the call $recorded"
  if [ "$hung_up" -eq 0 ]; then echo "R$node" >>"$WORK/resident.kept"; else echo "R$node" >>"$WORK/resident.refused"; fi
done
check_board resident 16
expected_off=$(for node in $(seq 16); do echo "$node off"; done)
all_off() { [ "$(timeout 60 "$BIN_DIR/nodes_on_line" "$1/resident" 16)" = "$expected_off" ]; }
for mount in "$M1" "$M2"; do
  wait_for 10 all_off "$mount" ||
    fail "$mount still sees callers on line after the hang-ups: $("$BIN_DIR/nodes_on_line" "$mount/resident" 16 | grep -v off | head -4)"
done
echo "  both mounts saw the 16 callers on line, and none after the hang-ups"
[ ! -s "$WORK/resident.refused" ] || fail "refused: $(head -3 "$WORK/resident.errors")"

echo "a viewer and the log listed on the first mount while 8 nodes write on both"
board="$M1/watched"
mkdir "$board"
call --sysdir "$board" --node 1 --name "FIRST" >/dev/null 2>&1 || fail "the first call failed"
# The log followed on the first mount, as the calls land through the second.
timeout 600 "$NODEHOST" log --sysdir "$board" --follow --csv >"$WORK/followed" 2>"$WORK/follow.err" &
follower=$!
PIDS+=("$follower")
wait_for 30 grep -q FIRST "$WORK/followed" || fail "log --follow did not print the first call"
race 8 10 watched mount_of &
writers=$!
# The rows the viewer shows, and what its CALLERS line says, must agree; the
# number of calls the viewer and the log show never goes down while calls
# are added, and the viewer shows every call the log listed before it. The
# first mount takes calls too, so its client holds pages of the log that the
# second mount's calls have made stale: no record may read as zeros there
# (a date of 1900-00-00).
view_calls() {
  local shown rows callers
  shown=$(timeout 60 "$NODEHOST" view --sysdir "$1" --date "$DATE" --read-only --output text \
    --pause-unit-ms 0 -- 0 327) || fail "the viewer failed on $1"
  rows=$(grep -c -E '^║ (N[0-9]+C[0-9]+|FIRST) +║' <<<"$shown" || true)
  callers=$(sed -n 's/.*CALLERS:= \([0-9]*\).*/\1/p' <<<"$shown")
  [ "$rows" = "$callers" ] || fail "the viewer shows $rows calls and says CALLERS $callers"
  echo "$rows"
}
viewed=0 listed=0 looks=0 worst=0
while kill -0 "$writers" 2>/dev/null && [ "$looks" -lt 500 ]; do
  started=$(date +%s%N)
  now_viewed=$(view_calls "$board")
  worst=$(((($(date +%s%N) - started) / 1000000) > worst ? ($(date +%s%N) - started) / 1000000 : worst))
  timeout 60 "$NODEHOST" log --sysdir "$board" --csv >"$WORK/listed" || fail "the log listing failed"
  now_listed=$(($(wc -l <"$WORK/listed") - 1))
  ! grep -q ',1900-' "$WORK/listed" || fail "a record reads as zeros: $(grep -c ',1900-' "$WORK/listed") of $now_listed"
  [ "$now_viewed" -ge "$viewed" ] || fail "the viewer went from $viewed calls to $now_viewed"
  [ "$now_viewed" -ge "$listed" ] || fail "the viewer shows $now_viewed calls after the log listed $listed"
  [ "$now_listed" -ge "$listed" ] || fail "the log went from $listed calls to $now_listed"
  viewed=$now_viewed listed=$now_listed looks=$((looks + 1))
done
wait "$writers"
echo "FIRST" >>"$WORK/watched.kept"
check_board watched 81
followed_all() { [ "$(tail -n +2 "$WORK/followed" | wc -l)" -ge 81 ]; }
wait_for 30 followed_all || fail "log --follow printed $(tail -n +2 "$WORK/followed" | wc -l) of 81 calls"
kill "$follower" 2>/dev/null || true
wait "$follower" 2>/dev/null || true
tail -n +2 "$WORK/followed" | cut -d, -f12 | sort | cmp -s - <(sort "$WORK/watched.kept") ||
  fail "log --follow on the first mount did not print each call once: $(tail -n +2 "$WORK/followed" | cut -d, -f12 | sort | uniq -d | head -3)"
echo "  log --follow on the first mount printed each of the 81 calls once"
[ "$(view_calls "$board")" -eq "$(wc -l <"$WORK/watched.kept")" ] ||
  fail "the viewer on the first mount misses calls made on the second"
echo "  $looks looks while writing, the slowest view $worst ms"

echo "the DOS sharing rules across the mounts"
mkdir "$M1/shared"
"$BIN_DIR/share_across_mounts" "$M1/shared" "$M2/shared" | sed 's/^/  /'
[ "${PIPESTATUS[0]}" -eq 0 ] || fail "a sharing rule did not hold across the mounts"

echo "the log replaced on the first mount, then a call on the second"
board="$M2/race-8"
logged_names "$board" >/dev/null
mv "$M1/race-8/BINLOG.WYX" "$M1/race-8/BINLOG.OLD"
call --sysdir "$board" --node 2 --name "AFTER" >/dev/null 2>"$WORK/after.err" ||
  fail "the call after the log was replaced failed: $(cat "$WORK/after.err")"
# With Gluster's defaults the second mount may go on naming the moved file
# for its entry timeout (a second): the call then lands in the old log.
in_new=$(logged_names "$WORK/brick/race-8" 2>/dev/null | grep -c -x AFTER || true)
in_old=$(logged_names "$WORK/brick/race-8" --file BINLOG.OLD | grep -c -x AFTER || true)
[ $((in_new + in_old)) -eq 1 ] || fail "the call after the replacing is in $in_new new, $in_old old logs"
[ "$SETTINGS" != strict ] || [ "$in_new" -eq 1 ] || fail "the call went into the moved log"
echo "  the call went into the $([ "$in_new" -eq 1 ] && echo new || echo moved) log"
echo "logs made on the first mount just after the second found none there"
for board in fresh-1 fresh-2 fresh-3; do
  mkdir "$M1/$board"
  stat "$M2/$board/BINLOG.WYX" >/dev/null 2>&1 || true
  call --sysdir "$M1/$board" --node 1 --name "FIRST" >/dev/null 2>&1 || fail "the first call failed"
  call --sysdir "$M2/$board" --node 2 --name "SECOND" >/dev/null 2>"$WORK/fresh.err" ||
    fail "the call on the second mount failed: $(cat "$WORK/fresh.err")"
  [ "$(logged_names "$WORK/brick/$board" | sort | tr '\n' ' ')" = "FIRST SECOND " ] ||
    fail "$board does not hold both calls"
done
echo "  every call kept"
echo "the operations one uncontended hang-up makes on the mount (docs/machines.md lists them)"
if strace -f -o /dev/null true 2>/dev/null; then
  mkdir "$M1/traced"
  call --sysdir "$M1/traced" --node 1 --name FIRST >/dev/null 2>&1 || fail "the first call failed"
  # LeakSanitizer cannot run under a tracer: a sanitized build checks no leaks here.
  ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 \
    timeout 120 strace -f -qq -o "$WORK/traced.strace" -e trace=%file,%desc "$NODEHOST" call \
    --date "$DATE" --logon 10:00:00 --baud 28800 --sysdir "$M1/traced" --node 1 --name TRACED \
    >/dev/null 2>"$WORK/traced.err" || fail "the traced call failed: $(tail -3 "$WORK/traced.err")"
  # WHAT NAME and the most times it may come (tests/mount_calls.py names them).
  cat >"$WORK/allowed" <<'LIST'
open FOLDER 1
look-up BINLOG.WYX 2
open BINLOG.WYX 1
lock BINLOG.WYX 2
xattr BINLOG.WYX 1
size BINLOG.WYX 1
seek BINLOG.WYX 1
write BINLOG.WYX 1
flush BINLOG.WYX 1
close BINLOG.WYX 1
open BINLOG.CON 1
write BINLOG.CON 1
flush BINLOG.CON 1
close BINLOG.CON 1
open NODEHOST.LOG 1
lock NODEHOST.LOG 2
size NODEHOST.LOG 1
seek NODEHOST.LOG 1
write NODEHOST.LOG 1
flush NODEHOST.LOG 1
close NODEHOST.LOG 1
LIST
  python3 "$(dirname "$0")/mount_calls.py" "$WORK/traced.strace" "$M1/traced" >"$WORK/traced.calls"
  beyond=$(sort "$WORK/traced.calls" | uniq -c | awk -v allowed="$WORK/allowed" '
    BEGIN { while ((getline line < allowed) > 0) { n = split(line, f, " "); most[f[1] " " f[2]] = f[3] } }
    { what = $2 " " $3; if ($1 > most[what] + 0) print $1 "x " what " (at most " most[what] + 0 ")" }')
  [ -z "$beyond" ] || fail "the hang-up made operations beyond the documented ones: $(echo "$beyond" | tr '\n' ';')"
  echo "  $(wc -l <"$WORK/traced.calls") operations, none beyond the list"
else
  echo "  skipped: strace cannot trace here"
fi

# With one brick its death refuses the calls; with two, the other copy
# keeps them, and the restarted brick is healed to hold the same.
# The brick that stays up is the truth the calls are checked against.
if [ "${REPLICA:-1}" = 2 ]; then
  down_status=0 down_said=kept truth=$WORK/brick2/outage
else
  down_status=1 down_said=refused truth=$WORK/brick/outage
fi
echo "the brick killed while 4 nodes on each machine call, then started again"
board="$M1/outage"
mkdir "$board" "$WORK/outage"
# The phase the calls are in, given its name whole (a reader never meets it
# half written).
set_phase() {
  echo "$1" >"$WORK/outage.phase.new"
  mv "$WORK/outage.phase.new" "$WORK/outage.phase"
}
set_phase up
# Node N calls until told to stop (at most 600 calls); each call's name,
# exit status and the phase it began in go to $WORK/outage.calls, what it
# said to $WORK/outage/NAME. No call begins while the mounts are made again.
for node in $(seq 8); do
  (
    for c in $(seq 600); do
      [ ! -e "$WORK/outage.stop" ] || break
      name="N${node}C${c}"
      phase=$(cat "$WORK/outage.phase")
      if [ "$phase" = remounting ]; then
        sleep 0.1
        continue
      fi
      status=0
      call --sysdir "$(mount_of "$node")/outage" --node "$node" --name "$name" \
        >/dev/null 2>"$WORK/outage/$name" || status=$?
      echo "$name $status $phase" >>"$WORK/outage.calls"
    done
  ) &
  PIDS+=($!)
  outage_callers[node]=$!
done
# How many calls of phase $1 ended with status $2.
calls_in() { awk -v phase="$1" -v status="$2" '$3 == phase && $2 == status' "$WORK/outage.calls" 2>/dev/null | wc -l; }
# Whether at least $3 calls of phase $1 ended with status $2.
calls_at_least() { [ "$(calls_in "$1" "$2")" -ge "$3" ]; }
wait_for 60 calls_at_least up 0 8 || fail "the calls before the brick was killed were not kept"
brick=$(brick_pid "$WORK/brick")
is_ours "$brick" glusterfsd || fail "the brick's pid file names no brick of ours"
set_phase down
kill -9 "$brick"
wait_for 30 sh -c "! kill -0 $brick 2>/dev/null" || fail "the brick did not end"
wait_for 120 calls_at_least down "$down_status" 8 ||
  fail "the calls with the brick down were not $down_said: $(tail -3 "$WORK/outage.calls" | tr '\n' ' ')"
set_phase restarting
cli volume start board force || fail "the brick did not start again: $(tail -2 "$WORK/log/cli.out")"
wait_for 30 is_ours "$(brick_pid "$WORK/brick")" glusterfsd || fail "no brick runs after the start"
set_phase again
kept_again() { [ "$(awk '$3 == "again" && $2 == 0 { sub(/C.*/, "", $1); print $1 }' "$WORK/outage.calls" | sort | uniq -c | awk '$1 >= 2' | wc -l)" -eq 8 ]; }
last_refused() { awk -v phase="$1" '$3 == phase && $2 != 0 { name = $1 } END { print name }' "$WORK/outage.calls"; }
# Gluster's client finds a restarted brick again by itself, most times; when
# it still has no server a minute on, it is mounted again, as a sysop would.
if ! wait_for 60 kept_again && grep -q "Transport endpoint is not connected" "$WORK/outage/$(last_refused again)"; then
  echo "  a client did not find the restarted brick in 60 s: both mounted again"
  set_phase remounting
  sleep 2 # the calls begun before end: with no server each is refused at once
  remount_client "$M1"
  remount_client "$M2"
  set_phase again
fi
wait_for 120 kept_again || fail "not every node had two calls kept after the restart: $(calls_in again 0) kept, $(calls_in again 1) refused, the last as: $(cat "$WORK/outage/$(last_refused again)"); the first client's log ends: $(grep -E "\] [EW] \[" "$WORK/log/m1.log" | tail -3)"
touch "$WORK/outage.stop"
wait "${outage_callers[@]}"
echo "  before: $(calls_in up 0) kept; brick down: $(calls_in down 0) kept, $(calls_in down 1) refused, $(calls_in down 3) in doubt; restarting: $(calls_in restarting 0) kept, $(calls_in restarting 1) refused; again: $(calls_in again 0) kept, $(calls_in again 1) refused"
! grep -q -v -E '^N[0-9]+C[0-9]+ [0-9]+ (up|down|restarting|again)$' "$WORK/outage.calls" ||
  fail "the list of the calls has a torn line: $(grep -v -E '^N[0-9]+C[0-9]+ [0-9]+ [a-z]+$' "$WORK/outage.calls" | head -2)"
# What each refusal said: its cause, never the folder's absence.
awk '$2 != 0 { print $1 }' "$WORK/outage.calls" >"$WORK/outage.refused"
while read -r name; do
  said=$(cat "$WORK/outage/$name")
  ! grep -q "is not a folder" <<<"$said" || fail "$name was refused as if the folder were not there: $said"
  grep -q -E "Transport endpoint is not connected|held by another node" <<<"$said" ||
    fail "$name was refused without its cause: $said"
done <"$WORK/outage.refused"
if [ -s "$WORK/outage.refused" ]; then
  echo "  refused for: $(cat "$WORK"/outage/* | grep -o -E "Transport endpoint is not connected|held by another node" | sort | uniq -c | tr -s ' \n' ' ')"
  echo "  as: $(sort -u "$WORK"/outage/* | head -3 | tr '\n' ' ')"
fi
# Every call said kept is on the brick once, none said refused is, a call in
# doubt is there at most once, no record is torn, and both machines' log and
# viewer list the brick's log.
size=$(stat -c %s "$truth/BINLOG.WYX")
[ $((size % RECORD)) -eq 0 ] || fail "the log's $size bytes end in a torn record"
logged_names "$truth" | sort >"$WORK/logged"
[ "$(wc -l <"$WORK/logged")" -eq "$((size / RECORD))" ] || fail "a record is no call"
[ -z "$(uniq -d "$WORK/logged")" ] || fail "recorded twice: $(uniq -d "$WORK/logged" | head -3)"
awk '$2 == 0 { print $1 }' "$WORK/outage.calls" | sort >"$WORK/outage.kept"
lost=$(comm -23 "$WORK/outage.kept" "$WORK/logged" | head -3)
[ -z "$lost" ] || fail "said kept and not on the brick: $lost"
unsaid=$(awk '$2 != 3 { print $1 }' "$WORK/outage.calls" | sort | comm -12 - "$WORK/logged" | comm -23 - "$WORK/outage.kept" | head -1)
[ -z "$unsaid" ] || fail "said not recorded and on the brick: $unsaid: $(cat "$WORK/outage/$unsaid")"
# The viewer holds the newest 327 calls at most (its buffer's 64 KB).
viewable=$(wc -l <"$WORK/logged")
viewable=$((viewable < 327 ? viewable : 327))
for mount in "$M1" "$M2"; do
  logged_names "$mount/outage" | sort | cmp -s - "$WORK/logged" ||
    fail "the log listed on $mount is not the log on the brick"
  on_screen=$(view_calls "$mount/outage")
  [ "$on_screen" -eq "$viewable" ] ||
    fail "the viewer on $mount shows $on_screen calls, not $viewable of the brick's $(wc -l <"$WORK/logged")"
done
echo "  each of the $(wc -l <"$WORK/outage.kept") calls said kept is on the brick once, and both machines list and view them"
if [ "${REPLICA:-1}" = 2 ]; then
  bricks_agree() {
    local log
    for log in "$WORK"/brick/*/BINLOG.WYX; do
      cmp -s "$log" "$WORK/brick2/${log#"$WORK/brick/"}" || return 1
    done
  }
  # A heal asked for while the self-heal daemon is already at it is refused;
  # the copies are healed all the same, which is what is checked.
  cli volume heal board || echo "  the heal asked for was refused ($(tail -1 "$WORK/log/cli.out")); the daemon heals"
  wait_for 120 bricks_agree || fail "the two bricks' copies of the logs differ: $(tail -1 "$WORK/log/cli.out")"
  echo "  both bricks hold the same logs"
fi
echo "PASSED"
