// Editing and saving: writing a picture in the format its path names, the quarter turns and
// mirrors that write the picture on show back over its file, and saving a copy in another
// format.
#include "app/logic/picture_kinds.h"
#include "app/logic/save_rules.h"
#include "app/main_window/texts.h"
#include "app/main_window/tform1.h"
#include "platform/image_writer.h"
#include "platform/jpeg_transform.h"
#include "platform/metadata.h"
#include "platform/os.h"

#include <cerrno>
#include <exception>
#include <new>

namespace os = platform::os;

bool TForm1::saved(int error, const QString& path) {
    if (error == 0) return true;
    if (error == platform::kChangedMeanwhile) {
        prompts_.showMessage(this, texts::changedMeanwhile(path));
        return false;
    }
    os::setLastError(error);
    ShowLastError();
    return false;
}

bool TForm1::SavePicture(const QImage& picture, const QString& path) {
    try {
        // Every picture written comes from the one on show, so it keeps what that file
        // carries besides its pixels.
        return saved(platform::writePicture(picture, path, saving::formatForPath(path),
                                            Choices.JPGQuality, metadataToKeep(),
                                            expectedStamp(path)),
                     path);
    } catch (const std::bad_alloc&) {
        return saved(ENOMEM, path);
    }
}

bool TForm1::SavePicture(const platform::GifPicture& picture, const QString& path) {
    return saved(platform::writeGifFile(picture, path, expectedStamp(path)), path);
}

const platform::FileStamp* TForm1::expectedStamp(const QString& path) const {
    return path == CurrentFile ? &shown_->stamp() : nullptr;
}

bool TForm1::stillOnShow(const QString& path) {
    return saved(platform::unchangedSince(path, expectedStamp(path)), path);
}

void TForm1::SpeedButton1Click() {
    rotateCommand(true);
}

void TForm1::SpeedButton2Click() {
    rotateCommand(false);
}

void TForm1::rotateCommand(bool counterClockwise) {
    StatusBar1->setText(3, QString());
    Disbuttons();
    SetBusy();
    ProcessPendingEvents();
    try {
        GrabItRotate(CurrentFile, 90, counterClockwise);
    } catch (...) {
        Setbuttons();
        SetIdle();
        throw;
    }
    Setbuttons();
    SetIdle();
}

void TForm1::GrabItRotate(const QString& FileName, int Angle, bool CounterClockwise) {
    if (!WaitForFullPicture()) return;
    try {
        const std::optional<edits::Move> turn = edits::turnBy(Angle, CounterClockwise);
        // A failed write is reported by SavePicture; the reload below then shows the file
        // as it still is.
        if (turn && Image1->hasPicture() && stillOnShow(FileName) &&
            !saveLosslessly(FileName, losslessTurn(*turn)))
            writeMoved(FileName, *turn, texts::kTurned);
        Image1->clearPicture();
        SetBusy();
        CurrentFile = FileName;
    } catch (...) {
        loadpicture();
        SetIdle();
        throw;
    }
    loadpicture();
    SetIdle();
}

void TForm1::FliphorizontallClick() {
    flipCommand(true);
}

void TForm1::Flipvertical1Click() {
    flipCommand(false);
}

void TForm1::flipCommand(bool horizontal) {
    StatusBar1->setText(3, QString());
    if (!WaitForFullPicture()) return;
    // Mirroring a picture narrower or lower than 3 pixels is not worth a write.
    if (Image1->pictureWidth() <= 2 || Image1->pictureHeight() <= 2) return;
    const QString file = CurrentFile;
    try {
        Disbuttons();
        SetBusy();
        ProcessPendingEvents();
        const edits::Move mirror =
            horizontal ? edits::Move::MirrorHorizontal : edits::Move::MirrorVertical;
        if (stillOnShow(CurrentFile) && !saveLosslessly(CurrentFile, losslessTurn(mirror)))
            writeMoved(CurrentFile, mirror, texts::kMirrored);
    } catch (...) {
        loadpicture();
        prompts_.showMessage(this, texts::saveFailed(file));
        SetIdle();
        Setbuttons();
    }
    loadpicture();
    Setbuttons();
    SetIdle();
}

void TForm1::Button5Click() {
    StatusBar1->setText(3, QString());
    if (!WaitForFullPicture()) return;
    Disbuttons();
    ProcessPendingEvents();
    try {
        platform::SaveDialogRequest request;
        request.title = texts::kSaveDialogTitle;
        request.initialDir = kinds::folderPart(CurrentFile);
        request.fileName = saving::conversionStartName(CurrentFile);
        request.filters = saving::conversionFilters();
        request.filterIndex = SaveDialogFilterIndex;
        request.defaultExt = SaveDialogDefaultExt;
        request.onTypeChange = [this](int index, QString& defaultExt) {
            SavePictureDialog1TypeChange(index);
            defaultExt = SaveDialogDefaultExt;
        };
        if (const auto chosen = prompts_.saveFile(this, request)) {
            SaveDialogFilterIndex = chosen->filterIndex;
            SaveDialogDefaultExt = chosen->defaultExt;
            saveCopy(chosen->fileName);
        }
    } catch (const std::exception&) {
        // Preparing or showing the dialog failed: the command ends quietly.
    }
    Setbuttons();
}

void TForm1::SavePictureDialog1TypeChange(int index) {
    SaveDialogFilterIndex = index;
    SaveDialogDefaultExt =
        saving::defaultExtensionForType(index, CurrentFile, SaveDialogDefaultExt);
}
