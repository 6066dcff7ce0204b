#include "kit/files.h"

#include "fixtures.h"
#include "kit/pictures.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QImageWriter>
#include <QtEndian>

#include <chrono>
#include <fcntl.h>
#include <future>
#include <tiffio.h>
#include <unistd.h>
#include <vector>
#include <zlib.h>

namespace kit {

using platform::Decoded;
using platform::decodePicture;

void le16(QByteArray& out, quint32 value) {
    out += char(value & 0xFF);
    out += char((value >> 8) & 0xFF);
}
void le32(QByteArray& out, quint32 value) {
    le16(out, value & 0xFFFF);
    le16(out, value >> 16);
}

QImage filled(int w, int h, QRgb colour) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

// --- BMP -----------------------------------------------------------------------------------

// A BMP whose pixels are packed by the masks given (alpha 0: none), 16 or 32 bits a pixel,
// every pixel pack(). headerSize 40 puts the masks after the header (the alpha mask too
// with compression 6); 108 holds them in the header.
QByteArray bitFieldsBmp(int bits, std::array<quint32, 4> masks, int headerSize, int compression,
                        quint32 pixel) {
    const int w = 5, h = 3;
    const int stride = ((w * bits + 31) / 32) * 4;
    const int masksAfter = headerSize == 40 ? (compression == 6 ? 16 : 12) : 0;
    const int offset = 14 + headerSize + masksAfter;
    QByteArray out("BM");
    le32(out, offset + stride * h);
    le32(out, 0);
    le32(out, offset);
    le32(out, headerSize);
    le32(out, w);
    le32(out, h);
    le16(out, 1);
    le16(out, bits);
    le32(out, compression);
    le32(out, stride * h);
    for (int i = 0; i < 4; ++i)
        le32(out, i < 2 ? 2835 : 0);
    for (int i = 0; i < (headerSize == 40 ? masksAfter / 4 : 4); ++i)
        le32(out, masks[size_t(i)]);
    if (headerSize > 56) {
        le32(out, 0x73524742); // sRGB
        out += QByteArray(headerSize - 56 - 4 + 0, '\0');
    }
    for (int y = 0; y < h; ++y) {
        QByteArray row;
        for (int x = 0; x < w; ++x)
            bits == 16 ? le16(row, pixel) : le32(row, pixel);
        out += row + QByteArray(stride - row.size(), '\0');
    }
    return out;
}

// A 4 x 2 BMP of 8-bit run-length data: two rows of colour 1, then the end code.
QByteArray rleBmp() {
    const QByteArray runs("\x04\x01\x00\x00\x04\x01\x00\x01", 8);
    const int offset = 14 + 40 + 2 * 4;
    QByteArray out("BM");
    le32(out, offset + runs.size());
    le32(out, 0);
    le32(out, offset);
    for (quint32 v : {40u, 4u, 2u})
        le32(out, v);
    le16(out, 1);
    le16(out, 8);
    le32(out, 1); // 8-bit run-length coding
    le32(out, runs.size());
    for (quint32 v : {2835u, 2835u, 2u, 0u})
        le32(out, v);
    le32(out, 0x00FFFFFF);
    le32(out, kColour & 0xFFFFFF); // blue, green, red, 0
    return out + runs;
}

// --- TIFF ----------------------------------------------------------------------------------

// A TIFF written by libtiff: w x h in 8-bit RGB, every pixel kColour, in tiles of
// tile x tile pixels, or in strips when tile is 0.
QByteArray libtiffFile(const QString& path, int w, int h, int tile, float dotsPerInch) {
    TIFF* tiff = TIFFOpen(QFile::encodeName(path).constData(), "w");
    if (!tiff) return {};
    if (dotsPerInch > 0) {
        TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
        TIFFSetField(tiff, TIFFTAG_XRESOLUTION, dotsPerInch);
        TIFFSetField(tiff, TIFFTAG_YRESOLUTION, dotsPerInch);
    }
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, h);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    const auto fill = [](std::vector<uchar>& pixels) {
        for (size_t i = 0; i + 2 < pixels.size(); i += 3) {
            pixels[i] = uchar(qRed(kColour));
            pixels[i + 1] = uchar(qGreen(kColour));
            pixels[i + 2] = uchar(qBlue(kColour));
        }
    };
    if (tile > 0) {
        TIFFSetField(tiff, TIFFTAG_TILEWIDTH, tile);
        TIFFSetField(tiff, TIFFTAG_TILELENGTH, tile);
        std::vector<uchar> pixels(size_t(tile) * tile * 3);
        fill(pixels);
        for (int y = 0; y < h; y += tile)
            for (int x = 0; x < w; x += tile)
                TIFFWriteTile(tiff, pixels.data(), uint32_t(x), uint32_t(y), 0, 0);
    } else {
        TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 8);
        std::vector<uchar> row(size_t(w) * 3);
        fill(row);
        for (int y = 0; y < h; ++y)
            TIFFWriteScanline(tiff, row.data(), uint32_t(y), 0);
    }
    TIFFClose(tiff);
    return readBytes(path);
}

