#!/bin/bash
# A private sound server for one test: PipeWire with WirePlumber and a null sink "testsink",
# in the runtime folder given, on the session bus this script runs on (dbus-run-session).
# Creates "<folder>/ready" once the sink is the default, and ends the server, and itself, when
# the server ends or the process it watches is gone (a test that crashed leaves nothing).
#
#   dbus-run-session -- sound_server.sh <runtime folder> <pid to watch> [rate...]
#
# Rates, when given, are the rates the server may run at (default.clock.allowed-rates), the
# first its own when nothing plays (default.clock.rate); without them, the server's defaults.
set -u
folder=$1
watched=$2
shift 2
rates="$*"
export XDG_RUNTIME_DIR=$folder
# The listener's own configuration and the session manager's saved state stay out of it.
export XDG_CONFIG_HOME=$folder/config XDG_STATE_HOME=$folder/state
unset PIPEWIRE_REMOTE PIPEWIRE_RUNTIME_DIR PULSE_SERVER
mkdir -p "$XDG_CONFIG_HOME" "$XDG_STATE_HOME"

if [ -n "$rates" ]; then
    # As a listener would write it into the server's configuration.
    mkdir -p "$folder/config/pipewire/pipewire.conf.d"
    printf 'context.properties = {\n    default.clock.rate = %s\n    default.clock.allowed-rates = [ %s ]\n}\n' \
        "$1" "$rates" >"$folder/config/pipewire/pipewire.conf.d/rates.conf"
fi

pipewire >"$folder/pipewire.log" 2>&1 &
server=$!
echo "$server" >"$folder/pipewire.pid"
for _ in $(seq 200); do [ -S "$folder/pipewire-0" ] && break; sleep 0.05; done
wireplumber >"$folder/wireplumber.log" 2>&1 &
manager=$!
pw-cli create-node adapter '{ factory.name = support.null-audio-sink node.name = testsink
    media.class = Audio/Sink object.linger = true audio.position = [ FL FR ] }' >/dev/null
for _ in $(seq 400); do
    wpctl inspect @DEFAULT_AUDIO_SINK@ 2>/dev/null | grep -q 'node.name = "testsink"' && break
    sleep 0.05
done
touch "$folder/ready"
while kill -0 "$server" 2>/dev/null && kill -0 "$watched" 2>/dev/null; do sleep 0.1; done
kill "$server" "$manager" 2>/dev/null
wait
