#!/usr/bin/env bash
# The package's systemd units as a sysop uses them, in a booted Debian 12:
#   tests/units_in_debian_test.sh DEB
# The .deb is installed with apt in a container that systemd-nspawn boots
# (its own systemd as PID 1, loopback its only network), and there
#   systemctl enable --now  the door's socket, the bulletin timer (with a
#                           drop-in that makes its first run two seconds
#                           away) and the server;
#   a telnet caller is served through the socket and gets the table;
#   the timer's bulletin and web page are written in the board's folder;
#   the server's page and /metrics answer on loopback, its sandbox holds the
#   board's folder read-only and runs it as a user of its own (where this
#   build has no `nodehost serve`, its unit is started and found failed with
#   the host's own word in its journal instead);
#   the host's lines are found with journalctl -u.
# The container is a minimal Debian 12 made by mmdebstrap from this machine's
# Debian sources with systemd, telnet, curl and the package's dependencies,
# kept as a tarball (in $NODEHOST_BOOT_TARBALL_DIR, default /var/tmp, named by
# what it holds, made anew when a day old) and unpacked anew for each run.
# Everything started is stopped by the pid this script started it with, and
# the unpacked system removed, also when a step fails or runs out of time.
# Needs root; skips (exit 77) with one line elsewhere. About a minute once
# the tarball is made (the first run makes it in two or three minutes more).
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
deb=${1:?usage: tests/units_in_debian_test.sh DEB}
[ -f "$deb" ] || { echo "units_in_debian: no package $deb" >&2; exit 2; }
deb=$(realpath "$deb")
if [ "$(id -u)" -ne 0 ]; then
  echo "units_in_debian: skipped: needs root (it boots a container)"
  exit 77
fi
"$repo/scripts/deps.sh" mmdebstrap systemd-container dpkg-dev
start=$SECONDS

# The package's dependencies, one name each (the first of any alternatives).
dependencies() {
  dpkg-deb -f "$deb" Depends | tr ',' '\n' | sed -E 's/\|.*//; s/\(.*\)//; s/ //g' | grep . | sort -u
}

# The apt sources of this machine that carry Debian 12 (as fresh_debian.sh finds them).
debian_sources() {
  local file
  for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
    [ -f "$file" ] && grep -qE '^[^#]*\bbookworm\b' "$file" && echo "$file"
  done
  return 0
}

