#pragma once

#include "platform/codecs/room.h"

#include "platform/codecs/gif/gif_file.h"
#include "platform/codecs/picture_kind.h"

namespace platform {

// GIF: read by Qt's reader, played frame by frame, written and moved by our own coder with every
// frame.
const PictureKind& gifKind();
// The frames of picture, to play.
std::unique_ptr<FrameSource> gifFrames(GifPicture picture);
// How long a frame stays on show, in milliseconds: its delay, or 100 ms for the delays of 0
// and 1 hundredths that browsers show at that speed too.
int gifDelayMs(const GifFrame& frame);

} // namespace platform
