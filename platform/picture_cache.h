#pragma once

#include "platform/image_io.h"

#include <QFuture>
#include <QImage>
#include <QString>
#include <QStringList>
#include <QThreadPool>
#include <atomic>
#include <memory>
#include <optional>
#include <vector>

namespace platform {

class Reservation;

// Decodes pictures on threads of its own: the full picture behind a preview on show,
// and the neighbours of the picture on show, ahead of the user stepping to them. The
// pictures decoded ahead are held within a budget: at most kMaxAhead pictures and
// kMaxAheadBytes of pixels. The destructor waits for decodes still running.
class PictureCache {
public:
    static constexpr int kMaxAhead = 3;
    static constexpr qint64 kMaxAheadBytes = qint64(1) << 30;

    PictureCache();
    ~PictureCache();
    PictureCache(const PictureCache&) = delete;
    PictureCache& operator=(const PictureCache&) = delete;

    // Decodes file at full size on a thread, before any decode ahead waiting to start.
    QFuture<Decoded> decodeFull(PictureFile file);

    // Holds picture, decoded from the file as stamp describes it, as if decoded ahead
    // (the picture the user steps away from is the one a step back wants).
    void hold(const FileStamp& stamp, const QImage& picture);

    // Keeps the pictures at paths decoded ahead, the first kMaxAhead of them, and drops
    // every other picture held or under way.
    void keepAhead(const QStringList& paths);

    // The picture of path decoded ahead, when the file is still the one decoded (same
    // size and modification time); waits for its decode if it is still running. The
    // picture leaves the cache either way.
    std::optional<QImage> take(const QString& path);

    // Paths held or under way, in the order asked for.
    QStringList heldPaths() const;
    // Bytes of pixels that the decodes ahead hold or have reserved.
    qint64 aheadBytes() const { return reserved_->load(); }
    // The threads the decodes run on. A decode waited for while it is still queued runs
    // on the waiting thread instead.
    QThreadPool& threads() { return pool_; }

private:
    struct Entry {
        FileStamp stamp;
        QFuture<Decoded> future;
        std::shared_ptr<Reservation> reservation;
    };
    std::shared_ptr<std::atomic<qint64>> reserved_;
    std::vector<Entry> entries_;
    QThreadPool pool_; // last member: destroyed, and so waited for, first
};

} // namespace platform
