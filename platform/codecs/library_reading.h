#pragma once

#include "platform/codecs/room.h"

#include "platform/codecs/image_io.h"
#include "platform/codecs/picture_kind.h"
#include "platform/core/picture_limits.h"

#include <QByteArray>
#include <QColorSpace>
#include <QSize>

// What the readers of the kinds that libraries of their own read share: the header read before
// decoding, and the metadata a file carries in blocks of its own rather than where exiv2 looks.
namespace platform {

// What a picture file's header tells before any pixel is decoded.
struct PictureHeader {
    QSize size;        // upright, as the picture is shown
    LoadFailure error; // none when the file may be decoded
};

// A decode that failed for error.
inline Decoded decodeFailure(LoadFailure error) {
    Decoded decoded;
    decoded.error = std::move(error);
    return decoded;
}

// A decode that gave image with the colour profile icc (empty for sRGB); the picture
// carries the profile's colour space too, as Qt's own readers give it.
inline Decoded decodedPicture(QImage image, QByteArray icc = {}) {
    if (!icc.isEmpty()) image.setColorSpace(QColorSpace::fromIccProfile(icc));
    Decoded decoded;
    decoded.image = std::move(image);
    decoded.iccProfile = std::move(icc);
    return decoded;
}

// The failure for a picture of size larger than the budget.
inline LoadFailure tooLarge(QSize size) {
    return {LoadError::TooLarge,
            QStringLiteral("%1 x %2 pixels").arg(size.width()).arg(size.height())};
}

} // namespace platform
