#include "platform/picture/shown_picture.h"

#include "platform/codecs/colour/colour_transform.h"
#include "platform/codecs/image_io.h"

#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>
#include <QtConcurrent/qtconcurrenttask.h>

#include <future>
#include <mutex>

namespace platform {
namespace {

// The picture read, and for some kinds decoded, while the application starts.
struct Early {
    QString path;
    FileStamp stamp;
    std::shared_future<PictureFile> file; // ready once read and checked
    QFuture<Decoded> full;                // a null picture for kinds decoded at screen size
    QFuture<Decoded> first;               // of those, decoded at the window's size once told
    QByteArray firstProfile;              // the screen profile first is converted to
};

std::mutex earlyMutex;
std::optional<Early> early;
// The screen profile the window told last: the early decode at screen size is converted to
// it on its thread.
QByteArray earlyScreenProfile;

// Kinds decoded at their screen size wait for the window to tell that size.
bool decodedEarly(const PictureFile& file) {
    return file.ok() && !file.size.isEmpty() && !decodesScaled(file);
}

// The early read for path, when there is one and the file is unchanged since. Any early
// read is given up here.
std::optional<Early> takeEarly(const QString& path) {
    std::optional<Early> e;
    {
        const std::lock_guard lock(earlyMutex);
        e = std::move(early);
        early.reset();
    }
    if (!e || e->path != path || stampOf(path) != e->stamp) return std::nullopt;
    return e;
}

ShownPicture::First failed(const LoadFailure& error) {
    return {QImage(), QImage(), QByteArray(), QSize(), error};
}

// The priority of a full decode that the window waits for (nothing of its picture is on
// show yet, or a command needs its pixels): before any decode ahead still queued.
constexpr int kBeforeAhead = 1;
// The priority of a full decode wanted while the first picture stays on show: after the
// decodes ahead already asked for, which are small and quick and would otherwise be held,
// their reading and decoding included, beside the full picture.
constexpr int kAfterAhead = 0;

} // namespace

void ShownPicture::startEarly(const QString& path) {
    const std::lock_guard lock(earlyMutex);
    if (early) return;
    auto read = std::make_shared<std::promise<PictureFile>>();
    Early e{path, stampOf(path), read->get_future().share(), {}, {}, {}};
    e.full = QtConcurrent::run([path, read] {
        PictureFile file = readPictureFile(path);
        read->set_value(file);
        // The transform for the file's profile is made while the window is being built;
        // most screens are sRGB.
        if (file.ok()) colour::prepare(embeddedProfile(file.data, file.decoder));
        return decodedEarly(file) ? decodePictureFile(file) : Decoded();
    });
    early = std::move(e);
}

void ShownPicture::decodeEarlyAt(const QString& path, const ScreenSize& screen) {
    const std::lock_guard lock(earlyMutex);
    if (!early || early->path != path || early->first.isValid()) return;
    const QByteArray screenProfile = earlyScreenProfile;
    // Queued after the read on the same pool, so that the read has begun, or ended, by the
    // time this waits for it. Its colours are converted there too.
    early->firstProfile = screenProfile;
    early->first = QtConcurrent::run([file = early->file, screen, screenProfile] {
        const PictureFile& read = file.get();
        if (!decodesScaled(read)) return Decoded();
        const QSize shown = sizeOnScreen(read.size, screen);
        if (shown == read.size) return Decoded();
        Decoded first = decodePictureFile(read, shown);
        colour::convertForScreen(first, screenProfile);
        return first;
    });
}

ShownPicture::ShownPicture(QObject* parent) : QObject(parent) {
    threads_.setMaxThreadCount(1);
}

ShownPicture::~ShownPicture() {
    drop();
}

ShownPicture::First ShownPicture::show(const QString& path, const ScreenSize& screen) {
    drop();
    ++showing_;
    stamp_ = stampOf(path);
    if (std::optional<Early> e = takeEarly(path)) {
        PictureFile file = e->file.get();
        if (e->first.isValid() && decodesScaled(file)) {
            // Taken when decoded at the size the picture is to be shown at now.
            Decoded first = e->first.result();
            if (first.ok() && first.image.size() == sizeOnScreen(file.size, screen)) {
                const QSize size = file.size;
                pending_ = Job{std::move(file), path};
                if (e->firstProfile != screenProfile_) first.shown = QImage();
                return firstOf(std::move(first), size);
            }
        }
        if (!decodedEarly(file)) return fromFile(std::move(file), path, screen);
        // Decoded before the screen was known: its colours are converted on the thread.
        full_ = e->full.then(&threads_, [profile = screenProfile_](Decoded full) {
            colour::convertForScreen(full, profile);
            return full;
        });
        watch();
        return {QImage(), QImage(), QByteArray(), file.size, {}};
    }
    if (std::optional<AheadPicture> ahead = ahead_.take(path)) {
        if (!ahead->complete()) pending_ = Job{std::nullopt, path};
        return {std::move(ahead->image),
                std::move(ahead->shown),
                std::move(ahead->profile),
                ahead->fullSize,
                {}};
    }
    // A picture that was not ahead is elsewhere: the decodes ahead still queued would only
    // hold up its own.
    ahead_.keepAhead({}, {});
    return fromFile(readPictureFile(path), path, screen);
}

// A picture larger than the screen, of a kind decoded at its screen size, is decoded at
// that size here, its full decode waiting until it is asked for; any other picture is
// decoded in full on the thread at once.
ShownPicture::First ShownPicture::fromFile(PictureFile file, const QString& path,
                                           const ScreenSize& screen) {
    if (!file.ok()) return failed(file.error);
    const QSize size = file.size;
    const QSize shown = sizeOnScreen(size, screen);
    if (shown != size && decodesScaled(file)) {
        Decoded first = decodePictureFile(file, shown);
        if (!first.ok()) return failed(first.error);
        pending_ = Job{std::move(file), path};
        return firstOf(std::move(first), size);
    }
    // A size the header does not tell is known only once decoded, here.
    if (size.isEmpty()) {
        Decoded full = decodePictureFile(file);
        if (!full.ok()) return failed(full.error);
        const QSize decoded = full.image.size();
        return firstOf(std::move(full), decoded);
    }
    pending_ = Job{std::move(file), path};
    launch(kBeforeAhead);
    return {QImage(), QImage(), QByteArray(), size, {}};
}

ShownPicture::First ShownPicture::firstOf(Decoded decoded, QSize fullSize) const {
    if (decoded.shown.isNull()) colour::convertForScreen(decoded, screenProfile_);
    return {std::move(decoded.image),
            std::move(decoded.shown),
            std::move(decoded.iccProfile),
            fullSize,
            {}};
}

void ShownPicture::setScreenProfile(const QByteArray& icc) {
    screenProfile_ = icc;
    {
        const std::lock_guard lock(earlyMutex);
        earlyScreenProfile = icc;
    }
    ahead_.setScreenProfile(icc);
}

void ShownPicture::wantFull() {
    launch(kAfterAhead);
}

void ShownPicture::launch(int priority) {
    if (!pending_) return;
    auto wanted = std::make_shared<std::atomic<bool>>(true);
    wanted_ = wanted;
    // A picture dropped meanwhile is not decoded, or not kept once decoded.
    full_ = QtConcurrent::task([job = std::move(*pending_), wanted, profile = screenProfile_] {
                const Decoded dropped{QImage(),
                                      {LoadError::Dropped, QStringLiteral("no longer on show")}};
                if (!wanted->load()) return dropped;
                Decoded full = decodePictureFile(job.file ? *job.file : readPictureFile(job.path));
                if (!wanted->load()) return dropped;
                colour::convertForScreen(full, profile);
                return wanted->load() ? full : dropped;
            })
                .onThreadPool(threads_)
                .withPriority(priority)
                .spawn();
    pending_.reset();
    watch();
}

void ShownPicture::watch() {
    // A waiting thread may run the decode itself when it is still queued; the watcher's
    // news is posted either way, so what reacts to it never runs inside that wait.
    const quint64 showing = showing_;
    auto* watcher = new QFutureWatcher<Decoded>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, showing] {
        watcher->deleteLater();
        if (showing == showing_ && full_.isValid()) emit fullDecodeEnded();
    });
    watcher->setFuture(full_);
}

Decoded ShownPicture::takeFull() {
    // Taken out of the future, so that nothing holding the future holds the picture too.
    Decoded full = fullEnded()
                       ? full_.takeResult()
                       : Decoded{QImage(), {LoadError::Dropped, QStringLiteral("no decode")}};
    drop();
    return full;
}

Decoded ShownPicture::waitForFull() {
    launch(kBeforeAhead);
    if (!full_.isValid()) return {QImage(), {LoadError::Dropped, QStringLiteral("no decode")}};
    QFuture<Decoded> decode = full_; // the shared state lives until the wait is over
    decode.waitForFinished();
    return takeFull();
}

void ShownPicture::drop() {
    if (wanted_) wanted_->store(false);
    wanted_.reset();
    pending_.reset();
    // An ended decode's picture lives in the future's shared state, which its watcher (kept
    // until its news has been delivered and it is deleted, maybe only when a nested event
    // loop has ended) and an early read share too. Taken out here, the pixels go now,
    // before the next picture's full decode can start.
    if (full_.isValid() && full_.isFinished() && full_.resultCount() > 0) full_.takeResult();
    full_ = {};
}

} // namespace platform
