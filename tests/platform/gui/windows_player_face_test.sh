#!/bin/sh
# Tindor light.exe under Wine and the Linux build's "Tindor light", each on an Xvfb of its
# own and with no output device: the device window they show lies in the same place with the
# same face, but for the text's antialiasing (Wine's GDI strokes are lighter than Pango's).
# Usage: windows_player_face_test.sh PREFIX WINE WINDOWS_PROGRAM LINUX_PROGRAM
prefix=$1 wine=$2 windows=$3 linux=$4
work=$(mktemp -d)
: >"$work/drivers.conf"
mkdir -p "$work/home"
servers= apps= status=0

start_xvfb() { # $1: name; sets display
    Xvfb -displayfd 4 -screen 0 1280x1024x24 -nolisten tcp 4>"$work/$1.display" >/dev/null 2>&1 &
    servers="$servers $!"
    for _ in $(seq 100); do [ -s "$work/$1.display" ] && break; sleep 0.1; done
    display=":$(cat "$work/$1.display")"
}

# Waits until the screen shows a window and stays the same for a second (a fade has ended),
# and, given a geometry, until the window has it (a first start under a new Wine prefix shows
# the prefix's own set-up and the start-up window longer).
settled_shot() { # $1: display, $2: file, $3: geometry or empty
    previous=
    for _ in $(seq 60); do
        sleep 1
        DISPLAY=$1 import -window root "$2" 2>/dev/null || continue
        now=$(convert "$2" -format '%#' info:)
        [ "$(convert "$2" -format '%[fx:maxima.r+maxima.g+maxima.b>0]' info:)" = 1 ] || continue
        if [ "$now" = "$previous" ]; then
            [ -z "$3" ] && return 0
            [ "$(convert "$2" -trim -format '%wx%h%O' info:)" = "$3" ] && return 0
        fi
        previous=$now
    done
    return 1
}

start_xvfb windows
windows_display=$display
(export DISPLAY=$windows_display WINEPREFIX="$prefix" WINEDEBUG=-all
    "$wine" wineboot --init >/dev/null 2>&1
    "$wine" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
    cd "$(dirname "$windows")" &&
        exec env VEXA_DRIVERS="Z:$work/drivers.conf" "$wine" "$windows") >/dev/null 2>&1 &
apps="$apps $!"
start_xvfb linux
(cd "$work/home" && exec env -i HOME="$work/home" PATH=/usr/bin:/bin DISPLAY=$display \
    XDG_RUNTIME_DIR="$work/home" VEXA_DRIVERS="$work/drivers.conf" NO_AT_BRIDGE=1 \
    GSETTINGS_BACKEND=memory "$linux") >/dev/null 2>&1 &
apps="$apps $!"

linux_display=$display
if settled_shot "$linux_display" "$work/linux.png" ""; then
    # The window: what is not the black root.
    place=$(convert "$work/linux.png" -trim -format '%wx%h%O' info:)
    area=$(convert "$work/linux.png" -trim -format '%[fx:w*h]' info:)
    if settled_shot "$windows_display" "$work/windows.png" "$place"; then
        differing=$(compare -metric AE -fuzz 25% "$work/windows.png" "$work/linux.png" null: 2>&1)
        echo "device window at $place on both; $differing of its $area pixels differ"
        [ "$differing" -lt $((area / 100)) ] 2>/dev/null || { echo "the faces differ"; status=1; }
    else
        echo "Windows shows no window at $place (Linux's place):" \
            "$(convert "$work/windows.png" -trim -format '%wx%h%O' info:)"
        status=1
    fi
else
    echo "the Linux build shows no window"
    status=1
fi

kill $apps 2>/dev/null
WINEPREFIX="$prefix" /usr/lib/wine/wineserver -k 2>/dev/null
kill $servers 2>/dev/null
wait
rm -rf "$work"
exit $status
