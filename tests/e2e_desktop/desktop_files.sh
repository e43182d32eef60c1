#!/usr/bin/env bash
# What desktops and software centres read of Kova, checked as they check it:
#
#   desktop_files.sh ENTRY METAINFO VERSION
#
# ENTRY is the menu entry, METAINFO the AppStream metadata as the build
# makes it, VERSION the project's.
set -euo pipefail
entry=$1 metainfo=$2 version=$3

fail() {
  echo "desktop files: $*" >&2
  exit 1
}

said=$(desktop-file-validate "$entry" 2>&1) || fail "desktop-file-validate: $said"
[[ -z "$said" ]] || fail "desktop-file-validate warns: $said"

# The value of KEY in GROUP of the entry.
value() {
  awk -v group="[$1]" -v key="$2" '
    /^\[/ { inside = ($0 == group) }
    inside && index($0, key "=") == 1 { print substr($0, length(key) + 2); exit }
  ' "$entry"
}
[[ $(value "Desktop Entry" Name) == "Mirovanta screensaver options" ]] ||
  fail "the entry's name is $(value "Desktop Entry" Name)"
[[ ";$(value "Desktop Entry" Keywords)" == *";Kova;"* ]] ||
  fail "a search for Kova does not find the entry: Keywords=$(value "Desktop Entry" Keywords)"
[[ ";$(value "Desktop Entry" Actions)" == *";more-options;"* ]] ||
  fail "no more options among the entry's actions"
[[ $(value "Desktop Action more-options" Exec) == "$(value "Desktop Entry" Exec) --more" ]] ||
  fail "the more options action runs $(value "Desktop Action more-options" Exec)"
[[ -n $(value "Desktop Action more-options" Name) ]] || fail "the action has no name"

said=$(appstreamcli validate --no-net --pedantic "$metainfo" 2>&1) ||
  fail "appstreamcli validate: $said"
grep -q '^[EW]:' <<<"$said" && fail "appstreamcli warns: $said"
# What it names is what is installed: the entry, the launchers, the release.
id=$(sed -n 's:.*<id>\(.*\)</id>.*:\1:p' "$metainfo")
[[ $(basename "$metainfo") == "$id.metainfo.xml" ]] || fail "$(basename "$metainfo") is not named after $id"
grep -q "<launchable type=\"desktop-id\">$(basename "$entry")</launchable>" "$metainfo" ||
  fail "the metadata does not launch $(basename "$entry")"
for binary in kova kova-options; do
  grep -q "<binary>$binary</binary>" "$metainfo" || fail "the metadata does not name $binary"
done
grep -q "<release version=\"$version\" date=\"[0-9-]*\"" "$metainfo" ||
  fail "the metadata's release is not $version"
grep -q '<project_license>MIT</project_license>' "$metainfo" || fail "no licence in the metadata"
echo "desktop files: the entry and the metadata are clean"
