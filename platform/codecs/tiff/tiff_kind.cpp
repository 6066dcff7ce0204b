/*
 * Reads and writes TIFF files, choosing between libtiff and Qt's reader for each file. Decoding
 * tries the cheapest way first: scaling row by row, then a full libtiff read for plain RGB, then
 * the shared decode with libtiff as the fallback. The colour profile is fetched separately from
 * the file's bytes on the libtiff routes.
 */
#include "platform/codecs/tiff/tiff_kind.h"

#include "platform/codecs/colour/icc_extract.h"
#include "platform/codecs/row_scaler.h"
#include "platform/codecs/tiff/tiff_reader.h"

namespace platform {
namespace {

class TiffKind final : public PictureKind {
public:
    TiffKind() : PictureKind(kindForFormat(PictureFormat::Tiff)) {}

    // tiffCutShort also answers false for a file libtiff cannot open, which leaves judging that
    // file to the shared header reader.
    void readHeader(PictureFile& file) const override {
        // The readers fill strips that lie beyond the file's end silently.
        if (tiffCutShort(file.data))
            file.error = {LoadError::Damaged, QStringLiteral("TIFF with strips beyond its end")};
        else
            qtcodec::readHeader(file);
    }
    // Plain RGB in strips is averaged into the smaller picture row by row.
    bool decodesScaled() const override { return true; }
    bool scalesFile(const PictureFile& file) const override { return tiffReadsRowByRow(file.data); }
    Decoded decode(const PictureFile& file, QSize scaledTo) const override {
        // The size asked for is the upright one: 300 x 200 with a quarter turn is read at 200 x
        // 300 and then turned.
        if (scaledTo.isValid() && !scaledTo.isEmpty() && scaledTo != file.size) {
            QImage scaled = readTiffScaled(
                file.data, RowScaler::storedSize(scaledTo, file.orientation), file.orientation);
            // Null is no failure yet: the layout may not suit, or the size may be larger than the
            // stored one. The full decode below settles it.
            if (!scaled.isNull()) return {std::move(scaled), {}, profile(file.data)};
        }
        // libtiff reads an 8-bit RGB file faster than Qt's reader, and the layouts Qt's
        // reader refuses.
        if (tiffIsPlainRgb(file.data)) {
            QImage pixels = readTiff(file.data);
            if (pixels.isNull())
                return {QImage(),
                        {LoadError::Damaged, QStringLiteral("tiff data cut off or damaged")}};
            return {qtcodec::scaledAsAsked(std::move(pixels), scaledTo), {}, profile(file.data)};
        }
        Decoded decoded = PictureKind::decode(file, scaledTo);
        if (decoded.ok()) return decoded;
        // If libtiff fails as well, the first decode's own error is returned.
        QImage pixels = readTiff(file.data);
        if (pixels.isNull()) return decoded;
        return {qtcodec::scaledAsAsked(std::move(pixels), scaledTo), {}, profile(file.data)};
    }
    QByteArray profile(const QByteArray& data) const override { return tiffProfile(data); }
    bool framesArePages() const override { return true; }

    bool takesMetadata() const override { return true; }
    int encode(const QImage& picture, int, QIODevice& device) const override {
        return qtcodec::write(picture, "tiff", device, -1, 1); // LZW
    }
    bool keepsPixels() const override { return true; }
};

} // namespace

const PictureKind& tiffKind() {
    static const TiffKind kind;
    return kind;
}

} // namespace platform

FOTOLUCHS_KIND_MODULE(tiff, platform::tiffKind)
