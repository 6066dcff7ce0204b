#include "platform/codecs/image_writer.h"

#include "platform/codecs/gif_writer.h"
#include "platform/codecs/heif_writer.h"
#include "platform/codecs/jpeg_encoder.h"
#include "platform/codecs/jxl_writer.h"
#include "platform/codecs/metadata.h"
#include "platform/codecs/webp_writer.h"
#include "platform/core/picture_limits.h"
#include "platform/system/os.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>
#include <QRandomGenerator>
#include <QtEndian>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

// Largest width or height a JPEG file can describe.
constexpr int kMaxJpegSide = 65500;

using os::nativePath;

int writeWithQt(const QImage& picture, const char* format, int jpegQuality, QIODevice& device) {
    QImageWriter writer(&device, format);
    if (qstrcmp(format, "jpeg") == 0) writer.setQuality(qBound(1, jpegQuality, 100));
    if (qstrcmp(format, "tiff") == 0) writer.setCompression(1); // LZW
    return writer.write(picture) ? 0 : EIO;
}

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

} // namespace

int encodePicture(const QImage& picture, PictureFormat format, int jpegQuality, QIODevice& device) {
    if (picture.isNull() || picture.width() <= 0 || picture.height() <= 0) return EINVAL;
    try {
        switch (format) {
        case PictureFormat::Jpeg:
            if (picture.width() > kMaxJpegSide || picture.height() > kMaxJpegSide) return EFBIG;
            return writeWithQt(picture, "jpeg", jpegQuality, device);
        case PictureFormat::Png:
            return writeWithQt(picture, "png", jpegQuality, device);
        case PictureFormat::Bmp:
            return writeWithQt(picture, "bmp", jpegQuality, device);
        case PictureFormat::Tiff:
            return writeWithQt(picture, "tiff", jpegQuality, device);
        case PictureFormat::Ico:
            return writeIco(picture, device);
        case PictureFormat::Gif:
            return TMyGifImage(picture).write(device);
        case PictureFormat::Heif:
        case PictureFormat::Avif:
            return encodeHeif(picture, format, jpegQuality, device);
        case PictureFormat::WebP:
            return encodeWebP(picture, jpegQuality, device);
        case PictureFormat::Jxl:
            return encodeJxl(picture, jpegQuality, device);
        }
    } catch (const std::bad_alloc&) {
        return ENOMEM;
    }
    return EINVAL;
}

int writePicture(const QImage& picture, const QString& path, PictureFormat format,
                 int jpegQuality) {
    if (picture.isNull()) return EINVAL;
    return writeFile(path, [&](QIODevice& device) {
        return encodePicture(picture, format, jpegQuality, device);
    });
}

namespace {

// Writes what encode makes to path through writeFile, with keep put into it.
int writeKeeping(const std::function<int(QIODevice&)>& encode, const QString& path,
                 PictureFormat format, QSize size, const Metadata& keep,
                 const Replacing& replacing) {
    if (keep.isEmpty()) return writeFile(path, encode, replacing);
    QByteArray bytes;
    {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        if (const int error = encode(buffer)) return error;
    }
    return writeEncoded(keep.embeddedIn(bytes, format, size), path, replacing);
}

} // namespace

int writePicture(const QImage& picture, const QString& path, PictureFormat format, int jpegQuality,
                 const Metadata& keep, const Replacing& replacing) {
    if (picture.isNull()) return EINVAL;
    return writeKeeping(
        [&](QIODevice& device) { return encodePicture(picture, format, jpegQuality, device); },
        path, format, picture.size(), keep, replacing);
}

int writeJpeg(const QImage& picture, const QString& path, const JpegSettings& settings,
              const Metadata& keep, const Replacing& replacing) {
    if (picture.isNull()) return EINVAL;
    return writeKeeping([&](QIODevice& device) { return encodeJpeg(picture, settings, device); },
                        path, PictureFormat::Jpeg, picture.size(), keep, replacing);
}

int writeEncoded(const QByteArray& file, const QString& path, const Replacing& replacing) {
    return writeBytes(path, file, replacing);
}

} // namespace platform
