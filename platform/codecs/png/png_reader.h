#pragma once

#include "platform/codecs/room.h"

#include <QByteArray>
#include <QImage>

namespace platform {

// The picture of a PNG file read through libpng up to its last row and no further, so a
// file that ends after its pixel data (its end chunk missing) is read whole. A null
// picture when the pixel data itself ends early or is damaged, and for a picture larger
// than the decoding limit.
QImage readPngPixels(const QByteArray& data);

} // namespace platform
