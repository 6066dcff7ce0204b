#include "app/logic/file_list.h"

#include "app/logic/picture_kinds.h"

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
    for (qsizetype i = 0; i < n; ++i) {
        if (pa[i] == pb[i]) continue;
        const char16_t ka = orderKey(pa[i]);
        const char16_t kb = orderKey(pb[i]);
        if (ka != kb) return ka < kb ? -1 : 1;
    }
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

void InsertSorted(QStringList& list, const QString& path) {
    const auto at = std::lower_bound(list.cbegin(), list.cend(), path, lessPath);
    list.insert(at - list.cbegin(), path);
}

void insertAllSorted(QStringList& list, QStringList found) {
    if (found.isEmpty()) return;
    // One-by-one insertion puts each path in front of the equal ones before it, so among
    // equal paths the one listed last comes first: reverse, then sort stably.
    std::reverse(found.begin(), found.end());
    std::stable_sort(found.begin(), found.end(), lessPath);
    if (list.isEmpty()) {
        list = std::move(found);
        return;
    }
    // Each new path is placed by a search in the rest of the list, and the entries
    // between two places move over as a block without being compared: a few new paths
    // cost little even in a list of 100,000, where comparing every entry would reach
    // into memory all over the heap.
    QStringList merged;
    merged.reserve(list.size() + found.size());
    auto old = list.begin();
    for (QString& path : found) {
        // In front of an equal entry already in the list. The search gallops from the
        // last place, as new paths tend to land a short way after one another.
        auto from = old;
        auto to = old;
        for (qsizetype step = 1; to != list.end() && lessPath(*to, path); step *= 2) {
            from = to + 1;
            to = list.end() - to > step ? to + step : list.end();
        }
        const auto at = std::lower_bound(from, to, path, lessPath);
        std::move(old, at, std::back_inserter(merged));
        merged.append(std::move(path));
        old = at;
    }
    std::move(old, list.end(), std::back_inserter(merged));
    list = std::move(merged);
}

int indexInFileList(const QStringList& list, const QString& path) {
    for (qsizetype i = 0; i < list.size(); ++i)
        if (list[i].compare(path, Qt::CaseInsensitive) == 0) return static_cast<int>(i);
    return -1;
}

bool sameScanFolder(const QString& a, const QString& b) {
    auto normal = [](QString folder) {
        if (!folder.endsWith(u'/') && !folder.endsWith(u'\\')) folder += u'/';
        return kinds::lowerAscii(folder);
    };
    return normal(a) == normal(b);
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
