#!/usr/bin/env bash
# Measures the viewer from outside against feh and nsxiv, as a user sees it: on a private X
# server, from the start of each program to the picture on screen, and each program's peak
# memory, for the same 6000 x 4000 photo as JPEG, HEIC, AVIF, WebP and JPEG XL.
# Usage: scripts/bench outside [ROUNDS]     (ROUNDS defaults to 3)
#    or: bench/outside.sh BUILD_DIR [ROUNDS]   (BUILD_DIR: a release build with bench/)
# OUTSIDE_PICTURES=DIR keeps the encoded pictures in DIR and reuses them on the next run
# (encoding the HEIC takes minutes on a busy machine); by default they go to a temporary
# folder that is removed at the end.
#
# Each program shows the picture fitted into a picture area of the same size: feh and nsxiv
# get a window of that size (nsxiv without its info bar), ours opens at its own size, whose
# area between tool bar and status bar is that size. Each picture lies alone in its folder,
# so no program decodes neighbours ahead. A 300 x 200 JPEG, measured the same way, shows what
# each program costs without a large picture (outside the goals). In every round each kind is shown by the three
# programs in turn, the first of them changing from round to round and kind to kind.
# bench/outside_probe.cpp says how "on screen" is decided and how exact the times are; the
# peak memory is the process's peak resident size, read when it has gone idle after showing
# the picture (so work done behind the first paint is counted).
set -euo pipefail

build="${1:?usage: bench/outside.sh BUILD_DIR [ROUNDS]}"
rounds="${2:-3}"
ours="$build/fotoluchs"
probe="$build/bench/outside_probe"
if [ ! -x "$ours" ] || [ ! -x "$probe" ]; then
    echo "outside: no release build in $build" >&2
    exit 2
fi
[[ "$rounds" =~ ^[1-9][0-9]*$ ]] || { echo "outside: ROUNDS must be a positive number" >&2; exit 2; }

# The peers are for this benchmark only: installed here, not with the build's packages.
peers_missing=()
for p in feh nsxiv; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || peers_missing+=("$p")
done
if [ ${#peers_missing[@]} -gt 0 ]; then
    sudo=()
    [ "$(id -u)" -ne 0 ] && sudo=(sudo)
    export DEBIAN_FRONTEND=noninteractive
    "${sudo[@]}" apt-get update -qq
    "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${peers_missing[@]}"
fi

work="$(mktemp -d)"
xvfb_pid=""
cleanup() {
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

# --- The pictures -----------------------------------------------------------------------
pictures="${OUTSIDE_PICTURES:-$work/pictures}"
mkdir -p "$pictures"
kinds=(jpeg heic avif webp jxl)
declare -A ext=([jpeg]=jpg [heic]=heic [avif]=avif [webp]=webp [jxl]=jxl [small]=jpg)

# A camera photo that Debian ships (taken with a phone, with its EXIF), scaled to 24 MP.
source_photo=/usr/share/wallpapers/BytheWater/contents/images/2560x1600.jpg
if [ ! -f "$source_photo" ]; then
    source_photo="$(find /usr/share/wallpapers -path '*/contents/images/*.jpg' -printf '%s %p\n' 2>/dev/null |
        sort -rn | head -n1 | cut -d' ' -f2-)"
fi
[ -f "$source_photo" ] || { echo "outside: no photo in /usr/share/wallpapers (plasma-workspace-wallpapers)" >&2; exit 2; }

encode() { # KIND FROM TO
    case "$1" in
    heic) heif-enc -q 80 -o "$3" "$2" >/dev/null ;;
    avif) avifenc -j all -s 8 "$2" "$3" >/dev/null ;;
    webp) cwebp -quiet -mt -q 80 "$2" -o "$3" ;;
    # Lossy pixels at cjxl's usual distance, as a camera or an export writes them: from a
    # JPEG, cjxl would otherwise repack it losslessly or, without that, code it losslessly.
    jxl) cjxl --quiet -d 1 --lossless_jpeg=0 "$2" "$3" 2>/dev/null ;;
    esac
}

jpeg="$pictures/jpeg/photo.jpg"
if [ ! -s "$jpeg" ]; then
    echo "Making the 6000 x 4000 photo from $source_photo ..."
    mkdir -p "$pictures/jpeg"
    convert "$source_photo" -resize '6000x4000^' -gravity center -extent 6000x4000 -quality 92 "$jpeg.part"
    mv "$jpeg.part" "$jpeg"
fi
for kind in "${kinds[@]}"; do
    file="$pictures/$kind/photo.${ext[$kind]}"
    [ -s "$file" ] && continue
    echo "Encoding $kind ..."
    mkdir -p "$pictures/$kind"
    encode "$kind" "$jpeg" "$work/part.${ext[$kind]}"
    mv "$work/part.${ext[$kind]}" "$file"
done

# A 300 x 200 JPEG, shown at its own size by all three: what each program costs without a
# large picture, so that the memory a picture adds can be told from the program's own.
small="$pictures/small/photo.jpg"
if [ ! -s "$small" ]; then
    mkdir -p "$pictures/small"
    convert "$jpeg" -resize 300x200 -quality 92 "$small.part"
    mv "$small.part" "$small"
fi

# The picture area of our window: its client size (900 x 650) less tool bar (34) and status
# bar (23). The peers' windows get this size.
area_w=900 area_h=593 ours_top=34 ours_bottom=23
expected="$work/expected.ppm"
convert "$jpeg" -resize "${area_w}x${area_h}" -depth 8 "ppm:$expected"
convert "$small" -depth 8 "ppm:$work/expected-small.ppm"

