#!/usr/bin/env bash
# The GTK backend names its window class after the executable's own file, also when a link of
# another name starts it (as ~/.local/bin does): desktop entries match windows by it.
# Usage: window_class_test.sh <probe program>
set -euo pipefail
probe=$1
scratch=$(mktemp -d)
server=""
program=""
cleanup() {
    [ -n "$program" ] && kill "$program" 2>/dev/null
    [ -n "$server" ] && kill "$server" 2>/dev/null
    wait 2>/dev/null
    rm -rf "$scratch"
}
trap cleanup EXIT

cp "$probe" "$scratch/Probe of a class"
ln -s "$scratch/Probe of a class" "$scratch/probe-link"
exec 3>"$scratch/display"
Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp >/dev/null 2>&1 &
server=$!
exec 3>&-
for _ in $(seq 100); do [ -s "$scratch/display" ] && break; sleep 0.1; done
export DISPLAY=":$(head -n1 "$scratch/display")"

"$scratch/probe-link" >/dev/null 2>&1 &
program=$!
# A sanitizer build of the toolkit starts slowly on a busy machine.
window=$(timeout 60 xdotool search --sync --onlyvisible --pid "$program" | head -n1) || true
[ -n "$window" ] || { echo "no window of the probe within 60 s" >&2; exit 1; }
class=$(xprop -id "$window" WM_CLASS)
expected='WM_CLASS(STRING) = "Probe of a class", "Probe of a class"'
if [ "$class" != "$expected" ]; then
    echo "started through a link: $class, expected $expected" >&2
    exit 1
fi
