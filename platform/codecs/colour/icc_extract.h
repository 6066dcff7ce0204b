#pragma once

#include "platform/codecs/room.h"

#include <QByteArray>

namespace platform {

// The colour profile a picture file embeds, as ICC bytes, read from the file's own bytes:
// a JPEG's ICC_PROFILE segments joined in their order, a PNG's iCCP chunk (or a profile
// made from its cHRM and gAMA chunks; nothing for its sRGB chunk), a TIFF's ICC tag, a
// GIF's ICC application extension. Empty for a file without one, for one of another kind,
// and for one whose profile is damaged beyond reading.
QByteArray jpegProfile(const QByteArray& data);
QByteArray pngProfile(const QByteArray& data);
QByteArray tiffProfile(const QByteArray& data);
QByteArray gifProfile(const QByteArray& data);

} // namespace platform
