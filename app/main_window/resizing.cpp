// Resizing the picture on show through the resize dialog.
#include "app/logic/resize_rules.h"
#include "app/main_window/texts.h"
#include "app/main_window/tform1.h"
#include "app/resize_dialog/tform3.h"
#include "platform/metadata.h"

#include <exception>

void TForm1::SpeedButton7Click() {
    StatusBar1->setText(3, QString());
    if (!WaitForFullPicture()) return;
    // An animation or a picture of several pages is not resized: asking for a size first
    // would only waste the user's time.
    if (refusedForFrames(CurrentFile, texts::kResized)) return;
    TForm3 dialog(this, CurrentFile, QSize(Image1->pictureWidth(), Image1->pictureHeight()),
                  QSize(Choices.NewW, Choices.NewH), Choices.JPGQuality,
                  [this](QSize size, int quality) { ResizePictureOnShow(size, quality); });
    prompts_.runDialog(dialog);
}

void TForm1::ResizePictureOnShow(QSize size, int quality) {
    Choices.NewW = size.width();
    Choices.NewH = size.height();
    Choices.JPGQuality = quality;
    const QString target = CurrentFile;
    if (refusedForFrames(target, texts::kResized)) return;
    if (!stillOnShow(target)) {
        // The file now there is shown instead.
        Image1->clearPicture();
        loadpicture();
        return;
    }
    bool ok = false;
    try {
        ok = resizeAndSave(size, target);
    } catch (const std::exception&) {
        ok = false;
    }
    if (!ok) prompts_.showMessage(this, texts::saveFailed(target));
}

// False when the resized picture could not be made; a failed write is reported by
// SavePicture, and the reload then shows the file as it still is.
bool TForm1::resizeAndSave(QSize size, const QString& target) {
    // A size beyond what a picture may take in memory fails like any scaling failure,
    // before anything is allocated.
    if (!resizeFits(size.width(), size.height()) || !Image1->hasPicture()) return false;
    QImage resized = edits::resized(Image1->picture(), size);
    platform::carryTraits(resized, Image1->picture());
    SavePicture(resized, target);
    Image1->clearPicture();
    FitPicture();
    loadpicture();
    return true;
}
