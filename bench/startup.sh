#!/usr/bin/env bash
# Measures the viewer's start from outside against a bare Qt widgets program showing the same
# picture (bench/bare_viewer.cpp), in the same rounds on a private X server: the time from the
# start of the process to the picture on screen, the shared objects mapped and the peak
# resident memory, for a small JPEG shown at its own size; and the time for a 6000 x 4000
# JPEG, which the bare program has Qt's reader decode scaled to the area.
# Usage: scripts/bench startup [ROUNDS]     (ROUNDS defaults to 7)
#    or: bench/startup.sh BUILD_DIR [ROUNDS]   (BUILD_DIR: a release build with bench/)
# bench/outside_probe.cpp says how "on screen" is decided and how the rest is read.
set -euo pipefail

build="${1:?usage: bench/startup.sh BUILD_DIR [ROUNDS]}"
rounds="${2:-7}"
ours="$build/fotoluchs"
bare="$build/bench/bare_viewer"
probe="$build/bench/outside_probe"
for program in "$ours" "$bare" "$probe"; do
    [ -x "$program" ] || { echo "startup: no release build in $build ($program)" >&2; exit 2; }
done
[[ "$rounds" =~ ^[1-9][0-9]*$ ]] || { echo "startup: ROUNDS must be a positive number" >&2; exit 2; }

work="$(mktemp -d)"
xvfb_pid=""
cleanup() {
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

# The pictures, each alone in its folder so that nothing is decoded ahead: photo-like, made
# the same way on every run.
mkdir -p "$work/small" "$work/large"
QT_QPA_PLATFORM=offscreen "$bare" --write-photo 800 533 "$work/small/photo.jpg"
QT_QPA_PLATFORM=offscreen "$bare" --write-photo 6000 4000 "$work/large/photo.jpg"
# What the picture area shows: our picture area is 900 x 593, the bare window's area too.
convert "$work/small/photo.jpg" -depth 8 "ppm:$work/small.ppm"
convert "$work/large/photo.jpg" -resize 900x593 -depth 8 "ppm:$work/large.ppm"

exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -br -noreset >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
exec 3>&-
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "startup: Xvfb did not start" >&2; cat "$work/xvfb.log" >&2; exit 2; }
export DISPLAY=":$(head -n1 "$work/display")"
mkdir -p "$work/home" "$work/run"
chmod 700 "$work/run"
export HOME="$work/home" XDG_RUNTIME_DIR="$work/run" XDG_CONFIG_HOME="$work/home/.config"
export XDG_CACHE_HOME="$work/home/.cache"
unset QT_QPA_PLATFORM DBUS_SESSION_BUS_ADDRESS

run() { # PROGRAM PICTURE -> "ms kb idle objects" or "NA NA NA NA"
    local top=0 bottom=0 program="$bare" kind="$2"
    [ "$1" = ours ] && top=34 bottom=23 program="$ours"
    OUTSIDE_PROBE_OBJECTS="$work/objects-$1-$kind" \
        "$probe" "$work/$kind.ppm" "$top" "$bottom" -- "$program" "$work/$kind/photo.jpg" \
        2>>"$work/probe.log" || echo "NA NA NA NA"
}

results="$work/results"
: >"$results"
for round in $(seq "$rounds"); do
    for kind in small large; do
        programs=(bare ours)
        [ $((round % 2)) -eq 0 ] && programs=(ours bare)
        for program in "${programs[@]}"; do
            read -r ms kb _ objects <<<"$(run "$program" "$kind")"
            echo "$kind $program $ms $kb $objects" >>"$results"
            printf 'round %d  %-5s %-4s %6s ms  %8s KB  %4s shared objects\n' \
                "$round" "$kind" "$program" "$ms" "$kb" "$objects"
        done
    done
done
if grep -q ' NA ' "$results"; then
    echo "Some runs did not show the picture; what the probe said:" >&2
    cat "$work/probe.log" >&2
fi
if [ -s "$work/objects-ours-small" ] && [ -s "$work/objects-bare-small" ]; then
    echo
    echo "Shared objects ours maps that the bare program does not (small JPEG):"
    comm -23 <(xargs -n1 basename <"$work/objects-ours-small" | sort) \
        <(xargs -n1 basename <"$work/objects-bare-small" | sort) | sed 's/^/  /'
fi

echo
awk '
function median(list,    n, a, i, j, t) {
    n = split(list, a, " ")
    for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (a[j] + 0 < a[i] + 0) { t = a[i]; a[i] = a[j]; a[j] = t }
    if (n == 0) return "NA"
    return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
}
$3 != "NA" { ms[$1, $2] = ms[$1, $2] " " $3; kb[$1, $2] = kb[$1, $2] " " $4; so[$1, $2] = so[$1, $2] " " $5 }
END {
    bs = median(ms["small", "bare"]); os = median(ms["small", "ours"])
    bl = median(ms["large", "bare"]); ol = median(ms["large", "ours"])
    bo = median(so["small", "bare"]); oo = median(so["small", "ours"])
    bm = median(kb["small", "bare"]); om = median(kb["small", "ours"])
    if (bs == "NA" || os == "NA" || bl == "NA" || ol == "NA") { print "startup: no figure (a program did not show the picture)"; exit 1 }
    printf "%-32s %10s %10s %7s\n", "median", "bare Qt", "ours", "ratio"
    printf "%-32s %10.0f %10.0f %7.2f\n", "small JPEG on screen, ms", bs, os, os / bs
    printf "%-32s %10.0f %10.0f %7.2f\n", "6000 x 4000 JPEG on screen, ms", bl, ol, ol / bl
    printf "%-32s %10.0f %10.0f %7.2f\n", "shared objects mapped", bo, oo, oo / bo
    printf "%-32s %10.1f %10.1f %7.2f\n", "peak resident memory, MB", bm / 1024, om / 1024, om / bm
    printf "startup: small JPEG %.2f x (goal <= 1.10), 6000 x 4000 JPEG %.2f x (goal <= 1.00), shared objects %.2f x (goal <= 1.20), peak memory %.2f x (goal <= 1.15)\n", os / bs, ol / bl, oo / bo, om / bm
    exit (os / bs > 1.10 || ol / bl > 1.00 || oo / bo > 1.20 || om / bm > 1.15) ? 1 : 0
}' "$results"
