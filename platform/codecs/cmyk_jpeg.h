#pragma once

#include "platform/codecs/room.h"

#include <QByteArray>
#include <QImage>
#include <QImageIOHandler>
#include <QSize>

#include <optional>

namespace platform {

// A CMYK (or YCCK) JPEG in the colours it means: its ink values decoded by libjpeg, Adobe's
// inverted storage undone, and converted to sRGB through its embedded CMYK profile; one
// without a usable CMYK profile gets the plain ink formula (red = (1 - cyan)(1 - black) and so
// on). The result is an RGB32 picture in sRGB, at scaledTo where that is valid (in the
// stored orientation), turned upright by orientation. None for a JPEG that is not of four
// components, which other readers decode; a null picture for a damaged one.
std::optional<QImage> readCmykJpeg(const QByteArray& data, QSize scaledTo,
                                   QImageIOHandler::Transformations orientation);

} // namespace platform
