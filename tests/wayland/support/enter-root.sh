#!/bin/sh
# enter-root.sh ROOT SHARED [NAME=VALUE...] PROGRAM [ARG...]
#
# Runs PROGRAM inside the Debian root ROOT (chroot), in a mount namespace of
# its own: /proc, /sys and /dev of the machine, a fresh /tmp, and SHARED (a
# folder of the test's) at /run/kova, all mounted there only for this process
# and what it starts. When the last of them ends, the kernel takes every one
# of these mounts away with the namespace: the machine never sees them, and
# a crashed test cannot leave /dev bound inside a folder someone may remove.
# PROGRAM sees only the NAME=VALUE entries (and PATH and HOME), not the test's
# environment.
set -eu
if [ "${KOVA_IN_OWN_NAMESPACE:-}" != 1 ]; then
  # Nothing mounted below propagates back to the machine's namespace.
  KOVA_IN_OWN_NAMESPACE=1 exec unshare --mount --propagation private -- /bin/sh "$0" "$@"
fi
root=$1 shared=$2
shift 2
[ -x "$root/usr/bin/env" ] || { echo "enter-root: no root file system at $root" >&2; exit 125; }
[ -d "$root/run/kova" ] || { echo "enter-root: $root has no /run/kova to share into" >&2; exit 125; }
mount -t proc proc "$root/proc"
mount --rbind /sys "$root/sys"
mount --make-rslave "$root/sys"
mount --rbind /dev "$root/dev"
mount --make-rslave "$root/dev"
mount -t tmpfs -o mode=1777 tmpfs "$root/tmp"
mount --bind "$shared" "$root/run/kova"
exec chroot "$root" /usr/bin/env -i PATH=/usr/local/bin:/usr/bin:/bin HOME=/root "$@"
