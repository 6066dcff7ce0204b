#!/usr/bin/env bash
# Drives the real viewer from outside, as a user would: keys through xdotool, windows found
# by their titles, results checked on disk. Needs a running X display ($DISPLAY).
# Usage: run_e2e.sh FOTOLUCHS CLOSE_WINDOW
set -euo pipefail
viewer="$1"
close_window="$2"
work="$(mktemp -d)"
trap 'kill "$pid" 2>/dev/null || true; rm -rf "$work"' EXIT
export HOME="$work/home"
mkdir -p "$HOME" "$work/pics"
pics="$work/pics"
convert -size 40x30 xc:red "$pics/a.png"
convert -size 50x30 xc:green "$pics/b.png"
convert -size 60x30 xc:blue "$pics/c.png"

fail() {
    echo "E2E FAILED: $*" >&2
    # Where the viewer stands, should it hang.
    if [ -n "${pid:-}" ] && kill -0 "$pid" 2>/dev/null && command -v gdb >/dev/null; then
        gdb -p "$pid" -batch -ex 'thread apply all bt 25' 2>/dev/null | grep '^#\|^Thread' >&2 || true
    fi
    exit 1
}
# Waits until a window whose title matches the pattern exists; prints its id.
wait_window() {
    for _ in $(seq 1 100); do
        id=$(xdotool search --name "$1" 2>/dev/null | head -n 1) || true
        [ -n "$id" ] && { echo "$id"; return 0; }
        sleep 0.1
    done
    return 1
}
title_is() { # waits until the main window shows the picture
    for _ in $(seq 1 100); do
        [ "$(xdotool getwindowname "$win")" = "Bild: \"$1\"" ] && return 0
        sleep 0.1
    done
    fail "expected the title of $1, got '$(xdotool getwindowname "$win")'"
}
press() { xdotool windowfocus --sync "$win"; xdotool key "$@"; sleep 0.3; }
snapshot() { import -window "$win" "$1" 2>/dev/null; }
differs() { # prints the number of differing pixels of two snapshots
    local n
    n=$(compare -metric AE "$1" "$2" null: 2>&1 || true)
    echo "${n%% *}"
}
settled() { # a snapshot once the window has stopped changing
    snapshot "$1"
    for _ in $(seq 1 25); do
        sleep 0.2
        snapshot "$work/again.png"
        [ "$(differs "$1" "$work/again.png")" = "0" ] && return 0
        cp "$work/again.png" "$1"
    done
}

"$viewer" "$pics/a.png" &
pid=$!
win=$(wait_window 'Bild: ') || fail "the viewer did not show its window"
title_is "$pics/a.png"
sleep 0.5 # the folder scan lists a, b, c

echo "follow the screen's colour profile as the desktop publishes it, and its removal"
root_property="$(dirname "$close_window")/root_property"
red_pixels() { # the number of pure red pixels in a snapshot
    convert "$1" -alpha off -fill black +opaque "rgb(255,0,0)" -fill white \
        -opaque "rgb(255,0,0)" -format "%[fx:round(mean*w*h)]" info:
}
has_colour() { # the snapshot has a pixel of the colour, within a level
    [ "$(convert "$1" -alpha off -fuzz 0.5% -fill black +opaque "$2" -fill white \
        -opaque "$2" -format "%[fx:maxima]" info:)" = "1" ]
}
settled "$work/srgb.png"
red=$(red_pixels "$work/srgb.png")
[ "$red" -ge 1000 ] || fail "the untagged red picture is not shown red ($red pixels)"
"$root_property" _ICC_PROFILE /usr/share/color/icc/colord/AdobeRGB1998.icc
sleep 0.5
settled "$work/adobe.png"
[ "$(red_pixels "$work/adobe.png")" = "0" ] || fail "an Adobe RGB screen got sRGB's red"
has_colour "$work/adobe.png" "rgb(219,3,0)" || fail "sRGB's red not shown as Adobe RGB's 219, 3, 0"
"$root_property" _ICC_PROFILE
sleep 0.5
settled "$work/back.png"
[ "$(red_pixels "$work/back.png")" = "$red" ] || fail "the removed screen profile is still applied"

echo "step forward and back, wrapping at both ends"
press Right; title_is "$pics/b.png"
press Right; title_is "$pics/c.png"
press Right; title_is "$pics/a.png"
press Left; title_is "$pics/c.png"

echo "zoom with the keypad keys"
settled "$work/before.png"
press KP_Add; press KP_Add
settled "$work/zoomed.png"
[ "$(differs "$work/before.png" "$work/zoomed.png")" != "0" ] || fail "keypad plus did not zoom"
press plus
settled "$work/plus.png"
[ "$(differs "$work/zoomed.png" "$work/plus.png")" = "0" ] || fail "the main keyboard's plus key zoomed"

echo "turn clockwise with Ctrl+U and find the file turned on disk"
[ "$(identify -format %wx%h "$pics/c.png")" = "60x30" ] || fail "fixture"
press ctrl+u
title_is "$pics/c.png"
[ "$(identify -format %wx%h "$pics/c.png")" = "30x60" ] || fail "c.png was not turned on disk"

echo "delete with the Delete key and answer Yes"
press Delete
box=$(wait_window 'Bild entfernen') || fail "no delete question"
xdotool windowfocus --sync "$box"; xdotool key Return
for _ in $(seq 1 50); do [ -e "$pics/c.png" ] || break; sleep 0.1; done
[ ! -e "$pics/c.png" ] || fail "c.png still exists after Yes"

echo "close the window and find the settings written"
"$close_window" "$win"
for _ in $(seq 1 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$pid" 2>/dev/null && fail "the viewer did not close"
wait "$pid" || fail "the viewer exited with an error"
ini=$(find "$HOME" -name fotoluchs.ini | head -n 1)
[ -n "$ini" ] || fail "no settings file written"
grep -q "^Lastdir=$pics/" "$ini" || fail "Lastdir not written: $(cat "$ini")"
echo "start again and again without a session bus"
"$(dirname "$0")/starts_without_bus.sh" "$viewer" "$close_window" "$pics/a.png" 24 ||
    fail "a start without a session bus showed no window"
echo "end-to-end: all passed"
