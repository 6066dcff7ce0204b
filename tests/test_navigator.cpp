// The folder navigator on its own, without any window: where a step leads, what follows a
// deleted or failed picture, the neighbours decoded ahead, renames, and the scan with
// browsing and deleting between its turns. Lists are names in a temporary folder; the
// files exist wherever a rule looks at the disk.
#include "app/folder/folder_navigator.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

// Lets failures print paths and texts readably.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace {

constexpr std::int32_t kNone = FolderNavigator::kNoStep;
constexpr std::int32_t kBack = FolderNavigator::kBackward;
constexpr std::int32_t kFwd = FolderNavigator::kForward;

class Navigator : public ::testing::Test {
protected:
    QTemporaryDir dir;
    FolderNavigator nav;

    QString path(const QString& name) const { return name.isEmpty() ? name : dir.filePath(name); }
    QStringList paths(const QStringList& names) const {
        QStringList out;
        for (const QString& n : names)
            out << path(n);
        return out;
    }
    void touch(const QStringList& names) const {
        for (const QString& n : names) {
            QFile f(path(n));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << n.toStdString();
        }
    }
    // The list holds names in this order, each a file on disk.
    void listed(const QStringList& names) {
        touch(names);
        nav.FileList() = paths(names);
    }
    // What the list holds, as names.
    QStringList names() const {
        QStringList out;
        for (const QString& p : nav.FileList())
            out << QFileInfo(p).fileName();
        return out;
    }
    // Runs events for ms milliseconds.
    static void runEventsFor(int ms) {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < ms)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
};

const QStringList kAbc = {"a.png", "b.png", "c.png"};

// From current in list, in direction, a step leads to target ("": none).
struct StepCase {
    const char* why;
    QStringList list;
    const char* current;
    std::int32_t direction;
    const char* target;
};

TEST_F(Navigator, AStepWrapsAroundAndLeadsFromAnUnlistedPictureToAnEnd) {
    const StepCase cases[] = {
        {"next from the first", kAbc, "a.png", kFwd, "b.png"},
        {"next from the last wraps to the first", kAbc, "c.png", kFwd, "a.png"},
        {"previous from the first wraps to the last", kAbc, "a.png", kBack, "c.png"},
        {"previous from the second", kAbc, "b.png", kBack, "a.png"},
        {"next with one entry leads to it again", {"a.png"}, "a.png", kFwd, "a.png"},
        {"previous with one entry leads to it again", {"a.png"}, "a.png", kBack, "a.png"},
        {"next from an unlisted picture leads to the first", kAbc, "scan.tif", kFwd, "a.png"},
        {"previous from an unlisted picture leads to the last", kAbc, "scan.tif", kBack, "c.png"},
        {"next with an empty list leads nowhere", {}, "a.png", kFwd, ""},
        {"previous with an empty list leads nowhere", {}, "a.png", kBack, ""},
        {"next from a case twin goes to the other twin",
         {"A.png", "a.png", "b.png"},
         "A.png",
         kFwd,
         "a.png"},
        {"next from the lower-case twin passes the upper-case one",
         {"A.png", "a.png", "b.png"},
         "a.png",
         kFwd,
         "b.png"},
        {"previous from the lower-case twin", {"A.png", "a.png", "b.png"}, "a.png", kBack, "A.png"},
    };
    for (const StepCase& c : cases) {
        listed(c.list);
        nav.setBrowseDirection(kNone);
        const FolderNavigator::Step step = nav.step(path(c.current), c.direction);
        EXPECT_EQ(step.path, path(c.target)) << c.why;
        EXPECT_FALSE(step.dropped) << c.why;
        EXPECT_EQ(nav.BrowseDirection(), c.direction) << c.why;
        EXPECT_EQ(names(), c.list) << c.why;
    }
}

