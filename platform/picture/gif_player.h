#pragma once

#include "platform/picture/room.h"

#include "platform/codecs/gif_file.h"

#include <QImage>
#include <QObject>
#include <QTimer>

namespace platform {

// Plays an animated GIF: composes its frames one after the other onto a canvas of the
// file's size, each frame shown for its own delay and leaving the canvas for the next as
// its disposal says, and runs the animation as often as the file asks. Composing a frame
// touches only the frame's rectangle; nothing is scaled.
class GifPlayer : public QObject {
    Q_OBJECT
public:
    explicit GifPlayer(GifPicture picture);

    // The frame on show, composed over the ones before it.
    const QImage& canvas() const { return canvas_; }
    int frameIndex() const { return index_; }
    int frameCount() const { return int(picture_.frames.size()); }
    bool running() const { return timer_.isActive(); }
    // How long the frame on show stays, in milliseconds; -1 once the animation has ended.
    int nextDelayMs() const { return timer_.isActive() ? timer_.interval() : -1; }

    // Composes the first frame and starts the clock.
    void start();
    // Composes the next frame now and sets the clock for the one after; false, and the
    // last frame stays on show, when the animation has run as often as it should.
    bool advance();

    // How long a frame stays on show, in milliseconds: its delay, or 100 ms for the
    // delays of 0 and 1 hundredths that browsers show at that speed too.
    static int delayMs(const GifFrame& frame);

signals:
    // A frame is on show and the clock runs for the next one.
    void frameShown();

private:
    void compose(int index);
    void schedule();

    GifPicture picture_;
    QImage canvas_;
    QImage saved_; // what a frame to be undone covered
    QRect savedRect_;
    int index_ = -1;
    int runsLeft_ = 1; // runs after the one under way; -1 for ever
    QTimer timer_;
};

} // namespace platform