# --- The X server and a clean home for all three ------------------------------------------
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -br -noreset >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
exec 3>&-
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "outside: Xvfb did not start" >&2; cat "$work/xvfb.log" >&2; exit 2; }
display_number="$(head -n1 "$work/display")"
export DISPLAY=":$display_number"
mkdir -p "$work/home" "$work/run"
chmod 700 "$work/run"
export HOME="$work/home" XDG_RUNTIME_DIR="$work/run" XDG_CONFIG_HOME="$work/home/.config"
export XDG_CACHE_HOME="$work/home/.cache"
unset QT_QPA_PLATFORM DBUS_SESSION_BUS_ADDRESS

run_viewer() { # VIEWER FILE EXPECTED -> "ms kb" or "NA NA"
    local line
    case "$1" in
    feh) line="$("$probe" "$3" 0 0 -- feh -g "${area_w}x${area_h}" --scale-down --image-bg black "$2" 2>>"$work/probe.log")" ;;
    nsxiv) line="$("$probe" "$3" 0 0 -- nsxiv -b -g "${area_w}x${area_h}" -s d "$2" 2>>"$work/probe.log")" ;;
    ours) line="$("$probe" "$3" "$ours_top" "$ours_bottom" -- "$ours" "$2" 2>>"$work/probe.log")" ;;
    esac || line="NA NA NA NA"
    cut -d' ' -f1-2 <<<"$line"
}

# --- The rounds -----------------------------------------------------------------------------
viewers=(feh nsxiv ours)
results="$work/results"
: >"$results"
for round in $(seq "$rounds"); do
    for k in "${!kinds[@]}" small; do
        [ "$k" = small ] && kind=small || kind="${kinds[$k]}"
        [ "$k" = small ] && k=0 && want="$work/expected-small.ppm" || want="$expected"
        file="$pictures/$kind/photo.${ext[$kind]}"
        for i in 0 1 2; do
            viewer="${viewers[$(((round + k + i) % 3))]}"
            read -r ms kb <<<"$(run_viewer "$viewer" "$file" "$want")"
            echo "$kind $viewer $ms $kb" >>"$results"
            printf 'round %d  %-5s %-6s %6s ms  %8s KB\n' "$round" "$kind" "$viewer" "$ms" "$kb"
        done
    done
done
if grep -q ' NA ' "$results"; then
    echo "Some runs did not show the picture; what the probe said:" >&2
    cat "$work/probe.log" >&2
fi

# --- Medians, ratios against the faster peer, memory against the leaner peer -------------
echo
awk -v kinds="${kinds[*]}" '
function median(list,    n, a, i, j, t) {
    n = split(list, a, " ")
    for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (a[j] + 0 < a[i] + 0) { t = a[i]; a[i] = a[j]; a[j] = t }
    if (n == 0) return "NA"
    return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
}
$3 != "NA" { ms[$1, $2] = ms[$1, $2] " " $3; kb[$1, $2] = kb[$1, $2] " " $4 }
END {
    printf "%-5s %9s %9s %9s %7s %9s %9s %9s %7s\n", "kind", "feh ms", "nsxiv ms", "ours ms", "ratio", "feh MB", "nsxiv MB", "ours MB", "ratio"
    n = split(kinds, kind, " ")
    worst = -1; worstMem = -1; missing = 0
    for (i = 1; i <= n; i++) {
        k = kind[i]
        f = median(ms[k, "feh"]); x = median(ms[k, "nsxiv"]); o = median(ms[k, "ours"])
        fm = median(kb[k, "feh"]); xm = median(kb[k, "nsxiv"]); om = median(kb[k, "ours"])
        if (o == "NA" || (f == "NA" && x == "NA")) { missing = 1; printf "%-5s  (no figure: a program did not show the picture)\n", k; continue }
        peer = (f == "NA") ? x : (x == "NA") ? f : (f < x ? f : x)
        peerMem = (fm == "NA") ? xm : (xm == "NA") ? fm : (fm < xm ? fm : xm)
        r = o / peer; rm = om / peerMem
        printf "%-5s %9s %9s %9s %7.2f %9.0f %9.0f %9.0f %7.2f\n", k, f, x, o, r, fm / 1024, xm / 1024, om / 1024, rm
        if (r > worst) { worst = r; worstKind = k }
        if (rm > worstMem) { worstMem = rm; worstMemKind = k }
    }
    fb = median(kb["small", "feh"]); xb = median(kb["small", "nsxiv"]); ob = median(kb["small", "ours"])
    printf "%-5s %9s %9s %9s %7s %9.0f %9.0f %9.0f   (a 300 x 200 JPEG: each program'"'"'s own cost, outside the goals)\n", "small", median(ms["small", "feh"]), median(ms["small", "nsxiv"]), median(ms["small", "ours"]), "", fb / 1024, xb / 1024, ob / 1024
    printf "memory a 6000 x 4000 picture adds above that, MB (feh / nsxiv / ours):"
    for (i = 1; i <= n; i++) printf "  %s %.0f / %.0f / %.0f", kind[i], (median(kb[kind[i], "feh"]) - fb) / 1024, (median(kb[kind[i], "nsxiv"]) - xb) / 1024, (median(kb[kind[i], "ours"]) - ob) / 1024
    printf "\n"
    print "ratio: ours / the faster peer (medians, goal <= 0.80); memory ratio: ours / the leaner peer (medians of peak RSS, goal <= 1.00)"
    if (worst < 0) { print "outside: no figure"; exit 1 }
    printf "outside: worst time ratio %.2f (%s) (goal <= 0.80), worst memory ratio %.2f (%s) (goal <= 1.00)\n", worst, worstKind, worstMem, worstMemKind
    exit (missing || worst > 0.8 || worstMem > 1.0) ? 1 : 0
}' "$results"
