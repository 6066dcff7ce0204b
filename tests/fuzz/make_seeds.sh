#!/usr/bin/env bash
# Makes a small seed corpus for each fuzz target in OUTDIR/<target>/: small pictures of every
# kind written by the command-line encoders, with metadata and colour profile variants.
# MAKE_SEED, the make_seed tool of a build, adds the HEIC grids and their tiles.
# Usage: tests/fuzz/make_seeds.sh OUTDIR [MAKE_SEED]
set -euo pipefail
mkdir -p "$1"
out="$(cd "$1" && pwd)"
make_seed="${2:+$(realpath "$2")}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"

icc=/usr/share/color/icc/compatibleWithAdobeRGB1998.icc
grey_icc=/usr/share/color/icc/Gray.icc
lstar_icc=/usr/share/color/icc/LStar-RGB.icc

# Every tool is asked for its seed; one that fails leaves its seed out, nothing more.
try() { "$@" >/dev/null 2>&1 || echo "make_seeds: no seed from: $*" >&2; }

# Source pictures: a gradient, one with alpha, a grey one, one whose sides are no multiple
# of the JPEG block, and a second frame for the animations.
convert -size 32x24 gradient:red-blue -swirl 90 src.png
convert -size 32x32 radial-gradient:'rgba(0,255,0,1)-rgba(0,0,255,0)' alpha.png
convert -size 16x16 gradient:white-black -colorspace Gray grey.png
convert -size 33x17 plasma:fractal -seed 1 odd.png 2>/dev/null || convert -size 33x17 gradient:yellow-purple odd.png
convert -size 32x24 gradient:green-orange frame2.png
convert src.png src.ppm
convert odd.png odd.ppm

mkdir -p pic
# JPEG: baseline, progressive, grey, 4:4:4 and 4:2:0, odd size, CMYK, restart markers,
# EXIF orientation, ICC profile, the metadata blocks exiv2 writes.
try cjpeg -quality 80 -outfile pic/base.jpg src.ppm
try cjpeg -progressive -outfile pic/progressive.jpg src.ppm
try cjpeg -grayscale -outfile pic/grey.jpg src.ppm
try cjpeg -sample 1x1 -outfile pic/444.jpg odd.ppm
try cjpeg -sample 2x2 -restart 1 -outfile pic/420-restart.jpg odd.ppm
try cjpeg -arithmetic -outfile pic/arithmetic.jpg src.ppm
try convert src.png -colorspace CMYK -quality 70 pic/cmyk.jpg
try convert src.png -profile "$icc" pic/profile.jpg
cp pic/base.jpg pic/exif6.jpg
try exiv2 -M"set Exif.Image.Orientation 6" -M"set Exif.Image.Make Fuchs" pic/exif6.jpg
cp pic/444.jpg pic/meta.jpg
try exiv2 -M"set Exif.Image.Orientation 3" -M"set Exif.Photo.UserComment charset=Ascii Bau" \
    -M"set Xmp.dc.title Luchs" -M"set Iptc.Application2.Caption Wald" -M"set Exif.GPSInfo.GPSLatitudeRef N" pic/meta.jpg
try exiv2 -c "ein Kommentar" pic/meta.jpg

# PNG: RGB, alpha, grey, 16 bits, palette, interlaced, with an ICC profile, with gAMA and
# cHRM, with EXIF and text, and one whose end chunk is cut off.
try convert src.png pic/rgb.png
try convert alpha.png pic/alpha.png
try convert grey.png pic/grey.png
try convert src.png -depth 16 pic/deep.png
try convert src.png -colors 16 PNG8:pic/palette.png
try convert src.png -interlace PNG pic/interlaced.png
try convert src.png -profile "$icc" pic/profile.png
try convert src.png -gamma 0.8 -define png:include-chunk=gAMA,cHRM pic/gama.png
cp pic/rgb.png pic/meta.png
try exiv2 -M"set Exif.Image.Orientation 8" -M"set Xmp.dc.title Luchs" pic/meta.png
head -c -12 pic/rgb.png > pic/noend.png

# GIF: one frame, an animation with its loop, transparency and frames of their own size,
# one with an ICC profile.
try convert src.png pic/single.gif
try convert -delay 10 -loop 0 -dispose Background src.png frame2.png \( alpha.png -resize 16x16 \) pic/anim.gif
try convert alpha.png pic/transparent.gif
try convert src.png -profile "$icc" pic/profile.gif

