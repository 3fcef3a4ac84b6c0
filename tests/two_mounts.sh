# One GlusterFS volume of one brick mounted twice through two separate FUSE
# clients, as the system folder of a board on two machines. glusterd, the
# brick and both clients run in a network namespace made here (Gluster
# refuses loopback addresses; the namespace's own loopback device carries the
# traffic, so none leaves it), with a glusterd of their own: its own working
# folder, run folder and sockets, so a glusterd of the machine is neither used
# nor disturbed. Everything is torn down by its process id when the script
# that sources this ends, also when a check fails.
#
# Source it with SETTINGS set:
#   strict    the settings the README names for a shared system folder
#   defaults  Gluster as it comes
# It sets WORK (the brick is $WORK/brick), M1 and M2 (the mounts) and PIDS
# (add every process that outlives its command), and gives skip, fail and
# wait_for. It exits 77 (skipped) when not root, without Gluster or FUSE, or
# where no network namespace can be made.
readonly SKIP=77
readonly ADDRESS=10.213.0.1

skip() {
  echo "SKIPPED: $*"
  exit "$SKIP"
}
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

[ "$(id -u)" -eq 0 ] || skip "needs root (a network namespace and FUSE mounts)"
[ -c /dev/fuse ] || skip "no /dev/fuse here"
for program in glusterd glusterfs gluster nsenter ip timeout mountpoint; do
  command -v "$program" >/dev/null || skip "$program is not installed (glusterfs-server, glusterfs-client)"
done

NS="nodehost-two-$$"
WORK=$(mktemp -d /tmp/nodehost-two.XXXXXX)
M1="$WORK/m1"
M2="$WORK/m2"
PIDS=() # every process started here that outlives its command

tear_down() {
  local status=$?
  trap - EXIT
  for mount in "$M1" "$M2"; do
    mountpoint -q "$mount" 2>/dev/null && umount -l "$mount"
  done
  for pid_file in "$WORK"/run/*.pid "$WORK"/run/vols/*/*.pid; do
    [ -s "$pid_file" ] && PIDS+=("$(cat "$pid_file")")
  done
  for pid in "${PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${PIDS[@]}"; do
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$pid" 2>/dev/null || true
  done
  ip netns delete "$NS" 2>/dev/null || true
  rm -rf "$WORK"
  exit "$status"
}
trap tear_down EXIT

ip netns add "$NS" 2>/dev/null || skip "no network namespace can be made here"
ip -n "$NS" addr add "$ADDRESS/32" dev lo
ip -n "$NS" link set lo up
in_ns() { nsenter --net="/run/netns/$NS" "$@"; }

# Waits up to $1 seconds for the command after it to succeed.
wait_for() {
  local seconds=$1
  shift
  local deadline=$((SECONDS + seconds))
  until "$@"; do
    [ "$SECONDS" -lt "$deadline" ] || return 1
    sleep 0.1
  done
}

mkdir -p "$WORK"/{glusterd,run,log,brick} "$M1" "$M2"
in_ns glusterd -N -p "$WORK/run/glusterd.pid" -l "$WORK/log/glusterd.log" \
  --xlator-option "*.working-directory=$WORK/glusterd" \
  --xlator-option "*.run-directory=$WORK/run" \
  --xlator-option "*.glusterd-sockfile=$WORK/run/glusterd.socket" \
  --xlator-option "*.transport.socket.bind-address=$ADDRESS" &
PIDS+=($!)
wait_for 30 test -S "$WORK/run/glusterd.socket" || fail "glusterd did not start"
cli() { timeout 60 nsenter --net="/run/netns/$NS" gluster --mode=script --glusterd-sock="$WORK/run/glusterd.socket" "$@" >>"$WORK/log/cli.out" 2>&1; }
wait_for 30 cli volume list || fail "glusterd does not answer"
cli volume create board "$ADDRESS:$WORK/brick" force || fail "cannot create the volume"
mount_options=()
if [ "$SETTINGS" = strict ]; then
  cli volume set board performance.stat-prefetch off
  cli volume set board performance.quick-read off
  mount_options=(--attribute-timeout=0 --entry-timeout=0 --negative-timeout=0)
fi
cli volume start board || fail "cannot start the volume"
version=$(glusterfs --version | head -1)
for mount in "$M1" "$M2"; do
  name=$(basename "$mount")
  timeout 60 nsenter --net="/run/netns/$NS" glusterfs --volfile-server="$ADDRESS" \
    --volfile-id=board "${mount_options[@]}" -p "$WORK/run/$name.pid" \
    -l "$WORK/log/$name.log" "$mount" || fail "cannot mount the volume on $mount"
  wait_for 30 mountpoint -q "$mount" || fail "$mount is not mounted"
done
echo "$version, settings: $SETTINGS"
