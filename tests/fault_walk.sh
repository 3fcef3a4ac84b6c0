#!/usr/bin/env bash
# The fault walk: every system call of a hang-up (`call`), of a call on line
# (`call --wait-hangup`), of the `hangup` that ends it and of a viewer run,
# each one in turn made to fail with each error of ERRORS or the process
# killed there (strace's fault injection). After each point:
#   - the caller log is whole records, and the records before it unchanged;
#   - the host's log is whole lines;
#   - the exit status agrees with the log: 0 the record is there once, 1 it
#     is not there, 3 either; a viewer's 0 drew the whole table, its 1 wrote
#     nothing; a process killed or ended otherwise may leave either.
# Every point is one row of the table of points (scenario, system call, its
# Nth call, fault); the walk prints how many it ran and each disagreement.
# Usage: [WALK_FAULTS="KILL EIO"] tests/fault_walk.sh BIN_DIR [SCENARIO...]
#   scenarios: call, resident, hangup, view (all by default)
# Exits 77 (skipped) without strace.
set -euo pipefail
bin=$(cd "$1" && pwd)
shift
scenarios=("$@")
[ ${#scenarios[@]} -gt 0 ] || scenarios=(call resident hangup view)
command -v strace >/dev/null || {
  echo "skipped: strace is not installed (apt-get install strace)"
  exit 77
}
strace -o /dev/null -qq -e inject=getpid:error=EIO true 2>/dev/null || {
  echo "skipped: strace cannot trace or inject faults here (ptrace refused)"
  exit 77
}
# WALK_FAULTS, words, chooses the faults (the sanitizers' build: KILL only).
read -ra faults <<<"${WALK_FAULTS:-KILL EIO ENOSPC EINTR EAGAIN ENOMEM EACCES ESTALE}"
# The system calls whose failure is no fault a program can meet or answer.
never='^(execve|exit|exit_group|rt_sigreturn)$'
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
parallel=$(($(nproc) > 2 ? $(nproc) - 1 : 1))
host="$bin/nodehost"
call_args=(--node 2 --date 2026-03-12 --logon 10:00:00 --minutes 5 --baud 9600 --name Walker)

# A board with two calls in its log and a line in its host's log.
make_board() {
  mkdir -p "$1"
  local at
  for at in 09:00:00 09:10:00; do
    "$host" call --sysdir "$1" --node 1 --date 2026-03-12 --logon "$at" --baud 9600 >/dev/null
  done
}
make_board "$root/template"
cp "$root/template/BINLOG.WYX" "$root/before"

# Waits up to 5 s for the node's socket, while the process PID lives.
wait_on_line() {
  for _ in $(seq 100); do
    [ -S "$1/.nodehost-node2.sock" ] && return 0
    [ -d "/proc/$2" ] || return 1
    sleep 0.05
  done
  return 1
}

# Whether the process PID (a child of this shell, not yet waited for, so the
# pid is still its) runs: neither gone nor a zombie.
runs() { # PID
  local state
  state=$(sed -n 's/^State:[[:space:]]*\([A-Z]\).*/\1/p' "/proc/$1/status" 2>/dev/null) || return 1
  [ -n "$state" ] && [ "$state" != Z ]
}

# Ends the call PID (a child of this shell, under `timeout`, which leads its
# own process group) unless it ended: SIGKILL to the whole group (timeout,
# strace and the traced call), which records nothing, so the log shows only
# what the hang-up did. After a hang-up said 0 or 3 the call is given 5 s to
# end by itself; after any other status it has nothing left to write that
# the check would not allow.
end_call() { # PID STATUS
  for _ in $(seq 100); do
    [ "$2" -eq 0 ] || [ "$2" -eq 3 ] || break
    runs "$1" || break
    sleep 0.05
  done
  if [ -d "/proc/$1" ]; then kill -KILL -- "-$1" 2>/dev/null || true; fi
  { wait "$1" || true; } 2>/dev/null
}

inject() { # FAULT SYSCALL N: strace's option
  if [ "$1" = KILL ]; then echo "inject=$2:signal=KILL:when=$3"; else echo "inject=$2:error=$1:when=$3"; fi
}

# The agreement of STATUS with the board's logs; prints a disagreement.
check_call() { # BOARD STATUS WHAT
  local board=$1 status=$2 what=$3 size count
  size=$(stat -c %s "$board/BINLOG.WYX")
  count=$(((size - 400) / 200))
  if [ $((size % 200)) -ne 0 ] || [ "$size" -lt 400 ]; then
    echo "$what: exit $status, the log is $size bytes, not whole records"
  elif ! cmp -s -n 400 "$root/before" "$board/BINLOG.WYX"; then
    echo "$what: exit $status, the earlier records changed"
  elif [ "$count" -gt 1 ]; then
    echo "$what: exit $status, $count records added"
  elif [ "$status" -eq 0 ] && [ "$count" -ne 1 ]; then
    echo "$what: exit 0, no record"
  elif [ "$status" -eq 1 ] && [ "$count" -ne 0 ]; then
    echo "$what: exit 1, the record is there"
  fi
  if [ -s "$board/NODEHOST.LOG" ] && { [ "$(tail -c 1 "$board/NODEHOST.LOG" | od -An -c | tr -d ' ')" != '\n' ] ||
    tr -d '\n' <"$board/NODEHOST.LOG" | grep -qaP '\x00'; }; then
    echo "$what: exit $status, the host's log has a torn line"
  fi
}

point_call() { # SYSCALL N FAULT
  local board="$root/p.$BASHPID" status=0
  cp -r "$root/template" "$board"
  (timeout -s KILL 20 strace -o /dev/null -qq -e "$(inject "$3" "$1" "$2")" \
    "$host" call --sysdir "$board" "${call_args[@]}" >/dev/null 2>&1) 2>/dev/null || status=$?
  check_call "$board" "$status" "call $1#$2 $3"
  rm -rf "$board"
}

# The call on line traced, or the hangup (TRACED is resident or hangup).
point_resident() { # TRACED SYSCALL N FAULT
  local board="$root/p.$BASHPID" status=0 call
  cp -r "$root/template" "$board"
  local trace=(timeout -s KILL 30 strace -o /dev/null -qq -e "$(inject "$4" "$2" "$3")")
  local on_line=("$host" call --sysdir "$board" "${call_args[@]}" --wait-hangup)
  local on_its_own=(timeout -s KILL 30)
  local hangup=(timeout -s KILL 30 "$host" hangup --sysdir "$board" --node 2 --timeout 5)
  if [ "$1" = resident ]; then
    "${trace[@]}" "${on_line[@]}" >/dev/null 2>&1 &
  else
    "${on_its_own[@]}" "${on_line[@]}" >/dev/null 2>&1 &
    hangup=("${trace[@]}" "${hangup[@]:3}")
  fi
  call=$!
  if wait_on_line "$board" "$call"; then
    ("${hangup[@]}" >/dev/null 2>&1) 2>/dev/null || status=$?
  else
    status=1 # never on line: nothing to hang up, nothing may be recorded
  fi
  end_call "$call" "$status"
  check_call "$board" "$status" "$1 $2#$3 $4"
  rm -rf "$board"
}

# A page: 0 with the whole table, or 1 with nothing written.
point_view() { # SYSCALL N FAULT
  local board="$root/p.$BASHPID" status=0
  cp -r "$root/template" "$board"
  (timeout -s KILL 20 strace -o /dev/null -qq -e "$(inject "$3" "$1" "$2")" \
    "$host" view --sysdir "$board" --date 2026-03-12 --output html >"$board/page" 2>/dev/null) \
    2>/dev/null || status=$?
  if [ "$status" -eq 0 ] && ! sed 's/<[^>]*>//g' "$board/page" | grep -q 'CALLERS:= 2 '; then
    echo "view $1#$2 $3: exit 0 without the whole table"
  elif [ "$status" -eq 1 ] && [ -s "$board/page" ]; then
    echo "view $1#$2 $3: exit 1, and the page was written"
  fi
  cmp -s "$root/before" "$board/BINLOG.WYX" || echo "view $1#$2 $3: the log changed"
  rm -rf "$board"
}
export -f point_call point_resident point_view check_call inject wait_on_line end_call runs
export root host never
export call_args_text="${call_args[*]}"

# The points of a scenario: each system call its traced run made, each time,
# each fault; "SCENARIO SYSCALL N FAULT" a line.
points_of() { # SCENARIO
  local board="$root/trace" trace="$root/trace.txt" call
  rm -rf "$board"
  cp -r "$root/template" "$board"
  case $1 in
    call) strace -o "$trace" -qq "$host" call --sysdir "$board" "${call_args[@]}" >/dev/null 2>&1 ;;
    view) strace -o "$trace" -qq "$host" view --sysdir "$board" --date 2026-03-12 --output html \
      >/dev/null 2>&1 ;;
    resident | hangup)
      if [ "$1" = resident ]; then
        timeout -s KILL 30 strace -o "$trace" -qq "$host" call --sysdir "$board" \
          "${call_args[@]}" --wait-hangup >/dev/null 2>&1 &
      else
        timeout -s KILL 30 "$host" call --sysdir "$board" "${call_args[@]}" --wait-hangup \
          >/dev/null 2>&1 &
      fi
      call=$!
      wait_on_line "$board" "$call" || true
      if [ "$1" = resident ]; then
        timeout -s KILL 30 "$host" hangup --sysdir "$board" --node 2 >/dev/null 2>&1 || true
      else
        timeout -s KILL 30 strace -o "$trace" -qq "$host" hangup --sysdir "$board" --node 2 \
          >/dev/null 2>&1 || true
      fi
      end_call "$call" 0
      ;;
  esac
  sed -n 's/^\([a-z0-9_]*\)(.*/\1/p' "$trace" | grep -Ev "$never" | sort | uniq -c |
    while read -r count name; do
      for n in $(seq "$count"); do
        for fault in "${faults[@]}"; do echo "$1 $name $n $fault"; done
      done
    done
}

