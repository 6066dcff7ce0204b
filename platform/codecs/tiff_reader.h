#pragma once

#include "platform/codecs/room.h"

#include <QByteArray>
#include <QImage>

namespace platform {

// True when the TIFF file's first picture names strips or tiles that lie, in part or
// whole, beyond the end of the file: a picture cut off, whose missing rows a reader would
// fill in. False for a whole file and for one libtiff cannot open (its reader tells why).
bool tiffCutShort(const QByteArray& data);

// The first picture of a TIFF file, read through libtiff's RGBA interface, which reads
// layouts Qt's reader refuses (a tile larger than the picture, among others). Stops at
// the first damaged strip or tile: a null picture then, as for a file libtiff cannot read
// and for a picture larger than the decoding limit.
QImage readTiff(const QByteArray& data);

} // namespace platform