// Files removed from outside leave the list as a step meets them; the step goes on in its
// direction and never loops.
TEST_F(Navigator, AStepPassesOverFilesThatAreGone) {
    struct Case {
        const char* why;
        QStringList removed;
        std::int32_t direction;
        const char* target; // "": none
        QStringList left;
    };
    const Case cases[] = {
        {"next over one removed", {"b.png"}, kFwd, "c.png", {"a.png", "c.png", "d.png"}},
        {"next over two removed", {"b.png", "c.png"}, kFwd, "d.png", {"a.png", "d.png"}},
        {"previous over the removed last, wrapping",
         {"d.png"},
         kBack,
         "c.png",
         {"a.png", "b.png", "c.png"}},
        {"next round to the picture on show",
         {"b.png", "c.png", "d.png"},
         kFwd,
         "a.png",
         {"a.png"}},
        {"everything removed, the one on show too",
         {"a.png", "b.png", "c.png", "d.png"},
         kFwd,
         "",
         {}},
    };
    for (const Case& c : cases) {
        listed({"a.png", "b.png", "c.png", "d.png"});
        for (const QString& name : c.removed)
            ASSERT_TRUE(QFile::remove(path(name)));
        const FolderNavigator::Step step = nav.step(path("a.png"), c.direction);
        EXPECT_EQ(step.path, path(c.target)) << c.why;
        EXPECT_TRUE(step.dropped) << c.why;
        EXPECT_EQ(names(), c.left) << c.why;
    }
}

// The plain steps that follow a failed load check no file; the one taken depends on the
// direction of browsing, and none follows when the picture was opened without stepping.
TEST_F(Navigator, PlainStepsAfterAFailedLoad) {
    const StepCase cases[] = {
        {"pred on the second goes to the first", kAbc, "b.png", kBack, "a.png"},
        {"pred on the first goes to the last", kAbc, "a.png", kBack, "c.png"},
        {"pred with one entry loads it again", {"a.png"}, "a.png", kBack, "a.png"},
        {"pred with the current absent and one entry does nothing", {"a.png"}, "x.png", kBack, ""},
        {"pred with the current absent goes to the last", kAbc, "x.png", kBack, "c.png"},
        {"next on the last goes to the first", kAbc, "c.png", kFwd, "a.png"},
        {"next with the current absent goes to the first",
         {"b.png", "c.png"},
         "x.png",
         kFwd,
         "b.png"},
        {"next with an empty list does nothing", {}, "a.png", kFwd, ""},
        {"opened without stepping, nothing follows", kAbc, "b.png", kNone, ""},
    };
    for (const StepCase& c : cases) {
        nav.FileList() = paths(c.list); // no files: the plain steps never look
        nav.setBrowseDirection(c.direction);
        const QString current = path(c.current);
        if (c.direction == kBack) {
            EXPECT_EQ(nav.preceding(current), path(c.target)) << c.why;
        } else if (c.direction == kFwd) {
            EXPECT_EQ(nav.following(current), path(c.target)) << c.why;
        }
        EXPECT_EQ(nav.afterFailure(current), path(c.target)) << c.why;
        EXPECT_EQ(nav.browsing(), c.direction != kNone) << c.why;
    }
}

TEST_F(Navigator, ADeletedPictureIsFollowedInTheDirectionOfBrowsing) {
    struct Case {
        const char* why;
        std::int32_t direction;
        QStringList list;
        const char* deleted;
        const char* follower; // "": none
        QStringList left;
    };
    const Case cases[] = {
        {"forward: the one that followed", kFwd, kAbc, "b.png", "c.png", {"a.png", "c.png"}},
        {"forward from the last: the first", kFwd, kAbc, "c.png", "a.png", {"a.png", "b.png"}},
        {"backward: the one that preceded", kBack, kAbc, "b.png", "a.png", {"a.png", "c.png"}},
        {"backward from the first: the new first",
         kBack,
         kAbc,
         "a.png",
         "b.png",
         {"b.png", "c.png"}},
        {"opened without stepping: none", kNone, kAbc, "b.png", "", {"a.png", "c.png"}},
        {"the only entry: none", kFwd, {"a.png"}, "a.png", "", {}},
        {"not listed while browsing: the first", kFwd, kAbc, "scan.tif", "a.png", kAbc},
        {"not listed, opened without stepping: none", kNone, kAbc, "scan.tif", "", kAbc},
        {"not listed beside a single entry: none", kBack, {"a.png"}, "scan.tif", "", {"a.png"}},
        {"a case twin takes out exactly its entry",
         kFwd,
         {"A.png", "a.png", "b.png"},
         "a.png",
         "b.png",
         {"A.png", "b.png"}},
    };
    for (const Case& c : cases) {
        nav.FileList() = paths(c.list);
        nav.setBrowseDirection(c.direction);
        EXPECT_EQ(nav.deleted(path(c.deleted)), path(c.follower)) << c.why;
        EXPECT_EQ(names(), c.left) << c.why;
        EXPECT_EQ(nav.BrowseDirection(), c.direction) << c.why;
    }
}

