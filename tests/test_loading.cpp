// Loading a picture through the real main window: caption, status line, enabled
// commands, the rename offer and the failure report.
#include "app/logic/file_list.h"
#include "app/main_window/texts.h"
#include "fixtures.h"
#include "kit/kind_fixtures.h"
#include "platform/system/os.h"

#include <QFileInfo>
#include <QSignalSpy>
#include <QTest>
#include <stdexcept>

using platform::Answer;
using Kind = ScriptedPrompts::Kind;

namespace {

// The commands that a shown picture enables by itself. SpeedButton4 and SpeedButton5 are left out
// because they also need a file list that is not empty.
const QStringList kAllButtons = {"Button1",      "SpeedButton3", "Button2",      "Button3",
                                 "SpeedButton8", "SpeedButton1", "SpeedButton2", "SpeedButton7",
                                 "Button6",      "Button7",      "Button5",      "SpeedButton6",
                                 "Button4"};

// Works out the second status text from the form's present list, so call it after the load.
// indexOf counts from 0, hence the + 1; a file that is not in the list gives -1 and so position 0.
QString expectedPosition(const TForm1& form) {
    return texts::position(form.FileList().indexOf(form.currentFile()) + 1,
                           int(form.FileList().size()));
}

// A test here puts files into the temporary folder, scripts the answers to the questions, loads a
// path and then reads caption, status panels, buttons and the recorded questions. Answers have to
// be set before the load, since the questions come up while it runs.
class Loading : public WindowTest {};

TEST_F(Loading, GoodPictureShowsCaptionFactsAndEnablesCommands) {
    const QString file = picture("Foto 1.png", distinctPicture(64, 48), "PNG");
    load(file);
    EXPECT_EQ(form->windowTitle(), "Bild: \"" + file + "\"");
    EXPECT_EQ(form->StatusBar1->text(0), "\"Foto 1.png\"   64 x 48 Pixel   " +
                                             QString::number(QFileInfo(file).size()) + " Byte");
    EXPECT_EQ(form->StatusBar1->text(1), expectedPosition(*form));
    EXPECT_EQ(form->Image1->pictureWidth(), 64);
    EXPECT_EQ(form->loadBlocked(), 0);
    QStringList expected = kAllButtons;
    // The test does not fix whether the folder list is filled by now, so it accepts either state
    // and expects the two extra buttons only with a filled list.
    if (!form->FileList().isEmpty())
        expected << "SpeedButton4"
                 << "SpeedButton5";
    QStringList enabled = enabledButtons();
    // Both lists are sorted because only the set of buttons counts, not the order in which they
    // are collected.
    enabled.sort();
    expected.sort();
    EXPECT_EQ(enabled, expected);
    EXPECT_TRUE(prompts.asked.empty());
}

TEST_F(Loading, StatusPanelsFitTheirTexts) {
    load(picture("a.png", distinctPicture(8, 8), "PNG"));
    const auto* bar = form->StatusBar1;
    // A panel is as wide as its text plus a fixed 10.
    EXPECT_EQ(bar->panelWidth(0), bar->textWidth(bar->text(0)) + 10);
    EXPECT_EQ(bar->panelWidth(1), bar->textWidth(bar->text(1)) + 10);
}

TEST_F(Loading, MissingFileEmptiesTheViewAndLeavesOnlyOpen) {
    // A good picture comes first, so that there is a caption, a picture and a status for the
    // missing file to clear.
    load(picture("a.png", distinctPicture(8, 8), "PNG"));
    load(path("gone.png"));
    EXPECT_TRUE(form->currentFile().isEmpty());
    EXPECT_FALSE(form->Image1->hasPicture());
    // An emptied panel holds one blank, not an empty string.
    EXPECT_EQ(form->StatusBar1->text(0), " ");
    EXPECT_EQ(form->StatusBar1->text(1), " ");
    EXPECT_EQ(form->windowTitle(), "Fotoluchs");
    EXPECT_EQ(enabledButtons(), QStringList{"Button1"});
    EXPECT_TRUE(prompts.asked.empty());
}

TEST_F(Loading, NotARegularFileCountsAsMissing) {
    // The folder carries a picture's extension, so only a look at what the path really is can turn
    // it away.
    QDir(dir.path()).mkdir("folder.jpg");
    load(path("folder.jpg"));
    EXPECT_TRUE(form->currentFile().isEmpty());
    EXPECT_TRUE(prompts.asked.empty());
}

TEST_F(Loading, MislabelledFileAnsweredYesIsRenamedAndShown) {
    // PNG bytes under a .jpg name, which is what brings up the rename question.
    const QString jpg = picture("a.jpg", distinctPicture(10, 6), "PNG");
    prompts.answers = {Answer::Yes};
    start();
    form->FileList() = {path("a.jpg"), path("b.jpg")};
    load(jpg);
    ASSERT_EQ(prompts.asked.size(), 1u);
    EXPECT_EQ(prompts.asked[0].kind, Kind::YesNo);
    EXPECT_EQ(prompts.asked[0].caption, "Das Bildformat stimmt mit der Erweiterung nicht überein");
    // The line breaks are LF followed by CR, the reverse of the settings file's order, and are
    // compared exactly.
    EXPECT_EQ(prompts.asked[0].text, "Die Datei\n\r\"" + jpg +
                                         "\"\n\rscheint eine .PNG Datei zu sein.\n\r"
                                         "Soll die Datei als \".png\" umbenannt werden?");
    EXPECT_FALSE(QFile::exists(jpg));
    EXPECT_TRUE(QFile::exists(path("a.png")));
    EXPECT_EQ(form->currentFile(), path("a.png"));
    EXPECT_EQ(form->windowTitle(), "Bild: \"" + path("a.png") + "\"");
    EXPECT_EQ(form->Image1->pictureWidth(), 10);
}

TEST_F(Loading, MislabelledFileAnsweredNoGoesToTheFailureReport) {
    const QString jpg = picture("a.jpg", distinctPicture(10, 6), "PNG");
    const QByteArray before = readBytes(jpg);
    // The first answer declines the rename, the second closes the failure report that follows from
    // it.
    prompts.answers = {Answer::No, Answer::Cancel};
    load(jpg);
    ASSERT_EQ(prompts.asked.size(), 2u);
    EXPECT_EQ(prompts.asked[1].kind, Kind::OkCancel);
    EXPECT_EQ(prompts.asked[1].caption, "Bild konnte nicht geladen werden");
    EXPECT_EQ(prompts.asked[1].text,
              "Datei\n\r\"" + jpg + "\"\n\rist beschädigt oder keine unterstützte Bild Datei");
    // The status line carries the same message as the report, but on one line.
    EXPECT_EQ(form->StatusBar1->text(0),
              "Datei \"" + jpg + "\" ist beschädigt oder keine unterstützte Bild Datei");
    EXPECT_EQ(form->windowTitle(), "Fotoluchs");
    EXPECT_FALSE(form->Image1->hasPicture());
    // A declined rename leaves both the name and the bytes as they were.
    EXPECT_EQ(readBytes(jpg), before);
}

TEST_F(Loading, RenameBlockedByAnExistingFileDropsTheEntryAndShowsItsFollower) {
    const QString jpg = picture("a.jpg", distinctPicture(10, 6), "PNG");
    // This file occupies the name that a.jpg would be renamed to.
    picture("a.png", distinctPicture(3, 3), "PNG");
    const QString follower = picture("b.png", distinctPicture(7, 5), "PNG");
    prompts.answers = {Answer::Yes};
    start();
    form->FileList() = {jpg, path("a.png"), follower};
    // Leaves a.jpg followed directly by b.png. The blocking a.png is on the disk but no longer in
    // the list, so it cannot be the follower.
    form->FileList().removeAt(1);
    load(jpg);
    EXPECT_TRUE(QFile::exists(jpg));
    EXPECT_EQ(form->currentFile(), follower);
    // The widths tell the three pictures apart: 7 is b.png, while a.png is 3 wide and a.jpg 10.
    EXPECT_EQ(form->Image1->pictureWidth(), 7);
    EXPECT_EQ(prompts.count(Kind::YesNo), 1);
}

TEST_F(Loading, RenameBlockedWithoutFollowerLeavesTheViewEmpty) {
    const QString jpg = picture("a.jpg", distinctPicture(10, 6), "PNG");
    picture("a.png", distinctPicture(3, 3), "PNG");
    prompts.answers = {Answer::Yes};
    start();
    // Marker texts: finding the first one unchanged after the load shows that this path writes
    // nothing to that panel.
    form->ShowStatus("alt", "alt 2");
    load(jpg);
    EXPECT_TRUE(form->currentFile().isEmpty());
    EXPECT_FALSE(form->Image1->hasPicture());
    EXPECT_EQ(form->StatusBar1->text(0), "alt");
    EXPECT_EQ(prompts.count(Kind::OkCancel), 0);
}

TEST_F(Loading, BadFilesEndInTheFailureReportAndStayUntouched) {
    QByteArray hugePng = encoded(distinctPicture(4, 4), "PNG");
    // IHDR width and height (bytes 16..23) declare 100000 x 100000.
    const char huge[] = {0, 1, char(0x86), char(0xA0), 0, 1, char(0x86), char(0xA0)};
    // Eight signature bytes, four of chunk length and four of chunk type come before the width,
    // hence offset 16. Each number is big-endian: 00 01 86 A0 is 65536 + 34304 + 160 = 100000.
    hugePng.replace(16, 8, QByteArray(huge, 8));
    QByteArray truncated = encoded(distinctPicture(40, 40), "JPEG");
    truncated.truncate(truncated.size() / 3);
    // Cut off in the coded data: the decoders would fill the rest with grey.
    QByteArray cutInData = encoded(distinctPicture(300, 200), "JPEG");
    cutInData.truncate(cutInData.size() * 2 / 3);
    const QByteArray png = encoded(distinctPicture(300, 200), "PNG");
    const QByteArray cutPng = png.first(png.size() * 2 / 3);
    // A BMP cut off in its rows: Qt's reader would fill the rest in.
    const QByteArray cutBmp = encoded(distinctPicture(12, 18), "BMP").first(273);
    const std::pair<const char*, QByteArray> cases[] = {
        {"garbage.png", QByteArray("\x89PNG\r\n\x1a\nthis is not a picture")},
        {"cut-in-data.jpg", cutInData},
        {"cut-in-data.png", cutPng},
        {"cut-in-rows.bmp", cutBmp},
        {"truncated.jpg", truncated},
        {"declared-huge.png", hugePng},
        {"empty.gif", QByteArray()},
        {"unknown.xyz", QByteArray("plain text")},
    };
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        // The record of questions grows from load to load; without clearing it, the count of 1
        // below would fail from the second case on.
        prompts.asked.clear();
        const QString file = path(name);
        writeBytes(file, bytes);
        load(file);
        ASSERT_EQ(prompts.count(Kind::OkCancel), 1);
        EXPECT_FALSE(form->Image1->hasPicture());
        EXPECT_EQ(form->windowTitle(), "Fotoluchs");
        // The file must still hold the very bytes written above, since a failed load may not alter
        // it.
        EXPECT_EQ(readBytes(file), bytes);
        EXPECT_EQ(form->loadBlocked(), 0);
    }
}

