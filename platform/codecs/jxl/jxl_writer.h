#pragma once

#include "platform/codecs/room.h"

#include "platform/codecs/image_writer.h"

#include <QByteArray>
#include <optional>

class QImage;
class QIODevice;

namespace platform {

// Writing JPEG XL files with libjxl.

// Encodes picture as a JPEG XL file onto device at a distance that quality (1 to 100) asks
// for; 0 or an error number as encodePicture returns it.
int encodeJxl(const QImage& picture, int quality, QIODevice& device);

// The JPEG XL file jxl decoded upright, changed by edit and encoded anew: losslessly when
// the source keeps its original colour space (how a lossless file is coded), else at a
// distance of 1 (visually lossless), with its colour profile and its EXIF and XMP boxes
// (made true for the new pixels) kept, and orientation 1. A file that holds a JPEG to be
// restored bit for bit loses that: its pixels are what is edited. Nothing when it cannot
// be done soundly: an animation, samples of floating point or of more than 16 bits, grey
// with alpha, a damaged file.
std::optional<QByteArray> jxlEdited(const QByteArray& jxl, const PixelEdit& edit);

} // namespace platform