packages=$( (echo systemd systemd-sysv dbus inetutils-telnet curl; dependencies) | tr ' ' '\n' | sort -u | paste -sd, -)
tarball=${NODEHOST_BOOT_TARBALL_DIR:-/var/tmp}/nodehost-booted-bookworm-$(echo "$packages" | sha256sum | cut -c1-12).tar
if [ -z "$(find "$tarball" -mmin -1440 2>/dev/null)" ]; then
  mapfile -t sources < <(debian_sources)
  [ ${#sources[@]} -gt 0 ] || { echo "units_in_debian: no apt source for bookworm in /etc/apt" >&2; exit 1; }
  echo "== making a Debian 12 with $packages"
  timeout --kill-after=10 600 mmdebstrap --variant=apt --include="$packages" --format=tar --quiet \
    bookworm "$tarball.part" "${sources[@]}"
  mv "$tarball.part" "$tarball"
  echo "   made in $((SECONDS - start)) s"
fi

root=$(mktemp -d /var/tmp/nodehost-booted.XXXXXX)
machine=nodehost-units-$$
nspawn_pid=
# The container's processes end with it; the pid is checked to be still our
# nspawn (by its command line naming our machine) before each signal.
ours() {
  [ -n "$nspawn_pid" ] && tr '\0' ' ' 2>/dev/null <"/proc/$nspawn_pid/cmdline" | grep -q -- "--machine=$machine "
}
stop_machine() {
  if ours; then
    kill -TERM "$nspawn_pid"
    for _ in $(seq 1 100); do
      ours || break
      sleep 0.2
    done
    ours && kill -KILL "$nspawn_pid"
    wait "$nspawn_pid" 2>/dev/null || true
  fi
  if grep -q " $root/" /proc/self/mounts; then
    echo "units_in_debian: still mounted below $root; left in place" >&2
    return
  fi
  rm -rf --one-file-system "$root"
}
trap stop_machine EXIT
chmod 0755 "$root"
timeout 120 tar -C "$root" -xf "$tarball"
cp "$deb" "$root/root/"
echo "$machine" >"$root/etc/hostname"
# The timer's first run two seconds after it is started, as a sysop's drop-in
# would make it; its calendar stays as the package has it.
mkdir -p "$root/etc/systemd/system/nodehost-bulletin.timer.d"
printf '[Timer]\nOnActiveSec=2s\nAccuracySec=1s\n' >"$root/etc/systemd/system/nodehost-bulletin.timer.d/soon.conf"

echo "== booting $machine"
systemd-nspawn --quiet --boot --register=no --private-network --keep-unit --console=passive \
  --machine="$machine" --directory="$root" >"$root.console" 2>&1 &
nspawn_pid=$!

# The container's PID 1: the systemd that nspawn started.
leader() {
  local child
  for child in $(cat /proc/"$nspawn_pid"/task/*/children 2>/dev/null); do
    [ "$(cat /proc/"$child"/comm 2>/dev/null)" = systemd ] && { echo "$child"; return; }
  done
  return 1
}
init=
for _ in $(seq 1 100); do
  init=$(leader) && break
  ours || { cat "$root.console" >&2; echo "units_in_debian: the container did not start" >&2; exit 1; }
  sleep 0.2
done
[ -n "$init" ] || { echo "units_in_debian: no systemd in the container" >&2; exit 1; }
rm -f "$root.console"

# Runs a shell script inside the booted system as root, with a deadline.
inside() {
  local seconds=$1 script=$2
  timeout --kill-after=5 "$seconds" nsenter --target "$init" --mount --uts --ipc --net --pid --cgroup \
    --root --wd /usr/bin/env -i HOME=/root TERM=dumb LANG=C.UTF-8 \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin /bin/bash -c "set -euo pipefail; cd /root; $script"
}
step() {
  local seconds=$1 name=$2 script=$3 began=$SECONDS
  echo "== $name"
  inside "$seconds" "$script" || {
    echo "units_in_debian: $name failed (exit $?) after $((SECONDS - began)) s" >&2
    inside 20 'systemctl --no-pager list-units --failed; journalctl --no-pager -n 60' >&2 || true
    exit 1
  }
}

step 90 "the system is up" '
  state=$(systemctl is-system-running --wait || true)
  echo "   $state"
  [ "$state" = running ] || [ "$state" = degraded ]'
step 120 "apt-get install /root/$(basename "$deb")" "
  export DEBIAN_FRONTEND=noninteractive
  apt-get install -y -qq /root/$(basename "$deb") >/dev/null
  mkdir -p /srv/bbs
  nodehost call --sysdir /srv/bbs --baud 9600 --name 'Ann Booted' --location Delft 2>/dev/null"
step 60 "systemctl enable --now the door's socket, the bulletin timer and the server" '
  systemctl enable --now nodehost-door.socket nodehost-bulletin.timer nodehost-serve.service 2>&1
  systemctl is-enabled nodehost-door.socket nodehost-bulletin.timer nodehost-serve.service
  systemctl is-active nodehost-door.socket nodehost-bulletin.timer'
step 60 "a telnet caller through the socket" '
  # telnet sends a line at a time: the character set asked (2, CP437) and Enter.
  { sleep 2; printf "2\r\n"; sleep 3; } | telnet 127.0.0.1 2323 >/tmp/caller 2>&1 || true
  grep -q "Ann Booted" /tmp/caller || { cat -v /tmp/caller; exit 1; }
  grep -q "CALLERS" /tmp/caller
  echo "   the table came, with its caller and its totals"'
step 60 "the timer wrote the bulletin and the page" '
  for _ in $(seq 1 100); do
    [ -s /srv/bbs/CALLERS.ANS ] && [ -s /srv/bbs/callers.html ] && break
    sleep 0.3
  done
  grep -q SAUCE00 /srv/bbs/CALLERS.ANS
  grep -q "Ann Booted" /srv/bbs/callers.html
  [ "$(systemctl show -p Result --value nodehost-bulletin.service)" = success ]'
step 60 "the server" '
  if ! nodehost serve --help >/dev/null 2>&1; then
    for _ in $(seq 1 50); do
      [ "$(systemctl show -p ActiveState --value nodehost-serve.service)" = failed ] && break
      sleep 0.2
    done
    [ "$(systemctl show -p ActiveState --value nodehost-serve.service)" = failed ]
    journalctl --no-pager -o cat -u nodehost-serve.service | grep -x "nodehost: .*serve.*" >/dev/null
    echo "   this build has no nodehost serve: its unit started and failed, and journalctl -u has the host saying why"
    exit 0
  fi
  for _ in $(seq 1 100); do
    curl -sf -o /tmp/page http://127.0.0.1:8080/ && break
    sleep 0.2
  done
  grep -q "Ann Booted" /tmp/page
  curl -sf http://127.0.0.1:8080/metrics | grep "^nodehost_" >/dev/null
  pid=$(systemctl show -p MainPID --value nodehost-serve.service)
  [ "$(stat -c %u /proc/$pid)" -ne 0 ]
  if nsenter --target "$pid" --mount touch /srv/bbs/probe 2>/tmp/touch; then
    echo "the board is writable where the server runs" >&2
    exit 1
  fi
  grep -q "Read-only file system" /tmp/touch
  journalctl --no-pager -o cat -u nodehost-serve.service | grep "^nodehost serve: listening on http://127.0.0.1:8080/" >/dev/null
  echo "   the page and /metrics answered, the board read-only to a server of its own user; journalctl -u has its line"'
step 30 "the door's and the bulletin's runs in the journal" '
  journalctl --no-pager -o cat -u nodehost-bulletin.service | grep -x "Finished nodehost-bulletin.service - .*" >/dev/null
  journalctl --no-pager -o cat -u "nodehost-door@*" | grep -x "nodehost-door@0-.*: Deactivated successfully." >/dev/null'
echo "== the units in a booted Debian 12: passed in $((SECONDS - start)) s"