# BMP: 24 bits, palette, run-length coded, bit masks of 16 and 32 bits.
try convert src.png BMP3:pic/rgb.bmp
try convert src.png -colors 16 -type Palette BMP3:pic/palette.bmp
try convert src.png -colors 200 -type Palette -compress RLE BMP3:pic/rle8.bmp
try convert src.png -define bmp:subtype=RGB565 pic/rgb565.bmp
try convert alpha.png BMP:pic/alpha.bmp

# ICO: one image, several sizes and depths.
try convert src.png -resize 16x16 pic/single.ico
try convert alpha.png \( alpha.png -resize 16x16 \) \( src.png -colors 16 -resize 24x24 \) pic/sizes.ico

# TIFF: plain, LZW, deflate, JPEG, tiled, 16 bits, grey, alpha, palette, with a profile,
# and one whose strips are cut off.
try convert src.png -compress None pic/plain.tif
try convert src.png -compress LZW pic/lzw.tif
try convert src.png -compress Zip pic/zip.tif
try convert src.png -compress JPEG pic/jpeg.tif
try convert src.png -define tiff:tile-geometry=16x16 pic/tiled.tif
try convert src.png -depth 16 pic/deep.tif
try convert grey.png pic/grey.tif
try convert alpha.png pic/alpha.tif
try convert src.png -colors 16 -type Palette pic/palette.tif
try convert src.png -profile "$icc" pic/profile.tif
[ -f pic/plain.tif ] && head -c 1500 pic/plain.tif > pic/cut.tif

# HEIF and AVIF: lossy, lossless, alpha, 10 bits, with a profile and with EXIF.
try heif-enc -q 40 -o pic/base.heic src.png
try heif-enc -q 40 -o pic/odd.heic odd.png
try heif-enc -q 40 -o pic/alpha.heic alpha.png
try heif-enc -L -o pic/lossless.heic src.png
try heif-enc -q 40 -b 10 -o pic/deep.heic src.png
try convert src.png -profile "$icc" profile.png
try heif-enc -q 40 -o pic/profile.heic profile.png
try heif-enc -q 40 -o pic/exif.heic pic/exif6.jpg
try avifenc -s 10 --min 20 --max 40 src.png pic/base.avif
try avifenc -s 10 --min 20 --max 40 alpha.png pic/alpha.avif
try avifenc -s 10 -l grey.png pic/lossless.avif
try avifenc -s 10 -d 10 -y 444 odd.png pic/deep.avif
try avifenc -s 10 --irot 1 src.png pic/turned.avif
try avifenc -s 10 --imir 0 src.png pic/mirrored.avif

# HEIC grids as phones write them, and their tiles.
if [ -n "$make_seed" ]; then
    convert -size 32x32 gradient:red-blue tile1.png
    convert -size 32x32 gradient:green-yellow tile2.png
    heif-enc -q 40 -o tile1.heic tile1.png >/dev/null && heif-enc -q 40 -o tile2.heic tile2.png >/dev/null
    try "$make_seed" grid pic/grid.heic 1 2 60 32 tile1.heic tile2.heic
    try "$make_seed" grid pic/grid4.heic 2 2 64 50 tile1.heic tile2.heic tile2.heic tile1.heic
fi

# WebP: lossy, lossless, alpha, animated, with a profile and EXIF.
try cwebp -quiet -q 50 src.png -o pic/lossy.webp
try cwebp -quiet -lossless alpha.png -o pic/lossless.webp
try cwebp -quiet -q 50 -alpha_q 50 alpha.png -o pic/alpha.webp
try img2webp -loop 2 -d 80 src.png -lossy frame2.png -o pic/anim.webp
if [ -f pic/lossy.webp ]; then
    try webpmux -set icc "$icc" pic/lossy.webp -o pic/profile.webp
    printf 'Exif\0\0' > exif.bin
    try webpmux -set exif exif.bin pic/lossy.webp -o pic/exif.webp
fi

# JPEG XL: lossless, lossy, a JPEG recompressed, alpha.
try cjxl -q 100 src.png pic/lossless.jxl
try cjxl -d 2 -e 3 odd.png pic/lossy.jxl
try cjxl --lossless_jpeg=1 pic/base.jpg pic/fromjpeg.jxl
try cjxl -d 1 -e 3 alpha.png pic/alpha.jxl