// The TIFF with the offset of its last strip or tile moved so that its data runs past the
// end of the file, as in a file cut off whose directory was written first.
QByteArray lastStripBeyondTheEnd(QByteArray tiff) {
    const quint32 ifd = qFromLittleEndian<quint32>(tiff.constData() + 4);
    const int entries = qFromLittleEndian<quint16>(tiff.constData() + ifd);
    for (int i = 0; i < entries; ++i) {
        char* entry = tiff.data() + ifd + 2 + 12 * i;
        const int tag = qFromLittleEndian<quint16>(entry);
        if (tag != TIFFTAG_STRIPOFFSETS && tag != TIFFTAG_TILEOFFSETS) continue;
        const quint32 count = qFromLittleEndian<quint32>(entry + 4);
        char* last = count == 1
                         ? entry + 8
                         : tiff.data() + qFromLittleEndian<quint32>(entry + 8) + 4 * (count - 1);
        qToLittleEndian<quint32>(quint32(tiff.size() - 16), last);
    }
    return tiff;
}

// --- PNG and GIF ---------------------------------------------------------------------------

QByteArray pngChunk(const char* type, const QByteArray& data) {
    QByteArray chunk(4, '\0');
    qToBigEndian<quint32>(quint32(data.size()), chunk.data());
    const QByteArray body = QByteArray(type, 4) + data;
    QByteArray crc(4, '\0');
    qToBigEndian<quint32>(
        quint32(crc32(0, reinterpret_cast<const Bytef*>(body.constData()), uInt(body.size()))),
        crc.data());
    return chunk + body + crc;
}

// The noise PNG with its pixel data (all of its data chunks as one) cut to a half, each
// chunk complete and the end chunk in place.
QByteArray pngWithHalfItsData() {
    const QByteArray png = encoded(kit::noise(128, 777), "PNG");
    QByteArray head, data;
    qsizetype at = 8;
    while (at + 12 <= png.size()) {
        const qsizetype length = qFromBigEndian<quint32>(png.constData() + at);
        const QByteArray type = png.mid(at + 4, 4);
        if (type == "IDAT")
            data += png.mid(at + 8, length);
        else if (type != "IEND")
            head += png.mid(at, 12 + length);
        at += 12 + length;
    }
    return png.first(8) + head + pngChunk("IDAT", data.first(data.size() / 2)) +
           pngChunk("IEND", {});
}

