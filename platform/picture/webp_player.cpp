/*
 * Plays a WebP by pulling frames in sequence from one decoder, which is checked before the base
 * player is built from its frame count, loops and canvas.
 */
#include "platform/picture/webp_player.h"

#include <new>

namespace platform {
namespace {

std::unique_ptr<WebpFrames> framesOf(QByteArray file) {
    auto frames = std::make_unique<WebpFrames>(std::move(file));
    if (!frames->ok()) throw std::bad_alloc();
    return frames;
}

// Runs after the first one: the file's loop count 0 repeats for ever.
int runsAfterFirst(const WebpFrames& frames) {
    // A loop count of 3 gives 2 further runs.
    return frames.loopCount() == 0 ? -1 : frames.loopCount() - 1;
}

} // namespace

WebpPlayer::WebpPlayer(QByteArray file) : WebpPlayer(framesOf(std::move(file))) {}

// The base is initialised first, so frames is still set when read here.
WebpPlayer::WebpPlayer(std::unique_ptr<WebpFrames> frames)
    : FramePlayer(frames->frameCount(), runsAfterFirst(*frames), frames->canvas()),
      frames_(std::move(frames)) {}

int WebpPlayer::delayMs(int duration) {
    return duration <= 10 ? 100 : duration;
}

int WebpPlayer::compose(int index, QImage& canvas) {
    // Any other index is ignored: callers must ask in order.
    if (index == 0) frames_->rewind();
    int duration = 0;
    return frames_->next(canvas, duration) ? delayMs(duration) : -1;
}

} // namespace platform
