#pragma once

#include "platform/picture/room.h"

#include "platform/codecs/gif_file.h"
#include "platform/picture/frame_player.h"

namespace platform {

// Plays an animated GIF: composes its frames one after the other onto a canvas of the
// file's size, each frame shown for its own delay and leaving the canvas for the next as
// its disposal says, and runs the animation as often as the file asks. Composing a frame
// touches only the frame's rectangle; nothing is scaled.
class GifPlayer : public FramePlayer {
    Q_OBJECT
public:
    explicit GifPlayer(GifPicture picture);

    // How long a frame stays on show, in milliseconds: its delay, or 100 ms for the
    // delays of 0 and 1 hundredths that browsers show at that speed too.
    static int delayMs(const GifFrame& frame);

protected:
    int compose(int index, QImage& canvas) override;

private:
    GifPicture picture_;
    QImage saved_; // what a frame to be undone covered
    QRect savedRect_;
};

} // namespace platform
