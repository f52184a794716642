#!/usr/bin/env bash
# The GTK backend's media controls on a session bus of the test's own (run it under
# dbus-run-session): the service's name and properties as a desktop reads them with gdbus,
# each method arriving as its command, in order, the change notices, a second program beside
# the first, and a program without a session bus.
# Usage: dbus-run-session -- media_test.sh <media probe>
set -euo pipefail
probe=$1
scratch=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$scratch"
}
trap cleanup EXIT
fail() {
    echo "$*" >&2
    exit 1
}

export NO_AT_BRIDGE=1 # no accessibility bus started on the test's own session bus
exec 3>"$scratch/display"
Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
exec 3>&-
for _ in $(seq 100); do [ -s "$scratch/display" ] && break; sleep 0.1; done
export DISPLAY=":$(head -n1 "$scratch/display")"

name=org.mpris.MediaPlayer2.TindorLight
path=/org/mpris/MediaPlayer2
# Waits up to 60 s for a line in the probe's output (a sanitizer build starts slowly).
await() { # file, line
    for _ in $(seq 1200); do grep -qxF "$2" "$1" && return 0; sleep 0.05; done
    fail "no \"$2\" in $1: $(cat "$1")"
}
get() { # interface, property
    gdbus call --session --dest "$name" --object-path "$path" \
        --method org.freedesktop.DBus.Properties.Get "$1" "$2"
}
call() { # method of the player interface, or of the root one with a dot
    local method=$1
    [[ $method == *.* ]] || method=org.mpris.MediaPlayer2.Player.$method
    gdbus call --session --dest "$name" --object-path "$path" --method "$method" "${@:2}"
}
expect() { # what, got, wanted
    [ "$2" = "$3" ] || fail "$1: $2, wanted $3"
}

gdbus monitor --session --dest "$name" >"$scratch/notices" 2>&1 &
pids+=($!)
"$probe" >"$scratch/first" 2>"$scratch/first.err" &
first=$!
pids+=($first)
await "$scratch/first" "media on"

expect Identity "$(get org.mpris.MediaPlayer2 Identity)" "(<'Tindor light'>,)"
expect DesktopEntry "$(get org.mpris.MediaPlayer2 DesktopEntry)" "(<'tindor-light'>,)"
expect CanRaise "$(get org.mpris.MediaPlayer2 CanRaise)" "(<true>,)"
expect PlaybackStatus "$(get org.mpris.MediaPlayer2.Player PlaybackStatus)" "(<'Stopped'>,)"
expect CanPlay "$(get org.mpris.MediaPlayer2.Player CanPlay)" "(<true>,)"
expect CanGoNext "$(get org.mpris.MediaPlayer2.Player CanGoNext)" "(<false>,)"
metadata=$(get org.mpris.MediaPlayer2.Player Metadata)
for part in "'mpris:trackid': <objectpath '/tindor/track/3'>" "'xesam:album': <'An album'>" \
    "'mpris:length': <int64 61500000>" "'xesam:title': <'Caf"; do
    [[ $metadata == *"$part"* ]] || fail "Metadata $metadata lacks $part"
done

call Play >/dev/null
await "$scratch/first" "playing"
expect "PlaybackStatus playing" "$(get org.mpris.MediaPlayer2.Player PlaybackStatus)" \
    "(<'Playing'>,)"
expect "CanGoNext playing" "$(get org.mpris.MediaPlayer2.Player CanGoNext)" "(<true>,)"
expect Position "$(get org.mpris.MediaPlayer2.Player Position)" "(<int64 1500000>,)"
metadata=$(get org.mpris.MediaPlayer2.Player Metadata)
for part in "'/tindor/track/4'" "'mpris:artUrl': <'file:///tmp/cover%20art.png'>"; do
    [[ $metadata == *"$part"* ]] || fail "Metadata $metadata lacks $part"
done
[[ $metadata != *"xesam:album"* ]] || fail "an empty album is given: $metadata"

# Every method the player acts on, in the order called; Previous and Seek change nothing.
for method in PlayPause Pause Previous Stop Next; do call "$method" >/dev/null; done
call Seek 1000000 >/dev/null
call org.mpris.MediaPlayer2.Raise >/dev/null
expect SupportedUriSchemes "$(get org.mpris.MediaPlayer2 SupportedUriSchemes)" "(<['file']>,)"
expect SupportedMimeTypes "$(get org.mpris.MediaPlayer2 SupportedMimeTypes)" "(<['audio/flac']>,)"
call OpenUri "file:///music/a%20b.flac" >/dev/null
await "$scratch/first" "open /music/a b.flac"
# Only this machine's files, one a call.
for uri in http://host/c.flac file://host/c.flac "file:///c.flac%0Afile:///d.flac" \
    $'file:///c.flac\nfile:///d.flac'; do
    if call OpenUri "$uri" >/dev/null 2>&1; then fail "OpenUri took $uri"; fi
done

# A second start hands its files to the first and raises it.
"$probe" --hand "$first" /music/x.flac "/music/y z.flac" >"$scratch/hand" 2>&1
expect "hand-over" "$(cat "$scratch/hand")" "handed"
await "$scratch/first" "open /music/y z.flac"
"$probe" --hand 1 /music/x.flac >"$scratch/hand" 2>&1
expect "hand-over to no copy" "$(cat "$scratch/hand")" "not handed"

# A second copy is told apart by its process.
"$probe" >"$scratch/second" 2>&1 &
second=$!
pids+=($second)
await "$scratch/second" "media on"
names=$(gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.ListNames)
[[ $names == *"'$name.instance$second'"* ]] || fail "no $name.instance$second in $names"
kill "$second"

call org.mpris.MediaPlayer2.Quit >/dev/null
wait "$first" || fail "the probe ended with $?: $(cat "$scratch/first.err")"
expect commands "$(grep '^command' "$scratch/first" | tr '\n' ' ')" \
    "command 2 command 1 command 3 command 4 command 5 command 6 command 8 command 6 command 8 command 8 command 7 "
expect opened "$(grep '^open' "$scratch/first" | tr '\n' '|')" \
    "open /music/a b.flac|open /music/x.flac|open /music/y z.flac|"
grep -q "PropertiesChanged ('org.mpris.MediaPlayer2.Player', {.*'PlaybackStatus': <'Playing'>" \
    "$scratch/notices" || fail "no notice of the playing status: $(cat "$scratch/notices")"
grep -q "PropertiesChanged ('org.mpris.MediaPlayer2.Player', {.*'CanGoNext': <true>" \
    "$scratch/notices" || fail "no notice of the abilities: $(cat "$scratch/notices")"
grep -q "'mpris:trackid': <objectpath '/tindor/track/4'>" "$scratch/notices" ||
    fail "no notice of the new track: $(cat "$scratch/notices")"

# Without a session bus: no controls, and the program runs on.
mkdir "$scratch/runtime"
env -u DBUS_SESSION_BUS_ADDRESS XDG_RUNTIME_DIR="$scratch/runtime" "$probe" >"$scratch/alone" ||
    fail "without a bus the probe ended with $?"
expect "without a bus" "$(cat "$scratch/alone")" "media off"
