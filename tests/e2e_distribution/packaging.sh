#!/usr/bin/env bash
# Kova as a packager builds it: a plain configure with the tests off and
# GoogleTest and Google Benchmark out of sight, a build, and a stripped
# install into a staging root, then what a distribution checks there.
#
#   packaging.sh SOURCE AREA build      configure, build and install
#   packaging.sh SOURCE AREA files      what is installed, stripped
#   packaging.sh SOURCE AREA desktop    desktop-file-validate on the menu entries
#   packaging.sh SOURCE AREA manpages   both manual pages through man -l and mandoc -Tlint
#   packaging.sh SOURCE AREA help       --help and --version of the launchers
#   packaging.sh SOURCE AREA lintian    lintian finds no missing manual page
#
# AREA is a directory of the test's own; "build" empties it first.
set -euo pipefail
source=$1 area=$2 step=$3
build="$area/build" root="$area/root" prefix=/usr
staged="$root$prefix"

fail() {
  echo "packaging: $*" >&2
  exit 1
}

case "$step" in
build)
  rm -rf "$area"
  mkdir -p "$area"
  # No build type given: the project's default must be an optimised one.
  cmake -S "$source" -B "$build" -G Ninja -DBUILD_TESTING=OFF \
    -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON
  grep -qx 'CMAKE_BUILD_TYPE:STRING=Release' "$build/CMakeCache.txt" ||
    fail "a plain configure does not build Release: $(grep CMAKE_BUILD_TYPE: "$build/CMakeCache.txt")"
  cmake --build "$build"
  DESTDIR="$root" cmake --install "$build" --prefix "$prefix" --strip
  ;;
files)
  for file in libexec/kova/kova libexec/kova/kova-decoder libexec/kova/kova-decoder-all \
    libexec/kova/kova-auth libexec/kova/options bin/kova bin/kova-options \
    share/applications/kova-options.desktop share/metainfo/io.github.kova.kova.metainfo.xml \
    share/icons/hicolor/48x48/apps/kova.png share/icons/hicolor/scalable/apps/kova.svg \
    share/icons/hicolor/scalable/apps/kova-options.svg \
    share/man/man1/kova.1 share/man/man1/kova-options.1 \
    share/xscreensaver/config/kova.xml share/doc/kova/LICENSE share/doc/kova/README.md \
    share/doc/kova/NEWS.md; do
    [[ -e "$staged/$file" ]] || fail "not installed: $prefix/$file"
  done
  grep -q '^MIT License' "$staged/share/doc/kova/LICENSE" || fail "LICENSE is not the MIT licence"
  # For /usr the PAM service goes where PAM reads it, under the staging root.
  grep -qx '@include common-auth' "$root/etc/pam.d/kova" ||
    fail "no PAM service in /etc/pam.d: $(ls "$root/etc/pam.d" 2>&1)"
  [[ ! -e "$staged/etc/pam.d/kova" ]] || fail "the PAM service is also in $prefix/etc/pam.d"
  for program in kova kova-decoder kova-decoder-all kova-auth options; do
    if readelf -S "$staged/libexec/kova/$program" | grep -q '\.symtab'; then
      fail "$program is installed with its symbols despite --strip"
    fi
  done
  # Nothing of the tests or the benchmarks is built without them.
  for target in options_test e2e_harness_test show_bench; do
    [[ ! -e "$build/bin/$target" ]] || fail "$target is built with BUILD_TESTING=OFF"
  done
  ;;
desktop)
  said=$(desktop-file-validate "$staged/share/applications/kova-options.desktop" 2>&1) ||
    fail "desktop-file-validate: $said"
  [[ -z "$said" ]] || fail "desktop-file-validate warns: $said"
  # One entry, whose action opens the more options.
  [[ $(ls "$staged/share/applications") == kova-options.desktop ]] ||
    fail "menu entries: $(ls "$staged/share/applications")"
  grep -qx "Exec=$prefix/bin/kova-options --more" "$staged/share/applications/kova-options.desktop" ||
    fail "the action does not run $prefix/bin/kova-options --more"
  said=$(appstreamcli validate --no-net "$staged/share/metainfo/"*.metainfo.xml 2>&1) ||
    fail "appstreamcli validate: $said"
  ;;
