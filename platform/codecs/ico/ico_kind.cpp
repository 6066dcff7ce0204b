#include "platform/codecs/ico/ico_kind.h"

#include "platform/codecs/ico/icon_file.h"
#include "platform/core/picture_limits.h"

#include <QIODevice>
#include <QtEndian>

#include <cerrno>
#include <new>

namespace platform {
namespace {

void putLe16(QByteArray& out, int value) {
    char bytes[2];
    qToLittleEndian<quint16>(quint16(value), bytes);
    out.append(bytes, 2);
}
void putLe32(QByteArray& out, qint64 value) {
    char bytes[4];
    qToLittleEndian<quint32>(quint32(value), bytes);
    out.append(bytes, 4);
}

// The icon image as a 32-bit Windows bitmap without file header: the info header with the
// height doubled, the colour rows bottom up (BGRA), then the transparency mask (a set bit
// marks a fully transparent pixel), rows padded to 32 bits.
QByteArray iconBitmap(const QImage& picture) {
    const QImage argb = picture.convertToFormat(QImage::Format_ARGB32);
    if (argb.isNull()) throw std::bad_alloc();
    const int w = argb.width();
    const int h = argb.height();
    const int maskStride = ((w + 31) / 32) * 4;
    QByteArray out;
    out.reserve(40 + h * (w * 4 + maskStride));
    putLe32(out, 40);
    putLe32(out, w);
    putLe32(out, 2 * h);
    putLe16(out, 1);
    putLe16(out, 32);
    putLe32(out, 0); // no compression
    putLe32(out, qint64(h) * (w * 4 + maskStride));
    for (int i = 0; i < 4; ++i)
        putLe32(out, 0); // resolution and colour counts unused
    for (int y = h - 1; y >= 0; --y) {
        const auto* line = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
        for (int x = 0; x < w; ++x) {
            const QRgb p = line[x];
            const char bgra[4] = {char(qBlue(p)), char(qGreen(p)), char(qRed(p)), char(qAlpha(p))};
            out.append(bgra, 4);
        }
    }
    for (int y = h - 1; y >= 0; --y) {
        const auto* line = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
        QByteArray row(maskStride, '\0');
        for (int x = 0; x < w; ++x)
            if (qAlpha(line[x]) == 0) row[x / 8] = char(row[x / 8] | (0x80 >> (x % 8)));
        out.append(row);
    }
    return out;
}

// An icon file holding exactly one image, a bitmap at the picture's own size. A picture
// larger than an icon's directory can describe is not written (EFBIG): other programs
// cannot open such an icon.
int writeIco(const QImage& picture, QIODevice& device) {
    const int w = picture.width();
    const int h = picture.height();
    if (w > kMaxIconSide || h > kMaxIconSide) return EFBIG;
    const QByteArray image = iconBitmap(picture);
    QByteArray head;
    putLe16(head, 0); // reserved
    putLe16(head, 1); // icon
    putLe16(head, 1); // one image
    head.append(char(w < kMaxIconSide ? w : 0));
    head.append(char(h < kMaxIconSide ? h : 0));
    head.append(char(0)); // no palette
    head.append(char(0)); // reserved
    putLe16(head, 1);     // colour planes
    putLe16(head, 32);    // bits per pixel
    putLe32(head, image.size());
    putLe32(head, 6 + 16); // the image follows the directory
    if (device.write(head) != head.size() || device.write(image) != image.size()) return EIO;
    return 0;
}

class IcoKind final : public PictureKind {
public:
    IcoKind() : PictureKind(kindForFormat(PictureFormat::Ico)) {}

    void readHeader(PictureFile& file) const override {
        file.image = largestIconImage(file.data);
        qtcodec::readHeader(file);
    }

    int encode(const QImage& picture, int, QIODevice& device) const override {
        return writeIco(picture, device);
    }
    bool holds(QSize size) const override {
        return size.width() <= kMaxIconSide && size.height() <= kMaxIconSide;
    }
    bool keepsPixels() const override { return true; }
};

} // namespace

const PictureKind& icoKind() {
    static const IcoKind kind;
    return kind;
}

} // namespace platform
