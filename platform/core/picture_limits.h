#pragma once

#include "platform/core/room.h"

#include <QSize>
#include <Qt>
#include <limits>

namespace platform {

// Largest file the viewer reads into memory: larger files are no pictures it opens.
inline constexpr qint64 kMaxFileBytes = qint64(1) << 30;

// Largest decoded picture we accept, in MiB (a 12000 x 8000 photo needs 366 MiB).
inline constexpr int kDecodeLimitMiB = 1024;

// The same budget in bytes, and in pixels of four bytes.
inline constexpr qint64 kDecodeBudgetBytes = qint64(kDecodeLimitMiB) << 20;
inline constexpr qint64 kDecodeBudgetPixels = kDecodeBudgetBytes / 4;

// True when a picture of width x height pixels of bytesPerPixel bytes each fits the
// decoding budget; a picture with a negative side never fits. Divided, not multiplied: a
// header may claim sides of up to 2^32 pixels, whose product overflows.
constexpr bool withinDecodeBudget(qint64 width, qint64 height, qint64 bytesPerPixel = 4) {
    if (width < 0 || height < 0 || bytesPerPixel <= 0) return false;
    return width == 0 || height == 0 || width <= kDecodeBudgetBytes / bytesPerPixel / height;
}

// The same for a picture of size, four bytes a pixel.
constexpr bool withinDecodeBudget(QSize size) {
    return withinDecodeBudget(size.width(), size.height());
}

// Largest width and height of an icon: its directory holds each in one byte, 0 for 256.
inline constexpr int kMaxIconSide = 256;

// Qt's smooth scaler (Qt 6.4) works out each side in int arithmetic that overflows for
// long sides. Making a side smaller, it computes (to << 14) + from: beyond an int, the
// weights read outside the picture or take seconds (a row of 1,048,574 pixels halved
// crashes, one of 3,145,761 halved takes 20 s, one of 262,142 halved comes out black).
// Keeping or enlarging a side, it computes 32768 * from, beyond an int from 65536 pixels
// on. Found by scaling rows of those lengths under the sanitizers.
inline constexpr int kSmoothScalingSide = 1 << 16;

inline bool scalesSmoothly(int from, int to) {
    if (to >= from) return from < kSmoothScalingSide;
    return (qint64(to) << 14) + from - 1 <= qint64(std::numeric_limits<int>::max());
}

// How a picture of size from is scaled to size to: smoothly, or, for a side beyond what
// Qt's smooth scaler handles, by taking the nearest pixel.
inline Qt::TransformationMode scalingMode(QSize from, QSize to) {
    return scalesSmoothly(from.width(), to.width()) && scalesSmoothly(from.height(), to.height())
               ? Qt::SmoothTransformation
               : Qt::FastTransformation;
}

} // namespace platform
