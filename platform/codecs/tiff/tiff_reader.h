#pragma once

#include "platform/codecs/room.h"

#include <QByteArray>
#include <QImage>

namespace platform {

// True when the TIFF file's first picture names strips or tiles that lie, in part or
// whole, beyond the end of the file: a picture cut off, whose missing rows a reader would
// fill in. False for a whole file and for one libtiff cannot open (its reader tells why).
bool tiffCutShort(const QByteArray& data);

// True when the TIFF file's first picture is 8-bit RGB without alpha, stored upright:
// readTiff gives the same pixels as Qt's reader, in a third less time or better.
bool tiffIsPlainRgb(const QByteArray& data);

// The first picture of a TIFF file, read through libtiff's RGBA interface, which reads
// layouts Qt's reader refuses (a tile larger than the picture, among others). Stops at
// the first damaged strip or tile: a null picture then, as for a file libtiff cannot read
// and for a picture larger than the decoding limit. The picture carries the resolution and
// the colour profile the file records.
QImage readTiff(const QByteArray& data);

} // namespace platform
