#!/usr/bin/env bash
# A root folder of their own for the processes of tools/test.sh's run, so
# that an entry made at the root meanwhile is known to be theirs. Run as
# root in a mount namespace of its own:
#   unshare --mount --propagation private bash tools/own_root.sh OWNER_PID
# It mounts a memory-backed folder, puts each entry of the machine's root in
# it as it is (a folder mounted there with everything below it, a file
# mounted over an empty one, a link copied) and makes that folder the
# namespace's root. Below the root's entries the namespace's processes see
# and write the machine's own files (a rename from one entry of the root to
# another fails, as between two file systems); an entry made at the root
# itself is made in the namespace's root, where no process of the machine
# outside it makes one, and goes with the namespace. It prints the id of a
# process that keeps the namespace until OWNER_PID ends (nsenter --target ID
# --mount runs a command there); where the root cannot be had it says
# why and prints nothing.
set -euo pipefail
owner=$1
# Never in the owner's namespace: the mounts would be the machine's.
if [ "$(readlink /proc/self/ns/mnt)" = "$(readlink "/proc/$owner/ns/mnt")" ]; then
  echo "own_root.sh: not in a mount namespace of its own (run it under unshare --mount)" >&2
  exit 1
fi
shopt -s dotglob nullglob
folder=$(mktemp -d /tmp/qv-own-root.XXXXXX)
made=false
# Given up: the folder that would have held the root is removed (the mounts
# go with the namespace).
trap '$made || { umount -l -- "$folder" 2>/dev/null; rmdir -- "$folder"; }' EXIT
mount -t tmpfs -o mode=0755 qv-own-root "$folder"
chown --reference=/ "$folder"
chmod --reference=/ "$folder"
for path in /*; do
  name=${path#/}
  if [ -L "$path" ]; then
    cp -P -- "$path" "$folder/$name"
  elif [ -d "$path" ]; then
    mkdir -- "$folder/$name"
    mount --rbind -- "$path" "$folder/$name"
  else
    : >"$folder/$name"
    mount --bind -- "$path" "$folder/$name"
  fi
done
cd "$folder"
pivot_root . .
umount -l .
cd /
made=true
# The machine's temporary folder is mounted in the new root as it was, the
# new root with it: that copy is taken off, and the folder removed.
if umount -l -- "$folder"; then rmdir -- "$folder" || true; fi
tail --pid="$owner" -f /dev/null </dev/null >/dev/null 2>&1 &
echo $!
