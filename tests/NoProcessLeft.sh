#!/usr/bin/env bash
# The suite's last test: no process that the suite started is left.
#   bash NoProcessLeft.sh BUILD_DIR
#   bash NoProcessLeft.sh BUILD_DIR --begin   (the suite's first test)
# The first notes when the run began; a process of this build started
# before then was left by an earlier run (of an older build, it may be, that
# had no such check): it is listed and killed, but is not this run's fault.
# A process is the suite's when the program it runs was built in BUILD_DIR,
# or is a copy in the temporary folder of one built in BUILD_DIR/bin (the
# tests run copies of the saver and its helpers from folders of their own
# there; another tree's build of the same sources may well be the same
# bytes, but is not run from there by this suite). Whatever is found is
# listed, then killed, and the test fails.
set -uo pipefail
build=$(cd "$1" && pwd -P)
self=$$
began="$build/Testing/suite-began"

# Now, in clock ticks since boot: what /proc/PID/stat gives a start in.
now() {
  local up
  read -r up _ </proc/uptime
  echo $((${up%.*} * $(getconf CLK_TCK)))
}

if [[ ${2:-} == --begin ]]; then
  mkdir -p "$build/Testing"
  now >"$began"
  echo "the run began at tick $(cat "$began")"
  exit 0
fi
# Without a beginning noted (a run that left the first test out), every
# process found counts as this run's.
since=0
if [[ -r $began ]]; then read -r since <"$began"; fi

# The programs built here, by size, to compare a copy with.
declare -A bySize
while IFS= read -r -d '' program; do
  size=$(stat -c %s "$program")
  bySize[$size]+="$program"$'\n'
done < <(find "$build/bin" -maxdepth 1 -type f -perm -u+x -print0 2>/dev/null)
temp=$(cd "${TMPDIR:-/tmp}" && pwd -P)

# Whether process `pid` runs a program of the suite's; if so, says which.
ours() {
  local pid=$1 exe size copy stat
  read -r stat 2>/dev/null <"/proc/$pid/stat" || return 1
  stat=${stat##*) }
  [[ ${stat:0:1} == Z || ${stat:0:1} == X ]] && return 1
  exe=$(readlink "/proc/$pid/exe" 2>/dev/null) || return 1
  exe=${exe% (deleted)}
  if [[ $exe == "$build"/* ]]; then
    echo "$exe"
    return 0
  fi
  [[ $exe == "$temp"/* ]] || return 1
  size=$(stat -L -c %s "/proc/$pid/exe" 2>/dev/null) || return 1
  [[ -n ${bySize[$size]:-} ]] || return 1
  while IFS= read -r copy; do
    if [[ -n $copy ]] && cmp -s "/proc/$pid/exe" "$copy"; then
      echo "$exe (a copy of $copy)"
      return 0
    fi
  done <<<"${bySize[$size]}"
  return 1
}

left=()
for dir in /proc/[0-9]*; do
  pid=${dir#/proc/}
  [[ $pid == "$self" ]] && continue
  ours "$pid" >/dev/null && left+=("$pid")
done
# One that was killed a moment ago may still be on its way out.
for _ in $(seq 25); do
  still=()
  for pid in "${left[@]}"; do
    ours "$pid" >/dev/null && still+=("$pid")
  done
  left=("${still[@]}")
  ((${#left[@]} == 0)) && break
  sleep 0.2
done
# When process `pid` started, in clock ticks since boot.
startedAt() {
  local stat fields
  read -r stat 2>/dev/null <"/proc/$1/stat" || return 1
  read -r -a fields <<<"${stat##*) }"
  echo "${fields[19]}"
}

earlier=()
mine=()
for pid in "${left[@]}"; do
  started=$(startedAt "$pid") || continue
  if ((started < since)); then earlier+=("$pid"); else mine+=("$pid"); fi
done

# Lists the processes `pids`, and kills them.
listAndKill() {
  local pid what cmdline parent
  for pid in "$@"; do
    what=$(ours "$pid")
    cmdline=$(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null | head -c 300)
    parent=$(sed -n 's/^PPid:[[:space:]]*//p' "/proc/$pid/status" 2>/dev/null)
    echo "  $pid (parent $parent, started at tick $(startedAt "$pid")): $what: $cmdline"
    kill -KILL "$pid" 2>/dev/null
  done
}

if ((${#earlier[@]} > 0)); then
  echo "left by an earlier run of this build (started before this run began, at tick $since):"
  listAndKill "${earlier[@]}"
fi
if ((${#mine[@]} == 0)); then
  echo "no process of the suite is left"
  exit 0
fi
echo "processes the suite started outlived it:"
listAndKill "${mine[@]}"
exit 1
