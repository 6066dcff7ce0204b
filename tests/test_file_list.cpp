// FileList's order, insertion, lookup and the rules built on them, as tables.
#include "app/logic/file_list.h"
#include "fixtures.h"
#include "platform/system/os.h"

#include <algorithm>
#include <random>

namespace {

// Cuts a comparison result down to -1, 0 or 1, so the tables need not depend on its size. For -7
// the two tests give 0 and 1, hence -1.
int sign(int x) {
    return (x > 0) - (x < 0);
}

TEST(FileListOrder, ComparesUtf8BytesWithOnlyAsciiLettersFolded) {
    struct Case {
        const char* why;
        QString a, b;
        int expected;
    };
    // The byte order shows in a few rows. Folding up turns z (0x7A) into Z (0x5A), which is below
    // the underscore (0x5F). U+1F600 begins with 0xF0 in UTF-8 and U+FF21 with 0xEF, so the first
    // is greater, whereas as UTF-16 units its surrogate 0xD83D would be the smaller.
    const Case cases[] = {
        {"the letter after the full stop decides", "a.gif", "A.png", -1},
        {"case of ASCII letters does not count", "A.png", "b.JPG", -1},
        {"names equal but for ASCII case: upper case first", "IMG_1.jpg", "img_1.JPG", -1},
        {"the first case difference breaks the tie", "a.PNG", "A.png", 1},
        {"only the very same name compares equal", "a.png", "a.png", 0},
        {"case counts less than any later letter", "a.png", "B.png", -1},
        {"digits are not read as numbers", "Bild10.jpg", "Bild2.jpg", -1},
        {"the full stop sorts before digits", "A.png", "a10.gif", -1},
        {"the underscore sorts after every letter", "Zebra.jpg", "_x.jpg", -1},
        {"lower case letters fold up before the underscore", "zebra.jpg", "_x.jpg", -1},
        {"an umlaut sorts after all of ASCII", "_x.bmp", "Äpfel.jpg", -1},
        {"an umlaut sorts after a tilde", "~x.jpg", "äpfel.jpg", -1},
        {"umlauts are not folded", "Äpfel.jpg", "äpfel.jpg", -1},
        {"the shorter sorts first when it starts the longer", "Bild", "Bild.jpg", -1},
        {"characters above U+FFFF sort after the rest of the BMP",
         QString::fromUtf8("\U0001F600.jpg"), QString::fromUtf8("\uFF21.jpg"), 1},
        {"the first difference decides, not the length", "b", "aaaa", 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sign(compareFileListOrder(c.a, c.b)), c.expected) << c.why;
        // Swapping the names must turn the sign round. Sorting and binary search need this, or the
        // result would depend on which name is passed first.
        EXPECT_EQ(sign(compareFileListOrder(c.b, c.a)), -c.expected) << c.why << " (swapped)";
    }
}

TEST(FileListOrder, SortsAFolderAsTheViewerShowsIt) {
    QStringList names = {"Äpfel.jpg", "_x.bmp", "b.jpg", "a.png", "a2.gif", "a10.gif", "A.png"};
    std::sort(names.begin(), names.end(),
              [](const QString& a, const QString& b) { return lessInFileListOrder(a, b); });
    // The a names show three rules in a row: the case tie puts A.png before a.png, the full stop
    // comes before the digit 1, and 1 comes before 2 whatever number follows.
    EXPECT_EQ(names,
              QStringList({"A.png", "a.png", "a10.gif", "a2.gif", "b.jpg", "_x.bmp", "Äpfel.jpg"}));
}

TEST(FileListInsert, PutsThePathInFrontOfTheFirstEntryNotLessThanIt) {
    struct Case {
        const char* why;
        QStringList list;
        QString path;
        QStringList expected;
    };
    const Case cases[] = {
        {"into an empty list", {}, "/p/a.jpg", {"/p/a.jpg"}},
        {"between two entries",
         {"/p/a.jpg", "/p/c.jpg"},
         "/p/B.jpg",
         {"/p/a.jpg", "/p/B.jpg", "/p/c.jpg"}},
        {"upper case in front of its lower-case twin",
         {"/p/a.jpg", "/p/b.jpg"},
         "/p/A.jpg",
         {"/p/A.jpg", "/p/a.jpg", "/p/b.jpg"}},
        {"lower case behind its upper-case twin",
         {"/p/A.jpg", "/p/b.jpg"},
         "/p/a.jpg",
         {"/p/A.jpg", "/p/a.jpg", "/p/b.jpg"}},
        {"a path already there is not added again",
         {"/p/a.jpg", "/p/b.jpg"},
         "/p/b.jpg",
         {"/p/a.jpg", "/p/b.jpg"}},
        {"at the end", {"/p/a.jpg"}, "/p/_z.jpg", {"/p/a.jpg", "/p/_z.jpg"}},
        {"at the front", {"/p/b.jpg"}, "/p/a.jpg", {"/p/a.jpg", "/p/b.jpg"}},
    };
    for (const Case& c : cases) {
        PictureList list = c.list;
        list.insertSorted(c.path);
        EXPECT_EQ(list, c.expected) << c.why;
        // An insertion moves the entries behind it up by one, so the place of each entry is looked
        // up again, not just that of the new path.
        for (qsizetype i = 0; i < list.size(); ++i)
            EXPECT_EQ(list.indexOf(list[i]), i) << c.why;
    }
}

// The scan merges what it finds in batches; the result must be the list that inserting
// each path on its own gives, also among names equal but for case, and the index must
// find every entry at its place.
TEST(FileListInsert, BatchesGiveTheSameListAsOneByOneInsertion) {
    QStringList names;
    const char* stems[] = {"img_%1.jpg", "IMG_%1.JPG",  "Img_%1.jpg",  "bild%1.png",
                           "_%1.gif",    "Äpfel%1.bmp", "äpfel%1.bmp", "z%1.ico"};
    // Makes 480 names of which 184 are distinct: i % 23 gives 0 to 22, and 0 to 13 come a third
    // time. Shuffled, the repeats can fall within one batch or in different ones, and both kinds
    // must be dropped.
    for (int i = 0; i < 60; ++i)
        for (const char* stem : stems)
            names << "/fotos/" + QString::fromUtf8(stem).arg(i % 23);
    // The fixed seed keeps the random numbers the same from run to run, so a failure can be
    // repeated.
    std::mt19937 random(4711);
    // With 480 names, 64 leaves a last batch of 32, which mid() cuts short at the end of the list,
    // and 1000 takes all names in one merge.
    for (const int batch : {1, 3, 64, 1000}) {
        std::shuffle(names.begin(), names.end(), random);
        PictureList oneByOne = {"/fotos/M.jpg", "/fotos/m.jpg"};
        PictureList batched = oneByOne;
        for (const QString& name : names)
            oneByOne.insertSorted(name);
        for (qsizetype at = 0; at < names.size(); at += batch)
            batched.insertAllSorted(names.mid(at, batch));
        EXPECT_EQ(batched, oneByOne.paths()) << "batches of " << batch;
        // Checked apart from the equality above, which would also hold if both ways of inserting
        // went wrong alike.
        EXPECT_TRUE(
            std::is_sorted(batched.begin(), batched.end(), [](const QString& a, const QString& b) {
                return lessInFileListOrder(a, b);
            }));
        for (qsizetype i = 0; i < batched.size(); ++i)
            ASSERT_EQ(batched.indexOf(batched[i]), i) << "batches of " << batch;
    }
}

TEST(FileListLookup, FindsExactlyThePathGiven) {
    // A Latin-1 name, held with its own bytes.
    const QString latin1 = platform::os::pathFromNative("/p/b\xe4.png");
    // Äpfel.jpg stands before b.jpg, which is not the sorted order. The expected numbers are the
    // places in this literal, so building the list must not sort it and lookup must not rely on
    // order.
    const PictureList list = {"/p/A.png", "/p/a.png", "/p/Äpfel.jpg", "/p/b.jpg", latin1};
    struct Case {
        QString path;
        int expected;
    };
    // The misses differ from an entry by little: the case of a letter or umlaut, a space at the
    // end, or the case of the folder. Lookup folds nothing, unlike the order.
    const Case cases[] = {
        {"/p/A.png", 0},   {"/p/a.png", 1},  {"/p/Äpfel.jpg", 2}, {"/p/äpfel.jpg", -1},
        {"/p/B.jpg", -1},  {"/p/b.jpg", 3},  {latin1, 4},         {"", -1},
        {"/p/b.jpg ", -1}, {"/P/a.png", -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(list.indexOf(c.path), c.expected) << c.path.toStdString();
    EXPECT_EQ(PictureList().indexOf("/p/a.jpg"), -1);
}

// The index follows the entries through every change, also when lookups come between.
TEST(FileListLookup, StaysTrueThroughInsertsRemovalsAndRenames) {
    PictureList list;
    QStringList model;
    std::mt19937 random(815);
    for (int round = 0; round < 400; ++round) {
        // Five letters and 40 numbers allow 200 paths over 400 rounds, so paths come up again and
        // the changes meet both present and absent entries.
        const QString path =
            QStringLiteral("/p/%1%2.jpg").arg(QChar(u"aAbB_"[random() % 5])).arg(random() % 40);
        // Two of the four values insert, so insertions are about twice as frequent as removals and
        // the list does not stay near empty.
        switch (random() % 4) {
        case 0:
        case 1:
            list.insertSorted(path);
            if (!model.contains(path))
                model.insert(
                    std::lower_bound(model.begin(), model.end(), path, lessInFileListOrder), path);
            break;
        case 2:
            EXPECT_EQ(list.remove(path), model.removeOne(path));
            break;
        case 3:
            // An empty model would make the remainder below divide by zero, and a path already
            // present would end up in the list twice.
            if (!model.isEmpty() && !model.contains(path)) {
                const qsizetype i = random() % model.size();
                // The new path takes the old one's place without being sorted in, so only the
                // index changes for it.
                list.replace(i, path);
                model[i] = path;
            }
            break;
        }
        // Checking each seventh round lets several changes pile up between lookups. Round 399 is
        // 57 times 7, so the final state is checked too.
        if (round % 7 == 0) {
            ASSERT_EQ(list, model);
            for (qsizetype i = 0; i < model.size(); ++i)
                ASSERT_EQ(list.indexOf(model[i]), i) << round;
        }
    }
}

TEST(ScanFolder, SameFolderComparesExactlyButForTrailingSeparators) {
    struct Case {
        QString a, b;
        bool same;
    };
    // Case counts here even for ASCII letters, unlike in the list order, since folders that differ
    // in case can be different folders on disk.
    const Case cases[] = {
        {"/fotos/", "/fotos/", true},
        {"/fotos", "/fotos/", true},
        {"/fotos/", "/fotos//", true},
        {"/Fotos/Urlaub/", "/fotos/URLAUB", false},
        {"/fotos/Urlaub/", "/fotos/urlaub/", false},
        {"/fotos/Ä/", "/fotos/ä/", false},
        {"/fotos/a/", "/fotos/b/", false},
        {"/", "/", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(sameScanFolder(c.a, c.b), c.same)
            << c.a.toStdString() << " | " << c.b.toStdString();
}

TEST(DeleteOutcome, PicksTheNeighbourInTheDirectionOfTheLastStep) {
    struct Case {
        const char* why;
        int direction, index, count, expected;
    };
    // The count is the one before the deletion. With 3 entries, deleting index 1 going forward
    // gives 1, as the follower slides down; deleting index 2 leaves places 0 and 1, so it wraps to
    // 0. Direction 1 is forward, 0 backward, and -1 means no step yet, which gives no neighbour.
    const Case cases[] = {
        {"the only entry, forward", 1, 0, 1, -1},
        {"the only entry, backward", 0, 0, 1, -1},
        {"not in a list of one", 1, -1, 1, -1},
        {"not in an empty list", 0, -1, 0, -1},
        {"opened, no step since", -1, 1, 3, -1},
        {"opened, not in the list", -1, -1, 3, -1},
        {"forward, the follower moves into its place", 1, 1, 3, 1},
        {"forward from the first", 1, 0, 3, 0},
        {"forward, the last wraps to the first", 1, 2, 3, 0},
        {"backward, the one before", 0, 2, 3, 1},
        {"backward, the first gives the new first", 0, 0, 3, 0},
        {"forward, not in the list", 1, -1, 2, 0},
        {"backward, not in the list", 0, -1, 5, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(indexAfterDelete(c.direction, c.index, c.count), c.expected) << c.why;
}

} // namespace
