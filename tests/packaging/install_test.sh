#!/usr/bin/env bash
# The install for one user into a scratch prefix (with a space and a dollar in its path, as a
# home folder may have): the executable in its own folder with a link to it, a desktop entry
# that desktop-file-validate takes and whose Exec names that executable, square icons from 16
# to 256 pixels; then the uninstall, which removes exactly what was installed.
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
expect("no MimeType: the player reads no command line", "MimeType" not in keys)
expect("no argument codes in Exec", "%f" not in keys.get("Exec", "").lower().replace("%%", ""))

# Exec as a desktop reads it: the entry's escapes, then one quoted word with its own escapes.
value = keys.get("Exec", "")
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
