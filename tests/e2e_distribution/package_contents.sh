#!/usr/bin/env bash
# What the Debian package holds and asks for, read from the package file:
#
#   package_contents.sh kova_VERSION_ARCH.deb
set -euo pipefail
deb=$1

fail() {
  echo "package contents: $*" >&2
  exit 1
}

[[ $(basename "$deb") == "kova_$(dpkg-deb -f "$deb" Version)_$(dpkg-deb -f "$deb" Architecture).deb" ]] ||
  fail "$(basename "$deb") is not named kova_VERSION_ARCH.deb"

# What dpkg-shlibdeps finds, and what the programs load that it cannot see.
depends=", $(dpkg-deb -f "$deb" Depends),"
for package in qt6-qpa-plugins qt6-image-formats-plugins libpam-runtime libqt6svg6 libqt6widgets6 \
  libpam0g libheif1; do
  [[ "$depends" =~ ,\ $package[\ ,] ]] || fail "the package does not depend on $package: $depends"
done

listing=$(dpkg-deb -c "$deb" | awk '{print $6}')
for program in kova kova-auth kova-decoder kova-decoder-all options; do
  grep -qx "./usr/libexec/kova/$program" <<<"$listing" || fail "no /usr/libexec/kova/$program"
done
! grep -q '^\./usr/lib/kova' <<<"$listing" || fail "programs in /usr/lib/kova"
for file in ./etc/pam.d/kova ./usr/share/doc/kova/copyright ./usr/share/doc/kova/changelog.gz \
  ./usr/share/man/man1/kova.1.gz ./usr/share/man/man1/kova-options.1.gz \
  ./usr/share/applications/kova-options.desktop; do
  grep -qx "$file" <<<"$listing" || fail "no $file"
done
grep -q '^\./usr/share/metainfo/.*\.metainfo\.xml$' <<<"$listing" || fail "no AppStream metadata"

control=$(mktemp -d)
trap 'rm -rf "$control"' EXIT
dpkg-deb -e "$deb" "$control"
[[ $(cat "$control/conffiles") == "/etc/pam.d/kova" ]] ||
  fail "conffiles: $(cat "$control/conffiles")"
echo "package contents: as they should be"
