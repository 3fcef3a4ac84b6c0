#!/usr/bin/env bash
# Runs on a fresh Debian 12 what a new user or a sysop runs there:
#   scripts/fresh_debian.sh commands     clones this checkout (its last commit) into
#                                        /root and runs the README's two commands
#   scripts/fresh_debian.sh package DEB  installs the package with apt, then runs
#                                        nodehost --version, man nodehost and
#                                        nodehost view on an empty folder
# The fresh system is a minimal Debian 12 made by mmdebstrap --variant=apt from
# this machine's Debian sources, kept as a tarball in $NODEHOST_FRESH_TARBALL
# (default /var/tmp/nodehost-bookworm.tar, made anew when a day old) and
# unpacked anew for each run outside the checkout. /proc, /sys and /dev are
# mounted in a mount namespace of the run's own and taken down at its end, and
# the unpacked system removed, also when a stage fails or runs out of time.
# Needs root.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
tarball=${NODEHOST_FRESH_TARBALL:-/var/tmp/nodehost-bookworm.tar}

usage() {
  echo "usage: scripts/fresh_debian.sh commands | package DEB" >&2
  exit 2
}

# The apt sources of this machine that carry Debian 12.
debian_sources() {
  local file
  for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
    [ -f "$file" ] && grep -qE '^[^#]*\bbookworm\b' "$file" && echo "$file"
  done
  return 0
}

make_tarball() {
  if [ -n "$(find "$tarball" -mmin -1440 2>/dev/null)" ]; then
    echo "== fresh Debian 12 from $tarball"
    return
  fi
  local sources
  mapfile -t sources < <(debian_sources)
  [ ${#sources[@]} -gt 0 ] || { echo "fresh_debian: no apt source for bookworm in /etc/apt" >&2; exit 1; }
  echo "== making a fresh Debian 12 with mmdebstrap (${sources[*]})"
  local start=$SECONDS
  timeout --kill-after=10 600 mmdebstrap --variant=apt --format=tar --quiet bookworm "$tarball.part" "${sources[@]}"
  mv "$tarball.part" "$tarball"
  echo "   made in $((SECONDS - start)) s"
}

# Kills what still runs inside the unpacked system, then removes it; never
# while anything is mounted below it.
remove_root() {
  local root=$1 pid
  for pid in /proc/[0-9]*; do
    [ "$(readlink "$pid/root" 2>/dev/null)" = "$root" ] && kill -KILL "${pid#/proc/}" 2>/dev/null
  done
  if grep -q " $root/" /proc/self/mounts; then
    echo "fresh_debian: still mounted below $root; left in place" >&2
    return 1
  fi
  rm -rf --one-file-system "$root"
}

# Runs a shell script as root in the unpacked system ROOT, with a deadline.
inside() {
  local root=$1 seconds=$2 script=$3
  timeout --kill-after=10 "$seconds" unshare --mount --propagation private -- bash -c '
    set -euo pipefail
    root=$1
    trap "umount -R -l \"\$root/dev\" \"\$root/sys\" \"\$root/proc\" 2>/dev/null" EXIT
    mount -t proc proc "$root/proc"
    mount -t sysfs sysfs "$root/sys"
    mount --rbind /dev "$root/dev"
    chroot "$root" /usr/bin/env -i HOME=/root USER=root LOGNAME=root TERM=dumb \
      PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin /bin/bash -lc "set -euo pipefail; $2"
  ' bash "$root" "$script"
}

# Runs one stage in ROOT and says how long it took.
stage() {
  local root=$1 seconds=$2 name=$3 script=$4 start=$SECONDS
  echo "== $name"
  inside "$root" "$seconds" "$script" || {
    echo "fresh_debian: $name failed (exit $?) after $((SECONDS - start)) s" >&2
    return 1
  }
  echo "== $name: passed in $((SECONDS - start)) s"
}

unpack() {
  root=$(mktemp -d /var/tmp/nodehost-fresh.XXXXXX)
  trap 'remove_root "$root"' EXIT
  chmod 0755 "$root"
  timeout 120 tar -C "$root" -xf "$tarball"
}

the_commands() {
  unpack
  timeout 120 git clone --quiet --no-hardlinks "$repo" "$root/root/nodehost"
  stage "$root" 900 "scripts/demo.sh" "cd ~/nodehost && scripts/demo.sh"
  stage "$root" 1800 "scripts/test.sh" "cd ~/nodehost && scripts/test.sh"
}

the_package() {
  local deb=$1
  [ -f "$deb" ] || { echo "fresh_debian: no package $deb" >&2; exit 1; }
  unpack
  cp "$deb" "$root/tmp/"
  stage "$root" 600 "apt-get install ./$(basename "$deb")" "
    cd /tmp
    if dpkg-query -W -f='\${db:Status-Status}\\n' cmake g++ 2>/dev/null | grep -qx installed; then
      echo 'the build packages are installed already' >&2
      exit 1
    fi
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq ./$(basename "$deb") >/dev/null
    echo '-- the packages it recommends came with it'
    [ \"\$(dpkg-query -W -f='\${db:Status-Status} ' bash-completion man-db)\" = 'installed installed ' ]
    echo '-- nodehost --version'
    nodehost --version
    echo '-- man nodehost'
    man nodehost >/tmp/page
    grep -q 'EXIT STATUS' /tmp/page
    echo '-- nodehost view on an empty folder'
    mkdir /tmp/empty
    nodehost view --sysdir /tmp/empty -- 0
    echo '-- nodehost call, then nodehost view shows the call'
    nodehost call --sysdir /tmp/empty --date 2026-03-12 --baud 9600 --name 'Ann Packaged'
    nodehost view --sysdir /tmp/empty --date 2026-03-12 --output text -- 0 >/tmp/table
    grep -q 'Ann Packaged' /tmp/table"
}

[ "$(id -u)" -eq 0 ] || { echo "fresh_debian: run as root (it mounts and chroots)" >&2; exit 1; }
"$repo/scripts/deps.sh" mmdebstrap git
case ${1:-} in
  commands) [ $# -eq 1 ] || usage; make_tarball; the_commands ;;
  package) [ $# -eq 2 ] || usage; make_tarball; the_package "$2" ;;
  *) usage ;;
esac
