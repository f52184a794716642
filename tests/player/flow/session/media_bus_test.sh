#!/usr/bin/env bash
# The real player on a session bus of the test's own (run it under dbus-run-session), as a
# desktop meets it through gdbus: its name and identity, the status and abilities of an
# empty playlist, a command its guard refuses, and Quit ending the player with 0.
# Usage: dbus-run-session -- media_bus_test.sh <player> <test build>
set -euo pipefail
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

mkdir -p "$scratch/bin" "$scratch/home"
cp "$1" "$scratch/bin/Tindor light"
cp "$2" "$scratch/bin/Tindor light tdr-test-build"
printf 'virtual Test device\n    rates 44100 48000\n    channels 2\n    pacing realtime\n' \
    >"$scratch/drivers.conf"
# The test build chooses the device once, so that the player starts straight into its loop.
printf 'await window 21\nclickrow Test device\nawait window 22\nclickg 550 5 5\nawait window 1\nclose 1\n' \
    >"$scratch/choose.txt"
export HOME="$scratch/home" XDG_DATA_HOME="$scratch/data" VEXA_DRIVERS="$scratch/drivers.conf"
export NO_AT_BRIDGE=1

# One player process on the machine at a time: the instance check counts them all.
exec 9>/tmp/tindor-player-process-tests.lock
flock 9

exec 3>"$scratch/display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
exec 3>&-
for _ in $(seq 100); do [ -s "$scratch/display" ] && break; sleep 0.1; done
export DISPLAY=":$(head -n1 "$scratch/display")"

name=org.mpris.MediaPlayer2.TindorLight
path=/org/mpris/MediaPlayer2
owned() {
    gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
        --method org.freedesktop.DBus.NameHasOwner "$name" | grep -q true
}
get() { # interface, property
    gdbus call --session --dest "$name" --object-path "$path" \
        --method org.freedesktop.DBus.Properties.Get "$1" "$2"
}
expect() { # interface, property, value
    local got
    got=$(get "$1" "$2")
    [ "$got" = "$3" ] || fail "$2: $got, not $3"
}
call() { gdbus call --session --dest "$name" --object-path "$path" --method "$1" >/dev/null; }

# Another test's player beside this one makes a start end silently: such a start is made again.
player=
for attempt in 1 2 3 4 5; do
    TINDOR_TEST_SCRIPT="$scratch/choose.txt" timeout 120 "$scratch/bin/Tindor light tdr-test-build" ||
        true
    [ -f "$scratch/bin/lp.is" ] || { sleep 2; continue; }
    "$scratch/bin/Tindor light" &
    player=$!
    pids+=("$player")
    for _ in $(seq 600); do
        owned && break
        kill -0 "$player" 2>/dev/null || break
        sleep 0.1
    done
    owned && break
    player=
    sleep 2
done
[ -n "$player" ] || fail "the player never offered its media controls"

expect org.mpris.MediaPlayer2 Identity "(<'Tindor light'>,)"
expect org.mpris.MediaPlayer2 DesktopEntry "(<'tindor-light'>,)"
expect org.mpris.MediaPlayer2.Player PlaybackStatus "(<'Stopped'>,)"
expect org.mpris.MediaPlayer2.Player CanPlay "(<false>,)"
expect org.mpris.MediaPlayer2.Player CanGoNext "(<false>,)"
call org.mpris.MediaPlayer2.Player.PlayPause # an empty playlist: nothing starts
call org.mpris.MediaPlayer2.Raise
expect org.mpris.MediaPlayer2.Player PlaybackStatus "(<'Stopped'>,)"
kill -0 "$player" 2>/dev/null || fail "the player ended before Quit"
call org.mpris.MediaPlayer2.Quit
for _ in $(seq 300); do kill -0 "$player" 2>/dev/null || break; sleep 0.1; done
kill -0 "$player" 2>/dev/null && fail "Quit did not end the player"
status=0
wait "$player" || status=$?
[ "$status" = 0 ] || fail "Quit ended the player with $status"
echo "ok"
