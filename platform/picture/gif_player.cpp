/*
 * Draws GIF frames onto a canvas kept between calls: compose first undoes the frame before as its
 * disposal asks, then saves what the new frame will cover if that one is to be undone, then writes
 * its palette colours. Each call builds on the canvas the last one left, so frames must come in
 * order from index 0, which clears the canvas and forgets the saved area.
 */
#include "platform/picture/gif_player.h"

#include <QPainter>
#include <new>

namespace platform {

namespace {

// Runs after the first one: 0 in the file repeats for ever, and a file that does not say
// runs once.
int runsAfterFirst(const GifPicture& picture) {
    const int loops = picture.loopCount();
    return loops == 0 ? -1 : qMax(0, loops);
}

} // namespace

GifPlayer::GifPlayer(GifPicture picture)
    : FramePlayer(int(picture.frames.size()), runsAfterFirst(picture), picture.canvas),
      picture_(std::move(picture)) {}

int GifPlayer::delayMs(const GifFrame& frame) {
    const int delay = frame.delayCs();
    return delay <= 1 ? 100 : delay * 10;
}

int GifPlayer::compose(int index, QImage& canvas) {
    const QRect whole = canvas.rect();
    if (index == 0) {
        canvas.fill(Qt::transparent);
        savedRect_ = QRect();
    } else {
        // The frame before leaves the canvas as its disposal says.
        const GifFrame& before = picture_.frames[size_t(index - 1)];
        if (before.disposal() == GifDisposal::Background) {
            QPainter painter(&canvas);
            // Source mode replaces the pixels; under the default blending a transparent fill would
            // leave them as they were.
            painter.setCompositionMode(QPainter::CompositionMode_Source);
            painter.fillRect(before.rect & whole, Qt::transparent);
        } else if (before.disposal() == GifDisposal::Previous && !savedRect_.isEmpty()) {
            QPainter painter(&canvas);
            painter.setCompositionMode(QPainter::CompositionMode_Source);
            painter.drawImage(savedRect_.topLeft(), saved_);
        }
    }
    const GifFrame& frame = picture_.frames[size_t(index)];
    const QRect area = frame.rect & whole;
    if (frame.disposal() == GifDisposal::Previous) {
        saved_ = canvas.copy(area);
        savedRect_ = area;
    }
    const QList<QRgb>& palette = picture_.paletteOf(frame);
    const int transparent = frame.transparentIndex();
    for (int y = area.top(); y <= area.bottom(); ++y) {
        // Rows of indices span the frame's full width, so clipped columns are skipped: with
        // frame.rect.x() at -2 and area.x() at 0, reading starts at the row's third index.
        const std::uint8_t* from = frame.indices.data() +
                                   size_t(y - frame.rect.y()) * size_t(frame.rect.width()) +
                                   size_t(area.x() - frame.rect.x());
        auto* to = reinterpret_cast<QRgb*>(canvas.scanLine(y)) + area.x();
        for (int x = 0; x < area.width(); ++x) {
            const int i = from[x];
            // A transparent index, or one beyond the palette, keeps the canvas pixel.
            if (i != transparent && i < palette.size()) to[x] = palette[i] | 0xff000000u;
        }
    }
    return delayMs(frame);
}

} // namespace platform
