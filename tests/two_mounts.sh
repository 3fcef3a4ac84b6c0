# One GlusterFS volume of one brick mounted twice through two separate FUSE
# clients, as the system folder of a board on two machines. The brick and
# its glusterd, the first machine's client and the second machine's client
# each run in a network namespace of their own, made here, linked by a
# bridge in a fourth (Gluster refuses loopback addresses; none of the
# traffic leaves the namespaces), with a glusterd of their own: its own
# working folder, run folder and sockets, so a glusterd of the machine is
# neither used nor disturbed. The glusterd (with its bricks) and each client
# run in a mount namespace of their own, where the machine's Gluster folders
# (/var/lib/glusterd, /var/log/glusterfs, /run/gluster) are folders of
# $WORK/sys; when the script ends, every Gluster process it started must
# have run there, and no file may have been made or removed in those
# folders of the machine, or it fails.
# Everything is torn down by its process id when the script that sources
# this ends, also when a check fails.
#
# Source it with SETTINGS set:
#   strict    the settings the README names for a shared system folder
#   defaults  Gluster as it comes
# REPLICA=2 for a volume of two bricks, each a copy of the other ($WORK/brick
# and $WORK/brick2); and, to make the second machine a far one, DELAY set to
# MS+JITTER (20+5):
# each frame on its link waits so long each way (vde_switch and wirefilter
# between its link and the bridge).
# It sets WORK (the brick is $WORK/brick), M1 and M2 (the mounts) and PIDS
# (add every process that outlives its command), and gives skip, fail,
# wait_for, cli (the gluster command, in the brick's namespaces), brick_pid,
# and with DELAY cut_off and reconnect for the second machine's link. It
# exits 77 (skipped) when not root, without Gluster or FUSE (or, with DELAY,
# vde2 and nftables), or where no network or mount namespace can be made.
readonly SKIP=77
readonly ADDRESS=10.213.0.1 # the brick's; the machines' are .2 and .3
DELAY=${DELAY:-}

skip() {
  echo "SKIPPED: $*"
  exit "$SKIP"
}
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

[ "$(id -u)" -eq 0 ] || skip "needs root (network namespaces and FUSE mounts)"
[ -c /dev/fuse ] || skip "no /dev/fuse here"
for program in glusterd glusterfs gluster nsenter unshare ip timeout mountpoint; do
  command -v "$program" >/dev/null || skip "$program is not installed (glusterfs-server, glusterfs-client)"
done
if [ -n "$DELAY" ]; then
  for program in vde_switch wirefilter nft; do
    command -v "$program" >/dev/null || skip "$program is not installed (vde2, nftables)"
  done
fi

NS="nodehost-brick-$$"   # the brick's namespace
LINKS="nodehost-net-$$"  # the bridge's
M1_NS="nodehost-m1-$$"
M2_NS="nodehost-m2-$$"
WORK=$(mktemp -d /tmp/nodehost-two.XXXXXX)
# The mounts are made in the clients' mount namespaces, under a folder that
# shares its mounts with this one (and no other).
MOUNTS="$WORK/mnt"
M1="$MOUNTS/m1"
M2="$MOUNTS/m2"
# The machine's own Gluster folders, in which nothing here may make or
# remove a file; and every Gluster process of the test must run where they
# are the test's (a Gluster process of another run may still write to the
# machine's, so their files' sizes and times prove nothing).
readonly MACHINE_GLUSTER=(/var/lib/glusterd /var/log/glusterfs /run/gluster)
machine_gluster() { find "${MACHINE_GLUSTER[@]}" -printf '%p %y\n' 2>/dev/null | sort; }
machine_gluster >"$WORK/machine.before"
# Each Gluster process of the test (by its pid file) that still runs in
# this mount namespace, with what it is, into $WORK/unisolated.
isolation_checked() {
  local pid_file pid
  while read -r pid_file; do
    pid=$(cat "$pid_file" 2>/dev/null) || continue
    is_ours "$pid" gluster || continue
    [ "$(readlink "/proc/$pid/ns/mnt")" != "$(readlink /proc/self/ns/mnt)" ] ||
      echo "$(tr '\0' ' ' <"/proc/$pid/cmdline" | cut -c1-100)" >>"$WORK/unisolated"
  done < <(find "$WORK/run" -name '*.pid' 2>/dev/null)
}
PIDS=()   # every process started here that outlives its command
LEADERS=() # process groups started here, each as LEADER:WHAT ITS COMMAND LINE NAMES

