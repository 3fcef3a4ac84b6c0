#!/usr/bin/env bash
# Runs the recipes of docs/boards.md ("On a board") as they stand there, on a
# board in a fresh folder in place of /srv/bbs.
# Usage: tests/on_a_board_test.sh BIN_DIR BOARDS_MD
set -euo pipefail
bin=$1
readme=$2
export PATH="$bin:$PATH"
board=$(mktemp -d)
trap 'rm -rf "$board"' EXIT
fixtures=$(dirname "$0")/drop_files
examples=$(dirname "$0")/../docs/examples

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# The lines of the recipe NAME, /srv/bbs made the test's board.
recipe() {
  awk -v name="<!-- recipe: $1 -->" '
    $0 == name { found = 1; next }
    found && /^```sh/ { inside = 1; next }
    inside && /^```/ { exit }
    inside { print }' "$readme" | sed "s#/srv/bbs#$board#g"
}

# Waits up to 10 seconds for COMMAND to succeed.
eventually() {
  for _ in $(seq 100); do
    if "$@" 2>/dev/null; then return 0; fi
    sleep 0.1
  done
  return 1
}

mkdir -p "$board/node1"
cp "$fixtures/DOOR32.SYS" "$board/node1/DOOR32.SYS"
# The example DOOR.SYS: node 1, logged on at 10:02 with 1200 KB up, 34567 down.
cp "$examples/DOOR.SYS" "$board/node1/DOOR.SYS"
nodehost call --sysdir "$board" --name "Bea Example" --location Delft --baud 9600 >/dev/null
echo "the caller on node 1" > "$board/USERDOES.1"

echo "door"
# The caller's terminal answers the door's cursor position request (TYPED)
# before the caller stays on line and answers the first pause with C (no more
# pauses); a line that closed would stop the table.
door_for() {
  bash -c "$(recipe door)" < <(printf '%b' "$1"; sleep 5)
}
has_bytes() { LC_ALL=C grep -q "$(printf '%b' "$1")" <<<"$2"; }
for caller in utf8 cp437 silent ascii; do
  case $caller in
    utf8) typed='\033[1;2RC' ;;   # moved one column: UTF-8
    cp437) typed='\033[1;3RC' ;;  # two: CP437
    silent) typed='2C' ;;         # no answer: the caller picks CP437 when asked
    *) typed='C' ;;
  esac
  cp "$fixtures/DOOR32.SYS" "$board/node1/DOOR32.SYS"
  [ $caller = ascii ] && sed -i '10s/.*/0\r/' "$board/node1/DOOR32.SYS"
  out=$(door_for "$typed")
  grep -q "Bea Example" <<<"$out" || fail "door, $caller caller: no caller in the table"
  [ $caller = silent ] && { grep -q "Press 1, 2 or 3" <<<"$out" || fail "door: a silent caller not asked"; }
  grep -q "KB'S DLOAD" <<<"$out" || fail "door, $caller caller: no footer"
  case $caller in
    utf8) has_bytes '\xe2\x95\x90' "$out" || fail "door: no UTF-8 frame for a UTF-8 caller" ;;
    cp437 | silent)
      has_bytes '\xcd' "$out" || fail "door: no CP437 frame for a $caller caller"
      ! has_bytes '\xe2\x95' "$out" || fail "door: UTF-8 for a $caller caller" ;;
    ascii)
      ! LC_ALL=C grep -q '[^[:print:][:space:]]' <<<"$out" || fail "door: 8-bit or control bytes for an ASCII caller"
      grep -q '+-----' <<<"$out" || fail "door: no 7-bit frame for an ASCII caller" ;;
  esac
done
cp "$fixtures/DOOR32.SYS" "$board/node1/DOOR32.SYS"

echo "events"
logon=$(recipe events | sed -n '2p')
logoff=$(recipe events | sed -n '4p')
bash -c "$logon" 2>"$board/logon.err"
eventually test -S "$board/.nodehost-node1.sock" || fail "events: the call is not on line"
sed -i '49s/.*/35000\r/' "$board/node1/DOOR.SYS"  # the board at the logoff
bash -c "$logoff" || fail "events: hangup exited $?"
eventually grep -q "Ann Example" <(nodehost log --sysdir "$board") || fail "events: no record"
nodehost log --sysdir "$board" --json | grep '"Ann Example"' | grep -q '"kb_down":433' ||
  fail "events: the record's kilobytes: $(nodehost log --sysdir "$board" --json)"

echo "cron"
recipe cron | sed -E 's/^([^ ]+ ){5}//' | while read -r line; do bash -c "$line"; done
tail -c 128 "$board/CALLERS.ANS" | grep -q "SAUCE00" || fail "cron: no SAUCE record"
grep -q "</html>" "$board/callers.html" || fail "cron: no whole page"
[ "$(cat "$board/USERDOES.1")" = "the caller on node 1" ] || fail "cron: USERDOES.1 changed"

echo "socket"
command -v socat >/dev/null || fail "socket: socat is not installed"
# A port no one listens on now, from the kernel.
free_port() { python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
port=$(free_port)
server=$(recipe socket | tr -d '\\\n' | sed "s/2323/$port/")
timeout 30 bash -c "$server" &
server_pid=$!
connect() { socat -u OPEN:/dev/null TCP:127.0.0.1:$port; }
eventually connect || fail "socket: nothing listens on $port"
# A telnet client's first bytes: IAC DO SUPPRESS-GO-AHEAD; its terminal does
# not answer the cursor position request, and the caller picks CP437 (2).
out=$( (printf '\377\375\0032'; sleep 3) | timeout 10 socat -t 5 - TCP:127.0.0.1:$port | od -An -c | tr -d ' \n')
kill "$server_pid" 2>/dev/null || true
wait "$server_pid" 2>/dev/null || true
grep -q "^377373001377373003" <<<"$out" || fail "socket: no telnet offer"
grep -q "KB'SDLOAD" <<<"$out" || fail "socket: the table stopped before its footer"
echo "activate"
# The example DOOR32.SYS, which says telnet on handle 0: the
# connection systemd-socket-activate hands over as standard input.
if command -v systemd-socket-activate >/dev/null; then
  cp "$examples/DOOR32.SYS" "$board/node1/DOOR32.SYS"
  # The newest record today's, whatever the time of day made of the events' call.
  nodehost call --sysdir "$board" --name "Bea Example" --location Delft --baud 9600 >/dev/null
  port=$(free_port)
  server=$(recipe activate | tr -d '\\\n' | sed "s/2323/$port/")
  timeout 30 bash -c "$server" 2>"$board/activate.err" &
  server_pid=$!
  eventually connect || fail "activate: nothing listens on $port: $(tail -2 "$board/activate.err")"
  # As over socat: no answer to the cursor position request, and CP437 (2) picked.
  out=$( (printf '\377\375\0032'; sleep 3) | timeout 10 socat -t 5 - TCP:127.0.0.1:$port | od -An -c | tr -d ' \n')
  kill "$server_pid" 2>/dev/null || true
  wait "$server_pid" 2>/dev/null || true
  grep -q "^377373001377373003" <<<"$out" || fail "activate: no telnet offer"
  grep -q "BeaExample" <<<"$out" || fail "activate: no caller in the table"
else
  echo "skipped: activate, as systemd-socket-activate is not installed (apt-get install systemd)"
fi
echo "all recipes ran"
