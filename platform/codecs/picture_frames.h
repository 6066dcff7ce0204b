#pragma once

#include "platform/codecs/room.h"

#include <QString>

namespace platform {

// How many frames or pages the picture file at path holds (an animation's frames, a
// TIFF file's pages, an icon file's images), as the decoder its extension names counts
// them; 1 when the file holds one or the decoder cannot tell.
int frameCount(const QString& path);

} // namespace platform
