#pragma once

#include "platform/codecs/room.h"

#include "platform/codecs/picture_kind.h"

namespace platform {

// JPEG: read by Qt's reader (CMYK files by ours), scaled in the DCT domain while decoding,
// moved without loss over itself.
const PictureKind& jpegKind();

} // namespace platform
