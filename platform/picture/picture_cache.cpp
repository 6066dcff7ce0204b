#include "platform/picture/picture_cache.h"

#include "platform/codecs/colour/colour_transform.h"
#include "platform/core/picture_limits.h"

#include <QtConcurrent/qtconcurrenttask.h>

#include <algorithm>

namespace platform {
namespace {

// Pixels of a picture of size as the decoders deliver them (at most four bytes a pixel).
qint64 pixelBytes(QSize size) {
    return qint64(size.width()) * size.height() * 4;
}

} // namespace

QSize sizeOnScreen(QSize fullSize, const ScreenSize& screen) {
    if (!screen || fullSize.isEmpty()) return fullSize;
    const QSize shown = screen(fullSize);
    if (shown.isEmpty() || shown.width() >= fullSize.width() || shown.height() >= fullSize.height())
        return fullSize;
    return shown;
}

// Holds bytes of the budget for as long as a decode ahead or its picture lives.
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
        bytes_ += bytes;
        return true;
    }
    // Gives back what is held beyond bytes.
    void shrinkTo(qint64 bytes) {
        if (bytes >= bytes_) return;
        total_->fetch_sub(bytes_ - bytes);
        bytes_ = bytes;
    }

private:
    std::shared_ptr<std::atomic<qint64>> total_;
    qint64 bytes_ = 0;
};

namespace {

// Reads, checks and decodes the file at path at its screen size, when its pixels fit in
// the budget. A file whose kind decodes it at a size (JPEG, HEIF, WebP; PNG, BMP and TIFF row
// by row) is decoded straight at that size; others are decoded in full and scaled down, the
// full picture counting against the budget until it is gone.
PictureCache::Result decodeAhead(const QString& path, const ScreenSize& screen,
                                 const QByteArray& screenProfile,
                                 const std::weak_ptr<Reservation>& wanted) {
    // The entry holds the reservation; once it is gone, the picture is no longer wanted.
    const std::shared_ptr<Reservation> reservation = wanted.lock();
    if (!reservation) return {{}, {LoadError::Dropped, QStringLiteral("no longer ahead")}};
    PictureFile file = readPictureFile(path);
    if (!file.ok()) return {{}, file.error};
    if (file.size.isEmpty()) return {{}, {LoadError::Damaged, QStringLiteral("size unknown")}};
    const QSize shown = sizeOnScreen(file.size, screen);
    const bool direct = shown == file.size || decodesScaled(file);
    if (!reservation->reserve(pixelBytes(direct ? shown : file.size), PictureCache::kMaxAheadBytes))
        return {{}, {LoadError::TooLarge, QStringLiteral("over the budget for pictures ahead")}};
    Decoded decoded = decodePictureFile(file, direct ? shown : QSize());
    if (!decoded.ok()) return {{}, decoded.error};
    if (decoded.image.size() != shown)
        decoded.image = decoded.image.scaled(shown, Qt::IgnoreAspectRatio,
                                             scalingMode(decoded.image.size(), shown));
    reservation->shrinkTo(decoded.image.sizeInBytes());
    // A picture in other colours than the screen's is held twice: as its file has it, for
    // the picture on show to be written from, and converted, for the screen.
    colour::convertForScreen(decoded, screenProfile);
    if (decoded.shown.cacheKey() != decoded.image.cacheKey() &&
        !reservation->reserve(decoded.shown.sizeInBytes(), PictureCache::kMaxAheadBytes))
        return {{}, {LoadError::TooLarge, QStringLiteral("over the budget for pictures ahead")}};
    return {{std::move(decoded.image), std::move(decoded.shown), std::move(decoded.iccProfile),
             file.size},
            {}};
}

} // namespace

PictureCache::PictureCache(QThreadPool& threads)
    : reserved_(std::make_shared<std::atomic<qint64>>(0)), pool_(threads) {}

PictureCache::~PictureCache() = default;

void PictureCache::keepAhead(const QStringList& paths, const ScreenSize& screen) {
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
        QFuture<Result> future = QtConcurrent::task([path, screen, profile = screenProfile_,
                                                     wanted = std::weak_ptr(reservation)] {
                                     return decodeAhead(path, screen, profile, wanted);
                                 })
                                     .onThreadPool(pool_)
                                     .spawn();
        entries_.push_back({stamp, std::move(future), std::move(reservation)});
    }
}

void PictureCache::setScreenProfile(const QByteArray& icc) {
    if (icc == screenProfile_) return;
    screenProfile_ = icc;
    entries_.clear();
}

std::optional<AheadPicture> PictureCache::take(const QString& path) {
    const auto it = std::find_if(entries_.begin(), entries_.end(),
                                 [&](const Entry& e) { return e.stamp.path == path; });
    if (it == entries_.end()) return std::nullopt;
    Entry entry = std::move(*it);
    entries_.erase(it);
    if (stampOf(path) != entry.stamp) return std::nullopt;
    entry.future.waitForFinished();
    Result result = entry.future.result();
    if (result.error.failed() || result.picture.image.isNull()) return std::nullopt;
    return std::move(result.picture);
}

QStringList PictureCache::heldPaths() const {
    QStringList paths;
    for (const Entry& e : entries_)
        paths << e.stamp.path;
    return paths;
}

QList<QSize> PictureCache::heldSizes() const {
    QList<QSize> sizes;
    for (const Entry& e : entries_)
        if (e.future.isFinished()) sizes << e.future.result().picture.image.size();
    return sizes;
}

} // namespace platform
