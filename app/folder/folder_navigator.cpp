// The folder is read on a thread of the folder search; its files arrive here in turns of
// the event loop and are merged into FileList in one go per turn, so a folder of 100,000
// pictures is listed in well under a second while the window keeps answering. FileList
// itself is only ever changed on the thread that owns the navigator.
#include "app/folder/folder_navigator.h"

#include "app/logic/picture_kinds.h"
#include "app/waiting/wait_until.h"
#include "platform/system/os.h"

#include <utility>

namespace os = platform::os;

FolderNavigator::FolderNavigator(QObject* parent)
    : QObject(parent), search_(new platform::FolderSearch(this)) {
    search_->MaskInclude = kinds::folderMasks();
    search_->OnValidateFile = [this](const platform::FoundFile& file) {
        return validateFile(file);
    };
    search_->OnValidated = [this] { takeFound(); };
}

int FolderNavigator::markShown(const QString& path) {
    currentIndex_ = fileList_.indexOf(path);
    return currentIndex_;
}

// --- The scan ------------------------------------------------------------------------

void FolderNavigator::scan(const QString& folder) {
    // After a stopped scan the folder is listed again, whatever it is.
    if (!search_->stopped()) {
        if (sameScanFolder(folder, lastScanFolder_)) return;
        if (folder.isEmpty()) return;
        if (!os::folderExists(folder)) return;
    }
    // Pending events run below; a command among them may start a scan of its own, which
    // supersedes this one. This call then leaves FileList to it.
    const quint64 request = ++scanRequest_;
    stopScan();
    if (request != scanRequest_) return;

    fileList_.clear();
    scanFound_.clear();
    scanDropped_.clear();
    currentIndex_ = -1;
    search_->FromPath = folder;
    lastScanFolder_ = folder;
    emit scanStarting();
    letEventsRun();
    // Closed meanwhile: no scan is wanted any more.
    if (request != scanRequest_ || closed_) return;

    if (search_->start()) waitForScan(request);
    if (request != scanRequest_) return;
    letEventsRun();
}

void FolderNavigator::stopScan() {
    search_->Stop();
    scanFound_.clear();
}

void FolderNavigator::stopScanOfOtherFolder(const QString& folder) {
    if (search_->isSearching() && !sameScanFolder(folder, lastScanFolder_)) stopScan();
}

void FolderNavigator::close() {
    stopScan();
    closed_ = true;
}

// The scan's own turn of the event loop: runs events, the scan's among them, until the
// scan has ended or has been stopped, or a newer scan has taken its place.
void FolderNavigator::waitForScan(quint64 request) {
    waiting::waitUntil([&] { return request != scanRequest_ || !search_->isSearching(); });
}

void FolderNavigator::letEventsRun() {
    waiting::runPendingEvents();
}

bool FolderNavigator::validateFile(const platform::FoundFile& file) {
    if (!file.matchesMask) return false;
    const QString& folder = search_->currentFolder();
    QString path = folder.endsWith(u'/') || folder.endsWith(u'\\') ? folder + file.name
                                                                   : folder + u'/' + file.name;
    // Deleted or found gone while the scan ran: the listing may have been made before.
    if (scanDropped_.contains(path)) return false;
    scanFound_.append(std::move(path));
    return true;
}

bool FolderNavigator::takeFound() {
    if (scanFound_.isEmpty()) return false;
    fileList_.insertAllSorted(std::exchange(scanFound_, {}));
    return true;
}

// --- Browsing --------------------------------------------------------------------------

// Each candidate whose file is gone shortens the list, so the search ends after at most
// one round.
FolderNavigator::Step FolderNavigator::step(const QString& current, std::int32_t direction) {
    browseDirection_ = direction;
    Step step;
    while (!fileList_.isEmpty()) {
        const int n = count();
        int i = fileList_.indexOf(current);
        if (direction == kBackward) {
            if (--i < 0) i = n - 1;
        } else {
            if (++i >= n) i = 0;
        }
        if (os::fileExists(fileList_[i])) {
            step.path = fileList_[i];
            break;
        }
        drop(fileList_[i]);
        step.dropped = true;
    }
    return step;
}

QString FolderNavigator::following(const QString& current) const {
    if (fileList_.isEmpty()) return QString();
    const int i = fileList_.indexOf(current) + 1;
    return fileList_[i < count() ? i : 0];
}

QString FolderNavigator::preceding(const QString& current) const {
    int i = fileList_.indexOf(current);
    if (i >= 1)
        --i;
    else if (count() > 1)
        i = count() - 1;
    return i >= 0 ? fileList_[i] : QString();
}

QString FolderNavigator::afterFailure(const QString& current) const {
    if (browseDirection_ == kBackward) return preceding(current);
    if (browseDirection_ == kForward) return following(current);
    return QString();
}

QString FolderNavigator::deleted(const QString& path) {
    const int next = indexAfterDelete(browseDirection_, fileList_.indexOf(path), count());
    drop(path);
    if (!browsing() || next < 0 || next >= count()) return QString();
    return fileList_[next];
}

QStringList FolderNavigator::neighboursAhead(const QString& current) const {
    QStringList ahead;
    const int n = count();
    const int i = fileList_.indexOf(current);
    if (i < 0) return ahead;
    const int step = browseDirection_ == kBackward ? -1 : 1;
    for (const int offset : {step, 2 * step, -step}) {
        const QString& path = fileList_[((i + offset) % n + n) % n];
        if (path != current && !ahead.contains(path)) ahead << path;
    }
    return ahead;
}

void FolderNavigator::drop(const QString& path) {
    fileList_.remove(path);
    if (search_->isSearching()) scanDropped_.insert(path);
}

void FolderNavigator::renamed(const QString& from, const QString& to) {
    const int i = fileList_.indexOf(from);
    if (i >= 0) fileList_.replace(i, to);
}

QString FolderNavigator::renameFailed(const QString& path) {
    const int i = fileList_.indexOf(path);
    if (i < 0) return QString();
    fileList_.removeAt(i);
    return i < count() ? fileList_[i] : QString();
}
