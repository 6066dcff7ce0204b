#include "platform/codecs/bmp/bmp_reader.h"

#include "platform/codecs/image_memory.h"
#include "platform/core/picture_limits.h"

#include <QtEndian>

#include <array>
#include <bit>
#include <cstdlib>
#include <optional>

namespace platform {
namespace {

constexpr qsizetype kFileHeader = 14;
// Compression codes of the info header.
constexpr quint32 kRgb = 0, kRle8 = 1, kRle4 = 2, kBitFields = 3, kAlphaBitFields = 6;

// What the headers of a BMP file say about its pixel data.
struct BmpLayout {
    qint64 width = 0;
    qint64 height = 0; // positive: rows stored bottom up
    int bits = 0;
    quint32 compression = 0;
    qint64 pixelsAt = 0; // where the pixel data starts
    quint32 headerSize = 0;
    qint64 rowBytes() const { return ((width * bits + 31) / 32) * 4; }
    qint64 rows() const { return std::abs(height); }
};

quint32 le32(const QByteArray& data, qsizetype at) {
    return qFromLittleEndian<quint32>(data.constData() + at);
}

std::optional<BmpLayout> layoutOf(const QByteArray& data) {
    if (data.size() < kFileHeader + 16 || !data.startsWith("BM")) return std::nullopt;
    BmpLayout layout;
    layout.pixelsAt = le32(data, 10);
    layout.headerSize = le32(data, kFileHeader);
    if (layout.headerSize == 12) { // the old OS/2 header: 16-bit sizes, no compression
        layout.width = qFromLittleEndian<quint16>(data.constData() + kFileHeader + 4);
        layout.height = qFromLittleEndian<quint16>(data.constData() + kFileHeader + 6);
        layout.bits = qFromLittleEndian<quint16>(data.constData() + kFileHeader + 10);
        return layout;
    }
    if (layout.headerSize < 40 || data.size() < kFileHeader + 40) return std::nullopt;
    layout.width = qint32(le32(data, kFileHeader + 4));
    layout.height = qint32(le32(data, kFileHeader + 8));
    layout.bits = qFromLittleEndian<quint16>(data.constData() + kFileHeader + 14);
    layout.compression = le32(data, kFileHeader + 16);
    if (layout.width <= 0 || layout.height == 0) return std::nullopt;
    return layout;
}

// True when run-length data from at on reaches its end-of-picture code inside the file.
bool rleReachesEnd(const QByteArray& data, qsizetype at, bool fourBits) {
    const auto* p = reinterpret_cast<const uchar*>(data.constData());
    const qsizetype n = data.size();
    while (n - at >= 2) {
        const uchar count = p[at];
        const uchar code = p[at + 1];
        at += 2;
        if (count != 0) continue; // a run: one value repeated
        if (code == 1) return true;
        if (code == 0) continue; // end of a row
        if (code == 2) {         // a jump: two more bytes
            at += 2;
            continue;
        }
        // Literal values, padded to a whole number of 16-bit words.
        const qsizetype bytes = fourBits ? (code + 1) / 2 : code;
        at += (bytes + 1) & ~qsizetype(1);
    }
    return false;
}

// One channel's mask: where it starts, how many bits wide it is, and the largest value.
struct Channel {
    quint32 mask = 0;
    int shift = 0;
    quint32 max = 0;
    explicit Channel(quint32 m) : mask(m) {
        if (mask == 0) return;
        shift = std::countr_zero(mask);
        max = mask >> shift;
    }
    // The channel of a pixel scaled to 0..255, rounded.
    int of(quint32 pixel) const {
        return max == 0 ? 0 : int((quint64((pixel & mask) >> shift) * 255 + max / 2) / max);
    }
};

} // namespace

bool bmpCutShort(const QByteArray& data) {
    const std::optional<BmpLayout> layout = layoutOf(data);
    if (!layout || layout->pixelsAt >= data.size()) return layout.has_value();
    if (layout->compression == kRle8 || layout->compression == kRle4)
        return !rleReachesEnd(data, layout->pixelsAt, layout->compression == kRle4);
    if (layout->compression != kRgb && layout->compression != kBitFields &&
        layout->compression != kAlphaBitFields)
        return false; // embedded JPEG or PNG data: its own decoder checks it
    // Divided, not multiplied: a header may claim rows of terabytes.
    const qint64 rowBytes = layout->rowBytes();
    return rowBytes > 0 && layout->rows() > (data.size() - layout->pixelsAt) / rowBytes;
}

bool bmpHasBitFields(const QByteArray& data) {
    const std::optional<BmpLayout> layout = layoutOf(data);
    return layout && (layout->bits == 16 || layout->bits == 32) &&
           (layout->compression == kBitFields || layout->compression == kAlphaBitFields);
}

QImage readBitFieldsBmp(const QByteArray& data) {
    if (!bmpHasBitFields(data) || bmpCutShort(data)) return {};
    const BmpLayout layout = *layoutOf(data);
    // The masks follow a 40-byte header, or are part of a longer one; the alpha mask is
    // there with the alpha compression code or a header of 56 bytes or more.
    const bool alphaMask = layout.compression == kAlphaBitFields || layout.headerSize >= 56;
    const qsizetype masksAt = kFileHeader + 40;
    if (data.size() < masksAt + (alphaMask ? 16 : 12)) return {};
    const Channel red(le32(data, masksAt)), green(le32(data, masksAt + 4)),
        blue(le32(data, masksAt + 8)), alpha(alphaMask ? le32(data, masksAt + 12) : 0);
    if (!withinDecodeBudget(layout.width, layout.rows())) return {};

    const QSize size{int(layout.width), int(layout.rows())};
    const QImage::Format format = alpha.mask ? QImage::Format_ARGB32 : QImage::Format_RGB32;
    QImage image = largeImage(size, format);
    if (image.isNull()) image = QImage(size, format);
    if (image.isNull()) return {};
    bool anyAlpha = false;
    for (int y = 0; y < size.height(); ++y) {
        const int row = layout.height > 0 ? size.height() - 1 - y : y;
        const char* in = data.constData() + layout.pixelsAt + layout.rowBytes() * row;
        auto* out = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            const quint32 pixel = layout.bits == 16 ? qFromLittleEndian<quint16>(in + 2 * x)
                                                    : qFromLittleEndian<quint32>(in + 4 * x);
            const int a = alpha.mask ? alpha.of(pixel) : 255;
            anyAlpha = anyAlpha || a != 0;
            out[x] = qRgba(red.of(pixel), green.of(pixel), blue.of(pixel), a);
        }
    }
    // A mask for alpha whose every value is 0 is a picture written without one, not a
    // picture nobody can see.
    if (alpha.mask && !anyAlpha) return image.convertToFormat(QImage::Format_RGB32);
    return image;
}

} // namespace platform
