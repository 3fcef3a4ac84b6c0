#!/usr/bin/env bash
# Builds the host and the plug-ins, records a handful of calls on several
# nodes into a fresh demo system folder, lists the caller log, and shows
# today's last callers as the viewer draws them.
# Usage: scripts/demo.sh [FOLDER]     (default: demo/bbs, made anew)
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh
cmake --preset release >/dev/null
cmake --build --preset release >/dev/null
nodehost=build/release/bin/nodehost

sysdir=${1:-demo/bbs}
if [ -e "$sysdir" ]; then
  echo "Starting a fresh demo: removing the old $sysdir"
  rm -rf "$sysdir"
fi
mkdir -p "$sysdir"

today=$(date +%F)
call() { "$nodehost" call --sysdir "$sysdir" --date "$today" "$@"; }
call --node 1 --logon 08:02:11 --minutes 14 --baud 28800 --name "Ann Example" \
  --location "Utrecht" --kb-down-total 5000 --download 420 --upload 35
call --node 2 --logon 09:15:40 --minutes 41 --baud 14400 --name "Bram van der Berg" \
  --alias "Ironside" --user-flags 0x800 --as CALLREC5 --location "Amsterdam" --download 1200 --yells 2
call --node 3 --logon 11:30:05 --minutes 3 --baud 0 --name "Sysop" --location "Console"
call --node 1 --logon 13:45:00 --minutes 62 --baud 64000 --name "Claire Dubois" \
  --location "Brussel-Hoofdstad-Noord" --kb-down-total 1000 --download -10 --upload 800
call --node 4 --logon 23:50:07 --minutes 20 --baud 2400 --name "Dieter Müller" \
  --location "Köln" --alias "Dirk" --as CALLREC3 --download 96

# The table starts on a cleared screen, as a caller sees it.
"$nodehost" view --sysdir "$sysdir" --date "$today" --page-length 0 -- 0 L
echo "Above: today's last callers, local logons included, as the viewer shows them on node 1."
echo
echo "The caller log ($sysdir/BINLOG.WYX):"
"$nodehost" log --sysdir "$sysdir"
echo
echo "The host's log ($sysdir/NODEHOST.LOG):"
cat "$sysdir/NODEHOST.LOG"
