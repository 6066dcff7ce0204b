/*
 * Turns a picture into file bytes and hands them to the file-writing calls, reporting 0 or an
 * error number throughout. With no metadata to keep, the encoder runs as a callback inside
 * writeFile and writes straight to its device. With metadata, the whole file is first encoded in
 * memory, the metadata is put in, and the finished bytes go out through writeBytes.
 */
#include "platform/codecs/image_writer.h"

#include "platform/codecs/jpeg/jpeg_encoder.h"
#include "platform/codecs/metadata.h"
#include "platform/codecs/picture_kind.h"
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

int encodePicture(const QImage& picture, PictureFormat format, int jpegQuality, QIODevice& device) {
    if (picture.isNull() || picture.width() <= 0 || picture.height() <= 0) return EINVAL;
    // An encoder may throw on failed allocation, as the icon one does when its pixel conversion
    // yields a null image; callers get ENOMEM instead of the exception.
    try {
        return pictureKind(format).encode(picture, jpegQuality, device);
    } catch (const std::bad_alloc&) {
        return ENOMEM;
    }
}

namespace qtcodec {

int write(const QImage& picture, const char* format, QIODevice& device, int quality,
          int compression) {
    QImageWriter writer(&device, format);
    // -1 leaves the writer's own default in place; 0 is a real setting and is passed on.
    if (quality != -1) writer.setQuality(quality);
    if (compression != -1) writer.setCompression(compression);
    return writer.write(picture) ? 0 : EIO;
}

} // namespace qtcodec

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
    // Nothing to embed, so no second copy of the file is held in memory.
    if (keep.isEmpty()) return writeFile(path, encode, replacing);
    QByteArray bytes;
    {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        // Returning here leaves path untouched, since nothing has been written to it yet.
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
    // The settings go directly to the JPEG encoder, bypassing encodePicture and its single quality
    // number.
    return writeKeeping([&](QIODevice& device) { return encodeJpeg(picture, settings, device); },
                        path, PictureFormat::Jpeg, picture.size(), keep, replacing);
}

int writeEncoded(const QByteArray& file, const QString& path, const Replacing& replacing) {
    return writeBytes(path, file, replacing);
}

} // namespace platform
