// Start-up and closing: the command-line picture, the settings file read at show and
// written at close, and the state of the commands before and after the start-up timer.
#include "fixtures.h"

#include <QStandardPaths>
#include <QTest>

namespace {

class Lifecycle : public WindowTest {
protected:
    QString settingsFile() const {
        const QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        QDir().mkpath(docs);
        return QDir(docs).filePath(QStringLiteral("fotoluchs.ini"));
    }
};

TEST_F(Lifecycle, StartsEmptyWithOnlyOpenEnabledThenTheTimerSetsTheButtons) {
    startWithoutWaiting();
    EXPECT_EQ(form->windowTitle(), "Foto Luchs");
    EXPECT_EQ(form->width(), 900);
    EXPECT_EQ(form->height(), 650);
    EXPECT_EQ(enabledButtons(), QStringList{"Button1"});
    EXPECT_TRUE(form->Timer1->isActive());
    for (int i = 0; i < 500 && form->Timer1->isActive(); ++i)
        QTest::qWait(10);
    EXPECT_FALSE(form->Timer1->isActive());
    EXPECT_EQ(enabledButtons(), QStringList{"Button1"});
    EXPECT_EQ(form->IniDir.right(1), "/");
}

TEST_F(Lifecycle, CommandLinePictureIsShownAndFurtherArgumentsIgnored) {
    const QString a = picture("a.png", distinctPicture(12, 8), "PNG");
    const QString b = picture("b.png", distinctPicture(3, 3), "PNG");
    start({a, b});
    EXPECT_EQ(form->CurrentFile, a);
    EXPECT_EQ(form->Image1->pictureWidth(), 12);
    EXPECT_EQ(form->windowTitle(), "Bild: \"" + a + "\"");
}

TEST_F(Lifecycle, FolderOrMissingArgumentOpensAnEmptyWindow) {
    for (const QString& arg : {dir.path(), path("missing.png")}) {
        start({arg});
        EXPECT_TRUE(form->CurrentFile.isEmpty());
        EXPECT_FALSE(form->Image1->hasPicture());
        form->close();
    }
}

TEST_F(Lifecycle, ClosingWritesTheEightKeysAndTheNextStartReadsThem) {
    const QString a = picture("a.png", distinctPicture(12, 8), "PNG");
    start({a});
    form->NewW = 640;
    form->NewH = 480;
    form->JPGQuality = 80;
    form->close();
    const QByteArray written = readBytes(settingsFile());
    const QList<QByteArray> lines = written.split('\n');
    ASSERT_EQ(lines.size(), 9); // eight lines, each ended by CR LF
    EXPECT_TRUE(written.endsWith("JPGQuality=80\r\n"));
    const char* keys[] = {"Top=",     "Left=",      "Width=",     "Height=",
                          "Lastdir=", "NewW=640\r", "NewH=480\r", "JPGQuality=80\r"};
    for (int i = 0; i < 8; ++i)
        EXPECT_TRUE(lines[i].startsWith(keys[i])) << lines[i].constData();
    EXPECT_EQ(lines[4], ("Lastdir=" + dir.path() + "/\r").toUtf8());

    form.reset();
    start();
    EXPECT_EQ(form->NewW, 640);
    EXPECT_EQ(form->NewH, 480);
    EXPECT_EQ(form->JPGQuality, 80);
    EXPECT_EQ(form->OpenDialogInitialDir, dir.path() + "/");
}

TEST_F(Lifecycle, SettingsFileValuesAreAppliedAsStored) {
    writeBytes(settingsFile(), "top=40\r\nLeft=-3000\r\nJPGQuality=250\r\nNewW=x\r\n");
    startWithoutWaiting(); // read before the platform has a say about the window's place
    EXPECT_EQ(form->y(), 40);
    EXPECT_EQ(form->x(), -3000);
    EXPECT_EQ(form->width(), 1173);
    EXPECT_EQ(form->height(), 867);
    EXPECT_EQ(form->NewW, 1000);
    EXPECT_EQ(form->JPGQuality, 95);
}

TEST_F(Lifecycle, ClosingWithoutPictureWritesAnEmptyLastdir) {
    start();
    form->close();
    EXPECT_TRUE(readBytes(settingsFile()).contains("\r\nLastdir=\r\nNewW=1000\r\n"));
    EXPECT_TRUE(form->AppClosing);
}

} // namespace