# Tiles and raw planes, seeded per target.
put() { # put TARGET FILE...
    local target="$1"
    shift
    mkdir -p "$out/$target"
    for f in "$@"; do [ -s "$f" ] && cp "$f" "$out/$target/$(basename "$f")"; done
    return 0
}
# Drawings: shapes, a gradient, text, a use of a part, an inline picture, entities, and the
# same packed.
cat > pic/shapes.svg <<'SVG'
<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE svg [ <!ENTITY red "#ff0000"> ]>
<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink"
     width="64" height="48" viewBox="0 0 64 48">
  <defs><linearGradient id="g"><stop offset="0" stop-color="&red;"/><stop offset="1"
    stop-color="blue"/></linearGradient><circle id="c" r="6"/></defs>
  <rect width="64" height="48" fill="url(#g)"/><use xlink:href="#c" x="20" y="20"/>
  <path d="M2 2 L60 40 Q30 5 2 46 Z" stroke="black" fill-opacity="0.5"/>
  <text x="4" y="44" font-size="8">Fotoluchs</text>
  <image width="4" height="4" xlink:href="data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg=="/>
</svg>
SVG
gzip -9 -n -c pic/shapes.svg > pic/shapes.svgz

put fuzz_decode_jpeg pic/*.jpg
put fuzz_decode_png pic/*.png
put fuzz_decode_gif pic/*.gif
put fuzz_decode_bmp pic/*.bmp
put fuzz_decode_ico pic/*.ico
put fuzz_decode_tiff pic/*.tif
put fuzz_decode_heif pic/*.heic
put fuzz_decode_avif pic/*.avif
put fuzz_decode_webp pic/*.webp
put fuzz_decode_jxl pic/*.jxl
put fuzz_decode_svg pic/shapes.svg pic/shapes.svgz
put fuzz_decode_sniffed pic/base.jpg pic/rgb.png pic/anim.gif pic/rgb.bmp pic/single.ico \
    pic/lzw.tif pic/base.heic pic/base.avif pic/lossy.webp pic/lossy.jxl pic/shapes.svg
put fuzz_heif_boxes pic/*.heic pic/*.avif
put fuzz_jpeg_blocks pic/*.jpg
put fuzz_gif_file pic/*.gif
put fuzz_bmp_reader pic/*.bmp
put fuzz_icon_file pic/*.ico
put fuzz_png_reader pic/*.png
put fuzz_tiff_reader pic/*.tif
put fuzz_icc_colour "$icc" "$grey_icc" "$lstar_icc" /usr/share/color/icc/ghostscript/a98.icc \
    pic/profile.jpg pic/profile.png pic/gama.png pic/profile.tif pic/profile.gif pic/profile.webp
put fuzz_metadata pic/meta.jpg pic/exif6.jpg pic/meta.png pic/profile.tif pic/exif.heic \
    pic/exif.webp pic/lossless.jxl pic/profile.gif

mkdir -p "$out/fuzz_hevc_tiles"
if [ -n "$make_seed" ] && [ -f pic/grid4.heic ]; then
    try "$make_seed" tiles "$out/fuzz_hevc_tiles/tile" pic/grid4.heic
fi

# Planes: a layout of ten bytes, then samples (see fuzz_ycbcr_scaling.cpp).
mkdir -p "$out/fuzz_ycbcr_scaling"
python3 - "$out/fuzz_ycbcr_scaling" <<'PY'
import sys
out = sys.argv[1]
layouts = {
    "420-8bit": bytes([0, 0b1110, 6, 0, 40, 0, 30, 3, 12, 9]),
    "444-10bit": bytes([2, 0b1000, 1, 0, 16, 0, 16, 0, 7, 5]),
    "grey-12bit": bytes([4, 0b0001, 9, 0, 33, 0, 17, 5, 10, 4]),
    "422-16bit": bytes([8, 0b0010, 5, 0, 7, 0, 3, 1, 2, 2]),
}
samples = bytes((i * 37) % 256 for i in range(512))
for name, layout in layouts.items():
    open(f"{out}/{name}", "wb").write(layout + samples)
PY

# Settings files: as the program writes them, with a byte order mark, in UTF-16, with bare
# line ends and odd values.
mkdir -p "$out/fuzz_settings_file"
printf 'Top=110\r\nLeft=283\r\nWidth=1173\r\nHeight=867\r\nLastdir=/home/luchs/Bilder\r\nNewW=1000\r\nNewH=1000\r\nJPGQuality=95\r\n' \
    > "$out/fuzz_settings_file/written"
printf '\xef\xbb\xbfTOP=-5\nlastdir=/tmp/\xc3\xa4=b\rJPGQuality=0\nNewW=99999999999\n' > "$out/fuzz_settings_file/odd"
printf 'Lastdir=/m\xc3\xbcll\r\nWidth=12\r\n' | iconv -f UTF-8 -t UTF-16 > "$out/fuzz_settings_file/utf16"
echo "make_seeds: $(find "$out" -type f | wc -l) seeds in $out"
