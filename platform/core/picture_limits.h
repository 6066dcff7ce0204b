#pragma once

#include "platform/core/room.h"

#include <QSize>
#include <Qt>

namespace platform {

// Largest decoded picture we accept, in MiB (a 12000 x 8000 photo needs 366 MiB).
inline constexpr int kDecodeLimitMiB = 1024;

// Largest width and height of an icon: its directory holds each in one byte, 0 for 256.
inline constexpr int kMaxIconSide = 256;

// Qt's smooth scaler (Qt 6.4) works out each side in int arithmetic that overflows for
// long sides: making a side smaller, to 131072 pixels or more, gives weights that read
// outside the picture or never end (a row of 1,048,574 pixels halved crashes, one of
// 3,145,761 halved does not finish); keeping or enlarging a side of 65536 pixels or more
// overflows as well. Found by scaling rows and columns of those lengths under the
// sanitizers. Sides within both bounds are scaled smoothly.
inline constexpr int kSmoothScalingSide = 1 << 16;

inline bool scalesSmoothly(int from, int to) {
    return from < kSmoothScalingSide || (to < from && to < 2 * kSmoothScalingSide);
}

// How a picture of size from is scaled to size to: smoothly, or, for a side beyond what
// Qt's smooth scaler handles, by taking the nearest pixel.
inline Qt::TransformationMode scalingMode(QSize from, QSize to) {
    return scalesSmoothly(from.width(), to.width()) && scalesSmoothly(from.height(), to.height())
               ? Qt::SmoothTransformation
               : Qt::FastTransformation;
}

} // namespace platform
