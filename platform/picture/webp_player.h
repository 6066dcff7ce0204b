#pragma once

#include "platform/picture/room.h"

#include "platform/codecs/webp_reader.h"
#include "platform/picture/frame_player.h"

namespace platform {

// Plays an animated WebP: libwebp composes each frame over the ones before it, one frame
// at a time as it comes up, so only the canvas is held, never the whole animation.
class WebpPlayer : public FramePlayer {
    Q_OBJECT
public:
    // Throws std::bad_alloc when frames cannot be played (damaged, or no canvas).
    explicit WebpPlayer(QByteArray file);

    // How long a frame stays on show, in milliseconds: its duration, or 100 ms for the
    // durations up to 10 ms that browsers show at that speed too.
    static int delayMs(int duration);

protected:
    int compose(int index, QImage& canvas) override;

private:
    WebpPlayer(std::unique_ptr<WebpFrames> frames);
    std::unique_ptr<WebpFrames> frames_;
};

} // namespace platform
