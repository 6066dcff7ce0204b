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

#include <QTransform>
#include <cerrno>
#include <exception>
#include <new>

namespace os = platform::os;

namespace {

// The picture in a format that every transform handles pixel by pixel: pictures of less
// than a byte per pixel become 32-bit pictures, all others stay as they are.
QImage plainBitmap(const QImage& picture) {
    if (picture.depth() >= 8) return picture;
    return picture.convertToFormat(picture.hasAlphaChannel() ? QImage::Format_ARGB32
                                                             : QImage::Format_RGB32);
}

// The picture turned clockwise by quarters quarter turns (1 to 3). Whole pixels move;
// none is blended.
QImage turned(const QImage& picture, int quarters) {
    QImage out = plainBitmap(picture).transformed(QTransform().rotate(90.0 * quarters));
    if (out.isNull()) throw std::bad_alloc();
    platform::carryTraits(out, picture);
    return out;
}

// Clockwise quarter turns for an angle in degrees; 0 for an angle that is no whole number
// of quarter turns.
int clockwiseQuarters(int angle, bool counterClockwise) {
    if (angle % 90 != 0) return 0;
    const int quarters = (angle / 90) % 4;
    return ((counterClockwise ? -quarters : quarters) + 4) % 4;
}

} // namespace

void TForm1::SavePicture(const QImage& picture, const QString& path) {
    int error = 0;
    try {
        // Every picture written comes from the one on show, so it keeps what that file
        // carries besides its pixels.
        error = platform::writePicture(picture, path, saving::formatForPath(path), JPGQuality,
                                       metadataToKeep());
    } catch (const std::bad_alloc&) {
        error = ENOMEM;
    }
    reportSaveError(error);
}

void TForm1::reportSaveError(int error) {
    if (error == 0) return;
    os::setLastError(error);
    ShowLastError();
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
        const int quarters = clockwiseQuarters(Angle, CounterClockwise);
        // A failed write is reported by SavePicture; the reload below then shows the file
        // as it still is.
        if (quarters != 0 && Image1->hasPicture() &&
            !saveLosslessly(FileName, platform::clockwise(quarters))) {
            Image1->setPicture(turned(Image1->picture(), quarters));
            SavePicture(Image1->picture(), FileName);
        }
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
        const platform::Turn edit =
            horizontal ? platform::kMirrorHorizontally : platform::kMirrorVertically;
        if (!saveLosslessly(CurrentFile, edit)) {
            QImage mirrored = plainBitmap(Image1->picture()).mirrored(horizontal, !horizontal);
            if (mirrored.isNull()) throw std::bad_alloc();
            platform::carryTraits(mirrored, Image1->picture());
            Image1->setPicture(std::move(mirrored));
            SavePicture(Image1->picture(), CurrentFile);
        }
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
            SavePicture(Image1->picture(), chosen->fileName);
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
