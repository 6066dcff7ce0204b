#pragma once

#include "platform/codecs/room.h"

#include <QString>
#include <functional>

#include "platform/codecs/picture_kind.h"
#include "platform/core/kind_table.h"
#include "platform/system/safe_write.h"

#include <QByteArray>

class QImage;
class QIODevice;

namespace platform {

class Metadata;
struct JpegSettings;

// Encodes picture in format onto device (JPEG at jpegQuality, 1 to 100). Returns 0, or the
// error number of the failure: the device's when a write failed, EINVAL for an empty
// picture, EFBIG for one larger than the format can hold, EIO when the encoder gave up.
int encodePicture(const QImage& picture, PictureFormat format, int jpegQuality, QIODevice& device);

// Writes picture to path in format through writeFile.
int writePicture(const QImage& picture, const QString& path, PictureFormat format, int jpegQuality);
// The same, with the metadata keep put into the file as far as format holds it.
// With replacing, only over the file its stamp describes and only with bytes that pass its
// check (see writeFile).
int writePicture(const QImage& picture, const QString& path, PictureFormat format, int jpegQuality,
                 const Metadata& keep, const Replacing& replacing = {});
// Writes picture to path as a JPEG file coded with settings, as writePicture writes it.
int writeJpeg(const QImage& picture, const QString& path, const JpegSettings& settings,
              const Metadata& keep, const Replacing& replacing = {});
// Writes the bytes of a picture file already made, as writePicture writes a picture.
int writeEncoded(const QByteArray& file, const QString& path, const Replacing& replacing = {});

} // namespace platform
