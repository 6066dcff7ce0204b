// Editing and saving: writing a picture in the format its path names, the quarter turns and
// mirrors that write the picture on show back over its file, and saving a copy in another
// format. The writer does the work; the commands report what it came to and show the file
// again as stored.
#include "app/logic/picture_kinds.h"
#include "app/logic/save_rules.h"
#include "app/main_window/texts.h"
#include "app/main_window/tform1.h"
#include "app/waiting/wait_until.h"
#include "platform/picture/frame_player.h"
#include "platform/system/os.h"

#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>
#include <exception>

namespace os = platform::os;

// Gathers the path, stamp, pixels and JPEG quality of the picture on show into one writer object,
// which does every write here. Turns, mirrors and format conversion run it on a worker thread
// through writeAside, while SavePicture writes on the calling thread. Each outcome goes through
// reportWrite, which turns it into a status text or a message box. Turns and mirrors then load the
// file anew through showAgain; a conversion leaves the picture on show alone.
PictureWriter TForm1::writer() const {
    return PictureWriter({currentFile(), picture_.stamp(), Image1->picture(), Choices.JPGQuality},
                         writtenCheck_);
}

// Blocks its caller until the write is done, yet keeps the event loop turning so the window can
// repaint. The writer is built in the lambda's capture, on the calling thread, so the worker has
// no need to read the window's state.
WriteOutcome TForm1::writeAside(std::function<WriteOutcome(const PictureWriter&)> write) {
    QFutureWatcher<WriteOutcome> watcher;
    // The watcher's news of the end wakes the loop below.
    watcher.setFuture(QtConcurrent::run(
        [write = std::move(write), picture = writer()] { return write(picture); }));
    // User input is held back during the wait, but timers and other events still run, so window
    // state read before this call may have changed after it.
    waiting::waitUntil([&watcher] { return watcher.isFinished(); },
                       QDeadlineTimer(QDeadlineTimer::Forever), QEventLoop::ExcludeUserInputEvents);
    // An exception thrown by the write in the worker comes out here, in the caller's thread.
    return watcher.result();
}

namespace {

QString refusalText(const WriteOutcome& outcome, const QString& file, const QString& edit) {
    switch (outcome.reason) {
    case WriteOutcome::Reason::ChangedMeanwhile:
        return texts::changedMeanwhile(file);
    case WriteOutcome::Reason::TooLargeForIcon:
        return texts::iconTooLarge(file);
    case WriteOutcome::Reason::KindNotWritable:
        return texts::kindRefused(file, edit);
    case WriteOutcome::Reason::KindNeverWritten:
        return texts::kindNeverWritten(file, edit);
    case WriteOutcome::Reason::WrittenWrong:
        return texts::writtenWrong(file);
    // Every reason without a case of its own is worded as a refusal over the file's frames or
    // pages.
    default:
        return texts::framesRefused(file, outcome.frames, outcome.pages, edit);
    }
}

} // namespace

// Returns true for a written file alone. An empty edit name marks a plain save or a copy.
bool TForm1::reportWrite(const WriteOutcome& outcome, const QString& file, const QString& edit) {
    switch (outcome.kind) {
    case WriteOutcome::Kind::Written:
        if (outcome.onlyFrameOnShow) {
            const platform::FramePlayer* playing = Image1->animation();
            // frameIndex() counts from 0 and the message from 1: index 4 is reported as 5. With no
            // animation playing, the number is 1.
            const int shown = playing ? playing->frameIndex() + 1 : 1;
            StatusBar1->setText(3, texts::onlyFrameSaved(shown, outcome.frames, outcome.pages));
        }
        // Uses the same status field as the frame message, so when both apply this text replaces
        // it.
        if (outcome.reencodedAt > 0)
            StatusBar1->setText(
                3, texts::notLossless(
                       edit, outcome.reencodedAt,
                       QString(platform::kindForFormat(outcome.reencodedAs).messageName)));
        return true;
    case WriteOutcome::Kind::Refused:
        prompts_.showMessage(this, refusalText(outcome, file, edit));
        return false;
    case WriteOutcome::Kind::Failed:
        if (outcome.error != 0) {
            // ShowLastError takes no argument, so the error number carried in the outcome is put
            // in place first.
            os::setLastError(outcome.error);
            ShowLastError();
        } else {
            prompts_.showMessage(this, texts::saveFailed(file));
        }
        return false;
    }
    return false;
}

