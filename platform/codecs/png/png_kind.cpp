#include "platform/codecs/png/png_kind.h"

#include "platform/codecs/colour/icc_extract.h"
#include "platform/codecs/png/png_reader.h"
#include "platform/codecs/row_scaler.h"

#include <QtEndian>

#include <cstring>

namespace platform {
namespace {

constexpr char kPngSignature[] = "\x89PNG\r\n\x1a\n";

// How a PNG's chunks lie in the file. Qt's PNG reader allocates a chunk's declared length
// before noticing that the file is shorter, so a tiny file declaring a 2 GiB text chunk
// would cost gigabytes and seconds: a chunk longer than the rest of the file is refused
// where it comes before the pixel data ends. One cut short after the pixel data (a text
// chunk, the end chunk) leaves the picture whole, as a file without its end chunk does;
// Qt's reader refuses both.
enum class PngChunks { Whole, TooLong, NoEnd };

PngChunks walkPngChunks(const QByteArray& data) {
    const char* bytes = data.constData();
    qsizetype at = sizeof kPngSignature - 1;
    bool pixelsEnded = false; // a chunk other than image data follows image data
    bool inPixels = false;
    while (data.size() - at >= 8) {
        const quint32 length = qFromBigEndian<quint32>(bytes + at);
        const bool pixels = std::memcmp(bytes + at + 4, "IDAT", 4) == 0;
        const bool last = std::memcmp(bytes + at + 4, "IEND", 4) == 0;
        pixelsEnded = pixelsEnded || (inPixels && !pixels);
        inPixels = pixels;
        at += 8;
        if (length > quint64(data.size() - at))
            return pixelsEnded ? PngChunks::NoEnd : PngChunks::TooLong;
        at += qsizetype(length) + 4; // chunk data and its CRC
        if (last) return at <= data.size() ? PngChunks::Whole : PngChunks::NoEnd;
    }
    return PngChunks::NoEnd;
}

class PngKind final : public PictureKind {
public:
    PngKind() : PictureKind(kindForFormat(PictureFormat::Png)) {}

    void readHeader(PictureFile& file) const override {
        if (file.data.startsWith(kPngSignature) && walkPngChunks(file.data) == PngChunks::TooLong)
            file.error = {LoadError::Refused, QStringLiteral("PNG chunk longer than the file")};
        else
            qtcodec::readHeader(file);
    }
    // Rows are averaged into the smaller picture as libpng decodes them, except for an
    // interlaced file, whose rows come in passes over the whole picture.
    bool decodesScaled() const override { return true; }
    bool scalesFile(const PictureFile& file) const override {
        constexpr qsizetype kInterlaceAt = 8 + 8 + 12; // in the header chunk
        return file.data.size() > kInterlaceAt && file.data.at(kInterlaceAt) == 0;
    }
    Decoded decode(const PictureFile& file, QSize scaledTo) const override {
        if (scaledTo.isValid() && !scaledTo.isEmpty() && scaledTo != file.size) {
            QImage scaled = readPngScaled(
                file.data, RowScaler::storedSize(scaledTo, file.orientation), file.orientation);
            if (!scaled.isNull()) return {std::move(scaled), {}, profile(file.data)};
        }
        // Read in full, or told why not as the full decode tells it. Without its end chunk
        // the picture is read only as far as its pixel data goes: whole when all of it is
        // there, else it fails as damaged.
        if (walkPngChunks(file.data) != PngChunks::NoEnd)
            return PictureKind::decode(file, scaledTo);
        QImage pixels = readPngPixels(file.data);
        if (pixels.isNull())
            return {QImage(), {LoadError::Damaged, QStringLiteral("png data cut off or damaged")}};
        return {qtcodec::scaledAsAsked(std::move(pixels), scaledTo), {}, profile(file.data)};
    }
    QByteArray profile(const QByteArray& data) const override { return pngProfile(data); }

    bool takesMetadata() const override { return true; }
    int encode(const QImage& picture, int, QIODevice& device) const override {
        return qtcodec::write(picture, "png", device);
    }
    bool keepsPixels() const override { return true; }
};

} // namespace

const PictureKind& pngKind() {
    static const PngKind kind;
    return kind;
}

} // namespace platform
