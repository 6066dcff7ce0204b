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

// Reduces a picture to at most maxColours colours (2 to 256). A picture with no more
// colours than allowed keeps every colour exactly. Otherwise the colours are sorted into
// an octree by the bits of their red, green and blue values; the branch that costs least
// to merge into the mean of its colours (the least added squared error) is merged until
// no more leaves than allowed remain; a few passes of k-means move each palette entry to
// the mean of the colours nearest to it; and each pixel takes its nearest entry. No
// dithering: it would lower the fidelity to the source, not raise it.
// Transparency is ignored: every pixel counts with its colour alone.
PalettePicture quantizeOctree(const QImage& picture, int maxColours = 256);

} // namespace platform
