#pragma once

#include "platform/codecs/room.h"

#include "platform/codecs/picture_kind.h"

namespace platform {

// Icons: the largest image of the file read by Qt's reader; written as one 32-bit bitmap.
const PictureKind& icoKind();

} // namespace platform
