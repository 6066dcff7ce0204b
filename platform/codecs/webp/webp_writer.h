#pragma once

#include "platform/codecs/room.h"

#include "platform/codecs/image_writer.h"

#include <QByteArray>
#include <optional>

class QImage;
class QIODevice;

namespace platform {

// Writing WebP files with libwebp.

// Encodes picture as a still WebP onto device, lossy at quality (1 to 100); 0 or an error
// number as encodePicture returns it.
int encodeWebP(const QImage& picture, int quality, QIODevice& device);

// The WebP file webp with every frame changed by edit and encoded anew: losslessly when
// every frame of the source was lossless, else at a high quality; an animation keeps its
// frames' times and its loop count; the colour profile, EXIF and XMP chunks are kept (EXIF
// and XMP made true for the new pixels). Nothing when the file cannot be read or the
// result not encoded (a side beyond 16383 pixels).
std::optional<QByteArray> webpEdited(const QByteArray& webp, const PixelEdit& edit);

} // namespace platform
