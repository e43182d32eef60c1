#!/usr/bin/env bash
# make-root.sh ROOT PACKAGE_LIST
#
# Makes ROOT a Debian 13 (trixie) root file system holding the packages that
# PACKAGE_LIST names, for the Wayland tests to run sway and weston from, and
# keeps it for later runs: a stamp in it records the list it was made with,
# and only a changed list makes it anew. Makers running at once wait for one
# another on ROOT.lock; the tests hold it shared while they use the root, so
# it is never remade under a running compositor.
#
# Exits 77 (the test that runs it is then SKIPPED, and so are the Wayland
# tests, which look for the stamp themselves) when the root cannot be made
# here: not root, no mmdebstrap, or no Debian mirror reached.
set -euo pipefail
root=${1:?root} list=${2:?package list}
[[ $root == /*/* ]] || { echo "make-root: $root must be an absolute path below /" >&2; exit 2; }

# A run that is to check everything as root (KOVA_TESTS_NEED_ROOT=1, as CI
# runs the suite) fails where another run skips.
skip() {
  if [[ ${KOVA_TESTS_NEED_ROOT:-} == 1 ]]; then
    echo "make-root: no Wayland tests, in a run where they must run: $*" >&2
    exit 1
  fi
  echo "make-root: SKIPPED, no Wayland tests here: $*" >&2
  exit 77
}
[[ $(id -u) -eq 0 ]] || skip "making and entering the Debian 13 root needs root (CI runs as root)"
for tool in mmdebstrap unshare chroot flock; do
  command -v "$tool" >/dev/null || skip "no $tool (scripts/setup installs it)"
done

mapfile -t packages < <(grep -v -E '^[[:space:]]*(#|$)' "$list" | tr -d '[:blank:]' | sort -u)
want=$(printf 'trixie\n'; printf '%s\n' "${packages[@]}")
stamp=$root/etc/kova-test-root

is_current() { [[ -f $stamp && $(<"$stamp") == "$want" ]]; }

# Something mounted at or below `dir` in this namespace (/proc/self/mountinfo
# escapes a space as \040; the paths here have none).
mounted_below() {
  local dir=$1
  awk -v d="$dir" '$5 == d || index($5, d "/") == 1 { found = 1 } END { exit !found }' \
    /proc/self/mountinfo
}

# Removes a root, but never one with anything mounted in it: /dev bound into
# it would go with it. --one-file-system keeps rm out of any mount all the
# same.
remove_root() {
  local dir=$1
  [[ -e $dir ]] || return 0
  if mounted_below "$dir"; then
    echo "make-root: refusing to remove $dir: something is mounted in it:" >&2
    awk -v d="$dir" '$5 == d || index($5, d "/") == 1 { print "  " $5 }' /proc/self/mountinfo >&2
    exit 1
  fi
  rm -rf --one-file-system -- "$dir"
}

# The machine's own Debian mirror, as apt has it; the main one otherwise.
machine_mirror() {
  local uri=
  if [[ -r /etc/apt/sources.list.d/debian.sources ]]; then
    uri=$(awk 'tolower($1) == "uris:" && $0 !~ /security/ { print $2; exit }' \
      /etc/apt/sources.list.d/debian.sources)
  fi
  if [[ -z $uri && -r /etc/apt/sources.list ]]; then
    uri=$(awk '$1 == "deb" && $0 !~ /security/ {
      for (i = 2; i <= NF; i++) if ($i ~ /^[a-z+]+:\/\//) { print $i; exit } }' /etc/apt/sources.list)
  fi
  echo "${KOVA_DEBIAN_MIRROR:-${uri:-http://deb.debian.org/debian}}"
}

mkdir -p "$(dirname "$root")"
exec 9>"$root.lock"
flock -s -w 1200 9 || skip "$root.lock stayed taken for 20 minutes"
if is_current; then
  echo "make-root: $root is ready (made for: ${packages[*]})"
  exit 0
fi
# Only one maker, and no test using the root, from here on.
flock -x -w 1200 9 || skip "$root.lock stayed taken for 20 minutes"
if is_current; then
  echo "make-root: $root is ready (made for: ${packages[*]})"
  exit 0
fi

mirror=$(machine_mirror)
work=$root.new
# The old root goes once the new one is made: find out now whether it can.
if mounted_below "$root"; then
  remove_root "$root"
fi
remove_root "$work"
echo "make-root: making $root from $mirror with: ${packages[*]}"
keyring=/usr/share/keyrings/debian-archive-keyring.gpg
# Whatever mmdebstrap mounts while it installs stays in a namespace of its
# own, and goes with it, however it ends.
set +e
unshare --mount --propagation private -- \
  mmdebstrap --variant=apt --aptopt='APT::Install-Recommends "false"' \
    --include="$(IFS=,; echo "${packages[*]}")" \
    trixie "$work" "deb [signed-by=$keyring] $mirror trixie main" 2>&1 | tail -c 20000
status=${PIPESTATUS[0]}
set -e
if [[ $status -ne 0 ]]; then
  remove_root "$work"
  skip "mmdebstrap could not make the root from $mirror (status $status; its last words above)"
fi
# Where each test's own folder (its XDG_RUNTIME_DIR among others) is bound.
mkdir -p "$work/run/kova"
printf '%s\n' "$want" >"$work/etc/kova-test-root"
remove_root "$root"
mv -- "$work" "$root"
echo "make-root: $root is ready ($(du -sh --one-file-system "$root" | cut -f1))"
