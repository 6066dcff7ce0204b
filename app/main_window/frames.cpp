// Pictures of several frames: an animated GIF plays in the view at its own pace.
#include "app/logic/save_rules.h"
#include "app/main_window/tform1.h"
#include "platform/codecs/gif_file.h"
#include "platform/picture/gif_player.h"

#include <new>

void TForm1::startAnimation() {
    if (saving::formatForPath(CurrentFile) != platform::PictureFormat::Gif) return;
    try {
        platform::GifRead read = platform::readGifFile(CurrentFile);
        if (!read.ok() || read.picture.frames.size() < 2) return;
        Image1->play(std::make_unique<platform::GifPlayer>(std::move(read.picture)));
    } catch (const std::bad_alloc&) {
        // Too large to play: the first frame stays on show as a still picture.
    }
}
