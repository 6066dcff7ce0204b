#pragma once

#include "platform/picture/room.h"

#include "platform/codecs/image_io.h"

#include <QFuture>
#include <QImage>
#include <QString>
#include <QStringList>
#include <QThreadPool>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace platform {

class Reservation;

// The size, in device pixels, at which the view shows a picture of the given full size.
// It runs on decoding threads, so it must depend on nothing but its argument and what it
// captured by value.
using ScreenSize = std::function<QSize(QSize fullSize)>;

// The size to decode a picture of fullSize at for showing it: the screen size when that is
// smaller in both directions, else the full size.
QSize sizeOnScreen(QSize fullSize, const ScreenSize& screen);

// A picture decoded ahead: at the size it is shown at, which is the full size for a
// picture that fits the screen.
struct AheadPicture {
    QImage image;       // the file's pixels
    QImage shown;       // image in the screen's colours (may share its pixels)
    QByteArray profile; // the file's colour profile; empty for sRGB
    QSize fullSize;
    bool complete() const { return image.size() == fullSize; }
};

// Decodes the neighbours of the picture on show on the threads it is given, ahead of the
// user stepping to them, at the size the view will show them. They are held within a
// budget: at most kMaxAhead pictures and kMaxAheadBytes of pixels (a full decode that a
// kind without scaled decoding needs on the way counts while it lasts). A decode dropped
// before it began never runs. The owner of the threads waits for decodes still running.
class PictureCache {
public:
    static constexpr int kMaxAhead = 3;
    static constexpr qint64 kMaxAheadBytes = qint64(1) << 30;

    explicit PictureCache(QThreadPool& threads);
    ~PictureCache();
    PictureCache(const PictureCache&) = delete;
    PictureCache& operator=(const PictureCache&) = delete;

    // Keeps the pictures at paths decoded ahead at their screen size, the first kMaxAhead
    // of them, and drops every other picture held or under way.
    void keepAhead(const QStringList& paths, const ScreenSize& screen);
    // Pictures decoded from now on are converted to the colours of the screen profile icc
    // (empty: sRGB); when it is another than before, every picture held is dropped.
    void setScreenProfile(const QByteArray& icc);

    // The picture of path decoded ahead, when the file is still the one decoded (same
    // size and modification time); waits for its decode if it is still running. The
    // picture leaves the cache either way.
    std::optional<AheadPicture> take(const QString& path);

    // Paths held or under way, in the order asked for.
    QStringList heldPaths() const;
    // Sizes of the pictures held whose decode has ended, in the order asked for.
    QList<QSize> heldSizes() const;
    // Bytes of pixels that the decodes ahead hold or have reserved.
    qint64 aheadBytes() const { return reserved_->load(); }

    struct Result {
        AheadPicture picture;
        LoadFailure error; // none on success
    };

private:
    struct Entry {
        FileStamp stamp;
        QFuture<Result> future;
        std::shared_ptr<Reservation> reservation;
    };
    std::shared_ptr<std::atomic<qint64>> reserved_;
    std::vector<Entry> entries_;
    QByteArray screenProfile_;
    QThreadPool& pool_;
};

} // namespace platform
