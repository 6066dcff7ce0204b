#pragma once

#include "platform/codecs/room.h"

#include "platform/core/moves.h"
#include "platform/system/os.h"
#include "platform/system/safe_write.h"

#include <QByteArray>
#include <QList>
#include <QRect>
#include <QRgb>
#include <QSize>
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

class QIODevice;

namespace platform {

// An extension block of a GIF file as stored: its function code and its data sub-blocks.
struct GifExtension {
    int function = 0;
    QList<QByteArray> blocks;
};

// How a frame leaves the canvas for the next one.
enum class GifDisposal { Keep, Background, Previous };

// One frame of a GIF file: palette indices for a rectangle of the canvas, with the
// extension blocks that came before it (its timing, disposal and transparent colour).
struct GifFrame {
    QRect rect;                        // place and size on the canvas
    std::vector<std::uint8_t> indices; // rect.width() * rect.height(), row by row
    QList<QRgb> palette;               // its own colour table; empty for the file's
    bool paletteSorted = false;
    std::vector<GifExtension> extensions;

    // From the graphic control block; 0, Keep and -1 without one.
    int delayCs() const;
    GifDisposal disposal() const;
    int transparentIndex() const;
    // Sets the graphic control block, adding one when there is none.
    void setControl(int delayCs, GifDisposal disposal, int transparentIndex);
};

// A GIF file in memory, everything it stores kept: the canvas, the colour table, every
// frame and every extension block. Writing it back gives the same pictures, timings and
// loop count.
struct GifPicture {
    QSize canvas;
    QList<QRgb> palette; // the file's colour table; empty when it has none
    bool paletteSorted = false;
    int colourResolution = 8;
    int background = 0;
    std::vector<GifFrame> frames;
    std::vector<GifExtension> trailing; // blocks after the last frame

    // How often the animation repeats after the first run: 0 for ever, -1 when the file
    // does not say (it then runs once).
    int loopCount() const;
    // Sets the repeat count, adding the block that holds it when there is none.
    void setLoopCount(int count);
    // Every frame lies inside the canvas.
    bool framesInsideCanvas() const;
    // The colour table a frame's indices refer to.
    const QList<QRgb>& paletteOf(const GifFrame& frame) const {
        return frame.palette.isEmpty() ? palette : frame.palette;
    }
};

struct GifRead {
    GifPicture picture;
    QString error; // empty on success
    bool ok() const { return error.isEmpty(); }
};

// GIF stores places and sizes in 16 bits.
inline constexpr int kMaxGifSide = 65535;

// Largest amount of palette indices, over all frames, that a GIF file may make us hold
// (each frame counted with 4 KiB more for its descriptor and colour table).
inline constexpr qint64 kMaxGifIndexBytes = qint64(1) << 30;

// Reads a whole GIF file. Files whose frames would take more memory than
// kMaxGifIndexBytes, or whose canvas is larger than a decoded picture may be, are refused.
GifRead readGif(const QByteArray& data);

// Reads the GIF file at path (a regular file only) as readGif does.
GifRead readGifFile(const QString& path);

// Writes picture as a GIF file onto device. Returns 0, EINVAL for a picture without
// frames, a colour table or a size, EFBIG for one larger than GIF describes, or EIO.
int writeGif(const GifPicture& picture, QIODevice& device);

// The picture after move: every frame's indices and its place on the canvas move, colour
// tables, timing, disposal, transparency and the repeat count stay. Exact, since the
// frames hold palette indices. None when a frame reaches outside the canvas, where its
// new place could not be stored.
std::optional<GifPicture> moved(const GifPicture& picture, Move move);

// Writes picture as a GIF file over path through the safe-save routine.
int writeGifFile(const GifPicture& picture, const QString& path, const Replacing& replacing = {});

} // namespace platform
