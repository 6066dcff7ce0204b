#pragma once

#include "platform/codecs/room.h"

#include <QByteArray>

namespace platform {

// The colour profile a picture file embeds, as ICC bytes, read from the file's own bytes for
// the decoder chosen for it: a JPEG's ICC_PROFILE segments joined in their order, a PNG's
// iCCP chunk (or a profile made from its cHRM and gAMA chunks; nothing for its sRGB chunk),
// a TIFF's ICC tag, a GIF's ICC application extension, a WebP's ICCP chunk. Empty for a
// file without one, and for one whose profile is damaged beyond reading.
QByteArray embeddedProfile(const QByteArray& data, const QByteArray& decoder);

} // namespace platform
