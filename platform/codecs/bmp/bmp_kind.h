#pragma once

#include "platform/codecs/room.h"

#include "platform/codecs/picture_kind.h"

namespace platform {

// BMP: read by Qt's reader (bit-field layouts, and the usual layouts read at a smaller size
// row by row, by ours), written losslessly.
const PictureKind& bmpKind();

} // namespace platform
