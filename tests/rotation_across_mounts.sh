#!/usr/bin/env bash
# Rotation across two machines: the system folder on one GlusterFS volume
# mounted twice (two_mounts.sh), 32 calls hanging up through both mounts while
# each mount rotates the log in turn. Then every call said kept is in exactly
# one file of the log (the log or one generation), none torn, and no
# generation grew once it was made; up to three races, until one made two
# generations or more.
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
# shellcheck source=tests/two_mounts.sh
source "$(dirname "$0")/two_mounts.sh"

mount_of() { if (($1 % 2)); then echo "$M1"; else echo "$M2"; fi; }
# The names of the calls in one file of board $1's log on the brick, one a line.
names_in() { timeout 60 "$NODEHOST" log --sysdir "$WORK/brick/$1" --file "$2" --generations 0 --csv | tail -n +2 | cut -d, -f12; }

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
    # Each mount in turn, until the calls are done; at most 2000 rotations.
    for round in $(seq 2000); do
      [ -e "$WORK/rotating" ] || break
      said=$(timeout 60 "$NODEHOST" log rotate --sysdir "$(mount_of "$round")/$board" --wait 60) ||
        { echo "rotation $round failed" >>"$WORK/errors"; break; }
      generation=${said##* is now }
      if [ "$generation" != "$said" ]; then
        echo "$generation $(stat -c %s "$WORK/brick/$board/$generation")" >>"$made"
      fi
    done
  ) &
  local rotator=$!
  PIDS+=("$rotator")
  local callers=()
  for node in $(seq "$CALLS"); do
    (
      if timeout 120 "$NODEHOST" call --sysdir "$(mount_of "$node")/$board" --node "$node" \
        --baud 28800 --name "Caller $node" --share-retry-ms 60000 2>>"$WORK/errors"; then
        echo "Caller $node" >>"$kept"
      fi
    ) &
    callers+=($!)
  done
  for pid in "${callers[@]}"; do wait "$pid" || true; done
  rm "$WORK/rotating"
  wait "$rotator" || true
  [ ! -s "$WORK/errors" ] || fail "$(head -3 "$WORK/errors")"
  [ "$(wc -l <"$kept")" -eq "$CALLS" ] || fail "only $(wc -l <"$kept") of $CALLS calls were kept"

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
  echo "  $CALLS calls in $(($(wc -l <"$made") + 1)) files, each once"
}

# A loaded machine may let every call in before a rotation meets one: up to
# three races, until one made two generations or more.
for attempt in 1 2 3; do
  race "board$attempt"
  [ "$(wc -l <"$WORK/board$attempt.made")" -lt 2 ] || exit 0
done
fail "the rotations raced too few calls in three races"
