#include "platform/codecs/bmp/bmp_kind.h"

#include "platform/codecs/bmp/bmp_reader.h"
#include "platform/codecs/row_scaler.h"

#include <climits>

namespace platform {
namespace {

class BmpKind final : public PictureKind {
public:
    BmpKind() : PictureKind(kindForFormat(PictureFormat::Bmp)) {}

    void readHeader(PictureFile& file) const override {
        // Qt's reader fills the rows of a file cut short silently.
        if (bmpCutShort(file.data))
            file.error = {LoadError::Damaged, QStringLiteral("BMP without all its rows")};
        else
            qtcodec::readHeader(file);
        // Qt's reader tells the height of a bitmap stored top down as stored: negative.
        if (file.size.height() < 0 && file.size.height() > INT_MIN)
            file.size.setHeight(-file.size.height());
    }
    // The common layouts are averaged into the smaller picture row by row.
    bool decodesScaled() const override { return true; }
    bool scalesFile(const PictureFile& file) const override { return bmpReadsRowByRow(file.data); }
    Decoded decode(const PictureFile& file, QSize scaledTo) const override {
        if (scaledTo.isValid() && !scaledTo.isEmpty() && scaledTo != file.size) {
            QImage scaled = readBmpScaled(
                file.data, RowScaler::storedSize(scaledTo, file.orientation), file.orientation);
            if (!scaled.isNull()) return {std::move(scaled), {}, {}};
        }
        // Qt's reader shows a bitmap packed by bit masks in wrong colours.
        if (!bmpHasBitFields(file.data)) return PictureKind::decode(file, scaledTo);
        QImage pixels = readBitFieldsBmp(file.data);
        if (pixels.isNull())
            return {QImage(), {LoadError::Damaged, QStringLiteral("bmp data cut off or damaged")}};
        return {qtcodec::scaledAsAsked(std::move(pixels), scaledTo), {}, {}};
    }

    int encode(const QImage& picture, int, QIODevice& device) const override {
        return qtcodec::write(picture, "bmp", device);
    }
    bool keepsPixels() const override { return true; }
};

} // namespace

const PictureKind& bmpKind() {
    static const BmpKind kind;
    return kind;
}

} // namespace platform