// A 16 x 16 GIF of two colours whose coded data ends, with its end code, after half the
// pixels; its blocks and trailer are complete. Each pixel is sent after a clear code,
// which keeps every code 2 + 1 bits wide.
QByteArray gifWithHalfItsPixels() {
    QByteArray out("GIF89a");
    le16(out, 16);
    le16(out, 16);
    out += QByteArray("\x80\x00\x00", 3); // a palette of 2 colours, background, aspect
    out += QByteArray("\xC8\x64\x32\xFF\xFF\xFF", 6);
    out += ',';
    for (int v : {0, 0, 16, 16})
        le16(out, quint32(v));
    out += '\0';
    constexpr int kClear = 4, kEnd = 5;
    QByteArray codes;
    quint32 bits = 0;
    int count = 0;
    const auto put = [&](int code) {
        bits |= quint32(code) << count;
        count += 3;
        for (; count >= 8; count -= 8, bits >>= 8)
            codes += char(bits & 0xFF);
    };
    for (int i = 0; i < 16 * 8; ++i) {
        put(kClear);
        put(0);
    }
    put(kEnd);
    if (count > 0) codes += char(bits & 0xFF);
    out += char(2);
    for (qsizetype at = 0; at < codes.size(); at += 255) {
        const QByteArray block = codes.mid(at, 255);
        out += char(block.size()) + block;
    }
    return out + '\0' + ';';
}

int quadrantAt(int x, int y) {
    return (y < kSide / 2 ? 0 : 2) + (x < kSide / 2 ? 0 : 1);
}

// 16 x 16 with one colour per quadrant: a decoder that swaps channels, mirrors or shifts the
// picture shows it.
QImage quadrants() {
    QImage image(kSide, kSide, QImage::Format_RGB32);
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x)
            image.setPixel(x, y, kQuadrantColours[quadrantAt(x, y)]);
    return image;
}

QByteArray encode(const QImage& image, const char* format, int quality, bool progressive) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(quality);
    writer.setProgressiveScanWrite(progressive);
    EXPECT_TRUE(writer.write(image)) << format << ": " << writer.errorString().toStdString();
    return bytes;
}

QByteArray png() {
    return encode(quadrants(), "png");
}
QByteArray jpeg() {
    return encode(quadrants(), "jpeg", 100);
}
QByteArray progressiveJpeg() {
    return encode(quadrants(), "jpeg", 90, true);
}
QByteArray bmp() {
    return encode(quadrants(), "bmp");
}
QByteArray ico() {
    return encode(quadrants(), "ico");
}
QByteArray tiff() {
    return encode(quadrants(), "tiff");
}

// Qt writes no GIF, so this builds one: the quadrants in a four-colour palette. The LZW
// stream sends a clear code before every pixel, which keeps every code 3 bits wide.
QByteArray gif() {
    QByteArray bytes("GIF89a");
    le16(bytes, kSide);
    le16(bytes, kSide);
    bytes += char(0x81); // global palette of 4 colours
    bytes += char(0);    // background colour
    bytes += char(0);    // aspect ratio
    for (QRgb colour : kQuadrantColours) {
        bytes += char(qRed(colour));
        bytes += char(qGreen(colour));
        bytes += char(qBlue(colour));
    }
    bytes += ',';
    le16(bytes, 0);
    le16(bytes, 0);
    le16(bytes, kSide);
    le16(bytes, kSide);
    bytes += char(0); // no local palette, not interlaced

    constexpr int kClear = 4, kEnd = 5;
    QByteArray codes;
    quint32 bits = 0;
    int bitCount = 0;
    const auto put = [&](int code) {
        bits |= quint32(code) << bitCount;
        bitCount += 3;
        while (bitCount >= 8) {
            codes += char(bits & 0xFF);
            bits >>= 8;
            bitCount -= 8;
        }
    };
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
            put(kClear);
            put(quadrantAt(x, y));
        }
    }
    put(kEnd);
    if (bitCount > 0) codes += char(bits & 0xFF);

    bytes += char(2); // minimum code size
    for (qsizetype at = 0; at < codes.size(); at += 255) {
        const QByteArray block = codes.mid(at, 255);
        bytes += char(block.size());
        bytes += block;
    }
    bytes += char(0);
    bytes += ';';
    return bytes;
}

QByteArray garbage() {
    QByteArray bytes;
    quint32 state = 12345;
    for (int i = 0; i < 4096; ++i) {
        state = state * 1103515245 + 12345;
        bytes += char(state >> 24);
    }
    return bytes;
}

