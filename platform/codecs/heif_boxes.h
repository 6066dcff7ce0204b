#pragma once

#include "platform/codecs/room.h"

#include "platform/core/moves.h"

#include <QByteArray>
#include <optional>

namespace platform {

// The HEIF file heif (HEIC or AVIF) with its picture, as it is shown, turned by edit without
// touching the coded data: the primary image's rotation property (irot) is replaced by one
// that makes the old turn followed by edit, and so are those of the primary image's
// thumbnails and of their alpha and depth images. The boxes around them grow or shrink to fit and
// the item locations that point behind them follow. An EXIF orientation stored in the file is set
// to 1 where that can be done in place, since the properties now carry the whole turn. Nothing for
// a result that is mirrored or for an image that already is (readers differ in which way a mirror
// property goes), and when the file is not laid out as this edit expects (no primary image, an
// image sequence, a location that cannot move); the caller must then decode and encode anew.
std::optional<QByteArray> heifMovedLosslessly(const QByteArray& heif, Move edit);

} // namespace platform
