# Shared by scripts/run, scripts/test, scripts/bench and scripts/fuzz: installs the Debian packages
# the build and the program need, and configures and builds a tree.

PACKAGES=(
    g++ cmake ninja-build pkg-config
    qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins qt6-svg-dev
    qt6-image-formats-plugins qt6-translations-l10n
    libgif-dev libgtest-dev libx11-dev
    libexiv2-dev libjpeg62-turbo-dev exiv2 libjpeg-turbo-progs
    libpng-dev libtiff-dev
    libheif-dev libde265-dev libdav1d-dev libavcodec-dev libjxl-dev libwebp-dev libheif1 libde265-0 libdav1d6 libaom3 libx265-199
    libheif-examples libavif-bin webp libjxl-tools
    liblcms2-dev zlib1g-dev libxcb1-dev colord-data icc-profiles-free libgs-common
    xvfb xauth xdotool imagemagick poppler-utils dbus-daemon
    appstream desktop-file-utils man-db groff-base dpkg-dev file
)

# What scripts/fuzz needs besides: clang with libFuzzer and the sanitizers' runtimes, and the
# encoders its seeds are made with.
FUZZ_PACKAGES=(clang libclang-rt-14-dev ccache libheif-examples libavif-bin webp libjxl-tools
    libjpeg-turbo-progs imagemagick exiv2 python3)

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

ensure_packages() {
    local missing=()
    for p in "${PACKAGES[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing missing packages: ${missing[*]}"
    local sudo=()
    [ "$(id -u)" -ne 0 ] && sudo=(sudo)
    export DEBIAN_FRONTEND=noninteractive
    "${sudo[@]}" apt-get update -qq
    "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# build_tree DIR BUILD_TYPE [extra cmake args...]
build_tree() {
    local dir="$1" type="$2"
    shift 2
    cmake -S "$ROOT" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE="$type" "$@" >/dev/null
    cmake --build "$dir" -j "$(nproc)"
}