manpages)
  for page in kova kova-options; do
    rendered=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l \
      "$staged/share/man/man1/$page.1" 2>"$area/man-$page.err") ||
      fail "man -l $page.1 failed: $(cat "$area/man-$page.err")"
    [[ ! -s "$area/man-$page.err" ]] || fail "man -l $page.1 warns: $(cat "$area/man-$page.err")"
    for section in NAME SYNOPSIS DESCRIPTION "EXIT STATUS" ENVIRONMENT FILES "SEE ALSO"; do
      grep -qx "$section" <<<"$rendered" || fail "$page(1) has no $section"
    done
    # mandoc's lint: a full date, and nothing else it would warn of.
    said=$(mandoc -Tlint -W warning "$staged/share/man/man1/$page.1" 2>&1) ||
      fail "mandoc -Tlint $page.1: $said"
    [[ -z "$said" ]] || fail "mandoc -Tlint warns of $page.1: $said"
    version=$(sed -n 's/^project(Kova VERSION \([0-9.]*\) .*/\1/p' "$source/CMakeLists.txt")
    head -1 "$staged/share/man/man1/$page.1" |
      grep -Eq "^\.TH [^ ]+ 1 [0-9]{4}-[0-9]{2}-[0-9]{2} \"Kova $version\" " ||
      fail "$page.1 is not dated in full for Kova $version: $(head -1 "$staged/share/man/man1/$page.1")"
  done
  ;;
help)
  for launcher in kova kova-options; do
    out=$(env -u DISPLAY -u WAYLAND_DISPLAY "$staged/bin/$launcher" --help) ||
      fail "$launcher --help failed"
    [[ "$out" == "Usage: $launcher "* ]] || fail "$launcher --help says: $out"
    out=$(env -u DISPLAY -u WAYLAND_DISPLAY "$staged/bin/$launcher" --version) ||
      fail "$launcher --version failed"
    [[ "$out" =~ ^$launcher\ [0-9]+\.[0-9]+\.[0-9]+$ ]] || fail "$launcher --version says: $out"
  done
  ;;
lintian)
  # A throw-away package of the staged tree, its manual pages compressed as
  # a package build would; only lintian's manual-page checks are asked.
  package() {
    local tree="$area/deb-$1"
    rm -rf "$tree"
    cp -a "$root" "$tree"
    mkdir -p "$tree/DEBIAN"
    printf '%s\n' 'Package: kova' 'Version: 0.0-1' 'Architecture: all' \
      'Maintainer: The Kova developers <kova@localhost>' \
      'Description: picture-show screen saver' ' A throw-away package of an install.' \
      >"$tree/DEBIAN/control"
    [[ -z "${2:-}" ]] || rm "$tree$prefix/share/man/man1/$2"
    find "$tree$prefix/share/man" -name '*.1' -exec gzip -9n {} +
    dpkg-deb --root-owner-group --build "$tree" "$area/kova-$1.deb" >/dev/null
    # lintian leaves files of its own in the temporary directory: in the
    # area they go with it.
    mkdir -p "$area/tmp"
    TMPDIR="$area/tmp" lintian --check-part documentation/manual --tag-display-limit 0 \
      --display-info --pedantic "$area/kova-$1.deb" 2>/dev/null | grep -E '^[EWIPX]: ' || true
  }
  tags=$(package installed)
  [[ -z "$tags" ]] || fail "lintian on the installed manual pages: $tags"
  # The check itself must see a page that is missing.
  tags=$(package without-options-page kova-options.1)
  grep -q 'no-manual-page.*usr/bin/kova-options' <<<"$tags" ||
    fail "lintian does not notice a missing manual page: $tags"
  ;;
*)
  fail "no step $step"
  ;;
esac
