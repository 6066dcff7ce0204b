#pragma once

#include "platform/codecs/room.h"

#include "platform/codecs/library_reading.h"

// Reading JPEG XL files with libjxl: the first frame, upright as its orientation says.
namespace platform {

// The picture's upright size, or why the file is not decoded.
PictureHeader readJxlHeader(const QByteArray& file);

// Decodes the first frame on all cores, at full size, or at scaledTo (a smaller upright
// size of the same proportions) when it is valid. Sets the colour profile from the file's
// colour description unless that is sRGB.
Decoded decodeJxl(const QByteArray& file, QSize scaledTo = {});

// The EXIF and XMP boxes of a JPEG XL container, decompressed, and the colour profile
// unless it is sRGB.
EmbeddedMetadata jxlMetadata(const QByteArray& file);

} // namespace platform
