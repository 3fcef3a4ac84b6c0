#!/usr/bin/env bash
# What the flush to the disk costs a hang-up, as markdown for docs/benchmarks.md:
# `nodehost call` on ext4 in a disk image (loop-mounted, in a mount namespace
# of its own) and on tmpfs, where a flush has nothing to do, beside
# `append_once` on the same ext4 with and without its fdatasync; interleaved
# rounds (bench/rounds), medians. Needs root.
# Usage: bench/flush_cost.sh BIN_DIR [ROUNDS]
set -euo pipefail
bin=$(cd "$1" && pwd)
rounds=${2:-41}
[ "$(id -u)" -eq 0 ] || {
  echo "bench/flush_cost.sh: needs root, to mount a disk image" >&2
  exit 1
}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
truncate -s 256M "$work/disk.img"
mkfs.ext4 -q -F "$work/disk.img"
mkdir "$work/ext4" "$work/tmpfs"
unshare --mount --propagation private bash -s "$bin" "$work" "$rounds" <<'INSIDE'
set -euo pipefail
bin=$1 work=$2 rounds=$3
mount -o loop "$work/disk.img" "$work/ext4"
mount -t tmpfs -o size=64M tmpfs "$work/tmpfs"
trap 'umount "$work/ext4" "$work/tmpfs"' EXIT
mkdir "$work/ext4/bbs" "$work/tmpfs/bbs"
call() { echo "$bin/nodehost call --sysdir $1 --date 2026-03-12 --logon 10:00:00 --baud 28800"; }
# shellcheck disable=SC2046
mapfile -t lines < <("$bin/rounds" "$rounds" -- $(call "$work/ext4/bbs") --- $(call "$work/tmpfs/bbs") \
  --- "$bin/append_once" "$work/ext4/anchor" --- "$bin/append_once" --sync "$work/ext4/synced")
median() { echo "${lines[$1]}" | awk '{ print $1 }'; }
echo "| on | \`nodehost call\` (flushes) | \`append_once\` | \`append_once --sync\` |"
echo "|---|---|---|---|"
echo "| ext4 in a disk image | $(median 0) ms | $(median 2) ms | $(median 3) ms |"
echo "| tmpfs | $(median 1) ms | | |"
echo
echo "The flush costs a hang-up on ext4 about" \
  "$(awk -v a="$(median 3)" -v b="$(median 2)" 'BEGIN { printf "%.2f", a - b }') ms" \
  "(\`append_once --sync\` less \`append_once\`); $rounds rounds, medians."
INSIDE
