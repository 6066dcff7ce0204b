// Pictures that live on screen: an animation plays in the view at its own pace, a drawing
// is drawn anew at every size it is shown at.
#include "app/main_window/tform1.h"
#include "platform/codecs/picture_kind.h"
#include "platform/core/picture_limits.h"
#include "platform/picture/frame_player.h"
#include "platform/system/os.h"

#include <new>

void TForm1::startAnimation() {
    const platform::PictureKind* kind = platform::kindOfPath(currentFile());
    if (!kind || !(kind->mayAnimate() || kind->keepsDrawing()) || Image1->drawing()) return;
    try {
        const std::optional<QByteArray> file =
            platform::os::readWholeFile(currentFile(), platform::kMaxFileBytes);
        if (!file) return;
        if (kind->keepsDrawing()) {
            Image1->setDrawing(kind->drawing(*file));
            return;
        }
        if (std::unique_ptr<platform::FrameSource> frames = kind->frames(*file))
            play(std::make_unique<platform::FramePlayer>(std::move(frames)));
    } catch (const std::bad_alloc&) {
        // Too large or damaged to play: the first frame stays on show as a still picture.
    }
}

void TForm1::play(std::unique_ptr<platform::FramePlayer> player) {
    // Each frame in the screen's colours, as the still picture is.
    player->setColours(picture_.profile(), picture_.pictures().screenProfile());
    Image1->play(std::move(player));
}
