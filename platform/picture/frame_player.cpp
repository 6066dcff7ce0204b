/*
 * Steps an animation with a one-shot timer: start and advance have the frame source compose onto
 * the shared canvas, then convert the result, set the clock and emit frameShown. A negative delay
 * from compose means failure, and index_ then keeps its value. While index_ is -1, before a start
 * has succeeded, advance returns false and setColours only stores the profiles.
 */
#include "platform/picture/frame_player.h"

#include "platform/codecs/colour/colour_transform.h"

#include <new>

namespace platform {

FramePlayer::FramePlayer(std::unique_ptr<FrameSource> source)
    : source_(std::move(source)), canvas_(source_->size(), QImage::Format_ARGB32_Premultiplied),
      frames_(source_->count()), runsLeft_(source_->runsAfterFirst()) {
    if (canvas_.isNull()) throw std::bad_alloc();
    canvas_.fill(Qt::transparent);
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &FramePlayer::advance);
}

void FramePlayer::start() {
    if (frames_ <= 0) return;
    const int delay = source_->compose(0, canvas_);
    if (delay < 0) return;
    index_ = 0;
    convert();
    schedule(delay);
    emit frameShown();
}

bool FramePlayer::advance() {
    // When the caller steps by hand, the pending tick is cancelled, so it cannot cut the new frame
    // short.
    timer_.stop();
    if (frames_ <= 0 || index_ < 0) return false;
    int next = index_ + 1;
    if (next >= frames_) {
        if (runsLeft_ == 0) return false;
        if (runsLeft_ > 0) --runsLeft_;
        next = 0;
    }
    const int delay = source_->compose(next, canvas_);
    if (delay < 0) return false;
    index_ = next;
    convert();
    schedule(delay);
    emit frameShown();
    return true;
}

void FramePlayer::setColours(const QByteArray& file, const QByteArray& screen) {
    fileProfile_ = file;
    screenProfile_ = screen;
    if (index_ < 0) return;
    convert();
    emit frameShown();
}

// Untagged frames on an sRGB screen cost nothing: no copy, no conversion.
void FramePlayer::convert() {
    shown_ = colour::changesColours(fileProfile_, screenProfile_)
                 ? colour::converted(canvas_, fileProfile_, screenProfile_)
                 : QImage();
}

void FramePlayer::schedule(int delayMs) {
    // With 3 frames and runsLeft_ 0, index_ 2 leaves the timer stopped: running() is false and the
    // frame stays.
    const bool last = index_ + 1 >= frames_ && runsLeft_ == 0;
    if (!last) timer_.start(delayMs);
}

} // namespace platform