TEST_F(Navigator, NeighboursAheadLieInTheDirectionOfBrowsing) {
    const QStringList five = {"a.png", "b.png", "c.png", "d.png", "e.png"};
    struct Case {
        const char* why;
        std::int32_t direction;
        QStringList list;
        const char* current;
        QStringList ahead;
    };
    const Case cases[] = {
        {"forward: two after, one before", kFwd, five, "c.png", {"d.png", "e.png", "b.png"}},
        {"backward: two before, one after", kBack, five, "c.png", {"b.png", "a.png", "d.png"}},
        {"opened: counts as forward", kNone, five, "c.png", {"d.png", "e.png", "b.png"}},
        {"forward from the last wraps", kFwd, five, "e.png", {"a.png", "b.png", "d.png"}},
        {"two entries: the other one once", kFwd, {"a.png", "b.png"}, "a.png", {"b.png"}},
        {"one entry: none", kFwd, {"a.png"}, "a.png", {}},
        {"not listed: none", kFwd, five, "scan.tif", {}},
    };
    for (const Case& c : cases) {
        nav.FileList() = paths(c.list);
        nav.setBrowseDirection(c.direction);
        EXPECT_EQ(nav.neighboursAhead(path(c.current)), paths(c.ahead)) << c.why;
    }
}

TEST_F(Navigator, ARenameKeepsThePlaceAndAFailedOneHandsItOn) {
    nav.FileList() = paths(kAbc);
    nav.renamed(path("b.png"), path("b.jpg"));
    EXPECT_EQ(names(), QStringList({"a.png", "b.jpg", "c.png"}));
    nav.renamed(path("x.png"), path("x.jpg"));
    EXPECT_EQ(names(), QStringList({"a.png", "b.jpg", "c.png"}));

    EXPECT_EQ(nav.renameFailed(path("b.jpg")), path("c.png"));
    EXPECT_EQ(names(), QStringList({"a.png", "c.png"}));
    EXPECT_EQ(nav.renameFailed(path("c.png")), QString());
    EXPECT_EQ(nav.renameFailed(path("x.png")), QString());
    EXPECT_EQ(names(), QStringList({"a.png"}));
}

TEST_F(Navigator, ThePictureOnShowKeepsItsPosition) {
    nav.FileList() = paths(kAbc);
    EXPECT_EQ(nav.CurrentIndex(), -1);
    EXPECT_EQ(nav.markShown(path("b.png")), 1);
    EXPECT_EQ(nav.CurrentIndex(), 1);
    EXPECT_EQ(nav.markShown(path("scan.tif")), -1);
    EXPECT_EQ(nav.CurrentIndex(), -1);
}

// --- The scan ----------------------------------------------------------------------------

TEST_F(Navigator, AScanListsTheFolderOnceAndAgainAfterAStop) {
    touch({"b.JPG", "A.png", "a.gif", "scan.tif", "notes.txt", ".x.jpg"});
    int starts = 0;
    QObject::connect(&nav, &FolderNavigator::scanStarting, [&] { ++starts; });
    nav.markShown(path("a.gif"));
    nav.scan(dir.path() + "/");
    EXPECT_EQ(names(), QStringList({"a.gif", "A.png", "b.JPG"}));
    EXPECT_EQ(nav.LastScanFolder(), dir.path() + "/");
    EXPECT_EQ(nav.CurrentIndex(), -1);
    EXPECT_EQ(starts, 1);

    // The same folder, however written, is not listed again: a list put in another order
    // by hand stays as it is.
    nav.FileList() = paths({"b.JPG", "a.gif"});
    for (const QString& same : {dir.path(), dir.path() + "/", dir.path() + "//"})
        nav.scan(same);
    EXPECT_EQ(names(), QStringList({"b.JPG", "a.gif"}));
    EXPECT_EQ(starts, 1);

    // A stopped scan makes the next one list the same folder again, whole.
    touch({"c.png", "d.png", "e.png"});
    nav.search().FilesPerTurn = 1;
    nav.search().OnValidated = [&, taken = nav.search().OnValidated] {
        taken();
        if (nav.count() == 2) nav.stopScan();
    };
    nav.setLastScanFolder(QString());
    nav.scan(dir.path());
    EXPECT_EQ(nav.count(), 2);
    EXPECT_TRUE(nav.search().stopped());
    nav.search().OnValidated = [&] { nav.takeFound(); };
    nav.scan(dir.path());
    EXPECT_EQ(names(), QStringList({"a.gif", "A.png", "b.JPG", "c.png", "d.png", "e.png"}));
    EXPECT_EQ(starts, 3);
}