# Whether process $1 is still one started here: it runs, and its command
# line still names what ours did ($2, when given); pids are reused.
is_ours() {
  [ -r "/proc/$1/cmdline" ] || return 1
  [ -z "${2:-}" ] || tr '\0' ' ' <"/proc/$1/cmdline" | grep -q -- "$2"
}

tear_down() {
  local status=$?
  trap - EXIT
  for mount in "$M1" "$M2" "$MOUNTS"; do # mounted, even with no client behind it
    grep -qs " $mount " /proc/mounts && umount -l "$mount"
  done
  # glusterd's, each brick's, the self-heal daemon's, the clients'.
  while read -r pid_file; do
    [ -s "$pid_file" ] && PIDS+=("$(cat "$pid_file")")
  done < <(find "$WORK/run" -name '*.pid' 2>/dev/null)
  isolation_checked
  for pid in "${PIDS[@]}"; do is_ours "$pid" && kill "$pid" 2>/dev/null; done
  for entry in "${LEADERS[@]}"; do
    is_ours "${entry%%:*}" "${entry#*:}" && kill -- "-${entry%%:*}" 2>/dev/null
  done
  for pid in "${PIDS[@]}"; do
    for _ in $(seq 50); do is_ours "$pid" || break; sleep 0.1; done
    is_ours "$pid" && kill -9 "$pid" 2>/dev/null
  done
  for entry in "${LEADERS[@]}"; do
    is_ours "${entry%%:*}" "${entry#*:}" && kill -9 -- "-${entry%%:*}" 2>/dev/null
  done
  for ns in "$M1_NS" "$M2_NS" "$NS" "$LINKS"; do ip netns delete "$ns" 2>/dev/null; done
  if [ -s "$WORK/hung" ]; then
    echo "FAIL: $(cat "$WORK/hung")" >&2
    status=1
  fi
  if ! machine_gluster | diff "$WORK/machine.before" - >"$WORK/machine.diff"; then
    echo "FAIL: files made or removed in the machine's Gluster folders: $(grep '^[<>]' "$WORK/machine.diff" | head -3 | tr '\n' ' ')" >&2
    status=1
  fi
  if [ -s "$WORK/unisolated" ]; then
    echo "FAIL: Gluster processes ran with the machine's Gluster folders: $(head -2 "$WORK/unisolated" | tr '\n' ' ')" >&2
    status=1
  fi
  rm -rf "$WORK"
  exit "$status"
}
trap tear_down EXIT

ip netns add "$LINKS" 2>/dev/null || skip "no network namespace can be made here"
ip -n "$LINKS" link add bridge type bridge
ip -n "$LINKS" link set bridge up
# Namespace $1 at address $2, its link $4 on bridge $3 of the links' namespace.
add_host() {
  ip netns add "$1"
  ip -n "$1" link set lo up
  ip -n "$LINKS" link add "$4" type veth peer name eth0 netns "$1"
  ip -n "$LINKS" link set "$4" master "$3" up
  ip -n "$1" addr add "$2/24" dev eth0
  ip -n "$1" link set eth0 up
}
mkdir -p "$WORK"/{glusterd,run,log,brick,vde} "$M1" "$M2"
{ mount --bind "$MOUNTS" "$MOUNTS" && mount --make-private "$MOUNTS" && mount --make-shared "$MOUNTS"; } 2>/dev/null ||
  skip "no folder can be mounted here"
