// The folder search on real folders, and the scan that builds FileList through the main
// window: order, masks, progress texts, when a folder is scanned again, and commands that
// arrive while a scan runs.
#include "app/logic/file_list.h"
#include "fixtures.h"
#include "platform/system/folder_search.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <sys/stat.h>

namespace {

// An empty file is enough where only the listing matters, because the search goes by name and kind
// of file, not by content. Tests that open a picture write a real one.
void touch(const QString& path) {
    writeBytes(path, QByteArray());
}

// Runs events until done() holds or two seconds have passed.
bool runEventsUntil(const std::function<bool()>& done) {
    QElapsedTimer timer;
    timer.start();
    // The condition is tested before any events run, so one that already holds returns at once. It
    // is called many times and once more at the end, and must therefore have no side effects.
    while (!done() && timer.elapsed() < 2000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

// Has no condition to end early, because it is used to show that nothing more happens during the
// given time.
void runEventsFor(int ms) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// --- The folder search on its own ------------------------------------------------------

TEST(FolderSearchMask, MatchesTheEndOfTheNameIgnoringAsciiCase) {
    struct Case {
        QString name, mask;
        bool matches;
    };
    // A mask has to cover the whole name: a.jpg.txt fails because text is left over, and jpg fails
    // for want of the full stop. A question mark stands for exactly one character, so Bild12.png
    // does not fit.
    const Case cases[] = {
        {"a.jpg", "*.jpg", true},           {"FOTO.JPEG", "*.jpeg", true},
        {"a.jpeg", "*.jpg", false},         {"a.jpg.txt", "*.jpg", false},
        {"a.b.jpg", "*.jpg", true},         {"jpg", "*.jpg", false},
        {"x.tif", "*.tiff", false},         {"Bild1.png", "Bild?.png", true},
        {"Bild12.png", "Bild?.png", false}, {"a.jpg", "*", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform::FolderSearch::matchesMask(c.name, c.mask), c.matches)
            << c.name.toStdString() << " against " << c.mask.toStdString();
}

class FolderSearchTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    // Declared after dir and so destroyed before it: the search is gone by the time the temporary
    // folder is removed.
    platform::FolderSearch search;
    QStringList reported; // "name" or "name!" when it matched a mask
    QStringList events;

    void SetUp() override {
        search.MaskInclude = {"*.jpg", "*.jpeg", "*.png"};
        // Called for files that match no mask as well, so reported shows both kinds. The return
        // value decides whether a file counts as accepted.
        search.OnValidateFile = [this](const platform::FoundFile& f) {
            reported << f.name + (f.matchesMask ? "!" : "");
            return f.matchesMask;
        };
        search.OnAbort = [this] { events << "abort"; };
        search.OnTerminate = [this] { events << "terminate"; };
    }
    QString path(const QString& name) const { return dir.filePath(name); }
    void runToEnd() {
        // A failed ASSERT leaves only this helper, not the test that called it, so the checks
        // after the call still run.
        ASSERT_TRUE(runEventsUntil([this] { return !search.isSearching(); }));
    }
};

TEST_F(FolderSearchTest, ReportsTheRegularFilesOfTheFolderOnly) {
    for (const char* name : {"a.jpg", "FOTO.JPEG", "scan.tif", "notes.txt", ".x.jpg", ".hidden"})
        touch(path(name));
    // Both folders have names that fit a mask, and one holds a matching file. None of them may be
    // reported: the search takes no folders and does not go down into them.
    QDir(dir.path()).mkpath("sub.jpg/inner.jpg");
    touch(path("sub.jpg/deep.jpg"));
    // A link counts by what it points to. The one to a.jpg is reported under its own name, and the
    // one whose target is missing is left out.
    QFile::link(path("a.jpg"), path("link.png"));
    QFile::link(path("gone.jpg"), path("broken.jpg"));
    // A named pipe fits the mask but is no regular file. Opening one for reading can block until a
    // writer comes, so it must not get into the list.
    ASSERT_EQ(::mkfifo(QFile::encodeName(path("pipe.jpg")).constData(), 0600), 0);

    search.FromPath = dir.path();
    ASSERT_TRUE(search.start());
    runToEnd();
    // The file system sets the order of the listing, so the names are sorted before comparing.
    // This plain sort puts capitals first.
    reported.sort();
    EXPECT_EQ(reported,
              QStringList({"FOTO.JPEG!", "a.jpg!", "link.png!", "notes.txt", "scan.tif"}));
    EXPECT_EQ(events, QStringList{"terminate"});
    EXPECT_EQ(search.acceptedCount(), 3);
    EXPECT_FALSE(search.stopped());
}

TEST_F(FolderSearchTest, RefusesToStartWithoutAnExistingFolderOrWhileRunning) {
    touch(path("a.jpg"));
    // An empty path, a missing one and a path to a file are each refused.
    for (const QString& from : {QString(), path("missing"), path("a.jpg")}) {
        search.FromPath = from;
        EXPECT_FALSE(search.start()) << from.toStdString();
    }
    search.FromPath = dir.path();
    ASSERT_TRUE(search.start());
    // The refused second start must leave the running search alone: a.jpg is still reported just
    // once, and a single terminate event follows for all five calls to start().
    EXPECT_FALSE(search.start());
    runToEnd();
    EXPECT_EQ(reported, QStringList{"a.jpg!"});
    EXPECT_TRUE(events == QStringList{"terminate"});
}

TEST_F(FolderSearchTest, StopEndsTheSearchAndNothingOfItFollows) {
    for (int i = 0; i < 50; ++i)
        touch(path(QString("f%1.jpg").arg(i)));
    // OnValidated comes once a turn, so with one file a turn the handler can stop after exactly
    // two files.
    search.FilesPerTurn = 1;
    search.OnValidated = [this] {
        if (reported.size() == 2) search.Stop();
    };
    search.FromPath = dir.path();
    ASSERT_TRUE(search.start());
    runToEnd();
    runEventsFor(100); // deliveries the listing had queued must come to nothing
    EXPECT_EQ(reported.size(), 2);
    // Stopping still ends with terminate, after abort, so code waiting for the end of a search
    // needs to handle one event only.
    EXPECT_EQ(events, QStringList({"abort", "terminate"}));
    EXPECT_TRUE(search.stopped());

    // A new start clears the stopped flag and lists the folder whole.
    reported.clear();
    // Left in place, the handler would stop the second search at two files as well.
    search.OnValidated = nullptr;
    ASSERT_TRUE(search.start());
    EXPECT_FALSE(search.stopped());
    runToEnd();
    EXPECT_EQ(reported.size(), 50);
}

// --- The scan through the main window ---------------------------------------------------

class FolderScan : public WindowTest {
protected:
    // Writes a picture that can really be opened. Different widths let a test tell which one is
    // shown.
    QString png(const QString& name, int width = 8) {
        return picture(name, distinctPicture(width, 4), "PNG");
    }
    QStringList paths(const QStringList& names) const {
        QStringList out;
        for (const QString& n : names)
            out << path(n);
        return out;
    }
};

TEST_F(FolderScan, ListsThePicturesOfTheFolderInTheViewersOrder) {
    const QString shown = picture("b.JPG", distinctPicture(8, 8), "JPEG");
    // Of these 17 names, .x.jpg, the two TIFF names and notes.txt must stay out. The other 13 and
    // b.JPG make the 14 pictures of the status text.
    for (const char* name : {"A.png", "a.gif", "Bild10.jpg", "Bild2.jpg", "_x.jpg", "Zebra.jpg",
                             "Äpfel.jpg", "FOTO.JPEG", "y.jpe", "z.jfif", "i.ico", "d.dib", "m.bmp",
                             ".x.jpg", "scan.tif", "scan.tiff", "notes.txt"})
        touch(path(name));
    QDir(dir.path()).mkdir("folder.jpg");

    load(shown);
    EXPECT_EQ(form->FileList(),
              paths({"a.gif", "A.png", "b.JPG", "Bild10.jpg", "Bild2.jpg", "d.dib", "FOTO.JPEG",
                     "i.ico", "m.bmp", "y.jpe", "z.jfif", "Zebra.jpg", "_x.jpg", "Äpfel.jpg"}));
    EXPECT_EQ(form->StatusBar1->text(3), "Suche beendet, 14 Bilder gefunden");
    // The status bar counts from one: b.JPG has index 2 and is shown as picture 3.
    EXPECT_EQ(form->StatusBar1->text(1), "       Bild 3 von 14");
    EXPECT_EQ(form->folder().LastScanFolder(), dir.path() + "/");
}

TEST_F(FolderScan, CountsEachTurnAndEnablesBrowsingWithTheFirstPicture) {
    const QString shown = png("c.png");
    for (const char* name : {"a.jpg", "b.jpg", "d.jpg", "readme.txt"})
        touch(path(name));
    // The window and its search have to exist before the handlers can be wrapped, and the wrapping
    // must be done before load() starts the scan.
    start();
    form->folder().search().FilesPerTurn = 1;
    QString textAtFirstFile;
    bool browsingAtFirstFile = true;
    form->folder().search().OnValidateFile =
        [&, handler = form->folder().search().OnValidateFile](const platform::FoundFile& file) {
            if (textAtFirstFile.isEmpty()) {
                // Read before the window's handler sees the file, so it shows the state at the
                // start of the scan, with no picture counted.
                textAtFirstFile = form->StatusBar1->text(3);
                browsingAtFirstFile = form->SpeedButton4()->isEnabled();
            }
            return handler(file);
        };
    struct Turn {
        QString text;
        bool previous, next;
        qsizetype entries;
        bool inOrder;
    };
    std::vector<Turn> turns;
    form->folder().search().OnValidated = [&, handler = form->folder().search().OnValidated] {
        // The window's handler must run first, since it brings the list, the text and the buttons
        // up to date for this turn.
        handler();
        const QStringList& list = form->FileList().paths();
        turns.push_back({form->StatusBar1->text(3), form->SpeedButton4()->isEnabled(),
                         form->SpeedButton5()->isEnabled(), list.size(),
                         std::is_sorted(list.begin(), list.end(), lessInFileListOrder)});
    };

    load(shown);
    EXPECT_EQ(textAtFirstFile, "Suche nach Bildern...  ");
    EXPECT_FALSE(browsingAtFirstFile);
    QStringList texts;
    for (const Turn& t : turns) {
        if (t.entries == 0) continue; // a turn of files that are no pictures
        // The turn for readme.txt adds no entry and repeats the text before it. Dropping repeats
        // makes the result independent of where the folder listing puts that file.
        if (texts.isEmpty() || texts.last() != t.text) texts << t.text;
        EXPECT_TRUE(t.previous && t.next && t.inOrder) << t.text.toStdString();
        EXPECT_EQ(t.text, "Suche nach Bildern...  " + QString::number(t.entries) + " gefunden");
    }
    EXPECT_EQ(
        texts,
        QStringList({"Suche nach Bildern...  1 gefunden", "Suche nach Bildern...  2 gefunden",
                     "Suche nach Bildern...  3 gefunden", "Suche nach Bildern...  4 gefunden"}));
    EXPECT_EQ(form->StatusBar1->text(3), "Suche beendet, 4 Bilder gefunden");
    EXPECT_EQ(form->StatusBar1->text(1), "       Bild 3 von 4");
}

TEST_F(FolderScan, TheSameFolderIsNotScannedAgain) {
    const QString first = png("a.png");
    const QString second = png("b.png", 6);
    load(first);
    ASSERT_EQ(form->FileList(), paths({"a.png", "b.png"}));
    // A new scan would put this name first, as digits sort before letters, so it would show up at
    // once.
    touch(path("0-new.png"));
    // Reordered by hand: a scan would restore the order and add the new file.
    form->FileList() = paths({"b.png", "a.png"});
    const QString folder = dir.path() + "/";
    // The folder is given with one trailing slash, with none and with two, and all three count as
    // the folder already scanned.
    for (const QString& same : {folder, dir.path(), folder + "/"}) {
        form->StartFolderScan(same);
        EXPECT_EQ(form->FileList(), paths({"b.png", "a.png"})) << same.toStdString();
    }
    load(second);
    EXPECT_EQ(form->FileList(), paths({"b.png", "a.png"}));
    // The place comes from the list as reordered by hand, where b.png is first. After a scan it
    // would be the third of three.
    EXPECT_EQ(form->StatusBar1->text(1), "       Bild 1 von 2");
}

TEST_F(FolderScan, AStoppedScanMakesTheNextOneListTheSameFolderAgain) {
    const QString shown = png("a.png");
    for (int i = 0; i < 8; ++i)
        touch(path(QString("f%1.jpg").arg(i)));
    start();
    form->folder().search().FilesPerTurn = 1;
    QString abortText;
    form->folder().search().OnAbort = [&, handler = form->folder().search().OnAbort] {
        handler();
        // Kept here because the closing text overwrites it before load() returns.
        abortText = form->StatusBar1->text(3);
    };
    auto validated = form->folder().search().OnValidated;
    form->folder().search().OnValidated = [&] {
        validated();
        // The list has been updated by the call above, so its size can decide when to stop.
        if (form->FileList().size() == 2) form->StopFolderScan();
    };
    load(shown);
    EXPECT_EQ(abortText, "Suche abgebrochen, 2 Bilder gefunden");
    EXPECT_EQ(form->StatusBar1->text(3), "Suche beendet, 2 Bilder gefunden");
    EXPECT_EQ(form->FileList().size(), 2);
    EXPECT_TRUE(form->folder().search().stopped());

    // The original handler goes back first, or the second scan would also stop at two entries.
    form->folder().search().OnValidated = validated;
    load(shown);
    // Loading the same picture normally leaves the list alone. After the stop it is filled anew
    // with a.png and the eight other files.
    EXPECT_EQ(form->FileList().size(), 9);
    EXPECT_EQ(form->StatusBar1->text(3), "Suche beendet, 9 Bilder gefunden");
    EXPECT_FALSE(form->folder().search().stopped());
}

TEST_F(FolderScan, AfterAStopAMissingFolderEmptiesTheListAndKeepsTheSearchText) {
    png("a.png");
    png("b.png");
    start();
    form->folder().search().FilesPerTurn = 1;
    form->folder().search().OnValidated = [&, handler = form->folder().search().OnValidated] {
        handler();
        form->StopFolderScan();
    };
    load(path("a.png"));
    ASSERT_TRUE(form->folder().search().stopped());
    // The search refuses a missing folder, so no terminate event comes to replace the starting
    // text. The list has been emptied by then, and the stopped flag stays set because only a
    // successful start clears it.
    form->StartFolderScan(path("missing/"));
    EXPECT_TRUE(form->FileList().isEmpty());
    EXPECT_EQ(form->StatusBar1->text(3), "Suche nach Bildern...  ");
    EXPECT_EQ(form->folder().LastScanFolder(), path("missing/"));
    EXPECT_TRUE(form->folder().search().stopped());
}

TEST_F(FolderScan, AFolderWithoutPicturesEndsWithACountOfNought) {
    // The viewer can open a TIFF, but its name fits none of the scan's masks. The picture is
    // therefore shown without being in its own folder's list, and its place is given as 0.
    const QString tiff = picture("scan.tif", distinctPicture(8, 8), "TIFF");
    touch(path("notes.txt"));
    load(tiff);
    EXPECT_EQ(form->windowTitle(), "Bild: \"" + tiff + "\"");
    EXPECT_TRUE(form->FileList().isEmpty());
    EXPECT_EQ(form->StatusBar1->text(3), "Suche beendet, 0 Bilder gefunden");
    EXPECT_EQ(form->StatusBar1->text(1), "       Bild 0 von 0");
}

// A picture of another folder opened while a scan runs stops that scan first; the outer
// load then ends on the new folder's list, and nothing of the stopped scan comes later.
TEST_F(FolderScan, ALoadFromAnotherFolderStopsTheRunningScan) {
    QDir(dir.path()).mkdir("one");
    QDir(dir.path()).mkdir("two");
    const QString first = png("one/a.png");
    for (int i = 0; i < 40; ++i)
        touch(path(QString("one/f%1.jpg").arg(i)));
    const QString other = png("two/x.png", 5);
    png("two/w.png");
    png("two/y.png");

    start();
    // The first folder holds 41 files, about 21 turns, so its scan is still under way when the
    // other picture is opened after the first turn.
    form->folder().search().FilesPerTurn = 2;
    QString abortText;
    form->folder().search().OnAbort = [&, handler = form->folder().search().OnAbort] {
        handler();
        abortText = form->StatusBar1->text(3);
    };
    bool opened = false;
    form->folder().search().OnValidated = [&, handler = form->folder().search().OnValidated] {
        handler();
        // The wrapper also runs for the second folder's scan, where it must not open the picture
        // again.
        if (opened) return;
        opened = true;
        prompts.openResults = {other};
        // The click waits for the event loop, so it does not run inside the search's own callback.
        // With the form as context, the timer is dropped if the window goes first.
        QTimer::singleShot(0, form.get(), [&] { form->Button1Click(); });
    };
    load(first);

    const QStringList expected = paths({"two/w.png", "two/x.png", "two/y.png"});
    EXPECT_TRUE(abortText.startsWith("Suche abgebrochen, ")) << abortText.toStdString();
    EXPECT_EQ(form->currentFile(), other);
    EXPECT_EQ(form->Image1->pictureWidth(), 5);
    // Entries of the first folder found before the stop must be gone, not merged with the new
    // ones.
    EXPECT_EQ(form->FileList(), expected);
    EXPECT_EQ(form->folder().LastScanFolder(), path("two/"));
    EXPECT_EQ(form->StatusBar1->text(3), "Suche beendet, 3 Bilder gefunden");
    EXPECT_EQ(form->StatusBar1->text(1), "       Bild 2 von 3");
    // Gives deliveries still queued from the stopped scan the time to arrive, and the list must
    // not change.
    runEventsFor(100);
    EXPECT_EQ(form->FileList(), expected);
}

TEST_F(FolderScan, BrowsingDuringTheScanWorksOnTheEntriesFoundAndTheScanGoesOn) {
    for (int i = 0; i < 12; ++i)
        png(QString("p%1.png").arg(i, 2, 10, QChar('0')), 10 + i);
    start();
    form->folder().search().FilesPerTurn = 2;
    bool stepped = false;
    form->folder().search().OnValidated = [&, handler = form->folder().search().OnValidated] {
        handler();
        if (stepped) return;
        stepped = true;
        // The window's handler has run by now and enabled the button. On a disabled button click()
        // would do nothing.
        QTimer::singleShot(0, form.get(), [&] { form->SpeedButton4()->click(); });
    };
    load(path("p05.png"));
    EXPECT_EQ(form->FileList().size(), 12);
    // Direction 0 is backward, and the rest of the scan must not reset it.
    EXPECT_EQ(form->folder().BrowseDirection(), 0);
    // Previous from a picture not yet found goes to the last entry found so far.
    EXPECT_TRUE(form->currentFile() != path("p05.png"));
    EXPECT_EQ(form->StatusBar1->text(3), "Suche beendet, 12 Bilder gefunden");
    // Which picture the step reaches depends on the order of the folder listing, so the expected
    // number is worked out from the current file. It must be its place in the full list, not the
    // one it had when the step was made.
    EXPECT_EQ(form->StatusBar1->text(1),
              "       Bild " + QString::number(form->FileList().indexOf(form->currentFile()) + 1) +
                  " von 12");
}

TEST_F(FolderScan, ClosingTheWindowStopsTheScanAndTheLoadStillEnds) {
    const QString shown = png("a.png");
    for (int i = 0; i < 30; ++i)
        touch(path(QString("f%1.jpg").arg(i)));
    start();
    form->folder().search().FilesPerTurn = 1;
    bool closing = false;
    form->folder().search().OnValidated = [&, handler = form->folder().search().OnValidated] {
        handler();
        if (closing) return;
        closing = true;
        // Closing from the event loop lets the current turn finish first, while load() is still
        // waiting for the scan.
        QTimer::singleShot(0, form.get(), [&] { form->close(); });
    };
    load(shown);
    EXPECT_TRUE(form->appClosing());
    EXPECT_FALSE(form->folder().search().isSearching());
    EXPECT_TRUE(form->folder().search().stopped());
    // More turns may pass before the window closes, so the count is read and not fixed. Being
    // below 31, the 30 files and a.png, it proves that the scan was cut short.
    const qsizetype found = form->FileList().size();
    EXPECT_LT(found, 31);
    EXPECT_EQ(form->StatusBar1->text(3),
              "Suche beendet, " + QString::number(found) + " Bilder gefunden");
    runEventsFor(100);
    EXPECT_EQ(form->FileList().size(), found);
}

} // namespace
