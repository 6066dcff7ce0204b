#pragma once

#include "platform/codecs/room.h"

#include "platform/codecs/jpeg_transform.h"

#include <QByteArray>
#include <optional>

namespace platform {

// The JPEG file jpeg with its coefficients moved by move, read and written with libjpeg:
// no pixel changes value. Its APP and COM markers are copied when keepMarkers is set.
// Nothing when an edge block only partly inside the picture would move inside it, when
// the picture is larger than the viewer decodes, or when libjpeg cannot read the file.
std::optional<TransformedJpeg> moveJpegBlocks(const QByteArray& jpeg, Move move, bool keepMarkers);

} // namespace platform
