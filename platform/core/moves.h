#pragma once

#include "platform/core/room.h"

#include <QPoint>
#include <QSize>

namespace platform {

// One of the eight ways of moving whole pixels by quarter turns and mirrors: first mirrored
// left and right when mirrored is set, then turned clockwise by quarters (0 to 3). The same
// value describes an edit from the key that asks for it down to the mover of a JPEG's blocks.
struct Move {
    bool mirrored = false;
    int quarters = 0;
    bool operator==(const Move&) const = default;
};

inline constexpr Move clockwise(int quarters) {
    return {false, ((quarters % 4) + 4) % 4};
}
inline constexpr Move kUnmoved{};
inline constexpr Move kTurnClockwise = clockwise(1);
inline constexpr Move kTurnHalf = clockwise(2);
inline constexpr Move kTurnCounterClockwise = clockwise(3);
inline constexpr Move kMirrorHorizontal{true, 0};
inline constexpr Move kMirrorVertical{true, 2};

// first, then second.
inline constexpr Move followedBy(Move first, Move second) {
    // A mirror reverses the sense of the turn made before it.
    const int quarters = second.quarters + (second.mirrored ? -first.quarters : first.quarters);
    return {first.mirrored != second.mirrored, ((quarters % 4) + 4) % 4};
}

// True when move exchanges width and height.
inline constexpr bool swapsSides(Move move) {
    return move.quarters % 2 == 1;
}

// The size of a picture of size after move.
inline constexpr QSize movedSize(Move move, QSize size) {
    return swapsSides(move) ? size.transposed() : size;
}

// Where move takes the pixel at p of a picture of size.
inline constexpr QPoint movedPoint(Move move, QPoint p, QSize size) {
    int x = move.mirrored ? size.width() - 1 - p.x() : p.x();
    int y = p.y();
    int w = size.width();
    int h = size.height();
    for (int i = 0; i < move.quarters; ++i) {
        // A quarter clockwise: (x, y) of a w x h picture goes to (h - 1 - y, x).
        const int turnedX = h - 1 - y;
        y = x;
        x = turnedX;
        const int side = w;
        w = h;
        h = side;
    }
    return {x, y};
}

} // namespace platform