// Each damaged file of every kind, as the kinds' fixtures make them, is reported through
// the window as any bad file is, and left as it was.
TEST_F(Loading, DamagedFilesOfEveryKindEndInTheFailureReport) {
    for (const platform::KindFacts& kind : platform::kKinds) {
        const kit::KindFixtures* fixtures = kit::fixturesFor(kind.format);
        // A kind added to the table without fixtures stops the test here instead of going
        // untested.
        ASSERT_TRUE(fixtures) << "no fixtures for kind " << kit::kindName(kind);
        for (const kit::DamagedFile& damaged : fixtures->damaged) {
            // Some damage leaves a file that a decoder may still read, so no failure can be
            // demanded for it.
            if (damaged.mayStillDecode) continue;
            SCOPED_TRACE(kit::kindName(kind) + " " + damaged.name);
            prompts.asked.clear();
            const QString file = path(damaged.fileName);
            const QByteArray bytes = damaged.bytes(dir.path());
            writeBytes(file, bytes);
            load(file);
            ASSERT_EQ(prompts.count(Kind::OkCancel), 1);
            EXPECT_FALSE(form->Image1->hasPicture());
            EXPECT_EQ(form->windowTitle(), "Fotoluchs");
            EXPECT_EQ(readBytes(file), bytes);
            // The next damaged file then starts in a folder without this one.
            QFile::remove(file);
        }
    }
}

