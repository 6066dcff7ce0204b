#!/usr/bin/env bash
# Makes the Debian package from a built tree and checks it as apt would see it: its files,
# its Depends on the Qt libraries, and, when run as root, that it installs, that the program
# it puts in /usr/bin answers, and that it removes again without leaving the program behind.
# Usage: package_check.sh BUILD_DIR
set -euo pipefail
build="$(cd "$1" && pwd)"
work="$(mktemp -d)"
installed=""
cleanup() {
    [ -n "$installed" ] && apt-get remove -y -qq fotoluchs >/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "PACKAGE CHECK FAILED: $*" >&2; exit 1; }

echo "make the package with cpack"
(cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work" >cpack.log 2>&1) ||
    { cat "$work/cpack.log" >&2; fail "cpack did not make a package"; }
deb=$(find "$work" -maxdepth 1 -name 'fotoluchs_*.deb' | head -n 1)
[ -n "$deb" ] || fail "no fotoluchs_*.deb in $work"
echo "  $(basename "$deb")"

echo "its files: the program, its modules, desktop entry, icon, metainfo and man page, all under /usr"
dpkg-deb -c "$deb" | awk '{print $6}' >"$work/files"
modules="heif jxl webp tiff svg metadata print"
for f in ./usr/bin/fotoluchs $(printf './usr/lib/fotoluchs/fotoluchs_%s.so ' $modules) \
    ./usr/share/applications/de.fotoluchs.Fotoluchs.desktop \
    ./usr/share/icons/hicolor/256x256/apps/fotoluchs.png \
    ./usr/share/metainfo/de.fotoluchs.Fotoluchs.metainfo.xml \
    ./usr/share/man/man1/fotoluchs.1.gz; do
    grep -qx -- "$f" "$work/files" || fail "$f is not in the package: $(cat "$work/files")"
done
stray=$(grep -v '/$' "$work/files" | grep -Ev '^\./usr/(bin/fotoluchs|lib/fotoluchs/|share/(applications|icons|metainfo|man)/)' || true)
[ -z "$stray" ] || fail "files the package should not carry: $stray"

echo "its metainfo, desktop entry and icon as a software centre reads them"
dpkg-deb -x "$deb" "$work/tree"
appstreamcli validate-tree --no-net "$work/tree/usr" >"$work/validate.log" 2>&1 ||
    { cat "$work/validate.log" >&2; fail "appstreamcli validate-tree found faults"; }

echo "its Depends name the Qt 6 libraries the program links and the libraries of its modules"
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libqt6core6 libqt6gui6 libqt6widgets6 libqt6printsupport6 libqt6svg6 libheif1 \
    libwebp7 libtiff6 libexiv2-27; do
    grep -q "\b$lib\b" <<<"$depends" || fail "Depends lacks $lib: $depends"
done
for field in Maintainer Description Section; do
    [ -n "$(dpkg-deb -f "$deb" "$field")" ] || fail "no $field field"
done
[ "$(dpkg-deb -f "$deb" Section)" = graphics ] || fail "section is not graphics"

if [ "$(id -u)" -ne 0 ]; then
    echo "not root: install and removal not tried"
    exit 0
fi
if dpkg-query -W -f='${Status}' fotoluchs 2>/dev/null | grep -q 'install ok installed'; then
    echo "fotoluchs is installed on this machine already: install and removal not tried"
    exit 0
fi
echo "install it with apt-get, ask the installed program its version, remove it"
installed=yes
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "$deb" \
    >"$work/apt.log" 2>&1 || { cat "$work/apt.log" >&2; fail "apt-get install failed"; }
[ -x /usr/bin/fotoluchs ] || fail "/usr/bin/fotoluchs is not there after the install"
version=$(dpkg-deb -f "$deb" Version)
status=0
out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM timeout 30 /usr/bin/fotoluchs --version \
    2>"$work/err") || status=$?
if [ "$status" -eq 0 ]; then
    [ "$out" = "Fotoluchs $version" ] || fail "--version printed '$out', not 'Fotoluchs $version'"
    echo "  $out"
elif grep -qiE 'could not connect to display|no Qt platform plugin' "$work/err"; then
    # A program without the option takes it for a picture and reaches for a display.
    echo "  --version is not an option of this program yet: checked only that it is installed"
else
    fail "--version exited with $status: $(cat "$work/err")"
fi
echo "the installed program finds its modules beside it: a WebP shown maps /usr/lib/fotoluchs/fotoluchs_webp.so"
mkdir -p "$work/picture"
convert -size 64x48 gradient:red-blue "$work/picture/a.png"
cwebp -quiet "$work/picture/a.png" -o "$work/picture/a.webp"
HOME="$work" QT_QPA_PLATFORM=offscreen /usr/bin/fotoluchs "$work/picture/a.webp" 2>"$work/err" &
viewer=$!
found=""
for _ in $(seq 100); do
    grep -q /usr/lib/fotoluchs/fotoluchs_webp.so "/proc/$viewer/maps" 2>/dev/null && found=yes && break
    sleep 0.1
done
kill "$viewer" 2>/dev/null; wait "$viewer" 2>/dev/null || true
[ -n "$found" ] || fail "the installed program did not load its WebP module: $(cat "$work/err")"
apt-get remove -y -qq fotoluchs >"$work/apt.log" 2>&1 || { cat "$work/apt.log" >&2; fail "apt-get remove failed"; }
installed=""
[ ! -e /usr/bin/fotoluchs ] || fail "/usr/bin/fotoluchs is still there after the removal"
echo "package check: all passed"
