#pragma once

#include "platform/picture/room.h"

#include "platform/codecs/image_io.h"
#include "platform/picture/picture_cache.h"

#include <QFuture>
#include <QObject>
#include <QThreadPool>
#include <atomic>
#include <memory>
#include <optional>

namespace platform {

// The picture on show, apart from the widget that paints it: its first picture, the full
// picture decoded behind it on a thread when asked for, and its neighbours decoded ahead at
// screen size. The first picture is one decoded ahead, or one of a kind decoded at the size
// it is shown at (where its kind decodes smaller cheaply); as long as it is shown no larger than
// its own pixels it is all the window needs, so its full decode waits until the window asks for it
// (the picture is drawn larger, or a command works on its pixels). Any other picture is decoded in
// full on a thread at once, and the window shows its caption and facts meanwhile. Only the picture
// on show is ever decoded in full. The window puts on screen what this gives; nothing here touches
// a widget.
class ShownPicture : public QObject {
    Q_OBJECT
public:
    explicit ShownPicture(QObject* parent = nullptr);
    ~ShownPicture() override;

    // Starts reading the picture file at path on a thread, and decoding it there too when
    // it is of a kind that is not decoded at its screen size. The process entry calls it
    // for the picture named on the command line, before the application and its window
    // are built, so that the decode overlaps their start. The next show() takes it when it
    // is for path and the file is unchanged, and drops it otherwise.
    static void startEarly(const QString& path);
    // The window now tells the size its pictures are shown at: the early read of path, when
    // it is a kind decoded at that size, is decoded at it on a thread, while the window
    // paints itself for the first time. show() takes it when the size is still the same.
    static void decodeEarlyAt(const QString& path, const ScreenSize& screen);

    struct First {
        QImage image;       // at screen size or in full; null while the full decode runs
        QImage shown;       // image in the screen's colours (may share its pixels)
        QByteArray profile; // the file's colour profile; empty for sRGB
        QSize fullSize;     // the picture's size, from its header
        LoadFailure error;  // why the file cannot be shown; none when it can
        bool ok() const { return !error.failed(); }
    };

    // The colour profile of the screen, ICC bytes (empty: sRGB): every picture decoded from
    // now on, on show or ahead, is converted to it for the screen. Pictures held ahead in
    // another screen's colours are dropped.
    void setScreenProfile(const QByteArray& icc);
    const QByteArray& screenProfile() const { return screenProfile_; }

    // Starts showing the picture file at path, forgetting the one shown before.
    First show(const QString& path, const ScreenSize& screen);
    // The full picture is wanted (the first picture would be drawn larger than it is): its
    // decode is queued now, after the decodes ahead already asked for, unless it has
    // started already. The picture arrives with fullDecodeEnded.
    void wantFull();
    // Counts the pictures shown: a wait can tell that another picture took its place.
    quint64 showing() const { return showing_; }
    // The file of the picture last shown as it was when its showing began: a file with
    // another stamp now holds another picture than the one on show.
    const FileStamp& stamp() const { return stamp_; }

    // A full picture is still to come: decoding, or waiting to be asked for.
    bool fullPending() const { return pending_.has_value() || full_.isValid(); }
    // The full decode has been started (it may have ended since); false while it waits to
    // be asked for.
    bool fullStarted() const { return full_.isValid(); }
    // The full decode has ended, well or not; its result waits to be taken.
    bool fullEnded() const { return full_.isValid() && full_.isFinished(); }
    bool fullFailed() const { return fullEnded() && !full_.result().ok(); }
    // Takes the ended full decode's result; afterwards no full picture is pending.
    Decoded takeFull();
    // Waits for the full picture, starting its decode at once if it has not been asked
    // for, and takes it. Runs no events: nothing can reset the decode waited on meanwhile.
    Decoded waitForFull();
    // Forgets the full decode: its news is dropped, a decode not yet begun never runs, one
    // running keeps nothing, and the picture of one ended is freed at once.
    void drop();

    PictureCache& ahead() { return ahead_; }
    // The one thread every decode runs on, one after the other, in the order asked for:
    // no two pictures are ever being decoded side by side, so memory holds at most one
    // full picture in the making besides what is on show.
    QThreadPool& threads() { return threads_; }

signals:
    // The full decode of the picture on show has ended. Always posted, never raised
    // inside a wait for the decode.
    void fullDecodeEnded();

private:
    struct Job {
        std::optional<PictureFile> file; // read already, or to be read from path
        QString path;
    };
    // Starts the full decode when it waits to be asked for, at priority among the decodes
    // ahead still queued.
    void launch(int priority);
    void watch();
    First fromFile(PictureFile file, const QString& path, const ScreenSize& screen);
    // A decoded picture as the first picture, converted to the screen's colours here.
    First firstOf(Decoded decoded, QSize fullSize) const;

    QByteArray screenProfile_;
    quint64 showing_ = 0;
    FileStamp stamp_;
    std::optional<Job> pending_;
    QFuture<Decoded> full_;
    std::shared_ptr<std::atomic<bool>> wanted_; // cleared when the decode is dropped
    QThreadPool threads_; // destroyed after ahead_, waiting for the decodes still running
    PictureCache ahead_{threads_};
};

} // namespace platform
