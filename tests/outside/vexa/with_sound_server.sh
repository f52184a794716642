#!/bin/bash
# Runs a command (a Windows test under Wine) beside a private sound server of its own
# (sound_server.sh): Wine's audio driver reaches the server through ALSA's default, as a
# Linux program would, so that the WASAPI rows have a real endpoint.
#
#   with_sound_server.sh <command> [args...]
#
# The command finds the server's folder in $XDG_RUNTIME_DIR; a file "end-server" made there
# ends the server at once, as in a crash (a Windows program cannot signal a Linux one).
set -u
here=$(cd "$(dirname "$0")" && pwd)
folder=$(mktemp -d /tmp/tindor-server-XXXXXX)
# A session of its own, which the script ends when this shell is gone.
setsid dbus-run-session -- "$here/sound_server.sh" "$folder" $$ >"$folder/session.log" 2>&1 &
session=$!
for _ in $(seq 300); do [ -e "$folder/ready" ] && break; sleep 0.05; done
if [ ! -e "$folder/ready" ]; then
    echo "with_sound_server: the sound server did not start" >&2
    cat "$folder/session.log" "$folder/pipewire.log" >&2 2>/dev/null
    rc=1
else
    (
        while [ ! -e "$folder/end-server" ] && [ -e "$folder/ready" ]; do sleep 0.05; done
        kill -9 "$(cat "$folder/pipewire.pid" 2>/dev/null)" 2>/dev/null
    ) &
    watcher=$!
    XDG_RUNTIME_DIR=$folder "$@"
    rc=$?
    kill "$watcher" 2>/dev/null
fi
kill "$(cat "$folder/pipewire.pid" 2>/dev/null)" 2>/dev/null
wait "$session" 2>/dev/null
rm -rf "$folder"
exit $rc
