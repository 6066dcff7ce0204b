#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <initializer_list>

// FileList, the pictures of one folder: the order its entries are kept in, insertion at
// the right place, the lookup of a path, and the rules that pick a folder to scan and the
// picture to show after a delete.

// Compares two paths in FileList order: byte by byte over their UTF-8 encodings with only
// the ASCII letters a to z folded to A to Z, the shorter path first when one is the start
// of the other. No other letters are folded and digits are not read as numbers, so
// "Bild10" sorts before "Bild2", "_" after every letter and "Ä" after all of ASCII. Two
// paths equal but for the case of ASCII letters are then told apart by their unfolded
// bytes ("A.png" before "a.png"), so only the very same path compares equal.
// Returns a negative number, 0 or a positive number, like strcmp.
int compareFileListOrder(QStringView a, QStringView b);
inline bool lessInFileListOrder(QStringView a, QStringView b) {
    return compareFileListOrder(a, b) < 0;
}

// The ordered list of the full paths of a folder's pictures, with an index from each
// exact path to its position, so that looking a path up costs the same in a folder of
// 100,000 pictures as in one of ten. Paths are compared exactly: names that differ only
// in case are different files. Each path is held once.
class PictureList {
public:
    PictureList() = default;
    // Takes the entries in the order given (the caller vouches for it).
    PictureList(QStringList paths);
    PictureList(std::initializer_list<QString> paths) : PictureList(QStringList(paths)) {}

    qsizetype size() const { return entries_.size(); }
    bool isEmpty() const { return entries_.isEmpty(); }
    const QString& at(qsizetype i) const { return entries_.at(i); }
    const QString& operator[](qsizetype i) const { return entries_.at(i); }
    const QStringList& paths() const { return entries_; }
    QStringList::const_iterator begin() const { return entries_.cbegin(); }
    QStringList::const_iterator end() const { return entries_.cend(); }
    bool operator==(const QStringList& other) const { return entries_ == other; }

    // The position of path, compared exactly; -1 when it is not in the list.
    int indexOf(const QString& path) const;
    bool contains(const QString& path) const { return index_.contains(path); }

    // Inserts path in front of the first entry not less than it in FileList order. A path
    // already in the list is not added again.
    void insertSorted(const QString& path);
    // Inserts found: the same result as insertSorted for each path of found, in time
    // proportional to the two lengths (plus sorting found). Used by the folder scan,
    // which hands over the files it finds in batches.
    void insertAllSorted(QStringList found);
    // Gives entry i another path in place (the list is not sorted again).
    void replace(qsizetype i, const QString& path);
    void removeAt(qsizetype i);
    // Removes path's entry; false when it had none.
    bool remove(const QString& path);
    void clear();

private:
    // Entries from position from on have moved: their places in the index are renewed
    // at the next lookup, once for any number of changes in between.
    void moved(qsizetype from);

    QStringList entries_;
    // Every path of entries_ is a key; the positions are true below staleFrom_.
    mutable QHash<QString, qsizetype> index_;
    mutable qsizetype staleFrom_ = 0;
};

// Whether two folders name the same folder for the scan: byte for byte equal once each
// has lost its trailing separators.
bool sameScanFolder(const QString& a, const QString& b);

// The index, counted after the deletion, of the picture to show once entry index of a
// list of count entries has been deleted (index -1: the picture was not in the list);
// -1 for none. browseDirection is the last step: 1 forward, 0 backward, -1 none.
int indexAfterDelete(int browseDirection, int index, int count);
