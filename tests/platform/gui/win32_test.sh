#!/bin/sh
# Runs a Windows test program under Wine on its own Xvfb, in a Wine prefix of its own: the
# build's shared prefix has its desktop on no display. Its Wine server is ended at the end.
# Usage: win32_test.sh PREFIX WINE PROGRAM [ARGS...]
prefix=$1 wine=$2
shift 2
exec 3>&1
Xvfb -displayfd 4 -screen 0 1280x1024x24 -nolisten tcp 4>"$prefix.display" >/dev/null 2>&1 &
server=$!
for _ in $(seq 100); do [ -s "$prefix.display" ] && break; sleep 0.1; done
display=$(cat "$prefix.display" 2>/dev/null)
rm -f "$prefix.display"
if [ -z "$display" ]; then
    echo "Xvfb did not start" >&2
    kill $server 2>/dev/null
    exit 1
fi
export DISPLAY=":$display" WINEPREFIX="$prefix" WINEDEBUG=-all
"$wine" wineboot --init >/dev/null 2>&1
# No window manager runs here: Wine would wait for one to confirm each move and unmapping.
"$wine" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
"$wine" "$@"
rc=$?
/usr/lib/wine/wineserver -k 2>/dev/null
kill $server 2>/dev/null
wait $server 2>/dev/null
exit $rc
