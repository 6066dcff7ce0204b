// Speed for the load operation: a large JPEG is first decoded at the size it is shown at,
// which takes a fraction of the time of the full decode; the full picture is decoded on a
// thread behind it and replaces it in place. The neighbours in the direction of browsing
// (and one back) are decoded ahead, so the next step shows them at once. Everything the
// user sees, and every command, still runs on the GUI thread in the order it always did.
#include "app/logic/file_list.h"
#include "app/main_window/texts.h"
#include "app/main_window/tform1.h"
#include "platform/os.h"

#include <QFuture>
#include <QFutureWatcher>

namespace os = platform::os;

// Decodes CurrentFile into Image1: a picture decoded ahead while its file is unchanged,
// else a preview at the fitted size with the full decode started behind it, else the
// full picture. False when the file cannot be decoded.
bool TForm1::showFirstPicture() {
    dropFullDecode();
    if (shownStamp_.path != CurrentFile) pictureCache_->hold(shownStamp_, shownPicture_);
    shownPicture_ = QImage();
    shownStamp_ = platform::stampOf(CurrentFile);
    if (std::optional<QImage> ahead = pictureCache_->take(CurrentFile)) {
        Image1->setPicture(std::move(*ahead));
        shownPicture_ = Image1->picture();
        return true;
    }
    platform::PictureFile file = platform::readPictureFile(CurrentFile);
    if (!file.ok()) return false;
    if (platform::decodesScaled(file)) {
        const QSize control = fitControlSize(file.size);
        QSize shown = file.size.scaled(control, Qt::KeepAspectRatio) * devicePixelRatioF();
        if (shown.width() < file.size.width() && shown.height() < file.size.height() &&
            !shown.isEmpty()) {
            platform::Decoded preview = platform::decodePictureFile(file, shown);
            if (!preview.ok()) return false;
            Image1->setPreview(std::move(preview.image), file.size);
            startFullDecode(std::move(file));
            return true;
        }
    }
    platform::Decoded full = platform::decodePictureFile(file);
    if (!full.ok()) return false;
    Image1->setPicture(std::move(full.image));
    shownPicture_ = Image1->picture();
    return true;
}

// The full decode starts once the preview has been painted (see pictureOnScreen), or at
// once when a command needs the full picture before that.
void TForm1::startFullDecode(platform::PictureFile file) {
    ++fullDecodeId_;
    pendingFullDecode_ = std::move(file);
    if (Image1->painted()) launchFullDecode();
}

void TForm1::launchFullDecode() {
    if (!pendingFullDecode_) return;
    const quint64 id = fullDecodeId_;
    fullDecode_ = pictureCache_->decodeFull(std::move(*pendingFullDecode_));
    pendingFullDecode_.reset();
    // The watcher's news is always posted, never delivered inside a wait: a wait for the
    // decode may run the decode itself on the GUI thread (when it takes the task from the
    // queue), and what reacts to the end must not reset the future still waited on. The
    // watcher goes with the window.
    auto* watcher = new QFutureWatcher<platform::Decoded>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, id] {
        watcher->deleteLater();
        fullPictureDecoded(id);
    });
    watcher->setFuture(fullDecode_);
}

void TForm1::dropFullDecode() {
    ++fullDecodeId_;
    fullDecode_ = {};
    pendingFullDecode_.reset();
}

// The picture on show has been painted: the work held back for it may start.
void TForm1::pictureOnScreen() {
    if (AppClosing) return;
    launchFullDecode();
    if (prefetchPending_) {
        prefetchPending_ = false;
        prefetchNeighbours();
    }
}

bool TForm1::fullDecodeFailed(quint64 id) const {
    return id != 0 && id == fullDecodeId_ && fullDecode_.isValid() && fullDecode_.isFinished() &&
           !fullDecode_.result().ok();
}

void TForm1::fullPictureDecoded(quint64 id) {
    if (id != fullDecodeId_ || !fullDecode_.isValid()) return;
    // A failure met while a load runs is reported when that load ends.
    if (loadDepth_ > 0 && !fullDecode_.result().ok()) return;
    finishFullPicture();
}

// Puts the finished full picture on show in place of the preview; a failed decode ends
// like a failed load. False when no picture is left on show.
bool TForm1::finishFullPicture() {
    platform::Decoded full = fullDecode_.result();
    dropFullDecode();
    if (!Image1->isPreview()) return Image1->hasPicture();
    if (full.ok() && full.image.size() == QSize(Image1->pictureWidth(), Image1->pictureHeight())) {
        Image1->setPicture(std::move(full.image));
        shownPicture_ = Image1->picture();
        return true;
    }
    Image1->clearPicture();
    setWindowTitle(texts::kLoadingCaption);
    os::setLastError(0);
    if (!AppClosing) reportLoadFailure();
    SpeedButton3Click();
    Setbuttons();
    SetIdle();
    LoadBlocked = 0;
    return false;
}

bool TForm1::WaitForFullPicture() {
    if (!Image1->isPreview()) return true;
    launchFullDecode();
    // A first picture without its full decode behind it is never worked on: nothing may
    // be written or printed from the smaller picture.
    if (!fullDecode_.isValid()) return false;
    // Waits on a copy: the shared state lives until the wait is over, whatever happens to
    // fullDecode_. The end of the decode is then handled here, once; the watcher's later
    // news finds its decode dropped and does nothing.
    QFuture<platform::Decoded> decode = fullDecode_;
    decode.waitForFinished();
    return finishFullPicture();
}

// Asks for the two pictures after the one on show in the direction of browsing and the
// one before it; a start without stepping counts as forward.
void TForm1::prefetchNeighbours() {
    QStringList ahead;
    const int count = static_cast<int>(FileList.size());
    const int i = indexInFileList(FileList, CurrentFile);
    if (i >= 0 && Image1->hasPicture()) {
        const int step = BrowseDirection == 0 ? -1 : 1;
        for (const int offset : {step, 2 * step, -step}) {
            const QString& path = FileList[((i + offset) % count + count) % count];
            if (path != CurrentFile && !ahead.contains(path)) ahead << path;
        }
    }
    pictureCache_->keepAhead(ahead);
}
