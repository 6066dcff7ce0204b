#pragma once

#include "platform/jpeg_transform.h"

#include <QByteArray>
#include <optional>

namespace platform {

// How the 8 x 8 blocks of a JPEG move, as seen in the moved picture: its block at (x, y)
// comes from the source's block at (y, x) when transposed, else from (x, y), with x counted
// from the right edge when mirroredX and y from the bottom when mirroredY. The eight
// combinations are the eight quarter turns and mirrors.
struct BlockMove {
    bool transposed = false;
    bool mirroredX = false;
    bool mirroredY = false;
};

// The JPEG file jpeg with its coefficients moved by move, read and written with libjpeg:
// no pixel changes value. Its APP and COM markers are copied when keepMarkers is set.
// Nothing when an edge block only partly inside the picture would move inside it, when
// the picture is larger than the viewer decodes, or when libjpeg cannot read the file.
std::optional<TransformedJpeg> moveJpegBlocks(const QByteArray& jpeg, BlockMove move,
                                              bool keepMarkers);

} // namespace platform
