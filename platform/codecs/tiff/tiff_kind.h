#pragma once

#include "platform/codecs/room.h"

#include "platform/codecs/picture_kind.h"

namespace platform {

// TIFF: read by libtiff or Qt's reader (plain RGB in strips at a smaller size row by row),
// its pages counted, written with LZW.
const PictureKind& tiffKind();

} // namespace platform
