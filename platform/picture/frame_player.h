#pragma once

#include "platform/picture/room.h"

#include "platform/codecs/picture_kind.h"

#include <QImage>
#include <QObject>
#include <QTimer>
#include <memory>

namespace platform {

// Plays an animation: shows its frames one after the other on a canvas of the picture's
// size, each for its own time, and runs the animation as often as the file asks. How a
// frame is composed is the business of the kind's frame source; the clock and the
// counting of runs are shared here. Nothing is scaled.
class FramePlayer : public QObject {
    Q_OBJECT
public:
    // Plays the frames of source. Throws std::bad_alloc when the canvas cannot be had.
    explicit FramePlayer(std::unique_ptr<FrameSource> source);

    // The frame on show, composed over the ones before it, in the file's colours.
    const QImage& canvas() const { return canvas_; }
    // The frame on show in the screen's colours; null where those are the file's.
    const QImage& shown() const { return shown_; }
    // The file's colour profile and the screen's (empty: sRGB): every frame shown from now
    // on is converted from the one to the other, the frame on show at once.
    void setColours(const QByteArray& file, const QByteArray& screen);
    int frameIndex() const { return index_; }
    int frameCount() const { return frames_; }
    bool running() const { return timer_.isActive(); }
    // How long the frame on show stays, in milliseconds; -1 once the animation has ended.
    int nextDelayMs() const { return timer_.isActive() ? timer_.interval() : -1; }

    // Composes the first frame and starts the clock.
    void start();
    // Composes the next frame now and sets the clock for the one after; false, and the
    // last frame stays on show, when the animation has run as often as it should or the
    // next frame cannot be composed.
    bool advance();

signals:
    // A frame is on show and the clock runs for the next one.
    void frameShown();

private:
    void schedule(int delayMs);
    void convert();

    std::unique_ptr<FrameSource> source_;
    QImage canvas_;
    QImage shown_;
    QByteArray fileProfile_;
    QByteArray screenProfile_;
    int frames_;
    int index_ = -1;
    int runsLeft_; // runs after the one under way; -1 for ever
    QTimer timer_;
};

} // namespace platform
