#include "platform/codecs/bmp/bmp_reader.h"

#include "platform/codecs/image_memory.h"
#include "platform/codecs/row_scaler.h"
#include "platform/core/picture_limits.h"

#include <QtEndian>

#include <array>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <optional>
#include <vector>

namespace platform {
namespace {

constexpr qsizetype kFileHeader = 14;
// Where the colour table starts after an info header of 40 bytes.
constexpr qsizetype kTableAt = kFileHeader + 40;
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

namespace {

// The masks of a BMP packed by bit fields.
struct BitFields {
    Channel red, green, blue, alpha;
};

// The masks of a BMP packed by bit fields: they follow a 40-byte header, or are part of a
// longer one; the alpha mask is there with the alpha compression code or a header of 56
// bytes or more. None when the file ends before them.
std::optional<BitFields> bitFieldsOf(const QByteArray& data, const BmpLayout& layout) {
    const bool alphaMask = layout.compression == kAlphaBitFields || layout.headerSize >= 56;
    const qsizetype masksAt = kFileHeader + 40;
    if (data.size() < masksAt + (alphaMask ? 16 : 12)) return std::nullopt;
    return BitFields{Channel(le32(data, masksAt)), Channel(le32(data, masksAt + 4)),
                     Channel(le32(data, masksAt + 8)),
                     Channel(alphaMask ? le32(data, masksAt + 12) : 0)};
}

// The stored row of the picture's row y from the top.
const char* rowAt(const QByteArray& data, const BmpLayout& layout, qint64 y) {
    const qint64 row = layout.height > 0 ? layout.rows() - 1 - y : y;
    return data.constData() + layout.pixelsAt + layout.rowBytes() * row;
}

quint32 packedPixel(const char* row, int bits, qint64 x) {
    return bits == 16 ? qFromLittleEndian<quint16>(row + 2 * x)
                      : qFromLittleEndian<quint32>(row + 4 * x);
}

// Whether any pixel's alpha is other than 0: a mask for alpha whose every value is 0 is a
// picture written without one, not a picture nobody can see.
bool anyAlpha(const QByteArray& data, const BmpLayout& layout, const Channel& alpha) {
    if (alpha.mask == 0) return false;
    for (qint64 y = 0; y < layout.rows(); ++y) {
        const char* in = rowAt(data, layout, y);
        for (qint64 x = 0; x < layout.width; ++x)
            if (alpha.of(packedPixel(in, layout.bits, x)) != 0) return true;
    }
    return false;
}

} // namespace

QImage readBitFieldsBmp(const QByteArray& data) {
    if (!bmpHasBitFields(data) || bmpCutShort(data)) return {};
    const BmpLayout layout = *layoutOf(data);
    const std::optional<BitFields> fields = bitFieldsOf(data, layout);
    if (!fields || !withinDecodeBudget(layout.width, layout.rows())) return {};
    const bool alpha = anyAlpha(data, layout, fields->alpha);

    const QSize size{int(layout.width), int(layout.rows())};
    const QImage::Format format = alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32;
    QImage image = largeImage(size, format);
    if (image.isNull()) image = QImage(size, format);
    if (image.isNull()) return {};
    for (int y = 0; y < size.height(); ++y) {
        const char* in = rowAt(data, layout, y);
        auto* out = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            const quint32 pixel = packedPixel(in, layout.bits, x);
            out[x] = qRgba(fields->red.of(pixel), fields->green.of(pixel), fields->blue.of(pixel),
                           alpha ? fields->alpha.of(pixel) : 255);
        }
    }
    return image;
}

namespace {

// Turns a stored row of a BMP into red, green, blue and alpha bytes, as Qt's reader and
// ours read it.
using RowReader = std::function<void(const char* in, uchar* out)>;

// The layouts read row by row: 24 and 32 bits a pixel without compression, 8 bits a pixel
// from a table of all 256 colours (every index names a colour), and bit fields. A longer
// header may name an alpha mask for 32 bits without compression, which Qt's reader heeds:
// read in full.
bool readsRowByRow(const QByteArray& data, const BmpLayout& layout) {
    if (layout.compression == kRgb && layout.headerSize >= 40 && layout.bits == 24) return true;
    if (layout.compression == kRgb && layout.headerSize == 40 && layout.bits == 32) return true;
    if (layout.compression == kRgb && layout.headerSize == 40 && layout.bits == 8) {
        const quint32 colours = le32(data, kFileHeader + 32);
        return (colours == 0 || colours == 256) && data.size() >= kTableAt + 256 * 4 &&
               layout.pixelsAt >= kTableAt + 256 * 4;
    }
    return bmpHasBitFields(data) && bitFieldsOf(data, layout).has_value();
}

// The reader of the rows of a layout readsRowByRow() reads; alpha tells whether the rows
// carry alpha.
RowReader rowReaderOf(const QByteArray& data, const BmpLayout& layout, bool& alpha) {
    const qint64 width = layout.width;
    alpha = false;
    if (layout.compression == kRgb && (layout.bits == 24 || layout.bits == 32)) {
        const int step = layout.bits / 8;
        return [width, step](const char* in, uchar* out) {
            for (qint64 x = 0; x < width; ++x, in += step, out += 4)
                out[0] = uchar(in[2]), out[1] = uchar(in[1]), out[2] = uchar(in[0]), out[3] = 255;
        };
    }
    if (layout.compression == kRgb && layout.bits == 8) {
        std::array<uchar, 256 * 4> table;
        for (int i = 0; i < 256; ++i) {
            const char* entry = data.constData() + kTableAt + 4 * i;
            table[4 * i] = uchar(entry[2]), table[4 * i + 1] = uchar(entry[1]);
            table[4 * i + 2] = uchar(entry[0]), table[4 * i + 3] = 255;
        }
        return [width, table](const char* in, uchar* out) {
            for (qint64 x = 0; x < width; ++x, out += 4)
                std::memcpy(out, table.data() + 4 * uchar(in[x]), 4);
        };
    }
    const BitFields fields = *bitFieldsOf(data, layout);
    alpha = anyAlpha(data, layout, fields.alpha);
    return [width, bits = layout.bits, f = fields, alpha](const char* in, uchar* out) {
        for (qint64 x = 0; x < width; ++x, out += 4) {
            const quint32 pixel = packedPixel(in, bits, x);
            out[0] = uchar(f.red.of(pixel)), out[1] = uchar(f.green.of(pixel));
            out[2] = uchar(f.blue.of(pixel)), out[3] = uchar(alpha ? f.alpha.of(pixel) : 255);
        }
    };
}

} // namespace

bool bmpReadsRowByRow(const QByteArray& data) {
    const std::optional<BmpLayout> layout = layoutOf(data);
    return layout && readsRowByRow(data, *layout);
}

QImage readBmpScaled(const QByteArray& data, QSize storedTo,
                     QImageIOHandler::Transformations orientation) {
    const std::optional<BmpLayout> layout = layoutOf(data);
    if (!layout || bmpCutShort(data) || !withinDecodeBudget(layout->width, layout->rows()) ||
        layout->pixelsAt < 0 || layout->pixelsAt > data.size())
        return {};
    const QSize size{int(layout->width), int(layout->rows())};
    if (!RowScaler::scales(size, storedTo)) return {};
    if (!readsRowByRow(data, *layout)) return {};
    bool alpha = false;
    const RowReader reader = rowReaderOf(data, *layout, alpha);
    RowScaler scaler(size, storedTo, {false, alpha, false});
    if (!scaler.ok()) throw std::bad_alloc();
    std::vector<uchar> row(std::size_t(size.width()) * 4);
    for (int y = 0; y < size.height(); ++y) {
        reader(rowAt(data, *layout, y), row.data());
        scaler.addRow(row.data());
    }
    return scaler.take(orientation);
}

} // namespace platform