: >"$root/points"
for scenario in "${scenarios[@]}"; do points_of "$scenario" >>"$root/points"; done
total=$(wc -l <"$root/points")
echo "the walk: $total points over ${scenarios[*]}"
[ "$total" -gt 0 ] || {
  echo "FAIL: the traced runs gave no points"
  exit 1
}
# shellcheck disable=SC2016
xargs -P "$parallel" -L 1 bash -c '
  read -ra call_args <<<"$call_args_text"
  case $0 in
    call) point_call "$1" "$2" "$3" ;;
    view) point_view "$1" "$2" "$3" ;;
    *) point_resident "$0" "$1" "$2" "$3" ;;
  esac' <"$root/points" >"$root/disagreements" 2>"$root/noise" || true
# The shell's notices of the processes the walk killed are no finding; a
# process that ended by another signal is counted (glibc ends itself when its
# own memory or futex calls fail in ways no kernel answers).
grep -Ev ' (Killed|Segmentation fault|Aborted) ' "$root/noise" >&2 || true
crashed=$(grep -cE ' (Segmentation fault|Aborted) ' "$root/noise" || true)
[ "$crashed" -eq 0 ] || echo "$crashed points ended the process by SIGSEGV or SIGABRT"
# The processes of the walk still running: each names a board of its own
# folder on its command line.
leftovers() {
  local proc line
  for proc in /proc/[0-9]*; do
    line=$(tr '\0' ' ' 2>/dev/null <"$proc/cmdline") || continue
    [[ $line == *"$root/"* ]] && echo "${proc#/proc/} $line"
  done
  return 0
}
left=
for _ in $(seq 50); do
  left=$(leftovers)
  [ -z "$left" ] && break
  sleep 0.1
done
if [ -n "$left" ]; then
  echo "$left"
  echo "FAIL: $(wc -l <<<"$left") processes of the walk outlived it"
  while read -r pid _; do
    [[ $(tr '\0' ' ' 2>/dev/null <"/proc/$pid/cmdline") == *"$root/"* ]] && kill -KILL "$pid"
  done <<<"$left"
  exit 1
fi
if [ -s "$root/disagreements" ]; then
  sort "$root/disagreements"
  echo "FAIL: $(wc -l <"$root/disagreements") of $total points disagree"
  exit 1
fi
echo "all $total points agree"
