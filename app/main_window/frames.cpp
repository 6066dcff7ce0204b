// Pictures of several frames or pages: animated GIFs play in the view, and no edit writes
// such a picture back as one frame. A GIF's frames are palette indices, so turns and
// mirrors move them exactly; what cannot be kept whole is refused before anything is
// written.
#include "app/logic/save_rules.h"
#include "app/main_window/texts.h"
#include "app/main_window/tform1.h"
#include "platform/gif_file.h"
#include "platform/gif_player.h"
#include "platform/metadata.h"
#include "platform/picture_frames.h"

#include <new>

using platform::PictureFormat;

namespace {

bool isGif(const QString& path) {
    return saving::formatForPath(path) == PictureFormat::Gif;
}

bool holdsPages(const QString& path) {
    return saving::formatForPath(path) == PictureFormat::Tiff;
}

} // namespace

void TForm1::startAnimation() {
    if (!isGif(CurrentFile)) return;
    try {
        platform::GifRead read = platform::readGifFile(CurrentFile);
        if (!read.ok() || read.picture.frames.size() < 2) return;
        Image1->play(std::make_unique<platform::GifPlayer>(std::move(read.picture)));
    } catch (const std::bad_alloc&) {
        // Too large to play: the first frame stays on show as a still picture.
    }
}

bool TForm1::refusedForFrames(const QString& path, const QString& edit) {
    const int frames = platform::frameCount(path);
    if (frames <= 1) return false;
    prompts_.showMessage(this, texts::framesRefused(path, frames, holdsPages(path), edit));
    return true;
}

bool TForm1::writeMoved(const QString& path, edits::Move move, const QString& edit) {
    if (isGif(CurrentFile) && isGif(path)) {
        const platform::GifRead gif = platform::readGifFile(CurrentFile);
        if (gif.ok())
            if (const auto result = edits::moved(gif.picture, move)) {
                SavePicture(*result, path);
                return true;
            }
    }
    if (refusedForFrames(CurrentFile, edit)) return false;
    QImage moved = edits::moved(Image1->picture(), move);
    platform::carryTraits(moved, Image1->picture());
    Image1->setPicture(std::move(moved));
    SavePicture(Image1->picture(), path);
    return true;
}

void TForm1::saveCopy(const QString& path) {
    const int frames = platform::frameCount(CurrentFile);
    if (frames > 1 && isGif(CurrentFile) && isGif(path)) {
        const platform::GifRead gif = platform::readGifFile(CurrentFile);
        if (gif.ok()) {
            SavePicture(gif.picture, path);
            return;
        }
    }
    if (SavePicture(Image1->picture(), path) && frames > 1) {
        const platform::GifPlayer* playing = Image1->animation();
        const int shown = playing ? playing->frameIndex() + 1 : 1;
        StatusBar1->setText(3, texts::onlyFrameSaved(shown, frames, holdsPages(CurrentFile)));
    }
}
