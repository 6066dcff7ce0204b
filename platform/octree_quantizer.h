#pragma once

#include <QImage>
#include <QList>
#include <cstdint>
#include <vector>

namespace platform {

// A picture as palette indices: one byte per pixel, row by row, and at most 256 colours.
struct PalettePicture {
    int width = 0;
    int height = 0;
    QList<QRgb> palette;          // opaque colours
    std::vector<uint8_t> indices; // width * height entries
};

// Reduces a picture to at most maxColours colours (2 to 256) with an octree: every colour
// is sorted into a tree by the bits of its red, green and blue values, and while the tree
// holds more leaves than allowed, the deepest branch is merged into the average of its
// colours. A picture with no more colours than allowed keeps every colour exactly.
// Transparency is ignored: every pixel counts with its colour alone.
PalettePicture quantizeOctree(const QImage& picture, int maxColours = 256);

} // namespace platform
