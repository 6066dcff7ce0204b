#include "app/logic/file_list.h"

#include <algorithm>
#include <iterator>

namespace {

// The sort key of one UTF-16 code unit. UTF-8 byte order is code point order; UTF-16
// code units keep that order except that surrogates (the halves of code points above
// U+FFFF) sit below U+E000..U+FFFF, so they are moved above them. ASCII a to z count as
// A to Z.
inline char16_t orderKey(char16_t u) {
    if (u >= u'a' && u <= u'z') return static_cast<char16_t>(u - 32);
    if (u >= 0xD800) return static_cast<char16_t>(u >= 0xE000 ? u - 0x800 : u + 0x2000);
    return u;
}

bool lessPath(const QString& a, const QString& b) {
    return compareFileListOrder(a, b) < 0;
}

} // namespace

int compareFileListOrder(QStringView a, QStringView b) {
    const qsizetype n = std::min(a.size(), b.size());
    const char16_t* pa = a.utf16();
    const char16_t* pb = b.utf16();
    int tie = 0; // the first difference of the unfolded code units
    for (qsizetype i = 0; i < n; ++i) {
        if (pa[i] == pb[i]) continue;
        const char16_t ka = orderKey(pa[i]);
        const char16_t kb = orderKey(pb[i]);
        if (ka != kb) return ka < kb ? -1 : 1;
        if (tie == 0) tie = pa[i] < pb[i] ? -1 : 1; // both ASCII letters here
    }
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    return tie;
}

PictureList::PictureList(QStringList paths) : entries_(std::move(paths)) {
    for (const QString& path : std::as_const(entries_))
        index_.insert(path, 0);
}

int PictureList::indexOf(const QString& path) const {
    const auto it = index_.constFind(path);
    if (it == index_.cend()) return -1;
    if (staleFrom_ < entries_.size()) {
        for (qsizetype i = staleFrom_; i < entries_.size(); ++i)
            index_[entries_[i]] = i;
        staleFrom_ = entries_.size();
    }
    return static_cast<int>(*it);
}

void PictureList::moved(qsizetype from) {
    staleFrom_ = std::min(staleFrom_, from);
}

void PictureList::insertSorted(const QString& path) {
    if (contains(path)) return;
    const auto at = std::lower_bound(entries_.cbegin(), entries_.cend(), path, lessPath);
    const qsizetype i = at - entries_.cbegin();
    entries_.insert(i, path);
    index_.insert(path, i);
    moved(i);
}

void PictureList::insertAllSorted(QStringList found) {
    found.removeIf([this](const QString& path) { return contains(path); });
    if (found.isEmpty()) return;
    std::sort(found.begin(), found.end(), lessPath);
    found.erase(std::unique(found.begin(), found.end()), found.end());
    for (const QString& path : std::as_const(found))
        index_.insert(path, 0);
    if (entries_.isEmpty()) {
        entries_ = std::move(found);
        moved(0);
        return;
    }
    // Each new path is placed by a search in the rest of the list, and the entries
    // between two places move over as a block without being compared: a few new paths
    // cost little even in a list of 100,000, where comparing every entry would reach
    // into memory all over the heap.
    QStringList merged;
    merged.reserve(entries_.size() + found.size());
    auto old = entries_.begin();
    for (QString& path : found) {
        // The search gallops from the last place, as new paths tend to land a short way
        // after one another.
        auto from = old;
        auto to = old;
        for (qsizetype step = 1; to != entries_.end() && lessPath(*to, path); step *= 2) {
            from = to + 1;
            to = entries_.end() - to > step ? to + step : entries_.end();
        }
        const auto at = std::lower_bound(from, to, path, lessPath);
        std::move(old, at, std::back_inserter(merged));
        moved(merged.size());
        merged.append(std::move(path));
        old = at;
    }
    std::move(old, entries_.end(), std::back_inserter(merged));
    entries_ = std::move(merged);
}

void PictureList::replace(qsizetype i, const QString& path) {
    if (entries_[i] == path) return;
    index_.remove(entries_[i]);
    entries_[i] = path;
    index_.insert(path, i);
}

void PictureList::removeAt(qsizetype i) {
    index_.remove(entries_[i]);
    entries_.removeAt(i);
    moved(i);
}

bool PictureList::remove(const QString& path) {
    const int i = indexOf(path);
    if (i < 0) return false;
    removeAt(i);
    return true;
}

void PictureList::clear() {
    entries_.clear();
    index_.clear();
    staleFrom_ = 0;
}

bool sameScanFolder(const QString& a, const QString& b) {
    auto bare = [](QStringView folder) {
        while (folder.size() > 1 && (folder.endsWith(u'/') || folder.endsWith(u'\\')))
            folder.chop(1);
        return folder;
    };
    return bare(a) == bare(b);
}

int indexAfterDelete(int browseDirection, int index, int count) {
    int next = -1;
    if (browseDirection == 1 && index >= 0 && index + 1 < count)
        next = index; // the follower moves into the deleted picture's place
    else if (browseDirection == 0 && index >= 1)
        next = index - 1;
    if (next == -1 && browseDirection != -1 && count >= 2) next = 0;
    return next;
}