// Between the turns of a scan the list holds the pictures found so far, in order: a step
// works on them, and a picture deleted or found gone meanwhile does not come back with a
// later turn, whether the scan had listed it before or not.
TEST_F(Navigator, BrowsingAndDeletingBetweenTheTurnsOfAScan) {
    QStringList all;
    for (int i = 0; i < 12; ++i)
        all << QString("p%1.png").arg(i, 2, 10, QChar('0'));
    touch(all);
    nav.search().FilesPerTurn = 2;
    bool done = false;
    QString stepped, deleted, gone;
    nav.search().OnValidated = [&, taken = nav.search().OnValidated] {
        taken();
        if (done || nav.count() < 2) return;
        done = true;
        EXPECT_TRUE(
            std::is_sorted(nav.FileList().begin(), nav.FileList().end(), lessInFileListOrder));
        // Previous from a picture not found yet goes to the last one found so far.
        stepped = nav.step(path("zz.png"), kBack).path;
        EXPECT_EQ(stepped, nav.FileList()[nav.count() - 1]);
        deleted = nav.FileList()[0];
        ASSERT_TRUE(QFile::remove(deleted));
        nav.deleted(deleted);
        for (const QString& name : all)
            if (!nav.FileList().contains(path(name)) && path(name) != deleted) gone = path(name);
        nav.drop(gone);
    };
    nav.scan(dir.path());
    ASSERT_TRUE(done);
    EXPECT_EQ(nav.BrowseDirection(), kBack);
    EXPECT_EQ(nav.count(), 10);
    EXPECT_FALSE(nav.FileList().contains(deleted));
    EXPECT_FALSE(nav.FileList().contains(gone));
    EXPECT_TRUE(nav.FileList().contains(stepped));
    EXPECT_TRUE(std::is_sorted(nav.FileList().begin(), nav.FileList().end(), lessInFileListOrder));
}

// A scan of another folder asked for while a scan runs stops that one first; nothing of
// the stopped scan enters the list afterwards.
TEST_F(Navigator, AScanOfAnotherFolderSupersedesTheRunningOne) {
    QDir(dir.path()).mkdir("one");
    QDir(dir.path()).mkdir("two");
    for (int i = 0; i < 40; ++i)
        touch({QString("one/f%1.jpg").arg(i)});
    touch({"two/w.png", "two/x.png", "two/y.png"});
    nav.search().FilesPerTurn = 2;
    bool asked = false;
    nav.search().OnValidated = [&, taken = nav.search().OnValidated] {
        taken();
        if (asked) return;
        asked = true;
        QTimer::singleShot(0, &nav, [&] { nav.scan(path("two/")); });
    };
    nav.stopScanOfOtherFolder(path("one/")); // nothing runs: nothing to stop
    nav.scan(path("one/"));
    const QStringList expected = paths({"two/w.png", "two/x.png", "two/y.png"});
    EXPECT_EQ(nav.FileList(), expected);
    EXPECT_EQ(nav.LastScanFolder(), path("two/"));
    runEventsFor(100);
    EXPECT_EQ(nav.FileList(), expected);
}

TEST_F(Navigator, AClosedNavigatorListsNoFolder) {
    touch(kAbc);
    nav.close();
    nav.scan(dir.path());
    EXPECT_TRUE(nav.FileList().isEmpty());
    EXPECT_FALSE(nav.search().isSearching());
}

} // namespace
