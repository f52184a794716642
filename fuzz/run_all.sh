#!/usr/bin/env bash
# Fuzzes every target of a sanitizer build (or those named) for SECONDS each, under nice, at
# most JOBS at once, with the commands CTest runs them with (their corpus folder in the build
# and their seeds) and only the time changed. Logs go to BUILD/fuzz-logs/<target>.log; the
# last line of each is printed at the end, and the run fails when any target found a fault
# (the input that found it is written beside the logs).
# Usage: fuzz/run_all.sh [--build DIR] [--jobs N] SECONDS [TARGET...]
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build/asan
jobs=4
while [ $# -gt 0 ]; do
    case $1 in
    --build) build=$(cd "$2" && pwd); shift 2 ;;
    --jobs) jobs=$2; shift 2 ;;
    *) break ;;
    esac
done
seconds=${1:?usage: fuzz/run_all.sh [--build DIR] [--jobs N] SECONDS [TARGET...]}
shift
logs=$build/fuzz-logs
mkdir -p "$logs"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0:strict_string_checks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

# name<TAB>command, one line per fuzz target, from CTest's own list.
mapfile -t lines < <(cd "$build" && ctest --show-only=json-v1 -L '^fuzz$' | python3 -c '
import json, sys
for t in json.load(sys.stdin)["tests"]:
    print(t["name"] + "\t" + "\x1f".join(t["command"]))')
[ ${#lines[@]} -gt 0 ] || { echo "no fuzz targets in $build (configure with -DTINDOR_SANITIZE=ON)"; exit 1; }

names=()
for line in "${lines[@]}"; do
    name=${line%%$'\t'*}
    if [ $# -gt 0 ] && [[ " $* " != *" $name "* ]]; then continue; fi
    IFS=$'\x1f' read -r -a command <<<"${line#*$'\t'}"
    for i in "${!command[@]}"; do
        [[ ${command[$i]} == -max_total_time=* ]] && command[$i]=-max_total_time=$seconds
    done
    # Inputs that crash or time out are written beside the logs.
    command=("${command[0]}" "-artifact_prefix=$logs/$name-" "${command[@]:1}")
    while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n; done
    echo "fuzzing $name for $seconds s"
    rm -f "$logs/$name.rc"
    (nice "${command[@]}" >"$logs/$name.log" 2>&1; echo $? >"$logs/$name.rc") &
    names+=("$name")
done
wait
status=0
for name in "${names[@]}"; do
    [ "$(cat "$logs/$name.rc")" = 0 ] || status=1
    printf '%-24s %s\n' "$name" "$(grep -E '^#[0-9]+' "$logs/$name.log" | tail -1)"
done
[ $status -eq 0 ] || echo "a target found a fault: see $logs"
exit $status
