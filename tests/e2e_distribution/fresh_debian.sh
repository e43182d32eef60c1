#!/usr/bin/env bash
# The package on a fresh Debian 12: a bare root file system made with
# mmdebstrap from this machine's apt sources, with Xvfb as the test bed's own
# (nothing of Kova's), the package installed into it with apt-get from its
# own file, then the show run there as a user, under that Xvfb:
#
#   fresh_debian.sh DEB AREA CACHE MAKE_TIFF SCREEN_IS_LIT
#
# The show's one picture is a TIFF, which only Qt's image format plugins
# read: the screen lights up only when the package brought everything the
# programs load, the platform plugin first. A key then ends the show, with
# status 0. Nothing under /usr may have been written meanwhile.
#
# The bare root is made once and kept in CACHE, a tarball named after what
# went into it; AREA holds this run's root, removed at the end. Exits 77
# (skipped) where no root file system can be made: not root, no mmdebstrap,
# no mounts, no mirror.
set -euo pipefail
deb=$1 area=$2 cache=$3 make_tiff=$4 screen_is_lit=$5
sources=/etc/apt/sources.list.d/debian.sources
bed_packages=xvfb,passwd

# A run that is to check everything as root (KOVA_TESTS_NEED_ROOT=1, as CI
# runs the suite) fails where another run skips.
skip() {
  if [[ ${KOVA_TESTS_NEED_ROOT:-} == 1 ]]; then
    echo "fresh Debian: cannot run, in a run where it must: $*"
    exit 1
  fi
  echo "fresh Debian: SKIPPED: $*"
  exit 77
}
fail() {
  echo "fresh Debian: $*" >&2
  exit 1
}

[[ $(id -u) -eq 0 ]] || skip "making a root file system and mounting into it needs root"
command -v mmdebstrap >/dev/null || skip "no mmdebstrap (scripts/setup installs it)"
[[ -r "$sources" ]] || skip "no apt sources in $sources"
[[ -f "$deb" ]] || fail "no package $deb"

mkdir -p "$area"
root="$(cd "$area" && pwd)/root"

