#pragma once

#include "platform/codecs/room.h"

#include <QByteArray>
#include <QImage>
#include <QImageIOHandler>
#include <QSize>

#include <optional>

namespace platform {

// The CMYK printing profile taken for CMYK JPEGs that embed none: the standard press
// profile the system has installed (Ghostscript's, of US web coated presses), or empty where
// there is none.
const QByteArray& assumedCmykProfile();

// A CMYK (or YCCK) JPEG in the colours it means: its ink values decoded by libjpeg, Adobe's
// inverted storage undone, and converted to sRGB through its embedded CMYK profile; one
// without a usable CMYK profile of its own through the assumed profile, and where that is
// empty or unusable, by the plain ink formula (red = (1 - cyan)(1 - black) and so on). The
// result is an RGB32 picture in sRGB, at scaledTo where that is valid (in the stored
// orientation), turned upright by orientation. None for a JPEG that is not of four
// components, which other readers decode; a null picture for a damaged one.
std::optional<QImage> readCmykJpeg(const QByteArray& data, QSize scaledTo,
                                   QImageIOHandler::Transformations orientation,
                                   const QByteArray& assumedProfile = assumedCmykProfile());

} // namespace platform
