#!/usr/bin/env bash
# The install for one user into a scratch prefix (with a space and a dollar in its path, as a
# home folder may have): the executable in its own folder with a link to it, a desktop entry
# that desktop-file-validate takes, whose Exec names that executable with the files it is
# given and whose MimeType lists what it opens, the desktop's cache of file types, square
# icons from 16 to 256 pixels, the two tools with the engine libraries they load; then the
# uninstall, which removes exactly what was installed and the folders it made.
# Usage: install_test.sh <build folder>
set -euo pipefail
build=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
prefix=$scratch/'a $home'/.local

fail() {
    echo "$*" >&2
    exit 1
}
listing() { (cd "$prefix" && find . \( -type f -o -type l \) | sort); }
folders() { (cd "$prefix" && find . -type d | sort); }

# What the user had before: another program's entry and icon.
mkdir -p "$prefix/share/applications" "$prefix/share/icons/hicolor/48x48/apps"
echo "[Desktop Entry]" >"$prefix/share/applications/other.desktop"
echo "icon" >"$prefix/share/icons/hicolor/48x48/apps/other.png"
before=$(listing)

cmake --install "$build" --prefix "$prefix" >/dev/null

player="$prefix/lib/tindor-light/Tindor light"
[ -x "$player" ] || fail "no executable at $player"
[ "$(readlink -f "$prefix/bin/tindor-light")" = "$(readlink -f "$player")" ] ||
    fail "bin/tindor-light does not lead to the player"
link=$(readlink "$prefix/bin/tindor-light")
[ "${link#/}" = "$link" ] || fail "the link is absolute: $link"

entry=$prefix/share/applications/tindor-light.desktop
desktop-file-validate "$entry" || fail "desktop-file-validate refuses the entry"
python3 - "$entry" "$player" "$prefix/share/icons/hicolor" <<'PYTHON'
import os, struct, sys

entry, player, hicolor = sys.argv[1:]
keys = {}
for line in open(entry, encoding="utf-8").read().splitlines()[1:]:
    if line and not line.startswith("#"):
        key, _, value = line.partition("=")
        keys[key] = value
problems = []

def expect(what, ok):
    if not ok:
        problems.append(what)

expect("Categories", keys.get("Categories") == "AudioVideo;Audio;Player;")
expect("MimeType", keys.get("MimeType") == "audio/flac;audio/x-flac;audio/wav;audio/x-wav;"
       "audio/vnd.wave;audio/aiff;audio/x-aiff;audio/mp4;audio/x-m4a;application/x-cue;")
exec_line = keys.get("Exec", "")
expect("Exec ends with the files given: %r" % exec_line, exec_line.endswith('" %F'))

# Exec as a desktop reads it: the entry's escapes, then one quoted word with its own escapes.
value = exec_line[: -len(" %F")]
text, i = "", 0
while i < len(value):
    if value[i] == "\\" and i + 1 < len(value):
        text += {"s": " ", "n": "\n", "t": "\t", "r": "\r", "\\": "\\"}.get(value[i + 1], "\\" + value[i + 1])
        i += 2
    else:
        text += value[i]
        i += 1
expect("Exec is quoted", text.startswith('"') and text.endswith('"'))
word, i = "", 1
while i < len(text) - 1:
    if text[i] == "\\" and text[i + 1] in '"`$\\':
        word += text[i + 1]
        i += 2
    else:
        word += text[i]
        i += 1
word = word.replace("%%", "%")
expect("Exec %r names the installed player %r" % (word, player), word == player)
# The desktop backend names the window class after the executable's file.
expect("StartupWMClass is the executable's name",
       keys.get("StartupWMClass") == os.path.basename(player))
expect("Icon", keys.get("Icon") == "tindor-light")

sizes = []
for folder in sorted(os.listdir(hicolor)):
    path = os.path.join(hicolor, folder, "apps", "tindor-light.png")
    if not os.path.exists(path):
        continue
    data = open(path, "rb").read(24)
    expect(path + " is a PNG", data[:8] == b"\x89PNG\r\n\x1a\n")
    width, height = struct.unpack(">II", data[16:24])
    expect("%s is %dx%d" % (path, width, height), folder == "%dx%d" % (width, width) and width == height)
    sizes.append(width)
expect("icons of 16 to 256 pixels: %s" % sorted(sizes),
       sorted(sizes) == [16, 22, 24, 32, 48, 64, 128, 256])

for p in problems:
    print(p, file=sys.stderr)
sys.exit(1 if problems else 0)
PYTHON

grep -q "^audio/flac=.*tindor-light.desktop" "$prefix/share/applications/mimeinfo.cache" ||
    fail "the desktop's cache of file types lacks the entry"

# The tools run from the install alone, on its own copy of the engine libraries.
sox -n -r 44100 -b 16 -c 2 "$scratch/tone.wav" synth 0.5 sine 440
for tool in tindor-play tindor-playlist; do
    link=$(readlink "$prefix/bin/$tool") || fail "no $tool in bin"
    [ "${link#/}" = "$link" ] || fail "the link is absolute: $link"
done
listed=$(cd / && "$prefix/bin/tindor-playlist" "$scratch/tone.wav") || fail "tindor-playlist failed"
[[ $listed == "$scratch/tone.wav"* ]] || fail "tindor-playlist listed: $listed"
status=0
"$prefix/bin/tindor-play" >/dev/null 2>&1 || status=$?
[ "$status" = 2 ] || fail "tindor-play without paths ended with $status, not its usage error"

# The player writes its settings beside itself; the uninstall keeps them and the folder.
echo "settings" >"$prefix/lib/tindor-light/lp.is"
"$prefix/lib/tindor-light/uninstall" >/dev/null
[ "$(listing)" = "$(printf '%s\n./lib/tindor-light/lp.is\n' "$before" | sort)" ] ||
    fail "after the uninstall: $(listing)"
# Without them the folder goes too, and only what was there before is left.
rm "$prefix/lib/tindor-light/lp.is"
cmake --install "$build" --prefix "$prefix" >/dev/null
"$prefix/lib/tindor-light/uninstall" >/dev/null
[ "$(listing)" = "$before" ] || fail "after the second uninstall: $(listing)"
[ ! -e "$prefix/lib/tindor-light" ] || fail "the player's folder is left"

# Into a prefix of nothing but the user's own folder: every folder the install made goes.
rm -rf "$prefix"
mkdir -p "$prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null
cmake --install "$build" --prefix "$prefix" >/dev/null # again over itself: the list is kept
"$prefix/lib/tindor-light/uninstall" >/dev/null
[ -z "$(ls -A "$prefix")" ] || fail "left after the uninstall: $(folders)"
