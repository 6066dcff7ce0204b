// Pictures of several frames: an animated GIF or WebP plays in the view at its own pace.
#include "app/logic/save_rules.h"
#include "app/main_window/tform1.h"
#include "platform/codecs/gif_file.h"
#include "platform/core/picture_limits.h"
#include "platform/picture/gif_player.h"
#include "platform/picture/webp_player.h"
#include "platform/system/os.h"

#include <new>

void TForm1::startAnimation() {
    const platform::PictureFormat format = saving::formatForPath(currentFile());
    if (format == platform::PictureFormat::WebP) {
        startWebpAnimation();
        return;
    }
    if (format != platform::PictureFormat::Gif) return;
    try {
        platform::GifRead read = platform::readGifFile(currentFile());
        if (!read.ok() || read.picture.frames.size() < 2) return;
        play(std::make_unique<platform::GifPlayer>(std::move(read.picture)));
    } catch (const std::bad_alloc&) {
        // Too large to play: the first frame stays on show as a still picture.
    }
}

void TForm1::play(std::unique_ptr<platform::FramePlayer> player) {
    // Each frame in the screen's colours, as the still picture is.
    player->setColours(picture_.profile(), picture_.pictures().screenProfile());
    Image1->play(std::move(player));
}

void TForm1::startWebpAnimation() {
    try {
        std::optional<QByteArray> file =
            platform::os::readWholeFile(currentFile(), platform::kMaxFileBytes);
        if (!file || !platform::isAnimatedWebp(*file)) return;
        play(std::make_unique<platform::WebpPlayer>(std::move(*file)));
    } catch (const std::bad_alloc&) {
        // Too large or damaged to play: the first frame stays on show as a still picture.
    }
}
