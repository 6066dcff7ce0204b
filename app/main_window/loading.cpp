// Loading the picture on show: the content check with its rename offer, decoding, the
// caption and the status line, and the failure report.
#include "app/logic/picture_kinds.h"
#include "app/logic/size_text.h"
#include "app/main_window/texts.h"
#include "app/main_window/tform1.h"
#include "platform/codecs/image_io.h"
#include "platform/system/os.h"

#include <QLocale>
#include <exception>

namespace os = platform::os;
using platform::Answer;

void TForm1::ShowStatus(const QString& first, const QString& second) {
    StatusBar1->setText(0, first);
    StatusBar1->setText(1, second);
    StatusBar1->setPanelWidth(0, StatusBar1->textWidth(first) + 10);
    StatusBar1->setPanelWidth(1, StatusBar1->textWidth(second) + 10);
}

// The busy and idle cursors go on the window, the tool bar, the picture and the scroll box.
void TForm1::setCursors(Qt::CursorShape shape) {
    for (QWidget* w : {static_cast<QWidget*>(this), static_cast<QWidget*>(Panel1),
                       static_cast<QWidget*>(Image1), static_cast<QWidget*>(ScrollBox1)})
        w->setCursor(shape);
}

void TForm1::SetBusy() {
    setCursors(Qt::WaitCursor);
}

void TForm1::SetIdle() {
    setCursors(Qt::ArrowCursor);
}

QString TForm1::ExtensionForContent(const QString& path) {
    return picture_.extensionForContent(path);
}

QString TForm1::factsText() const {
    const QString size =
        FileSizeText(os::fileSizeOnDisk(currentFile()), QLocale().decimalPoint().front());
    return texts::facts(kinds::namePart(currentFile()), Image1->pictureWidth(),
                        Image1->pictureHeight(), size);
}

QString TForm1::positionText(int index) const {
    return texts::position(index + 1, folder_.count());
}

void TForm1::loadpicture() {
    if (LoadBlocked == 1) return;
    LoadBlocked = 0;
    picture_.forgetPaintWork();
    setWindowTitle(texts::kLoadingCaption);

    if (picture_.forgetIfGone()) {
        Image1->clearPicture();
        Image1->setStretch(true);
        ShowStatus(QStringLiteral(" "), QStringLiteral(" "));
        Disbuttons();
        SetIdle();
        Button1()->setEnabled(true);
        return;
    }

    Disbuttons();
    SetBusy();
    os::setLastError(0);
    bool failed = false;
    {
        const PictureOnShow::Loading loading(picture_);
        try {
            Image1->clearPicture();
            Image1->setStretch(true);
            // The content check with its rename offer, and the first picture (showFirstPicture).
            const PictureOnShow::Opened opened = picture_.open(screenSize());
            if (opened == PictureOnShow::Opened::Failed)
                failed = true;
            else if (opened == PictureOnShow::Opened::Shown)
                afterFirstPicture();
        } catch (const std::exception&) {
            failed = true;
        }
    }
    // The full decode of the picture on show failed while this load ran: it ends like a
    // failed decode, with nothing of the picture left on show. That picture is this
    // load's own or one a command showed meanwhile, whose failure was held back until
    // now (fullPictureDecoded).
    if (!failed && picture_.pictures().fullFailed()) failed = true;
    if (failed) picture_.fail();
    endLoad();
    // The neighbours are decoded ahead once this picture is painted; the full picture of a
    // preview waits until it is wanted.
    if (!failed && !AppClosing) {
        picture_.holdForPaint();
        if (Image1->painted()) pictureOnScreen();
    }
}

// The first picture is on show: caption and facts come from the header; a picture still
// being decoded follows while the window shows them. Then the folder is scanned.
void TForm1::afterFirstPicture() {
    const QString file = currentFile();
    setWindowTitle(texts::pictureCaption(file));
    const int shownAt = folder_.markShown(file);
    CenterPicture();
    ShowStatus(factsText(), positionText(shownAt));
    SpeedButton3Click();
    Setbuttons();
    SetIdle();
    ProcessPendingEvents();
    // The waits below run events: a scan of the folder shown before would go on filling
    // the list with pictures of that folder, and compete with this picture's decode,
    // until this load's own scan replaced it.
    folder_.stopScanOfOtherFolder(kinds::folderPart(currentFile()));
    WaitForPicturePixels();
    WaitForFirstPaint();
    StartFolderScan(kinds::folderPart(currentFile()));
    ShowStatus(factsText(), positionText(folder_.indexOf(currentFile())));
}

// The clean-up that ends every load, a failed one too.
void TForm1::endLoad() {
    SpeedButton3Click();
    Setbuttons();
    SetIdle();
    LoadBlocked = 0;
}

// Tells the user that the file on show could not be read, offers to go on in the direction of
// browsing, and drops the file from the folder's list.
void TForm1::reportLoadFailure() {
    const QString failedFile = currentFile();
    ShowLastError();
    ShowStatus(texts::damagedStatus(failedFile), StatusBar1->text(1));
    const Answer answer =
        prompts_.askOkCancel(this, texts::kLoadFailedCaption, texts::loadFailedText(failedFile));
    if (answer == Answer::Ok) {
        if (folder_.browsing())
            loadEntry(folder_.afterFailure(currentFile()));
        else
            LoadBlocked = 1;
    }
    Setbuttons();
    SetIdle();
    folder_.drop(failedFile);
}
