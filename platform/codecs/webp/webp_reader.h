#pragma once

#include "platform/codecs/room.h"

#include "platform/codecs/library_reading.h"

struct WebPAnimDecoder;

// Reading WebP files with libwebp: still pictures, and the frames of an animation.
namespace platform {

// The picture's size (an animation's canvas), or why the file is not decoded.
PictureHeader readWebpHeader(const QByteArray& file);

// Decodes a still picture, or an animation's first frame, at full size, or at scaledTo (a
// smaller size of the same proportions) when it is valid; a still picture is scaled while
// it is decoded. Sets the colour profile from the file's ICC chunk.
Decoded decodeWebp(const QByteArray& file, QSize scaledTo = {});

// True when the file is an animation of more than one frame.
bool isAnimatedWebp(const QByteArray& file);

// The frames of an animated WebP, composed on its canvas one after the other as the file
// says, each with how long it stays on show.
class WebpFrames {
public:
    explicit WebpFrames(QByteArray file);
    ~WebpFrames();
    WebpFrames(const WebpFrames&) = delete;
    WebpFrames& operator=(const WebpFrames&) = delete;

    bool ok() const { return decoder_ != nullptr; }
    QSize canvas() const { return canvas_; }
    int frameCount() const { return frames_; }
    // How often the animation runs: 0 for ever.
    int loopCount() const { return loops_; }

    // Composes the next frame into canvas (premultiplied ARGB32 of the canvas size, made
    // so when it is not); false, and nothing changes, after the last frame or on damaged
    // data. delayMs becomes how long the frame stays, as the file says.
    bool next(QImage& canvas, int& delayMs);
    // Starts again at the first frame.
    void rewind();

private:
    QByteArray file_;
    WebPAnimDecoder* decoder_ = nullptr;
    QSize canvas_;
    int frames_ = 0;
    int loops_ = 0;
    int lastTimestamp_ = 0;
};

} // namespace platform
