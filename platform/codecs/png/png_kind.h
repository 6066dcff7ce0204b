#pragma once

#include "platform/codecs/room.h"

#include "platform/codecs/picture_kind.h"

namespace platform {

// PNG: read by Qt's reader (one cut after its pixel data, and any read at a smaller size
// row by row, by ours), written losslessly.
const PictureKind& pngKind();

} // namespace platform
