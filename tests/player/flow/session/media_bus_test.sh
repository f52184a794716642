#!/usr/bin/env bash
# The real player on a session bus of the test's own (run it under dbus-run-session), as a
# desktop meets it: through gdbus its name and identity, the status and abilities of an empty
# playlist, a command its guard refuses, and Quit ending the player with 0; then, beside
# another user's process of the player's name, started with two files and driven with
# playerctl while it plays, and a second start with a third file that raises the minimised
# window and joins the playlist.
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
printf 'virtual Test device\n    rates 44100 48000\n    channels 2\n    pacing realtime\n    capture float capture.f32\n' \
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
start() { # the player's arguments
    player=
    for attempt in 1 2 3 4 5; do
        if [ ! -f "$scratch/bin/lp.is" ]; then
            TINDOR_TEST_SCRIPT="$scratch/choose.txt" timeout 120 \
                "$scratch/bin/Tindor light tdr-test-build" || true
            [ -f "$scratch/bin/lp.is" ] || { sleep 2; continue; }
        fi
        "$scratch/bin/Tindor light" "$@" &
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
}
quit() {
    call org.mpris.MediaPlayer2.Quit
    for _ in $(seq 300); do kill -0 "$player" 2>/dev/null || break; sleep 0.1; done
    kill -0 "$player" 2>/dev/null && fail "Quit did not end the player"
    status=0
    wait "$player" || status=$?
    [ "$status" = 0 ] || fail "Quit ended the player with $status"
}
start

expect org.mpris.MediaPlayer2 Identity "(<'Tindor light'>,)"
expect org.mpris.MediaPlayer2 DesktopEntry "(<'tindor-light'>,)"
expect org.mpris.MediaPlayer2 SupportedUriSchemes "(<['file']>,)"
# The types the desktop entry lists, in its order.
entry="$(dirname "$0")/../../../../packaging/tindor-light.desktop.in"
types=$(sed -n 's/^MimeType=//p' "$entry" | sed "s/;$//; s/;/', '/g")
expect org.mpris.MediaPlayer2 SupportedMimeTypes "(<['$types']>,)"
expect org.mpris.MediaPlayer2.Player PlaybackStatus "(<'Stopped'>,)"
expect org.mpris.MediaPlayer2.Player CanPlay "(<false>,)"
expect org.mpris.MediaPlayer2.Player CanGoNext "(<false>,)"
call org.mpris.MediaPlayer2.Player.PlayPause # an empty playlist: nothing starts
call org.mpris.MediaPlayer2.Raise
expect org.mpris.MediaPlayer2.Player PlaybackStatus "(<'Stopped'>,)"
kill -0 "$player" 2>/dev/null || fail "the player ended before Quit"
quit

# A process of the player's name that another user runs does not count as a copy.
mkdir -m 755 "$scratch/other"
cp /bin/sleep "$scratch/other/Tindor light"
setpriv --reuid=65534 --regid=65534 --clear-groups "$scratch/other/Tindor light" 600 &
pids+=($!)
openbox --sm-disable >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 100); do xdotool search --class Openbox >/dev/null 2>&1 && break; sleep 0.1; done

mkdir "$scratch/music"
for track in a b c; do
    sox -n -r 44100 -b 16 -c 2 "$scratch/music/$track.wav" synth 20 sine 440 vol 0.1
done
# Relative paths are taken from the folder the player starts in.
cd "$scratch/music"
start a.wav b.wav

pc() { playerctl --player=TindorLight "$@" 2>&1; }
await() { # what, command...; up to 30 s
    local what=$1 got=
    shift
    for _ in $(seq 300); do
        got=$("$@") && [ "$got" = "$what" ] && return 0
        sleep 0.1
    done
    fail "$*: $got, not $what"
}
size() { stat -c %s "$scratch/capture.f32" 2>/dev/null || echo 0; }
grows() { # the capture grows while the player plays
    local before
    before=$(size)
    for _ in $(seq 100); do [ "$(size)" -gt "$before" ] && return 0; sleep 0.05; done
    fail "the capture does not grow ($before bytes)"
}
await Playing pc status
# Told it plays, a desktop asks for the title at once.
title=$(pc metadata title) || true
[ "$title" = a ] || fail "the title as it starts: $title"
grows
pc play-pause >/dev/null
await Paused pc status
pc play >/dev/null # resumes the pause
await Playing pc status
pc play >/dev/null # does nothing while playing
sleep 0.3
await Playing pc status
await a pc metadata title
pc next >/dev/null
await b pc metadata title

# A second start raises the first one's window and hands it its file.
window=$(xdotool search --onlyvisible --name '^Tindor light$' | head -n1)
[ -n "$window" ] || fail "no main window"
xdotool windowminimize "$window"
hidden() { xprop -id "$window" _NET_WM_STATE | grep -q _NET_WM_STATE_HIDDEN; }
for _ in $(seq 100); do hidden && break; sleep 0.1; done
hidden || fail "the window could not be minimised"
status=0
timeout 60 "$scratch/bin/Tindor light" c.wav || status=$?
[ "$status" = 0 ] || fail "the second start ended with $status"
kill -0 "$player" 2>/dev/null || fail "the second start ended the first"
for _ in $(seq 100); do hidden || break; sleep 0.1; done
hidden && fail "the second start left the window minimised"
await Playing pc status
pc next >/dev/null # c joined the playlist after b
await c pc metadata title

pc stop >/dev/null
await Stopped pc status
stopped=$(size)
sleep 0.5
[ "$(size)" = "$stopped" ] || fail "the capture grows after stop"
pc play >/dev/null # stopped: plays again
await Playing pc status
grows
quit
echo "ok"
