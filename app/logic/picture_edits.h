#pragma once

#include "platform/core/moves.h"

#include <QImage>
#include <QRect>
#include <optional>

// The edits a picture goes through before it is written back: quarter turns and mirrors,
// which move whole pixels, and resizing.
namespace edits {

using platform::Move;
using platform::movedPoint;
using platform::movedSize;

// The turn by angle degrees, clockwise unless counterClockwise; none for an angle that
// is no whole number of quarter turns or a whole number of full turns.
std::optional<Move> turnBy(int angle, bool counterClockwise);

// The picture after move. Whole pixels move; none is blended. Pictures of less than a
// byte per pixel come back as 32-bit pictures, all others in their own format.
QImage moved(const QImage& picture, Move move);

// The picture scaled to size: each new pixel is the mean of the source pixels it covers
// where the picture shrinks, and smoothly interpolated where it grows.
QImage resized(const QImage& picture, QSize size);

} // namespace edits
