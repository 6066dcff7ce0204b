#pragma once

#include "platform/codecs/room.h"

#include <QByteArray>
#include <QImage>
#include <QImageIOHandler>
#include <QSize>

namespace platform {

// True when the TIFF file's first picture names strips or tiles that lie, in part or
// whole, beyond the end of the file: a picture cut off, whose missing rows a reader would
// fill in. False for a whole file and for one libtiff cannot open (its reader tells why).
bool tiffCutShort(const QByteArray& data);

// True when the TIFF file's first picture is 8-bit RGB without alpha, stored upright:
// readTiff gives the same pixels as Qt's reader, in a third less time or better.
bool tiffIsPlainRgb(const QByteArray& data);

// True when the TIFF file's first picture is plain RGB (as tiffIsPlainRgb) stored in strips
// of pixels side by side: readTiffScaled reads it row by row.
bool tiffReadsRowByRow(const QByteArray& data);

// The first picture of such a TIFF file at storedTo, a smaller size of its stored pixels,
// turned upright by orientation: read through libtiff row by row, each row averaged into
// the smaller picture as it comes, so the full picture is never held. A null picture for
// other layouts, a damaged strip and a picture larger than the decoding limit, which the
// full decode reads or refuses. Throws std::bad_alloc when the smaller picture's memory
// cannot be had.
QImage readTiffScaled(const QByteArray& data, QSize storedTo,
                      QImageIOHandler::Transformations orientation);

// The first picture of a TIFF file, read through libtiff's RGBA interface, which reads
// layouts Qt's reader refuses (a tile larger than the picture, among others). Stops at
// the first damaged strip or tile: a null picture then, as for a file libtiff cannot read
// and for a picture larger than the decoding limit. The picture carries the resolution and
// the colour profile the file records.
QImage readTiff(const QByteArray& data);

} // namespace platform
