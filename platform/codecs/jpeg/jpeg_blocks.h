#pragma once

#include "platform/codecs/room.h"

#include "platform/codecs/jpeg/jpeg_transform.h"

#include <QByteArray>
#include <QSize>
#include <optional>
#include <vector>

namespace platform {

// What a decode of a JPEG at an eighth of its size reads: the DC coefficient of every block
// that covers the picture (each pixel of that decode is one block's DC times its
// quantisation step, upsampled and converted to colour as the layout says), and the layout.
struct JpegDc {
    struct Component {
        int id = 0;
        int h = 1; // sampling factors
        int v = 1;
        int width = 0; // blocks across and down that cover the picture
        int height = 0;
        int step = 0;          // the DC's quantisation step
        std::vector<short> dc; // row by row
    };
    QSize size;
    int colourSpace = 0;
    int precision = 0;
    std::vector<Component> components;
};

// The JPEG file jpeg with its coefficients moved by move, read and written with libjpeg:
// no pixel changes value. Its APP and COM markers are copied when keepMarkers is set; with
// oldDc, the DC coefficients of jpeg are kept there. Nothing when an edge block only partly
// inside the picture would move inside it, when the picture is larger than the viewer
// decodes, or when libjpeg cannot read the file.
//
// With oldDc and streamedCheck, the new file is read on a thread of its own as it is
// written, and streamedCheck is given what checkMovedDc gives for it, at no cost in time
// but for the last rows; it is left empty for a file of several scans (read only once it
// is complete), or when no thread can be started.
std::optional<TransformedJpeg> moveJpegBlocks(const QByteArray& jpeg, Move move, bool keepMarkers,
                                              JpegDc* oldDc = nullptr,
                                              std::optional<int>* streamedCheck = nullptr);

// True when the JPEG files a and b code the same picture in the same bytes: they differ at
// most in their APP and COM segments before the first scan.
bool sameCoding(const QByteArray& a, const QByteArray& b);

// 0 when moved, a JPEG file, holds old's picture moved by move (its stored blocks, before any
// orientation), else kWrittenWrong: the moved size, component count, ids, sampling,
// quantisation step of the DC and colour space, and in every block the DC of the old block
// that move takes there. Those are all a decode at an eighth reads, so this passes exactly
// where such a decode of moved equals that of old moved by move. The other coefficients are
// not compared, as such a decode does not see them either.
int checkMovedDc(const JpegDc& old, Move move, const QByteArray& moved);

} // namespace platform
