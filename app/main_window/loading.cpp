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
    const QString own = kinds::lowerAscii(kinds::pathExtension(path));
    try {
        const auto head = os::readHead(path, kinds::kSampleSize);
        if (!head || head->isEmpty()) return own;
        return kinds::extensionForSample(own, *head);
    } catch (const std::exception&) {
        ShowLastError();
        return own;
    }
}

QString TForm1::factsText() const {
    const QString size =
        FileSizeText(os::fileSizeOnDisk(CurrentFile), QLocale().decimalPoint().front());
    return texts::facts(kinds::namePart(CurrentFile), Image1->pictureWidth(),
                        Image1->pictureHeight(), size);
}

QString TForm1::positionText(int index) const {
    return texts::position(index + 1, folder_.count());
}

void TForm1::loadpicture() {
    if (LoadBlocked == 1) return;
    LoadBlocked = 0;
    prefetchPending_ = false;
    setWindowTitle(texts::kLoadingCaption);

    if (!os::fileExists(CurrentFile)) {
        Image1->clearPicture();
        Image1->setStretch(true);
        CurrentFile.clear();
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
    ++loadDepth_;
    try {
        Image1->clearPicture();
        Image1->setStretch(true);
        const QString contentExt = ExtensionForContent(CurrentFile);

        // A file whose content names another kind is offered a rename.
        if (kinds::lowerAscii(kinds::pathExtension(CurrentFile)) != contentExt) {
            const Answer answer = prompts_.askYesNo(
                this, texts::kRenameCaption,
                texts::renameQuestion(CurrentFile, kinds::upperAscii(contentExt), contentExt),
                Answer::Yes);
            if (answer == Answer::Yes) {
                const QString newName = kinds::replaceExtension(CurrentFile, contentExt);
                if (os::renameNoReplace(CurrentFile, newName)) {
                    folder_.renamed(CurrentFile, newName);
                    CurrentFile = newName;
                } else {
                    CurrentFile = folder_.renameFailed(CurrentFile);
                }
            }
        }

        if (os::fileExists(CurrentFile)) {
            if (!showFirstPicture()) {
                failed = true;
            } else {
                // Caption and facts come from the header; a picture still being decoded
                // follows while the window shows them.
                setWindowTitle(texts::pictureCaption(CurrentFile));
                const int shownAt = folder_.markShown(CurrentFile);
                CenterPicture();
                ShowStatus(factsText(), positionText(shownAt));
                SpeedButton3Click();
                Setbuttons();
                SetIdle();
                ProcessPendingEvents();
                // The waits below run events: a scan of the folder shown before would go on
                // filling the list with pictures of that folder, and compete with this
                // picture's decode, until this load's own scan replaced it.
                folder_.stopScanOfOtherFolder(kinds::folderPart(CurrentFile));
                WaitForPicturePixels();
                WaitForFirstPaint();
                StartFolderScan(kinds::folderPart(CurrentFile));
                ShowStatus(factsText(), positionText(folder_.indexOf(CurrentFile)));
            }
        }
    } catch (const std::exception&) {
        failed = true;
    }
    --loadDepth_;
    // The full decode of the picture on show failed while this load ran: it ends like a
    // failed decode, with nothing of the picture left on show. That picture is this
    // load's own or one a command showed meanwhile, whose failure was held back until
    // now (fullPictureDecoded).
    if (!failed && shown_->fullFailed()) failed = true;
    if (failed) failLoad();
    endLoad();
    // The neighbours are decoded ahead once this picture is painted; the full picture of a
    // preview waits until it is wanted.
    if (!failed && !AppClosing) {
        prefetchPending_ = true;
        if (Image1->painted()) pictureOnScreen();
    }
}

// The clean-up that ends every load, a failed one too.
void TForm1::endLoad() {
    SpeedButton3Click();
    Setbuttons();
    SetIdle();
    LoadBlocked = 0;
}

// Tells the user that CurrentFile could not be read, offers to go on in the direction of
// browsing, and drops the file from the folder's list.
void TForm1::reportLoadFailure() {
    const QString failedFile = CurrentFile;
    ShowLastError();
    ShowStatus(texts::damagedStatus(failedFile), StatusBar1->text(1));
    const Answer answer =
        prompts_.askOkCancel(this, texts::kLoadFailedCaption, texts::loadFailedText(failedFile));
    if (answer == Answer::Ok) {
        if (folder_.browsing())
            loadEntry(folder_.afterFailure(CurrentFile));
        else
            LoadBlocked = 1;
    }
    Setbuttons();
    SetIdle();
    folder_.drop(failedFile);
}
