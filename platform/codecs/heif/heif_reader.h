#pragma once

#include "platform/codecs/room.h"

#include "platform/codecs/library_reading.h"

// Reading HEIF files (HEIC from phones, AVIF from the web) with libheif: the primary
// picture, upright as its rotation and mirror properties say.
namespace platform {

// The primary picture's upright size, or why the file is not decoded.
PictureHeader readHeifHeader(const QByteArray& file);

// Decodes the primary picture at full size, or at scaledTo (a smaller upright size of the
// same proportions) when it is valid. Tiles of a grid, and the rows of an HEVC picture coded
// to be decoded side by side, are decoded on all cores. Sets the colour profile from an
// embedded ICC profile, or makes one from colour codes (nclx) that describe other than sRGB.
Decoded decodeHeif(const QByteArray& file, QSize scaledTo = {});

// The EXIF and XMP blocks and the ICC profile the primary picture carries.
EmbeddedMetadata heifMetadata(const QByteArray& file);

} // namespace platform
