#include "platform/picture_cache.h"

#include <QtConcurrent/qtconcurrenttask.h>

#include <algorithm>

namespace platform {
namespace {

// Pixels of a picture of size as the decoders deliver them (at most four bytes a pixel).
qint64 pixelBytes(QSize size) {
    return qint64(size.width()) * size.height() * 4;
}

// Holds bytes of the budget for as long as a decode ahead or its picture lives.
} // namespace

class Reservation {
public:
    explicit Reservation(std::shared_ptr<std::atomic<qint64>> total) : total_(std::move(total)) {}
    ~Reservation() { total_->fetch_sub(bytes_); }
    Reservation(const Reservation&) = delete;
    Reservation& operator=(const Reservation&) = delete;

    // Takes bytes when the budget has room for them.
    bool reserve(qint64 bytes, qint64 limit) {
        qint64 now = total_->load();
        do {
            if (now + bytes > limit) return false;
        } while (!total_->compare_exchange_weak(now, now + bytes));
        bytes_ = bytes;
        return true;
    }

private:
    std::shared_ptr<std::atomic<qint64>> total_;
    qint64 bytes_ = 0;
};

namespace {

// Reads, checks and decodes the file at path, when its pixels fit in the budget.
Decoded decodeAhead(const QString& path, const std::shared_ptr<Reservation>& reservation) {
    PictureFile file = readPictureFile(path);
    if (!file.ok()) return {QImage(), file.error};
    if (file.size.isEmpty())
        return {QImage(), {LoadError::Damaged, QStringLiteral("size unknown")}};
    if (!reservation->reserve(pixelBytes(file.size), PictureCache::kMaxAheadBytes))
        return {QImage(),
                {LoadError::TooLarge, QStringLiteral("over the budget for pictures ahead")}};
    return decodePictureFile(file);
}

} // namespace

PictureCache::PictureCache() : reserved_(std::make_shared<std::atomic<qint64>>(0)) {
    // Two threads: the full picture and one neighbour can be decoded side by side.
    pool_.setMaxThreadCount(2);
}

PictureCache::~PictureCache() {
    entries_.clear();
    pool_.waitForDone();
}

QFuture<Decoded> PictureCache::decodeFull(PictureFile file) {
    return QtConcurrent::task([file = std::move(file)] { return decodePictureFile(file); })
        .onThreadPool(pool_)
        .withPriority(1)
        .spawn();
}

void PictureCache::hold(const FileStamp& stamp, const QImage& picture) {
    if (stamp.size < 0 || picture.isNull()) return;
    std::erase_if(entries_, [&](const Entry& e) { return e.stamp.path == stamp.path; });
    auto reservation = std::make_shared<Reservation>(reserved_);
    if (!reservation->reserve(picture.sizeInBytes(), kMaxAheadBytes)) return;
    entries_.push_back(
        {stamp, QtFuture::makeReadyFuture(Decoded{picture, {}}), std::move(reservation)});
}

void PictureCache::keepAhead(const QStringList& paths) {
    QStringList wanted = paths.mid(0, kMaxAhead);
    std::erase_if(entries_, [&](const Entry& e) { return !wanted.contains(e.stamp.path); });
    for (const QString& path : wanted) {
        const bool held = std::any_of(entries_.begin(), entries_.end(),
                                      [&](const Entry& e) { return e.stamp.path == path; });
        if (held) continue;
        const FileStamp stamp = stampOf(path);
        if (stamp.size < 0) continue;
        // The decode and the entry share the reservation: its bytes count until both the
        // decode has ended and the entry is dropped or taken.
        auto reservation = std::make_shared<Reservation>(reserved_);
        QFuture<Decoded> future =
            QtConcurrent::task([path, reservation] { return decodeAhead(path, reservation); })
                .onThreadPool(pool_)
                .spawn();
        entries_.push_back({stamp, std::move(future), std::move(reservation)});
    }
}

std::optional<QImage> PictureCache::take(const QString& path) {
    const auto it = std::find_if(entries_.begin(), entries_.end(),
                                 [&](const Entry& e) { return e.stamp.path == path; });
    if (it == entries_.end()) return std::nullopt;
    Entry entry = std::move(*it);
    entries_.erase(it);
    if (stampOf(path) != entry.stamp) return std::nullopt;
    entry.future.waitForFinished();
    Decoded decoded = entry.future.result();
    if (!decoded.ok()) return std::nullopt;
    return std::move(decoded.image);
}

QStringList PictureCache::heldPaths() const {
    QStringList paths;
    for (const Entry& e : entries_)
        paths << e.stamp.path;
    return paths;
}

} // namespace platform
