#!/bin/bash
# Runs a command beside a private avahi-daemon, inside the user, network and
# mount namespaces that `unshare --user --map-root-user --net --mount` gives
# (no privileges needed where user namespaces are allowed). Arguments: a
# scratch folder, then the command. /run is a fresh tmpfs, so the system bus
# socket and avahi's runtime folder are private; only root is mapped, so
# avahi's own user and group become root in private copies of /etc/passwd
# and /etc/group. mDNS runs on the namespace's loopback.
set -eu
scratch=$1
shift
mkdir -p "$scratch"
mount -t tmpfs tmpfs /run
mkdir -p /run/dbus
sed 's/^avahi:x:[0-9]*:[0-9]*:/avahi:x:0:0:/' /etc/passwd > "$scratch/passwd"
sed 's/^avahi:x:[0-9]*:/avahi:x:0:/' /etc/group > "$scratch/group"
mount --bind "$scratch/passwd" /etc/passwd
mount --bind "$scratch/group" /etc/group
ip link set lo up
ip link set lo multicast on
cat > "$scratch/bus.conf" <<'CONF'
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=/run/dbus/system_bus_socket</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*"/>
    <allow receive_sender="*"/>
  </policy>
</busconfig>
CONF
cat > "$scratch/avahi.conf" <<'CONF'
[server]
use-ipv4=yes
use-ipv6=no
allow-interfaces=lo
enable-dbus=yes
[publish]
publish-hinfo=no
publish-workstation=no
CONF
dbus-daemon --config-file="$scratch/bus.conf" --fork --nopidfile --print-pid > "$scratch/bus.pid"
avahi-daemon --no-drop-root --no-chroot --no-rlimits -f "$scratch/avahi.conf" > "$scratch/avahi.log" 2>&1 &
daemon=$!
# The daemon is ready once its bus name answers (a minute guards against a
# daemon that never starts; the command below then fails on its own).
end=$((SECONDS + 60))
until avahi-browse -t -p _none._tcp > /dev/null 2>&1 || [ "$SECONDS" -ge "$end" ]; do
  sleep 0.1
done
status=0
"$@" || status=$?
kill "$daemon" 2> /dev/null || true
wait "$daemon" 2> /dev/null || true
# The bus forked away from this script: stop it too, so that nothing of the
# private namespaces outlives the test.
kill "$(cat "$scratch/bus.pid")" 2> /dev/null || true
exit "$status"
