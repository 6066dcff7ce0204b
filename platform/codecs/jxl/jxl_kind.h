#pragma once

#include "platform/codecs/room.h"

#include "platform/codecs/picture_kind.h"

namespace platform {

// JPEG XL: read and written whole with libjxl.
const PictureKind& jxlKind();

} // namespace platform
