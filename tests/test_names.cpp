// File names as Linux has them: case twins, bytes that are not UTF-8, newlines and
// leading dashes, paths typed relative to the shell's folder, and files that vanish or
// are deleted while their folder is listed.
#include "app/main_window/texts.h"
#include "fixtures.h"
#include "platform/system/os.h"

#include <QTimer>
#include <cstdio>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace os = platform::os;
using platform::Answer;

namespace {

class EverydayNames : public WindowTest {
protected:
    // The path of a name given as bytes, held as the program holds it.
    QString pathOf(const QByteArray& name) const {
        return os::pathFromNative(os::nativePath(dir.path()) + '/' + name);
    }
    // A PNG of the given width, 4 pixels high, written under the name's own bytes.
    QString png(const QByteArray& name, int width) {
        const QString p = pathOf(name);
        const QByteArray bytes = encoded(distinctPicture(width, 4), "PNG");
        std::FILE* f = std::fopen(os::nativePath(p).constData(), "wb");
        EXPECT_TRUE(f);
        if (f) {
            std::fwrite(bytes.constData(), 1, size_t(bytes.size()), f);
            std::fclose(f);
        }
        return p;
    }
    bool existsOnDisk(const QString& p) const {
        struct stat st {};
        return ::stat(os::nativePath(p).constData(), &st) == 0;
    }
    int entriesOnDisk() const {
        int n = 0;
        if (DIR* d = ::opendir(os::nativePath(dir.path()).constData())) {
            while (const dirent* e = ::readdir(d))
                n += e->d_name[0] != '.';
            ::closedir(d);
        }
        return n;
    }
    int shownWidth() const { return form->Image1->pictureWidth(); }
};

struct Name {
    QByteArray bytes;
    int width;
};
// In FileList order: the dash sorts before letters, upper case before its lower-case
// twin, the plain "b." before the Latin-1 "b\xe4".
const Name kNames[] = {
    {"-dash.png", 60}, {"A.png", 10},     {"a.png", 20},
    {"b.png", 30},     {"b\xe4.png", 40}, {"new\nline.png", 50},
};
constexpr int kNameCount = int(std::size(kNames));

TEST_F(EverydayNames, EveryNameIsListedAndVisitedOnceInBothDirections) {
    for (const Name& n : kNames)
        png(n.bytes, n.width);
    load(pathOf("-dash.png"));
    ASSERT_EQ(form->FileList().size(), kNameCount);
    for (int k = 0; k < kNameCount; ++k)
        EXPECT_EQ(form->FileList()[k], pathOf(kNames[k].bytes)) << k;

    for (const bool next : {true, false}) {
        for (int step = 1; step <= kNameCount; ++step) {
            (next ? form->SpeedButton5() : form->SpeedButton4())->click();
            const int k = ((next ? step : -step) % kNameCount + kNameCount) % kNameCount;
            const std::string what = (next ? "next, step " : "previous, step ") +
                                     std::to_string(step) + ": " + kNames[k].bytes.toStdString();
            EXPECT_EQ(form->currentFile(), pathOf(kNames[k].bytes)) << what;
            EXPECT_EQ(shownWidth(), kNames[k].width) << what;
            EXPECT_EQ(form->StatusBar1->text(1), texts::position(k + 1, kNameCount)) << what;
        }
    }
}

TEST_F(EverydayNames, DeletingACaseTwinTakesOutExactlyItsEntry) {
    for (const Name& n : kNames)
        png(n.bytes, n.width);
    load(pathOf("A.png"));
    form->SpeedButton5()->click();
    ASSERT_EQ(form->currentFile(), pathOf("a.png"));
    prompts.answers = {Answer::Yes};
    form->SpeedButton6()->click();
    EXPECT_FALSE(existsOnDisk(pathOf("a.png")));
    EXPECT_TRUE(existsOnDisk(pathOf("A.png")));
    EXPECT_EQ(form->FileList().indexOf(pathOf("a.png")), -1);
    EXPECT_EQ(form->FileList().indexOf(pathOf("A.png")), 1);
    EXPECT_EQ(form->FileList().size(), kNameCount - 1);
    EXPECT_EQ(form->currentFile(), pathOf("b.png"));
}

// A Latin-1 name keeps its bytes through the load, a turn written back and the delete;
// only the texts shown replace the byte.
TEST_F(EverydayNames, ANameThatIsNotUtf8IsShownTurnedAndDeleted) {
    const QString latin1 = png("b\xe4.png", 40);
    png("b.png", 30);
    load(latin1);
    ASSERT_EQ(shownWidth(), 40);
    EXPECT_EQ(form->windowTitle(),
              QString::fromUtf8("Bild: \"") + dir.path() + QString::fromUtf8("/b\uFFFD.png\""));

    form->SpeedButton2()->click();
    EXPECT_EQ(form->currentFile(), latin1);
    const std::optional<QByteArray> turned = os::readWholeFile(latin1, 1 << 20);
    ASSERT_TRUE(turned);
    EXPECT_EQ(QImage::fromData(*turned).size(), QSize(4, 40));
    EXPECT_EQ(entriesOnDisk(), 2) << "no second file under a changed name";

    prompts.answers = {Answer::Yes};
    form->SpeedButton6()->click();
    EXPECT_FALSE(existsOnDisk(latin1));
    EXPECT_EQ(entriesOnDisk(), 1);
}

TEST_F(EverydayNames, ARelativePathOnTheCommandLineIsMadeAbsolute) {
    png("a.png", 10);
    png("b.png", 20);
    png("c.png", 30);
    QByteArray before(4096, '\0');
    ASSERT_TRUE(::getcwd(before.data(), size_t(before.size())));
    ASSERT_EQ(::chdir(os::nativePath(dir.path()).constData()), 0);
    start({"b.png"});
    ASSERT_EQ(::chdir(before.constData()), 0);

    EXPECT_EQ(form->currentFile(), pathOf("b.png"));
    EXPECT_EQ(form->windowTitle(), texts::pictureCaption(pathOf("b.png")));
    EXPECT_EQ(form->FileList().size(), 3);
    EXPECT_EQ(form->StatusBar1->text(1), texts::position(2, 3));
    form->SpeedButton5()->click();
    EXPECT_EQ(form->currentFile(), pathOf("c.png"));
    EXPECT_EQ(shownWidth(), 30);
}

TEST_F(EverydayNames, AFolderDifferingOnlyInCaseIsScannedAnew) {
    ASSERT_TRUE(QDir(dir.path()).mkdir("Urlaub"));
    ASSERT_TRUE(QDir(dir.path()).mkdir("urlaub"));
    png("Urlaub/p.png", 10);
    png("urlaub/q.png", 20);
    png("urlaub/r.png", 30);
    load(pathOf("Urlaub/p.png"));
    EXPECT_EQ(form->FileList(), QStringList({pathOf("Urlaub/p.png")}));
    load(pathOf("urlaub/q.png"));
    EXPECT_EQ(form->FileList(), QStringList({pathOf("urlaub/q.png"), pathOf("urlaub/r.png")}));
    EXPECT_EQ(form->StatusBar1->text(1), texts::position(1, 2));
}

// Files removed from outside while their folder is listed are skipped; the step goes on
// in its direction and never loops.
TEST_F(EverydayNames, FilesRemovedFromOutsideAreSkipped) {
    struct Case {
        const char* why;
        QList<QByteArray> removed;
        bool next;
        QByteArray shown; // empty: the step shows nothing new
        int left;         // entries left in FileList
    };
    const Case cases[] = {
        {"next over one removed", {"b.png"}, true, "c.png", 3},
        {"next over two removed", {"b.png", "c.png"}, true, "d.png", 2},
        {"previous over the removed last, wrapping", {"d.png"}, false, "c.png", 3},
        {"next round to the picture on show", {"b.png", "c.png", "d.png"}, true, "a.png", 1},
        {"everything removed, the one on show too",
         {"a.png", "b.png", "c.png", "d.png"},
         true,
         "",
         0},
    };
    for (const Case& c : cases) {
        png("a.png", 10);
        png("b.png", 20);
        png("c.png", 30);
        png("d.png", 40);
        form.reset();
        load(pathOf("a.png"));
        ASSERT_EQ(form->FileList().size(), 4) << c.why;
        for (const QByteArray& name : c.removed)
            ASSERT_EQ(::unlink(os::nativePath(pathOf(name)).constData()), 0);
        (c.next ? form->SpeedButton5() : form->SpeedButton4())->click();
        EXPECT_EQ(form->FileList().size(), c.left) << c.why;
        for (const QByteArray& name : c.removed)
            EXPECT_FALSE(form->FileList().contains(pathOf(name))) << c.why;
        if (!c.shown.isEmpty()) {
            EXPECT_EQ(form->currentFile(), pathOf(c.shown)) << c.why;
            EXPECT_EQ(shownWidth(), 10 * (c.shown.at(0) - 'a' + 1)) << c.why;
        } else {
            EXPECT_FALSE(form->SpeedButton5()->isEnabled()) << c.why;
        }
    }
}

// A file the user deleted while the scan of its folder runs does not come back with a
// later turn of that scan.
TEST_F(EverydayNames, AFileDeletedWhileTheScanRunsStaysOut) {
    for (int i = 0; i < 60; ++i)
        png(QByteArray("f") + QByteArray::number(100 + i) + ".png", 10);
    const QString doomed = pathOf("f130.png");
    start();
    form->folder().search().FilesPerTurn = 1;
    bool deleted = false;
    form->folder().search().OnValidated = [&, handler = form->folder().search().OnValidated] {
        handler();
        if (deleted) return;
        deleted = true;
        QTimer::singleShot(0, form.get(), [&] {
            prompts.answers = {Answer::Yes};
            form->SpeedButton6Click();
        });
    };
    load(doomed);
    ASSERT_TRUE(deleted);
    EXPECT_FALSE(existsOnDisk(doomed));
    EXPECT_EQ(form->FileList().size(), 59);
    EXPECT_FALSE(form->FileList().contains(doomed));
}

// Every byte string comes back as it went in; valid UTF-8 reads as its characters and
// each other byte shows as U+FFFD.
TEST(NativePath, KeepsEveryNamesBytes) {
    struct Case {
        const char* why;
        QByteArray bytes;
        QString shown;
    };
    const Case cases[] = {
        {"ASCII", "/a/b.png", "/a/b.png"},
        {"UTF-8 umlaut", "/a/\xc3\xa4.png", QString::fromUtf8("/a/ä.png")},
        {"Latin-1 umlaut", "/a/b\xe4.png", QString::fromUtf8("/a/b�.png")},
        {"a character above U+FFFF", "\xf0\x9f\x98\x80", QString::fromUtf8("😀")},
        {"a cut-off sequence at the end", "x\xe2\x82", QString::fromUtf8("x��")},
        {"an overlong slash", "\xc0\xaf", QString::fromUtf8("��")},
        {"an encoded surrogate", "\xed\xb2\x80", QString::fromUtf8("���")},
        {"a newline", "a\nb", "a\nb"},
    };
    for (const Case& c : cases) {
        const QString held = os::pathFromNative(c.bytes);
        EXPECT_EQ(os::nativePath(held), c.bytes) << c.why;
        EXPECT_EQ(os::displayPath(held), c.shown) << c.why;
    }
}

} // namespace
