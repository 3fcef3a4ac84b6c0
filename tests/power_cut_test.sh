#!/usr/bin/env bash
# A power cut right after a call said it was kept: the system folder on an
# ext4 file system in a disk image, loop-mounted in a mount namespace of the
# test's own. After each `call` that exits 0 the image is copied at once, as
# the disk stands at that moment (what is only in the page cache is not in
# the copy); each copy is checked with e2fsck, as the next boot would, then
# mounted read-only, and must hold every call said kept until then, whole,
# and a host's log of whole lines.
# Usage: tests/power_cut_test.sh BIN_DIR
# Exits 77 (skipped) when not root, or without loop devices or e2fsprogs.
set -euo pipefail
bin=$(cd "$1" && pwd)
calls=5
skip() {
  echo "skipped: $*"
  exit 77
}
[ "$(id -u)" -eq 0 ] || skip "needs root, to mount a disk image"
command -v mkfs.ext4 >/dev/null && command -v e2fsck >/dev/null || skip "e2fsprogs is not installed"
[ -e /dev/loop-control ] || skip "no loop devices (/dev/loop-control)"
command -v unshare >/dev/null || skip "unshare is not installed"
# A chroot's root is no mount point, and there no mount namespace can be made.
unshare --mount --propagation private true 2>/dev/null ||
  skip "no mount namespace can be made here (a chroot?)"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
truncate -s 64M "$work/disk.img"
mkfs.ext4 -q -F "$work/disk.img"
mkdir "$work/disk" "$work/copy"

# In a mount namespace of its own, so that no mount outlives the test: the
# loop devices go with their mounts (mount -o loop sets them to clear).
unshare --mount --propagation private bash -s "$bin" "$work" "$calls" <<'INSIDE'
set -euo pipefail
bin=$1 work=$2 calls=$3
fail() { echo "FAIL: $*" >&2; exit 1; }
mount -o loop "$work/disk.img" "$work/disk" || { echo "skipped: cannot loop-mount a disk image"; exit 77; }
trap 'umount "$work/disk" 2>/dev/null || true; umount "$work/copy" 2>/dev/null || true' EXIT
mkdir "$work/disk/bbs"
sync
for i in $(seq "$calls"); do
  "$bin/nodehost" call --sysdir "$work/disk/bbs" --node "$i" --date 2026-03-12 --logon "10:0$i:00" \
    --minutes 3 --baud 9600 --name "Caller $i" 2>"$work/err" || fail "call $i: $(cat "$work/err")"
  cp --sparse=always "$work/disk.img" "$work/cut-$i.img"
done
kept=$(stat -c %s "$work/disk/bbs/BINLOG.WYX")
[ "$kept" -eq $((calls * 200)) ] || fail "the live log holds $kept bytes, not $((calls * 200))"
for i in $(seq "$calls"); do
  status=0
  e2fsck -fy "$work/cut-$i.img" >"$work/fsck" 2>&1 || status=$?
  [ "$status" -le 1 ] || fail "e2fsck of the copy after call $i: status $status: $(cat "$work/fsck")"
  mount -o loop,ro "$work/cut-$i.img" "$work/copy"
  log="$work/copy/bbs/BINLOG.WYX"
  [ -f "$log" ] || fail "the copy after call $i holds no caller log"
  size=$(stat -c %s "$log")
  [ $((size % 200)) -eq 0 ] || fail "the copy after call $i: a log of $size bytes, not whole records"
  [ "$size" -ge $((i * 200)) ] || fail "the copy after call $i holds $((size / 200)) of the $i calls said kept"
  cmp -s -n $((i * 200)) "$log" "$work/disk/bbs/BINLOG.WYX" ||
    fail "the copy after call $i holds records that differ from the calls said kept"
  hostlog="$work/copy/bbs/NODEHOST.LOG"
  [ "$(grep -c 'Activated' "$hostlog")" -ge "$i" ] || fail "the copy after call $i lacks host-log lines"
  if tr -d '\n' <"$hostlog" | grep -qaP '\x00'; then fail "the copy after call $i: a host's log with NULs"; fi
  umount "$work/copy"
done
echo "every call said kept is in each of the $calls copies"
INSIDE
