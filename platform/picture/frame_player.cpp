#include "platform/picture/frame_player.h"

#include <new>

namespace platform {

FramePlayer::FramePlayer(int frames, int runsAfterFirst, QSize size)
    : canvas_(size, QImage::Format_ARGB32_Premultiplied), frames_(frames),
      runsLeft_(runsAfterFirst) {
    if (canvas_.isNull()) throw std::bad_alloc();
    canvas_.fill(Qt::transparent);
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &FramePlayer::advance);
}

void FramePlayer::start() {
    if (frames_ <= 0) return;
    const int delay = compose(0, canvas_);
    if (delay < 0) return;
    index_ = 0;
    schedule(delay);
    emit frameShown();
}

bool FramePlayer::advance() {
    timer_.stop();
    if (frames_ <= 0 || index_ < 0) return false;
    int next = index_ + 1;
    if (next >= frames_) {
        if (runsLeft_ == 0) return false;
        if (runsLeft_ > 0) --runsLeft_;
        next = 0;
    }
    const int delay = compose(next, canvas_);
    if (delay < 0) return false;
    index_ = next;
    schedule(delay);
    emit frameShown();
    return true;
}

void FramePlayer::schedule(int delayMs) {
    const bool last = index_ + 1 >= frames_ && runsLeft_ == 0;
    if (!last) timer_.start(delayMs);
}

} // namespace platform
