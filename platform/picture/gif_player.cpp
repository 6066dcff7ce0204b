#include "platform/picture/gif_player.h"

#include <QPainter>
#include <new>

namespace platform {

GifPlayer::GifPlayer(GifPicture picture) : picture_(std::move(picture)) {
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &GifPlayer::advance);
    canvas_ = QImage(picture_.canvas, QImage::Format_ARGB32_Premultiplied);
    if (canvas_.isNull()) throw std::bad_alloc();
    const int loops = picture_.loopCount();
    runsLeft_ = loops == 0 ? -1 : qMax(0, loops);
}

int GifPlayer::delayMs(const GifFrame& frame) {
    const int delay = frame.delayCs();
    return delay <= 1 ? 100 : delay * 10;
}

void GifPlayer::start() {
    if (picture_.frames.empty()) return;
    compose(0);
    index_ = 0;
    schedule();
    emit frameShown();
}

bool GifPlayer::advance() {
    timer_.stop();
    if (picture_.frames.empty()) return false;
    int next = index_ + 1;
    if (next >= frameCount()) {
        if (runsLeft_ == 0) return false;
        if (runsLeft_ > 0) --runsLeft_;
        next = 0;
    }
    compose(next);
    index_ = next;
    schedule();
    emit frameShown();
    return true;
}

void GifPlayer::schedule() {
    const bool last = index_ + 1 >= frameCount() && runsLeft_ == 0;
    if (!last) timer_.start(delayMs(picture_.frames[size_t(index_)]));
}

void GifPlayer::compose(int index) {
    const QRect whole = canvas_.rect();
    if (index == 0) {
        canvas_.fill(Qt::transparent);
        savedRect_ = QRect();
    } else {
        // The frame before leaves the canvas as its disposal says.
        const GifFrame& before = picture_.frames[size_t(index - 1)];
        if (before.disposal() == GifDisposal::Background) {
            QPainter painter(&canvas_);
            painter.setCompositionMode(QPainter::CompositionMode_Source);
            painter.fillRect(before.rect & whole, Qt::transparent);
        } else if (before.disposal() == GifDisposal::Previous && !savedRect_.isEmpty()) {
            QPainter painter(&canvas_);
            painter.setCompositionMode(QPainter::CompositionMode_Source);
            painter.drawImage(savedRect_.topLeft(), saved_);
        }
    }
    const GifFrame& frame = picture_.frames[size_t(index)];
    const QRect area = frame.rect & whole;
    if (frame.disposal() == GifDisposal::Previous) {
        saved_ = canvas_.copy(area);
        savedRect_ = area;
    }
    const QList<QRgb>& palette = picture_.paletteOf(frame);
    const int transparent = frame.transparentIndex();
    for (int y = area.top(); y <= area.bottom(); ++y) {
        const std::uint8_t* from = frame.indices.data() +
                                   size_t(y - frame.rect.y()) * size_t(frame.rect.width()) +
                                   size_t(area.x() - frame.rect.x());
        auto* to = reinterpret_cast<QRgb*>(canvas_.scanLine(y)) + area.x();
        for (int x = 0; x < area.width(); ++x) {
            const int i = from[x];
            if (i != transparent && i < palette.size()) to[x] = palette[i] | 0xff000000u;
        }
    }
}

} // namespace platform