# Mount points below `$1`, itself included.
mounts_in() {
  findmnt -rn -o TARGET | awk -v r="$1" '$0 == r || index($0, r "/") == 1'
}
# Unmounts what was bound into the root, then removes it; refuses while a
# mount is left in it, as /dev of the machine would go with it.
unmount_and_remove() {
  # Whatever still runs inside it was started here: Xvfb, the saver, apt.
  local link
  for link in /proc/[0-9]*/root; do
    [[ $(readlink "$link" 2>/dev/null) == "$root" ]] || continue
    link=${link#/proc/}
    kill -KILL "${link%/root}" 2>/dev/null
  done
  sleep 0.2
  for dir in dev proc sys; do
    if mountpoint -q "$root/$dir"; then
      umount -R "$root/$dir" || umount -R -l "$root/$dir"
    fi
  done
  if [[ -n $(mounts_in "$root") ]]; then
    echo "fresh Debian: not removing $root, mounts are left in it: $(mounts_in "$root")" >&2
    return 1
  fi
  rm -rf --one-file-system "$root"
}
xvfb="" saver="" host_lock=""
cleanup() {
  local status=$?
  # Every step runs, whatever one before it gives.
  set +e
  for pid in $saver $xvfb; do
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
  done
  [[ -n "$host_lock" ]] && rm -f "$host_lock"
  unmount_and_remove || status=1
  exit "$status"
}
trap cleanup EXIT
# A signal ends the run through the same cleanup.
trap 'exit 143' TERM INT HUP
# What a run killed outright left.
if [[ -e "$root" ]]; then
  unmount_and_remove || fail "cannot clear the root an earlier run left"
fi

# The test bed, made once for these sources and packages.
mkdir -p "$cache"
key=$( (echo "$bed_packages"; cat "$sources") | sha256sum | cut -c1-16)
base="$cache/bookworm-kova-bed-$key.tar"
exec 9>"$cache/bookworm-kova-bed.lock"
flock 9
if [[ ! -s "$base" ]]; then
  echo "fresh Debian: making the test bed $base"
  # The name tells mmdebstrap to make a tarball.
  part="${base%.tar}.part.tar"
  if ! mmdebstrap --variant=apt --include="$bed_packages" bookworm "$part" "$sources" \
    >"$area/mmdebstrap.log" 2>&1; then
    rm -f "$part"
    tail -c 3000 "$area/mmdebstrap.log"
    skip "mmdebstrap cannot make a Debian 12 root here"
  fi
  mv "$part" "$base"
fi
flock -u 9

mkdir -p "$root"
tar -C "$root" -xf "$base"
for dir in dev proc sys; do
  mount --rbind "/$dir" "$root/$dir" || skip "cannot bind /$dir into the root"
  mount --make-rslave "$root/$dir"
done
cp /etc/resolv.conf "$root/etc/resolv.conf"

# The package from its file, with what it depends on and nothing it
# recommends.
cp "$deb" "$root/tmp/"
in_root() { chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin DEBIAN_FRONTEND=noninteractive "$@"; }
in_root apt-get update -q >"$area/apt.log" 2>&1 || { tail -c 3000 "$area/apt.log"; fail "apt-get update failed"; }
if ! in_root apt-get install -y -q --no-install-recommends "/tmp/$(basename "$deb")" \
  >>"$area/apt.log" 2>&1; then
  tail -c 5000 "$area/apt.log"
  fail "apt-get install ./$(basename "$deb") failed"
fi
[[ $(in_root dpkg-query -W -f='${Conffiles}' kova) == *"/etc/pam.d/kova "* ]] ||
  fail "/etc/pam.d/kova is not a conffile of the installed package"

# A user with one TIFF picture and the show every minute, no password.
in_root useradd -m -u 4321 -U tester
mkdir -p "$root/home/tester/pictures" "$root/home/tester/.config/kova" "$root/tmp/runtime-tester"
"$make_tiff" "$root/home/tester/pictures/quadrants.tif"
cat >"$root/home/tester/.config/kova/user.reg" <<'REG'
REGEDIT4

[HKEY_CURRENT_USER\Software\KOVA]
"PicturePath"="/home/tester/pictures"
"ChangeTime"=dword:0000003c
"PasswordEnabled"=dword:00000000
REG
chown -R 4321:4321 "$root/home/tester" "$root/tmp/runtime-tester"
chmod 700 "$root/tmp/runtime-tester"
touch "$root/tmp/installed"
sleep 1

# The test bed's X server. Its socket in the abstract namespace is shared
# with this machine's, while its lock file is not: the number must be free
# here too, or clients in the root reach another server of this machine. A
# lock file of this machine's own holds the number against this machine's
# servers until the run ends.
number=""
for candidate in $(seq 180 240); do
  [[ -e /tmp/.X11-unix/X$candidate ]] && continue
  grep -q "@/tmp/.X11-unix/X$candidate\$" /proc/net/unix && continue
  if (set -o noclobber; printf '%10d\n' $$ >"/tmp/.X$candidate-lock") 2>/dev/null; then
    number=$candidate
    host_lock="/tmp/.X$candidate-lock"
    break
  fi
done
[[ -n "$number" ]] || fail "no free display number for the root's X server"
exec 3< <(chroot "$root" Xvfb ":$number" -displayfd 1 -screen 0 800x600x24 -nolisten tcp -ac -noreset 2>"$area/xvfb.log")
xvfb=$!
read -r -t 30 _ <&3 || { tail -c 2000 "$area/xvfb.log"; fail "Xvfb did not start in the root"; }
export DISPLAY=":$number"

chroot --userspec=4321:4321 "$root" env -i HOME=/home/tester USER=tester LOGNAME=tester \
  PATH=/usr/bin:/bin DISPLAY="$DISPLAY" XDG_RUNTIME_DIR=/tmp/runtime-tester \
  kova /s >"$area/saver.out" 2>"$area/saver.err" &
saver=$!
lit=""
for _ in $(seq 60); do
  kill -0 "$saver" 2>/dev/null || break
  if "$screen_is_lit" >"$area/screen.log" 2>&1; then lit=yes; break; fi
  sleep 0.5
done
if ! kill -0 "$saver" 2>/dev/null; then
  wait "$saver" && status=0 || status=$?
  saver=""
  fail "the saver ended by itself with status $status: $(head -c 3000 "$area/saver.err")"
fi
[[ -n "$lit" ]] || fail "the screen stayed black: $(cat "$area/screen.log"); $(head -c 3000 "$area/saver.err")"
cat "$area/screen.log"

# A key ends the show.
xdotool key a
for _ in $(seq 100); do kill -0 "$saver" 2>/dev/null || break; sleep 0.1; done
kill -0 "$saver" 2>/dev/null && fail "the saver did not end on a key"
wait "$saver" && status=0 || status=$?
saver=""
[[ $status -eq 0 ]] || fail "the saver ended with status $status: $(head -c 3000 "$area/saver.err")"

written=$(find "$root/usr" -newer "$root/tmp/installed" -print | head -20)
[[ -z "$written" ]] || fail "written under /usr while the show ran: $written"
echo "fresh Debian: installed with its dependencies, showed a TIFF and ended on a key"
