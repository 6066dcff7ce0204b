#pragma once

#include "platform/codecs/room.h"

#include "platform/codecs/gif/gif_file.h"

#include <QImage>

class QIODevice;

namespace platform {

// A picture in the form a GIF file stores it: one frame of at most 256 opaque colours,
// reduced from the picture's own colours by octree quantisation (exact for a picture of
// 256 colours or fewer). Transparency is not carried over.
class TMyGifImage {
public:
    explicit TMyGifImage(const QImage& picture);

    int width() const { return picture_.canvas.width(); }
    int height() const { return picture_.canvas.height(); }
    const QList<QRgb>& palette() const { return picture_.palette; }

    // Writes the picture as a GIF file onto device. Returns 0, EFBIG for a picture wider
    // or higher than GIF can describe, or EIO when a write failed.
    int write(QIODevice& device) const;

private:
    GifPicture picture_;
};

} // namespace platform
