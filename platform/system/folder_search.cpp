#include "platform/system/folder_search.h"

#include "platform/system/os.h"

#include <QElapsedTimer>
#include <QMetaObject>

#include <atomic>
#include <deque>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace platform {

// What the listing thread and the owner share. The thread holds its own reference, so
// the owner can abandon a listing at any time without waiting for the thread.
struct FolderSearch::Listing {
    std::atomic<bool> cancelled{false};
    std::mutex mutex;
    // Guarded by mutex:
    FolderSearch* owner = nullptr; // null once abandoned: the thread then posts nothing
    std::deque<FoundFile> ready;   // listed, not yet handed to the owner
    bool done = false;             // the thread has listed its last file
    bool wakePending = false;      // a delivery is queued on the owner's thread
};

namespace {

// A listed name is kept once this many have gathered or this many milliseconds have
// passed, so a slow disk still shows its first files at once.
constexpr size_t kFlushFiles = 256;
constexpr qint64 kFlushMs = 5;

bool sameLetter(QChar a, QChar b) {
    auto fold = [](char16_t c) { return c >= u'a' && c <= u'z' ? char16_t(c - 32) : c; };
    return fold(a.unicode()) == fold(b.unicode());
}

bool isDirectory(const QString& path) {
    struct stat st {};
    return ::stat(os::nativePath(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A regular file once links are followed. The entry's own type saves a stat where the
// file system reports it.
bool isRegularFile(int dirFd, const dirent* entry) {
    if (entry->d_type == DT_REG) return true;
    if (entry->d_type != DT_LNK && entry->d_type != DT_UNKNOWN) return false;
    struct stat st {};
    return ::fstatat(dirFd, entry->d_name, &st, 0) == 0 && S_ISREG(st.st_mode);
}

// Hands the files gathered so far to the owner and, when none is queued yet, queues a
// delivery on the owner's thread. Returns false once the owner has abandoned the listing.
bool handOver(const std::shared_ptr<FolderSearch::Listing>& listing, quint64 run,
              std::vector<FoundFile>& files, bool done, void (*post)(FolderSearch*, quint64)) {
    std::lock_guard lock(listing->mutex);
    if (!listing->owner) return false;
    for (FoundFile& f : files)
        listing->ready.push_back(std::move(f));
    files.clear();
    listing->done = done;
    if (!listing->wakePending) {
        listing->wakePending = true;
        post(listing->owner, run);
    }
    return true;
}

void listFolder(std::shared_ptr<FolderSearch::Listing> listing, quint64 run, QString folder,
                QStringList masks, void (*post)(FolderSearch*, quint64)) {
    std::vector<FoundFile> files;
    if (DIR* dir = ::opendir(os::nativePath(folder).constData())) {
        const int fd = ::dirfd(dir);
        bool first = true;
        QElapsedTimer sinceHandOver;
        sinceHandOver.start();
        // A read error ends the listing like its end: what was found so far stays.
        while (!listing->cancelled.load(std::memory_order_relaxed)) {
            const dirent* entry = ::readdir(dir);
            if (!entry) break;
            if (entry->d_name[0] == '.' || !isRegularFile(fd, entry)) continue;
            QString name = os::pathFromNative(entry->d_name);
            bool matches = false;
            for (const QString& mask : masks)
                if ((matches = FolderSearch::matchesMask(name, mask))) break;
            files.push_back({std::move(name), matches});
            if (first || files.size() >= kFlushFiles || sinceHandOver.elapsed() >= kFlushMs) {
                first = false;
                sinceHandOver.restart();
                if (!handOver(listing, run, files, false, post)) break;
            }
        }
        ::closedir(dir);
    }
    handOver(listing, run, files, true, post);
}

} // namespace

FolderSearch::FolderSearch(QObject* parent) : QObject(parent) {}

FolderSearch::~FolderSearch() {
    abandonListing();
}

bool FolderSearch::matchesMask(const QString& name, const QString& mask) {
    qsizetype n = 0, m = 0, starAt = -1, resumeAt = 0;
    while (n < name.size()) {
        if (m < mask.size() && mask[m] == u'*') {
            starAt = m++;
            resumeAt = n;
        } else if (m < mask.size() && (mask[m] == u'?' || sameLetter(mask[m], name[n]))) {
            ++m;
            ++n;
        } else if (starAt >= 0) {
            m = starAt + 1; // let the last star take one more character
            n = ++resumeAt;
        } else {
            return false;
        }
    }
    while (m < mask.size() && mask[m] == u'*')
        ++m;
    return m == mask.size();
}

bool FolderSearch::start() {
    if (searching_ || FromPath.isEmpty() || !isDirectory(FromPath)) return false;
    stopped_ = false;
    searching_ = true;
    accepted_ = 0;
    folder_ = FromPath;
    listing_ = std::make_shared<Listing>();
    listing_->owner = this;
    std::thread(listFolder, listing_, ++run_, FromPath, MaskInclude, &queueDelivery).detach();
    return true;
}

void FolderSearch::Stop() {
    if (!searching_) return;
    searching_ = false;
    stopped_ = true;
    ++run_; // deliveries already queued for the stopped search find another run and do nothing
    abandonListing();
    if (OnAbort) OnAbort();
    if (OnTerminate) OnTerminate();
}

void FolderSearch::abandonListing() {
    if (!listing_) return;
    listing_->cancelled = true;
    {
        std::lock_guard lock(listing_->mutex);
        listing_->owner = nullptr;
        listing_->ready.clear();
    }
    listing_.reset();
}

void FolderSearch::deliver(quint64 run) {
    if (run != run_ || !searching_) return;
    std::vector<FoundFile> turn;
    bool more = false;
    bool done = false;
    {
        std::lock_guard lock(listing_->mutex);
        const size_t take = std::min(listing_->ready.size(), size_t(std::max(1, FilesPerTurn)));
        turn.reserve(take);
        for (size_t i = 0; i < take; ++i) {
            turn.push_back(std::move(listing_->ready.front()));
            listing_->ready.pop_front();
        }
        more = !listing_->ready.empty();
        done = listing_->done && !more;
        // Queue the next turn ourselves when files are left; otherwise the thread does.
        listing_->wakePending = more;
    }
    for (const FoundFile& file : turn) {
        if (OnValidateFile && OnValidateFile(file)) ++accepted_;
        if (run != run_) return; // stopped from inside the handler
    }
    if (!turn.empty() && OnValidated) OnValidated();
    if (run != run_) return;
    if (more)
        queueDelivery(this, run);
    else if (done)
        finish();
}

void FolderSearch::finish() {
    searching_ = false;
    abandonListing();
    if (OnTerminate) OnTerminate();
}

void FolderSearch::queueDelivery(FolderSearch* owner, quint64 run) {
    // Runs on the owner's thread; Qt drops it if the owner is gone by then.
    QMetaObject::invokeMethod(
        owner, [owner, run] { owner->deliver(run); }, Qt::QueuedConnection);
}

} // namespace platform
