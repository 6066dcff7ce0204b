/*
 * Quantises a picture once, on construction, into a single full-canvas frame, which write then
 * passes to writeGif.
 */
#include "platform/codecs/gif/gif_writer.h"

#include "platform/codecs/gif/octree_quantizer.h"

#include <cerrno>

namespace platform {

TMyGifImage::TMyGifImage(const QImage& picture) {
    // GIF stores sizes in 16 bits; a larger picture is refused by write before any work.
    if (picture.width() > kMaxGifSide || picture.height() > kMaxGifSide) {
        // Keeping the size alone, without frame or palette, lets write recognise the refused
        // picture.
        picture_.canvas = picture.size();
        return;
    }
    PalettePicture reduced = quantizeOctree(picture, 256);
    picture_.canvas = QSize(reduced.width, reduced.height);
    // The frame's own palette stays empty, so paletteOf falls back to this table.
    picture_.palette = std::move(reduced.palette);
    GifFrame frame;
    frame.rect = QRect(QPoint(0, 0), picture_.canvas);
    frame.indices = std::move(reduced.indices);
    picture_.frames.push_back(std::move(frame));
}

int TMyGifImage::write(QIODevice& device) const {
    // Tested first because an oversized picture holds no frame, which writeGif could report as
    // EINVAL.
    if (picture_.canvas.width() > kMaxGifSide || picture_.canvas.height() > kMaxGifSide)
        return EFBIG;
    return writeGif(picture_, device);
}

} // namespace platform
