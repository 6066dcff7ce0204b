#pragma once

#include "platform/codecs/room.h"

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

// Reduces a picture to at most maxColours colours (2 to 256). A picture with no more
// colours than allowed keeps every colour exactly. Otherwise the picture's distinct colours
// are counted and sorted into an octree by the bits of their red, green and blue values;
// the branch that costs least to fold into the mean of its colours (the least added squared
// error) is folded until 1024 clusters remain, and then the two clusters, anywhere in the
// tree, that cost least to merge are merged until maxColours remain. k-means over all the
// picture's colours, weighted by their pixels, moves each palette entry to the mean of the
// colours nearest to it; an entry then steps to a neighbouring colour value wherever that
// lowers the error, winning back part of what rounding the means cost; and each pixel
// takes its nearest entry, found exactly. No dithering: it would lower the fidelity to the
// source, not raise it.
// Transparency is ignored: every pixel counts with its colour alone.
PalettePicture quantizeOctree(const QImage& picture, int maxColours = 256);

} // namespace platform
