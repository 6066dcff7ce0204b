#pragma once

#include "platform/codecs/room.h"

#include <QByteArray>
#include <QImage>
#include <QImageIOHandler>
#include <QSize>

namespace platform {

// The picture of a PNG file read through libpng up to its last row and no further, so a
// file that ends after its pixel data (its end chunk missing) is read whole. A null
// picture when the pixel data itself ends early or is damaged, and for a picture larger
// than the decoding limit.
QImage readPngPixels(const QByteArray& data);

// The picture of a PNG file at storedTo, a smaller size of its stored pixels, turned
// upright by orientation: read through libpng row by row, each row averaged into the
// smaller picture as it comes, so the full picture is never held. Like readPngPixels it
// reads no further than the last row. A null picture for a file not read so, for the full
// decode to read or to tell why it cannot: an interlaced one (its rows come in passes over
// the whole picture), a storedTo larger than the stored pixels, a picture larger than the
// decoding limit, pixel data that ends early or is damaged. Throws std::bad_alloc when
// the smaller picture's memory cannot be had.
QImage readPngScaled(const QByteArray& data, QSize storedTo,
                     QImageIOHandler::Transformations orientation);

} // namespace platform
