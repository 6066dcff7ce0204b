#pragma once

#include "platform/codecs/room.h"

#include "platform/codecs/image_writer.h"

#include <QByteArray>
#include <optional>

class QImage;
class QIODevice;

namespace platform {

// Writing HEIF files (HEIC and AVIF) with libheif: HEVC through x265, AV1 through aom.

// Encodes picture as the one image of a HEIF file in format (Heif or Avif) at quality (1 to
// 100) onto device; 0 or an error number as encodePicture returns it.
int encodeHeif(const QImage& picture, PictureFormat format, int quality, QIODevice& device);

// Quality of a picture encoded anew from one that was already compressed: high enough
// that a turn or a resize shows no loss of its own.
inline constexpr int kHeifReencodeQuality = 92;

// The HEIF file heif with its primary image decoded upright, changed by edit and encoded
// anew in the same coding (HEVC or AV1) at a high quality, with its colour profile, its
// alpha and its EXIF and XMP (made true for the upright pixels) kept; its thumbnails and
// its depth and other auxiliary images, which would no longer match, are left out. Nothing
// when it cannot be done soundly: the file is damaged, holds more than one picture (a
// collection), its pictures have more than 8 bits a sample (they would lose depth), its
// picture is shown cropped (what lies outside the crop would be lost), or the encoder fails.
std::optional<QByteArray> heifEdited(const QByteArray& heif, const PixelEdit& edit);

} // namespace platform