unshare --mount true 2>/dev/null || skip "no mount namespace can be made here"
# Runs the command after $1 in a mount namespace of its own in which the
# machine's Gluster folders are those of $1 (made under $WORK/sys); only
# the mounts under $MOUNTS are shared with this one. A folder the machine
# lacks (/run/gluster before its first glusterd) is made on a memory file
# system over its parent, in the namespace alone.
isolated=(unshare --mount --propagation unchanged sh -ec '
  root=$1
  shift
  for pair in lib:/var/lib/glusterd log:/var/log/glusterfs run:/run/gluster; do
    folder=${pair%%:*} target=${pair#*:}
    mkdir -p "$root/$folder"
    if [ ! -d "$target" ]; then
      mount --make-slave "$(stat -c %m "${target%/*}")"
      mount -t tmpfs nodehost "${target%/*}"
      mkdir "$target"
    fi
    mount --make-slave "$(stat -c %m "$target")"
    mount --bind "$root/$folder" "$target"
  done
  exec "$@"' isolated)
add_host "$NS" "$ADDRESS" bridge brick
add_host "$M1_NS" 10.213.0.2 bridge m1
if [ -z "$DELAY" ]; then
  add_host "$M2_NS" 10.213.0.3 bridge m2
else
  # The far machine's link on a bridge of its own with tap A; tap B on the
  # network's bridge; the wire between them delays each frame.
  ip -n "$LINKS" link add far type bridge
  ip -n "$LINKS" link set far up
  add_host "$M2_NS" 10.213.0.3 far m2
  ip -n "$LINKS" tuntap add dev tapa mode tap
  ip -n "$LINKS" tuntap add dev tapb mode tap
  ip -n "$LINKS" link set tapa master far up
  ip -n "$LINKS" link set tapb master bridge up
  nsenter --net="/run/netns/$LINKS" vde_switch --daemon --hub --tap tapa --sock "$WORK/vde" \
    --pidfile "$WORK/run/vde_switch.pid" </dev/null >"$WORK/log/vde_switch.log" 2>&1
  nsenter --net="/run/netns/$LINKS" setsid -f sh -c 'echo $$ >"$1"; sleep infinity | wirefilter -v "$2:tap://tapb" -d "$3"' \
    wire "$WORK/run/wire.group" "$WORK/vde" "$DELAY" </dev/null >"$WORK/log/wirefilter.log" 2>&1
  wait_file() { for _ in $(seq 100); do [ -s "$1" ] && return 0; sleep 0.1; done; return 1; }
  wait_file "$WORK/run/wire.group" || fail "the wire did not start"
  LEADERS+=("$(cat "$WORK/run/wire.group"):sleep infinity")
  rm "$WORK/run/wire.group"
fi
# Each host knows the others' hardware addresses for good: no ARP lost to the wire.
for ns in "$NS" "$M1_NS" "$M2_NS"; do
  for other in "$NS:$ADDRESS" "$M1_NS:10.213.0.2" "$M2_NS:10.213.0.3"; do
    [ "${other%%:*}" = "$ns" ] && continue
    mac=$(ip -n "${other%%:*}" -br link show eth0 | awk '{ print $3 }')
    ip -n "$ns" neigh replace "${other#*:}" lladdr "$mac" dev eth0 nud permanent
  done
done
in_ns() { nsenter --net="/run/netns/$NS" "$@"; }

# The second machine's link cut (every packet dropped in its namespace), and
# back.
cut_off() {
  nsenter --net="/run/netns/$M2_NS" nft -f - <<'NFT'
table inet cut {
  chain in { type filter hook input priority 0; policy drop; }
  chain out { type filter hook output priority 0; policy drop; }
}
NFT
}
reconnect() { nsenter --net="/run/netns/$M2_NS" nft delete table inet cut; }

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

in_ns "${isolated[@]}" "$WORK/sys/brick" glusterd -N -p "$WORK/run/glusterd.pid" -l "$WORK/log/glusterd.log" \
  --xlator-option "*.working-directory=$WORK/glusterd" \
  --xlator-option "*.run-directory=$WORK/run" \
  --xlator-option "*.glusterd-sockfile=$WORK/run/glusterd.socket" \
  --xlator-option "*.transport.socket.bind-address=$ADDRESS" &
PIDS+=($!)
wait_for 30 test -S "$WORK/run/glusterd.socket" || fail "glusterd did not start"
GLUSTERD=$(cat "$WORK/run/glusterd.pid")
# The gluster command, in glusterd's namespaces (it logs where glusterd does).
cli() {
  is_ours "$GLUSTERD" glusterd || fail "glusterd is gone"
  timeout 60 nsenter --target "$GLUSTERD" --net --mount \
    gluster --mode=script --glusterd-sock="$WORK/run/glusterd.socket" "$@" >>"$WORK/log/cli.out" 2>&1
}
wait_for 30 cli volume list || fail "glusterd does not answer"
if [ "${REPLICA:-1}" = 2 ]; then
  mkdir -p "$WORK/brick2"
  cli volume create board replica 2 "$ADDRESS:$WORK/brick" "$ADDRESS:$WORK/brick2" force ||
    fail "cannot create the volume"
else
  cli volume create board "$ADDRESS:$WORK/brick" force || fail "cannot create the volume"
fi
mount_options=()
if [ "$SETTINGS" = strict ]; then
  cli volume set board performance.stat-prefetch off
  cli volume set board performance.quick-read off
  mount_options=(--attribute-timeout=0 --entry-timeout=0 --negative-timeout=0)
  # A client cut off is let go of, and its claims with it, within about
  # five seconds of silence.
  cli volume set board server.keepalive-time 2
  cli volume set board server.keepalive-interval 1
  cli volume set board server.keepalive-count 3
  cli volume set board server.tcp-user-timeout 5
  # Every client thread that reads the brick's answers can be held by a lock
  # wait that was interrupted (Gluster's FUSE client waits there for the
  # interruption's answer, which those threads would read): with 32 no race
  # here has more waits at once on one machine.
  cli volume set board client.event-threads 32
fi
cli volume start board || fail "cannot start the volume"
# The process id of the brick in folder $1, from glusterd's pid file.
brick_pid() { cat "$WORK/run/vols/board/$ADDRESS$(tr / - <<<"$1").pid" 2>/dev/null; }
version=$(glusterfs --version | head -1)
# Mounts the volume on $1 ($M1 or $M2) through its machine's client.
mount_client() {
  local mount=$1 name ns
  name=$(basename "$mount")
  [ "$mount" = "$M1" ] && ns=$M1_NS || ns=$M2_NS
  timeout 60 nsenter --net="/run/netns/$ns" "${isolated[@]}" "$WORK/sys/$name" glusterfs --volfile-server="$ADDRESS" \
    --volfile-id=board "${mount_options[@]}" -p "$WORK/run/$name.pid" \
    -l "$WORK/log/$name.log" "$mount" || fail "cannot mount the volume on $mount"
  wait_for 30 mountpoint -q "$mount" || fail "$mount is not mounted"
}
# Ends the client of $1 and mounts the volume there again, as a sysop does
# with a client that lost its server for good.
remount_client() {
  local client
  client=$(cat "$WORK/run/$(basename "$1").pid" 2>/dev/null) || true
  if [ -n "$client" ] && is_ours "$client" glusterfs; then kill -9 "$client"; fi
  umount -l "$1" 2>/dev/null || true
  mount_client "$1"
}
for mount in "$M1" "$M2"; do mount_client "$mount"; done

# A Gluster client whose reading threads are all blocked answers nothing
# more, and a call whose lock request it holds waits in the kernel, where
# no signal ends it (its lock waits were interrupted, more at once than the
# client has threads: it waits on the interruptions' answers, which those
# threads would read). Each second the watch looks for a process of this
# test that has waited in a Gluster request 20 s on end, or a client that
# gave the brick up for its silence; it then writes what it saw to
# $WORK/hung, which fails the test, and ends the clients, which ends every
# request they held, so the run fails at once instead of hanging.
# The state of process $1 (R, S, D...) and where it waits in the kernel.
waits_in() { echo "$(sed 's/.*) //' "/proc/$1/stat" 2>/dev/null | cut -d' ' -f1) $(cat "/proc/$1/wchan" 2>/dev/null)"; }
watch_requests() {
  set +e # in its own process: a process gone between two looks ends nothing
  local -A since=()
  local pid seen
  for _ in $(seq 7200); do
    seen=$(grep -h "has not responded in the last" "$WORK"/log/m[12].log 2>/dev/null | head -1)
    for pid in $(pgrep -f -- "$MOUNTS/" || true); do
      if [ "$(waits_in "$pid")" = "D request_wait_answer" ]; then
        since[$pid]=$((${since[$pid]:-0} + 1))
        [ "${since[$pid]}" -lt 20 ] ||
          seen="process $pid ($(tr '\0' ' ' <"/proc/$pid/cmdline" | cut -c1-120)) has waited 20 s in the kernel for its Gluster client: $(head -4 "/proc/$pid/stack" 2>/dev/null | tr '\n' ' ')${seen:+; }$seen"
      else
        unset "since[$pid]"
      fi
    done
    if [ -n "$seen" ]; then
      echo "a Gluster client stopped answering: $seen; its clients were ended" >"$WORK/hung"
      for name in m1 m2; do
        client=$(cat "$WORK/run/$name.pid" 2>/dev/null) || continue
        is_ours "$client" glusterfs && kill -9 "$client"
      done
      return
    fi
    sleep 1
  done
}
watch_requests &
PIDS+=($!)
echo "$version, settings: $SETTINGS${REPLICA:+, replica $REPLICA}${DELAY:+, the second machine ${DELAY/+/ ms ± } ms away}"
