#!/usr/bin/env bash
# The suite's last test tells a process this run left from one an earlier
# run left: in a build folder of its own, a program started before the run
# began is listed and killed and the check passes; one started after fails
# it. Either way none is left.
#   bash NoProcessLeftTest.sh
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(mktemp -d "${TMPDIR:-/tmp}/kova-left-XXXXXX")
pids=()
trap 'kill -KILL "${pids[@]}" 2>/dev/null; rm -rf "$build"' EXIT
mkdir -p "$build/bin"
cp "$(command -v sleep)" "$build/bin/stays"
failed=0
check() {  # check WHAT EXPECTED_STATUS OUTPUT_PATTERN
  local out status
  out=$(bash "$here/NoProcessLeft.sh" "$build")
  status=$?
  if [[ $status != "$2" || ! $out =~ $3 ]]; then
    echo "FAIL: $1: status $status, said:"$'\n'"$out"
    failed=1
  fi
}
gone() { ! kill -0 "$1" 2>/dev/null || [[ $(sed 's/.*) //' "/proc/$1/stat" | cut -c1) == Z ]]; }

"$build/bin/stays" 300 &
pids+=($!)
earlier=$!
# A start is counted in whole seconds since boot.
sleep 1.2
bash "$here/NoProcessLeft.sh" "$build" --begin >/dev/null
check "one an earlier run left" 0 "left by an earlier run.*$earlier.*no process of the suite is left"
wait "$earlier" 2>/dev/null
gone "$earlier" || { echo "FAIL: $earlier was not killed"; failed=1; }

"$build/bin/stays" 300 &
pids+=($!)
later=$!
check "one this run left" 1 "outlived it:.*$later"
wait "$later" 2>/dev/null
gone "$later" || { echo "FAIL: $later was not killed"; failed=1; }

# Without a beginning noted, every one is this run's.
rm -f "$build/Testing/suite-began"
"$build/bin/stays" 300 &
pids+=($!)
check "one found with no beginning noted" 1 "outlived it:.*$!"
((failed == 0)) && echo "earlier runs' processes and this run's told apart"
exit $failed
