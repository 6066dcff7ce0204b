#!/usr/bin/env bash
# Starts the viewer COUNT times in a row with no session bus in its environment, as under
# ssh -X or a bare window manager, and checks that each start shows its window within 10 s.
# Needs a running X display that does not reset when its last client leaves (Xvfb -noreset):
# a start would otherwise now and then find the server resetting and fail to connect.
# Usage: starts_without_bus.sh FOTOLUCHS CLOSE_WINDOW PICTURE [COUNT]
set -euo pipefail
viewer="$1" close_window="$2" picture="$3" count="${4:-24}"
for i in $(seq 1 "$count"); do
    env -u DBUS_SESSION_BUS_ADDRESS -u XDG_RUNTIME_DIR "$viewer" "$picture" &
    p=$!
    win=""
    for _ in $(seq 1 100); do
        win=$(xdotool search --pid "$p" --name 'Bild: ' 2>/dev/null | head -n 1) || true
        [ -n "$win" ] && break
        sleep 0.1
    done
    if [ -z "$win" ]; then
        echo "start $i of $count without a session bus showed no window" >&2
        kill -9 "$p" 2>/dev/null || true
        exit 1
    fi
    "$close_window" "$win"
    for _ in $(seq 1 100); do kill -0 "$p" 2>/dev/null || break; sleep 0.1; done
    kill -0 "$p" 2>/dev/null && { echo "start $i: the viewer did not close" >&2; kill -9 "$p"; exit 1; }
    wait "$p" || { echo "start $i: the viewer exited with an error" >&2; exit 1; }
done
echo "starts without a session bus: $count of $count showed the window"
