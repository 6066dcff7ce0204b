#pragma once

#include "platform/codecs/room.h"

#include "platform/codecs/picture_kind.h"

namespace platform {

// SVG drawings (.svg, and .svgz compressed): made safe, drawn with Qt SVG at the size they
// are shown at, never written.
const PictureKind& svgKind();

} // namespace platform