TEST_F(Loading, FailedFileLeavesFileListAndOkStepsOnInTheBrowsingDirection) {
    const QString a = picture("a.png", distinctPicture(5, 5), "PNG");
    const QString bad = path("b.png");
    writeBytes(bad, "broken");
    const QString c = picture("c.png", distinctPicture(6, 6), "PNG");
    start();
    form->FileList() = {a, bad, c};
    // With direction 1, Ok on the report goes on to the entry after the bad one, here c.png; the
    // width of 6 tells it from a.png, which is 5 wide.
    form->folder().setBrowseDirection(1);
    prompts.answers = {Answer::Ok};
    load(bad);
    EXPECT_EQ(form->currentFile(), c);
    EXPECT_EQ(form->Image1->pictureWidth(), 6);
    // Only the bad entry is gone; the order of the others is kept.
    EXPECT_EQ(form->FileList(), (QStringList{a, c}));
    // The nested load described c at its old position, before b's entry was removed.
    EXPECT_EQ(form->StatusBar1->text(1), texts::position(3, 3));
}

TEST_F(Loading, FailedOpenAnsweredOkSkipsLoadsUntilTheReportEnds) {
    const QString bad = path("b.png");
    writeBytes(bad, "broken");
    const QString good = picture("g.png", distinctPicture(6, 6), "PNG");
    start();
    form->folder().setBrowseDirection(-1);
    prompts.answers = {Answer::Ok};
    // A load that events ask for while the report is being closed is skipped.
    prompts.whileAsking = [&] { QTimer::singleShot(0, form.get(), [&] { load(good); }); };
    load(bad);
    // The block has to be lifted again once the report is over, or every later load would be
    // skipped.
    EXPECT_EQ(form->loadBlocked(), 0);
    EXPECT_FALSE(form->Image1->hasPicture());
    EXPECT_EQ(form->windowTitle(), "Fotoluchs");
    // The hook is taken off so that it cannot queue another load. The same file then loads
    // normally, which shows that the earlier skip was due to the moment and not to the picture.
    prompts.whileAsking = nullptr;
    load(good);
    EXPECT_EQ(form->Image1->pictureWidth(), 6);
}

