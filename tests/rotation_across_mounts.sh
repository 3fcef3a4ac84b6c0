#!/usr/bin/env bash
# Rotation across two machines: the system folder on one GlusterFS volume
# mounted twice (two_mounts.sh), 32 calls hanging up through both mounts in
# four waves while each mount rotates the log in turn. A wave starts once the
# rotations have moved the calls before it out, so every race holds calls and
# rotations at once however fast or loaded the machine is. Then every call
# said kept is in exactly one file of the log (the log or one generation),
# none torn, and no generation grew once it was made.
#
# Usage: rotation_across_mounts.sh BIN_DIR strict|defaults
# Exits 77 (skipped) when not root, without Gluster or FUSE, or where no
# network namespace can be made.
set -euo pipefail

BIN_DIR=$1
SETTINGS=$2
NODEHOST="$BIN_DIR/nodehost"
readonly RECORD=200 # bytes of one call record
readonly CALLS=32
readonly WAVE=8 # calls let go at once
# shellcheck source=tests/two_mounts.sh
source "$(dirname "$0")/two_mounts.sh"

mount_of() { if (($1 % 2)); then echo "$M1"; else echo "$M2"; fi; }
# The names of the calls in one file of board $1's log on the brick, one a line.
names_in() { timeout 60 "$NODEHOST" log --sysdir "$WORK/brick/$1" --file "$2" --generations 0 --csv | tail -n +2 | cut -d, -f12; }

# Under Gluster's defaults a client may hold a name for a second after the
# other mount rotated the log, and an operation through it now and then meets
# "Stale file handle"; the call or rotation is then refused and says so (its
# record is in no file, which the race checks). Prints what file $1 said when
# it is that refusal under the defaults; false otherwise.
said_stale() {
  [ "$SETTINGS" = defaults ] && grep -q "Stale file handle" "$1" && head -1 "$1"
}

# A wave of calls in board $1, nodes $2 on, through both mounts; the kept
# ones go to $3.
wave() {
  local callers=()
  for node in $(seq "$2" $(($2 + WAVE - 1))); do
    (
      if timeout 120 "$NODEHOST" call --sysdir "$(mount_of "$node")/$1" --node "$node" \
        --baud 28800 --name "Caller $node" --share-retry-ms 60000 2>"$WORK/call$node.err"; then
        echo "Caller $node" >>"$3"
      else
        if said_stale "$WORK/call$node.err" >>"$WORK/stale"; then
          echo "Caller $node" >>"$WORK/refused"
        else
          echo "Caller $node: $(cat "$WORK/call$node.err")" >>"$WORK/errors"
        fi
      fi
    ) &
    callers+=($!)
  done
  for pid in "${callers[@]}"; do wait "$pid" || true; done
}

# Waits up to two minutes until file $1 lists $2 generations made.
wait_for_generation() {
  for _ in $(seq 1200); do
    [ "$(wc -l <"$1")" -lt "$2" ] || return 0
    [ ! -s "$WORK/errors" ] || return 0
    sleep 0.1
  done
  fail "no rotation moved wave $2 out in two minutes"
}

# One race in board $1 (a folder on the volume): the calls through both
# mounts, each mount rotating in turn until they are done; every call kept in
# exactly one file, none torn, no generation grown. The generations made go
# to $WORK/$1.made.
race() {
  local board=$1 made=$WORK/$1.made kept=$WORK/$1.kept
  mkdir "$M1/$board"
  : >"$M1/$board/BINLOG.WYX"
  : >"$kept"
  : >"$made"
  touch "$WORK/rotating"
  (
    # Each mount in turn, until the calls are done; at most 20000 rotations
    # and 10 minutes.
    for round in $(seq 20000); do
      [ -e "$WORK/rotating" ] && ((SECONDS < 600)) || break
      if ! said=$(timeout 60 "$NODEHOST" log rotate --sysdir "$(mount_of "$round")/$board" \
        --wait 60 2>"$WORK/rotation.err"); then
        said_stale "$WORK/rotation.err" >>"$WORK/stale" && continue
        echo "rotation $round failed: $(cat "$WORK/rotation.err")" >>"$WORK/errors"
        break
      fi
      generation=${said##* is now }
      if [ "$generation" != "$said" ]; then
        echo "$generation $(stat -c %s "$WORK/brick/$board/$generation")" >>"$made"
      fi
    done
  ) &
  local rotator=$!
  PIDS+=("$rotator")
  for first in $(seq 1 "$WAVE" "$CALLS"); do
    wave "$board" "$first" "$kept"
    wait_for_generation "$made" "$(((first - 1) / WAVE + 1))"
  done
  rm "$WORK/rotating"
  wait "$rotator" || true
  [ ! -s "$WORK/errors" ] || fail "$(head -3 "$WORK/errors")"
  refused=0
  [ ! -e "$WORK/refused" ] || refused=$(wc -l <"$WORK/refused")
  [ "$(($(wc -l <"$kept") + refused))" -eq "$CALLS" ] ||
    fail "only $(wc -l <"$kept") of $CALLS calls were kept, $refused refused for a stale handle"

  : >"$WORK/logged"
  for file in "$WORK/brick/$board"/BINLOG.WYX "$WORK/brick/$board"/BINLOG.[0-9][0-9][0-9]; do
    [ -e "$file" ] || continue
    size=$(stat -c %s "$file")
    [ $((size % RECORD)) -eq 0 ] || fail "${file##*/}: $size bytes end in a torn record"
    names_in "$board" "${file##*/}" >>"$WORK/logged"
  done
  sort -o "$WORK/logged" "$WORK/logged"
  doubled=$(uniq -d "$WORK/logged" | head -3)
  [ -z "$doubled" ] || fail "in two files: $doubled"
  sort "$kept" | cmp -s - "$WORK/logged" ||
    fail "the files do not hold each kept call: $(sort "$kept" | comm -3 - "$WORK/logged" | head -3)"
  while read -r generation size; do
    [ "$(stat -c %s "$WORK/brick/$board/$generation")" -eq "$size" ] || fail "$generation grew once made"
  done <"$made"
  echo "  $(wc -l <"$kept") calls kept in $(($(wc -l <"$made") + 1)) files, each once"
  [ ! -s "$WORK/stale" ] || echo "  refused and said so for a stale handle: $(wc -l <"$WORK/stale") ($(sort -u "$WORK/stale" | head -2 | tr '\n' ' '))"
}

race board