// Runs after failed and refused writes too, so the view returns to what the file holds.
void TForm1::showAgain(const QString& file) {
    Image1->clearPicture();
    SetBusy();
    setCurrentFile(file);
    loadpicture();
    SetIdle();
}

bool TForm1::SavePicture(const QImage& picture, const QString& path) {
    return reportWrite(writer().write(picture, path), path, QString());
}

void TForm1::SpeedButton1Click() {
    rotateCommand(true);
}

void TForm1::SpeedButton2Click() {
    rotateCommand(false);
}

void TForm1::rotateCommand(bool counterClockwise) {
    StatusBar1->setText(3, QString());
    Busy busy(*this);
    // busy lives until this function returns, so the buttons stay off through the write and the
    // reload.
    GrabItRotate(currentFile(), 90, counterClockwise);
}

void TForm1::GrabItRotate(const QString& FileName, int Angle, bool CounterClockwise) {
    if (!WaitForFullPicture()) return;
    // An angle that turnBy has no move for gives an empty value: nothing is written, but the file
    // is still loaded again.
    const std::optional<edits::Move> turn = edits::turnBy(Angle, CounterClockwise);
    if (turn && Image1->hasPicture())
        reportWrite(writeAside([move = *turn, file = FileName](const PictureWriter& w) {
                        return w.move(move, file);
                    }),
                    currentFile(), texts::kTurned);
    showAgain(FileName);
}

void TForm1::FliphorizontallClick() {
    flipCommand(true);
}

void TForm1::Flipvertical1Click() {
    flipCommand(false);
}

void TForm1::flipCommand(bool horizontal) {
    StatusBar1->setText(3, QString());
    // The checks come before Busy, so an early return leaves the buttons as they were.
    if (!WaitForFullPicture()) return;
    // Mirroring a picture narrower or lower than 3 pixels is not worth a write.
    if (Image1->pictureWidth() <= 2 || Image1->pictureHeight() <= 2) return;
    Busy busy(*this);
    const edits::Move mirror = horizontal ? platform::kMirrorHorizontal : platform::kMirrorVertical;
    // Read once, so that the write and its message name the same file even if events run in
    // between.
    const QString file = currentFile();
    reportWrite(writeAside([mirror, file](const PictureWriter& w) { return w.move(mirror, file); }),
                file, texts::kMirrored);
    showAgain(currentFile());
}

void TForm1::Button5Click() {
    StatusBar1->setText(3, QString());
    if (!WaitForFullPicture()) return;
    // CommandsOff disables the buttons without calling SetBusy, since a dialog is about to wait
    // for the user.
    Busy busy(*this, Busy::Kind::CommandsOff);
    ProcessPendingEvents();
    try {
        platform::SaveDialogRequest request;
        request.title = texts::kSaveDialogTitle;
        request.initialDir = kinds::folderPart(currentFile());
        request.fileName = saving::conversionStartName(currentFile());
        request.filters = saving::conversionFilters();
        request.filterIndex = SaveDialogFilterIndex;
        request.defaultExt = SaveDialogDefaultExt;
        // The dialog passes its default extension by reference; the handler works out the new one
        // in the member, which is then handed back.
        request.onTypeChange = [this](int index, QString& defaultExt) {
            SavePictureDialog1TypeChange(index);
            defaultExt = SaveDialogDefaultExt;
        };
        // Without a chosen file nothing is written.
        if (const auto chosen = prompts_.saveFile(this, request)) {
            SaveDialogFilterIndex = chosen->filterIndex;
            SaveDialogDefaultExt = chosen->defaultExt;
            const QString target = chosen->fileName;
            reportWrite(writeAside([target](const PictureWriter& w) { return w.saveCopy(target); }),
                        target, QString());
        }
    } catch (const std::exception&) {
        // Preparing or showing the dialog failed: the command ends quietly.
    }
}

// Stores the type at once, so a type picked in a dialog that is then cancelled is still
// preselected the next time.
void TForm1::SavePictureDialog1TypeChange(int index) {
    SaveDialogFilterIndex = index;
    SaveDialogDefaultExt =
        saving::defaultExtensionForType(index, currentFile(), SaveDialogDefaultExt);
}
