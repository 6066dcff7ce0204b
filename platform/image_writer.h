#pragma once

#include <QString>
#include <functional>

#include "platform/kind_table.h"

#include <QByteArray>

class QImage;
class QIODevice;

namespace platform {

class Metadata;

// Encodes picture in format onto device (JPEG at jpegQuality, 1 to 100). Returns 0, or the
// error number of the failure: the device's when a write failed, EINVAL for an empty
// picture, EFBIG for one larger than the format can hold, EIO when the encoder gave up.
int encodePicture(const QImage& picture, PictureFormat format, int jpegQuality, QIODevice& device);

// The one safe-save routine: encode writes the file's bytes onto a device (returning 0 or an
// error number). The bytes go to a temporary file in the target's folder which replaces
// the target only after the whole file is written and flushed to disk, so a failure at any
// point leaves an existing file exactly as it was and no temporary file behind. A replaced file
// keeps its permission bits and, where the process may set them, its owner and group; a symbolic
// link is followed to the file it names. A file without any write permission bit counts as
// read-only and is refused with EACCES, also for a process that could write it anyway. Returns 0,
// or the error number of the failure.
int writeFile(const QString& path, const std::function<int(QIODevice&)>& encode);

// Writes picture to path in format through writeFile.
int writePicture(const QImage& picture, const QString& path, PictureFormat format, int jpegQuality);
// The same, with the metadata keep put into the file as far as format holds it.
int writePicture(const QImage& picture, const QString& path, PictureFormat format, int jpegQuality,
                 const Metadata& keep);
// Writes the bytes of a picture file already made, as writePicture writes a picture.
int writeEncoded(const QByteArray& file, const QString& path);

} // namespace platform
