#pragma once

#include "platform/codecs/room.h"

#include <QImage>
#include <QSize>
#include <cstdint>

// Pictures made smaller straight from their coded YCbCr planes: each pixel of the smaller
// picture is the mean of the area of the planes it covers, converted to RGB only at the
// smaller size. For a 24-megapixel photo shown on a screen this is a twentieth of the
// conversion of every pixel.
namespace platform {

// A picture's planes as a decoder gives them: luma, then the two chroma planes at their
// own (maybe halved) sizes; a grey picture has luma only.
struct YCbCrPlanes {
    const uint8_t* data[3] = {};
    int stride[3] = {}; // bytes from one row to the next
    QSize size[3];      // each plane's size in samples
    int bits = 8;       // 8 to 16 bits a sample; more than 8 are stored in two bytes
    bool grey = false;
};

// How the samples code colour (the colour codes of H.273): the matrix, and whether they
// use all their values or leave a margin at both ends ("limited" or video range).
struct YCbCrCoding {
    int matrix = 6; // BT.601
    bool fullRange = true;
};

// True for the matrices converted here: BT.601 (5, 6, and 2, unspecified, as libheif
// reads it), BT.709 (1), BT.2020 (9, 10), FCC (4), SMPTE 240M (7).
bool convertsMatrix(int matrix);

// planes made size (at most their own size) and converted to RGB (Format_RGB32); null when
// the matrix is not one converted here or the planes are not valid. Rows are shared out
// among the cores.
QImage scaledToRgb(const YCbCrPlanes& planes, YCbCrCoding coding, QSize size);

} // namespace platform
