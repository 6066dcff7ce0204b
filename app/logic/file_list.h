#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

// FileList, the pictures of one folder: the order its entries are kept in, insertion at
// the right place, the lookup of a path, and the rules that pick a folder to scan and the
// picture to show after a delete.

// Compares two paths in FileList order: byte by byte over their UTF-8 encodings with only
// the ASCII letters a to z folded to A to Z, the shorter path first when one is the start
// of the other. No other letters are folded and digits are not read as numbers, so
// "Bild10" sorts before "Bild2", "_" after every letter and "Ä" after all of ASCII.
// Returns a negative number, 0 or a positive number, like strcmp.
int compareFileListOrder(QStringView a, QStringView b);
inline bool lessInFileListOrder(QStringView a, QStringView b) {
    return compareFileListOrder(a, b) < 0;
}

// Inserts path in front of the first entry that is not less than it, so an entry that
// compares equal ends up behind the new one. The list is expected in FileList order.
void InsertSorted(QStringList& list, const QString& path);

// Inserts found, listed in that order, into list: the same result as InsertSorted for
// each path of found in turn, in time proportional to the two lengths (plus sorting
// found). Used by the folder scan, which hands over the files it finds in batches.
void insertAllSorted(QStringList& list, QStringList found);

// The index of the first entry equal to path when letter case is ignored; -1 when none.
// Case is ignored for every letter, not only ASCII, unlike the order above.
int indexInFileList(const QStringList& list, const QString& path);

// Whether two folders name the same folder for the scan: equal once each has a trailing
// separator and its ASCII letters are lowered.
bool sameScanFolder(const QString& a, const QString& b);

// The index, counted after the deletion, of the picture to show once entry index of a
// list of count entries has been deleted (index -1: the picture was not in the list);
// -1 for none. browseDirection is the last step: 1 forward, 0 backward, -1 none.
int indexAfterDelete(int browseDirection, int index, int count);