// Decodes on a worker thread, so that a decoder blocked on a pipe fails the test instead of
// hanging it.
Timed decodeTimed(const QString& path) {
    QElapsedTimer timer;
    timer.start();
    std::future<Decoded> result = std::async(std::launch::async, decodePicture, path);
    if (result.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        ADD_FAILURE() << "decoding took over 10 s";
        // Open the pipe's other end and close it, so the blocked reader sees end of file.
        const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) ::close(fd);
    }
    Decoded decoded = result.get();
    return {decoded, timer.elapsed()};
}

namespace {
void appendBe16(QByteArray& bytes, int value) {
    bytes += char(value >> 8);
    bytes += char(value & 0xFF);
}
} // namespace

QByteArray cutToTwoThirds(const QByteArray& bytes) {
    return bytes.first(bytes.size() * 2 / 3);
}

// A JPEG whose metadata holds a complete small JPEG (a thumbnail, end marker included).
QByteArray jpegWithThumbnail() {
    const QByteArray full = jpeg();
    const QByteArray thumb = encode(quadrants().scaled(8, 8), "jpeg", 50);
    QByteArray app1("\xFF\xE1");
    appendBe16(app1, int(thumb.size() + 2 + 6));
    app1 += QByteArray("Exif\0\0", 6) + thumb;
    return full.first(2) + app1 + full.mid(2);
}

// A PNG of several data chunks cut right after the first: every chunk it has is whole.
QByteArray pngCutAfterFirstData() {
    const QByteArray bytes = encode(kit::noise(256, 12345), "png");
    qsizetype at = 8;
    while (at + 8 <= bytes.size()) {
        const qsizetype length = qFromBigEndian<quint32>(bytes.constData() + at);
        const bool data = bytes.mid(at + 4, 4) == "IDAT";
        at += 12 + length;
        if (data) break;
    }
    EXPECT_LT(at, bytes.size() - 100) << "the noise needs more than one data chunk";
    return bytes.first(at);
}

// A TIFF whose strips lie partly beyond the end of the file: its directory is read, but
// not all the picture data it names.
QByteArray tiffWithStripsBeyondItsEnd() {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "tiff");
    writer.setCompression(0);
    EXPECT_TRUE(writer.write(kit::noise(256, 12345)));
    // Qt's writer puts the directory after the strips: move it to the front by cutting
    // the strips' last half out and pointing the header at the directory's new place.
    const quint32 ifd = qFromLittleEndian<quint32>(bytes.constData() + 4);
    const QByteArray directory = bytes.mid(ifd);
    const qsizetype cut = ifd / 2;
    QByteArray out = bytes.first(cut) + directory;
    qToLittleEndian<quint32>(quint32(cut), out.data() + 4);
    // Offsets inside the directory that point into it (entries with out-of-line values).
    const quint16 entries = qFromLittleEndian<quint16>(out.constData() + cut);
    for (int i = 0; i < entries; ++i) {
        char* entry = out.data() + cut + 2 + 12 * i;
        const quint16 type = qFromLittleEndian<quint16>(entry + 2);
        const quint32 count = qFromLittleEndian<quint32>(entry + 4);
        const int size = (type == 3 ? 2 : type == 4 ? 4 : type == 5 ? 8 : 1) * int(count);
        const quint32 value = qFromLittleEndian<quint32>(entry + 8);
        if (size > 4 && value >= ifd) qToLittleEndian<quint32>(value - ifd + cut, entry + 8);
    }
    return out;
}

QByteArray gzipped(const QByteArray& data) {
    QByteArray out(int(compressBound(uLong(data.size()))) + 64, '\0');
    z_stream stream{};
    deflateInit2(&stream, 9, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    stream.avail_in = uInt(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = uInt(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(qsizetype(stream.total_out));
    deflateEnd(&stream);
    return out;
}

} // namespace kit
