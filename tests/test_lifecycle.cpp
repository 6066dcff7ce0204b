// Start-up and closing: the command-line picture, the settings file read at show and
// written at close, and the state of the commands before and after the start-up timer.
#include "fixtures.h"

#include <QScreen>
#include <QTest>
#include <QWindow>

#include <QStandardPaths>
#include <QTest>

namespace {

// These tests drive a real form through start, close and a second start, with the settings file as
// the link between them. Order matters: a file to be read has to be written before the start, and
// the form has to be closed before the stored file is checked.
class Lifecycle : public WindowTest {};

TEST_F(Lifecycle, StartsEmptyWithOnlyOpenEnabledThenTheTimerSetsTheButtons) {
    startWithoutWaiting();
    EXPECT_EQ(form->windowTitle(), "Foto Luchs");
    EXPECT_EQ(form->width(), 900);
    EXPECT_EQ(form->height(), 650);
    EXPECT_EQ(enabledButtons(), QStringList{"Button1"});
    EXPECT_TRUE(form->Timer1->isActive());
    // At most 500 waits of 10 ms, about five seconds. qWait runs the event loop, without which the
    // timer could not fire; the check after the loop tells a timeout from success.
    for (int i = 0; i < 500 && form->Timer1->isActive(); ++i)
        QTest::qWait(10);
    EXPECT_FALSE(form->Timer1->isActive());
    // With no picture loaded, the timer's update ends in the same set of buttons as before it.
    EXPECT_EQ(enabledButtons(), QStringList{"Button1"});
    EXPECT_EQ(form->iniDir().right(1), "/");
}

TEST_F(Lifecycle, CommandLinePictureIsShownAndFurtherArgumentsIgnored) {
    const QString a = picture("a.png", distinctPicture(12, 8), "PNG");
    const QString b = picture("b.png", distinctPicture(3, 3), "PNG");
    start({a, b});
    EXPECT_EQ(form->currentFile(), a);
    // The first picture is 12 wide and the second 3, so the width tells which one was loaded.
    EXPECT_EQ(form->Image1->pictureWidth(), 12);
    EXPECT_EQ(form->windowTitle(), "Bild: \"" + a + "\"");
}

TEST_F(Lifecycle, FolderOrMissingArgumentOpensAnEmptyWindow) {
    for (const QString& arg : {dir.path(), path("missing.png")}) {
        start({arg});
        EXPECT_TRUE(form->currentFile().isEmpty());
        EXPECT_FALSE(form->Image1->hasPicture());
        form->close();
    }
}

TEST_F(Lifecycle, ClosingWritesTheEightKeysAndTheNextStartReadsThem) {
    const QString a = picture("a.png", distinctPicture(12, 8), "PNG");
    start({a});
    form->choices().NewW = 640;
    form->choices().NewH = 480;
    form->choices().JPGQuality = 80;
    form->close();
    const QByteArray written = readBytes(settingsFile());
    // Splitting at LF leaves the CR at the end of each piece, and an empty ninth piece after the
    // last LF.
    const QList<QByteArray> lines = written.split('\n');
    ASSERT_EQ(lines.size(), 9); // eight lines, each ended by CR LF
    EXPECT_TRUE(written.endsWith("JPGQuality=80\r\n"));
    const char* keys[] = {"Top=",     "Left=",      "Width=",     "Height=",
                          "Lastdir=", "NewW=640\r", "NewH=480\r", "JPGQuality=80\r"};
    for (int i = 0; i < 8; ++i)
        EXPECT_TRUE(lines[i].startsWith(keys[i])) << lines[i].constData();
    EXPECT_EQ(lines[4], ("Lastdir=" + dir.path() + "/\r").toUtf8());

    // The old window has to go first, so that the values found below can only have come through
    // the file.
    form.reset();
    start();
    EXPECT_EQ(form->choices().NewW, 640);
    EXPECT_EQ(form->choices().NewH, 480);
    EXPECT_EQ(form->choices().JPGQuality, 80);
    EXPECT_EQ(form->choices().Lastdir, dir.path() + "/");
}

TEST_F(Lifecycle, SettingsFileValuesAreAppliedAsStored) {
    writeBytes(settingsFile(), "top=40\r\nLeft=300\r\nJPGQuality=250\r\nNewW=x\r\n");
    startWithoutWaiting(); // read before the platform has a say about the window's place
    EXPECT_EQ(form->y(), 40);
    EXPECT_EQ(form->x(), 300);
    // The file names neither Width nor Height, which gives 1173 x 867 and not the 900 x 650 of the
    // first test.
    EXPECT_EQ(form->width(), 1173);
    EXPECT_EQ(form->height(), 867);
    EXPECT_EQ(form->choices().NewW, 1000);
    EXPECT_EQ(form->choices().JPGQuality, 95);
}

// Stored places off the screen or sizes beyond it are corrected just enough, and what is
// written at close is where the window really was.
TEST_F(Lifecycle, TheWindowIsKeptOnTheScreen) {
    // The numbers rest on the 1920 x 1200 screen set up in test_main.cpp. Left=3000 with a width
    // of 800 becomes 1920 - 800 = 1120, and Top=1190 with a height of 650 becomes 1200 - 650 =
    // 550. A height of 99999 is cut to 1200, which leaves only 0 for the top.
    const struct {
        const char* settings;
        QRect expected;
    } cases[] = {
        {"Top=10\r\nLeft=3000\r\nWidth=800\r\nHeight=600\r\n", {1120, 10, 800, 600}},
        {"Top=-50\r\nLeft=-3000\r\nWidth=800\r\nHeight=600\r\n", {0, 0, 800, 600}},
        {"Top=100\r\nLeft=100\r\nWidth=0\r\nHeight=99999\r\n", {100, 0, 660, 1200}},
        {"Top=1190\r\nLeft=1900\r\nWidth=900\r\nHeight=650\r\n", {1020, 550, 900, 650}},
    };
    for (const auto& c : cases) {
        // Replaces what the previous round's close wrote.
        writeBytes(settingsFile(), c.settings);
        startWithoutWaiting();
        // No narrower than the layout allows.
        QRect expected = c.expected;
        expected.setWidth(std::max(expected.width(), form->minimumWidth()));
        EXPECT_EQ(QRect(form->pos(), form->size()), expected) << c.settings;
        const QRect screen = form->screen()->availableGeometry();
        EXPECT_TRUE(screen.contains(form->frameGeometry())) << c.settings;
        form->close();
        const QByteArray stored = readBytes(settingsFile());
        EXPECT_TRUE(stored.contains("Left=" + QByteArray::number(form->x()) + "\r\n"))
            << c.settings;
        EXPECT_TRUE(stored.contains("Height=" + QByteArray::number(form->height()) + "\r\n"))
            << c.settings;
        form.reset();
    }
}

// The window is on the screen before a question about the command-line picture is asked.
TEST_F(Lifecycle, TheFirstLoadAsksOverTheShownWindow) {
    writeBytes(path("kaputt.png"), "not a picture at all");
    bool exposedWhenAsked = false;
    prompts.whileAsking = [&] {
        // windowHandle() is null until the native window exists, so it is tested first.
        exposedWhenAsked = form->windowHandle() && form->windowHandle()->isExposed();
    };
    start({path("kaputt.png")});
    // The load may run only after start() has returned, so the check is repeated until the
    // question arrives or the time is up.
    QTRY_COMPARE(prompts.asked.size(), size_t(1));
    EXPECT_EQ(prompts.asked[0].caption, "Bild konnte nicht geladen werden");
    EXPECT_TRUE(exposedWhenAsked);
}

TEST_F(Lifecycle, ClosingWithoutPictureWritesAnEmptyLastdir) {
    start();
    form->close();
    // The line ends on both sides prove that the key stands there with nothing after the equals
    // sign.
    EXPECT_TRUE(readBytes(settingsFile()).contains("\r\nLastdir=\r\nNewW=1000\r\n"));
    EXPECT_TRUE(form->appClosing());
}

} // namespace
