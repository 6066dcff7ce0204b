#pragma once

#include "platform/codecs/room.h"

#include "platform/core/moves.h"

#include <QByteArray>
#include <optional>

namespace platform {

// The HEIF file heif (HEIC or AVIF) with its picture, as it is shown, turned by edit
// without touching the coded data: the rotation property (irot) of the primary image, of
// its thumbnails and of their alpha and depth images is replaced by one that makes the old
// turn followed by edit. The boxes around it grow or shrink to fit, and the item locations
// that point behind them follow. An EXIF orientation in the file is set to 1 where that can
// be done in place, since the properties now carry the whole turn; the XMP stays as it is.
// Nothing for a result that is mirrored or an image that already is (readers differ in
// which way a mirror property goes), or when the file is not laid out as this edit expects
// (no primary image, an image sequence, a location that cannot move): the caller must then
// decode and encode anew.
std::optional<QByteArray> heifMovedLosslessly(const QByteArray& heif, Move edit);

} // namespace platform
