#!/usr/bin/env bash
# scripts/run in a scratch copy of the tree, with its set-up and build steps stood in for and
# a stand-in player: the line without a display, the line without any output device, and the
# player started in every case with a display.
# Usage: run_test.sh <source folder> <asio tool>
set -euo pipefail
source_dir=$1
asio=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

tree=$scratch/tree
mkdir -p "$tree/scripts" "$tree/build/run/bin" "$scratch/shims"
cp "$source_dir/scripts/run" "$tree/scripts/run"
printf '#!/bin/sh\nexit 0\n' >"$tree/scripts/setup"
printf '#!/bin/sh\nexit 0\n' >"$scratch/shims/cmake"
printf '#!/bin/sh\necho "the player started"\n' >"$tree/build/run/bin/Tindor light"
chmod +x "$tree/scripts/setup" "$scratch/shims/cmake" "$tree/build/run/bin/Tindor light"
ln -s "$asio" "$tree/build/run/bin/asio"

# No sound card, no ALSA default, and the virtual devices of a file of the test's own.
: >"$scratch/asound.conf"
export ALSA_CONFIG_PATH=$scratch/asound.conf
export VEXA_DRIVERS=$scratch/drivers.conf
export PATH=$scratch/shims:$PATH

failed=0
check() { # what, expected exit status, expected output, command...
    local what=$1 status=$2 expected=$3
    shift 3
    local output code=0
    output=$("$@" 2>&1) || code=$?
    if [ "$code" != "$status" ] || [ "$output" != "$expected" ]; then
        printf '%s: exit %s, output:\n%s\n-- expected exit %s, output:\n%s\n' \
            "$what" "$code" "$output" "$status" "$expected" >&2
        failed=1
    fi
}

check "without a display" 1 \
    "Tindor light needs an X11 desktop (or Wayland with XWayland): DISPLAY is not set." \
    env -u DISPLAY "$tree/scripts/run"

: >"$VEXA_DRIVERS"
check "without any device" 0 \
    "No output device found: devices are the desktop's shared default (PipeWire or PulseAudio through ALSA), ALSA sound cards, and the virtual devices of $VEXA_DRIVERS.
the player started" \
    env DISPLAY=:99 "$tree/scripts/run"

printf 'virtual Test device\n' >"$VEXA_DRIVERS"
check "with a device" 0 "the player started" env DISPLAY=:99 "$tree/scripts/run"

exit $failed
