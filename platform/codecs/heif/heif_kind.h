#pragma once

#include "platform/codecs/room.h"

#include "platform/codecs/picture_kind.h"

namespace platform {

// HEIF (HEVC) and AVIF (AV1): read and written whole with libheif, turned by their
// rotation property where they can be.
const PictureKind& heifKind();
const PictureKind& avifKind();

} // namespace platform