TEST_F(Loading, LoadWhileBlockedChangesNothing) {
    start();
    form->setWindowTitle("unverändert");
    // Set by hand, this is the state a load meets while a failure report is open.
    form->setLoadBlocked(1);
    load(picture("a.png", distinctPicture(5, 5), "PNG"));
    EXPECT_EQ(form->windowTitle(), "unverändert");
    EXPECT_FALSE(form->Image1->hasPicture());
}

TEST_F(Loading, DibAndTiffSpellingsAreShown) {
    const QImage image = distinctPicture(9, 7);
    const std::pair<const char*, const char*> cases[] = {
        {"x.dib", "BMP"}, {"scan.TIF", "TIFF"}, {"scan.tif", "TIFF"}, {"scan.tiff", "TIFF"}};
    for (const auto& [name, format] : cases) {
        SCOPED_TRACE(name);
        prompts.asked.clear();
        load(picture(name, image, format));
        EXPECT_TRUE(prompts.asked.empty());
        ASSERT_TRUE(form->Image1->hasPicture());
        // QImage's comparison also looks at the pixel format, so the decoded picture is first
        // brought to RGB32. BMP and TIFF are written here without loss, so the pixels must match
        // exactly.
        EXPECT_EQ(form->Image1->picture().convertToFormat(QImage::Format_RGB32), image);
    }
}

TEST_F(Loading, ErrorEscapingAHandlerIsShownAndTheLoopGoesOn) {
    start();
    // Button1 is switched off so that finding it enabled again proves that the buttons were set
    // anew after the error.
    form->Button1()->setEnabled(false);
    // A disabled button would ignore the click and the handler would never run.
    form->Button2()->setEnabled(true);
    QObject::connect(form->Button2(), &QToolButton::clicked, form.get(),
                     [] { throw std::runtime_error("Etwas ist schiefgegangen"); });
    // Starts from a cleared error code, so that the outcome does not hang on one left by an
    // earlier call.
    platform::os::setLastError(0);
    // The exception is thrown inside this call. The checks below are reached only if it is caught
    // on the way out of the handler.
    QTest::mouseClick(form->Button2(), Qt::LeftButton);
    EXPECT_EQ(form->StatusBar1->text(3), "Etwas ist schiefgegangen");
    EXPECT_TRUE(form->Button1()->isEnabled());
    EXPECT_EQ(form->loadBlocked(), 0);
    // The window still takes commands.
    load(picture("a.png", distinctPicture(5, 5), "PNG"));
    EXPECT_TRUE(form->Image1->hasPicture());
}

} // namespace
