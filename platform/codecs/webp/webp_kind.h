#pragma once

#include "platform/codecs/room.h"

#include "platform/codecs/picture_kind.h"

namespace platform {

// WebP: read, played and written whole with libwebp.
const PictureKind& webpKind();
// How long a frame stays on show, in milliseconds: its duration, or 100 ms for the
// durations up to 10 ms that browsers show at that speed too.
int webpDelayMs(int duration);

} // namespace platform
