// The fast paths of loading: a large JPEG shown first from a decode at its fitted size with
// the full picture decoded behind it, and the neighbours decoded ahead of browsing.
#include "app/main_window/texts.h"
#include "fixtures.h"
#include "platform/picture_cache.h"

#include <QImageReader>
#include <QScopeGuard>
#include <QSemaphore>
#include <QTest>
#include <QThread>
#include <QThreadPool>
#include <filesystem>

using Kind = ScriptedPrompts::Kind;

namespace {

// A photo-sized picture: larger than the window, so it is first shown from a smaller decode.
QImage largePicture(int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y, qRgb((x / 7) & 255, (y / 5) & 255, ((x + y) / 11) & 255));
    return image;
}

QSize sizeOnDisk(const QString& path) {
    return QImageReader(path).size();
}

class Instant : public WindowTest {
protected:
    QString jpeg(const QString& name, int w, int h) {
        return picture(name, largePicture(w, h), "JPEG");
    }
};

TEST_F(Instant, LargeJpegShowsItsRealSizeAndEndsWithTheFullPicture) {
    const QString file = jpeg("big.jpg", 3000, 2000);
    load(file);
    EXPECT_EQ(form->windowTitle(), texts::pictureCaption(file));
    EXPECT_TRUE(form->StatusBar1->text(0).contains("3000 x 2000 Pixel"))
        << form->StatusBar1->text(0).toStdString();
    EXPECT_EQ(form->Image1->pictureWidth(), 3000);
    const QSize fitted = form->Image1->size();

    ASSERT_TRUE(form->WaitForFullPicture());
    EXPECT_FALSE(form->Image1->isPreview());
    EXPECT_EQ(form->Image1->picture().size(), QSize(3000, 2000));
    // The full picture takes the preview's place without moving or resizing it.
    EXPECT_EQ(form->Image1->size(), fitted);
    EXPECT_TRUE(prompts.asked.empty());
}

// Every command on the pixels writes from the full picture, also when it arrives while
// the full decode is still running.
TEST_F(Instant, CommandsRightAfterTheLoadWorkOnTheFullPicture) {
    struct Case {
        const char* what;
        std::function<void(TForm1&)> run;
        QSize written;
    };
    const Case cases[] = {
        {"turn clockwise", [](TForm1& f) { f.SpeedButton2Click(); }, QSize(2000, 3000)},
        {"mirror", [](TForm1& f) { f.FliphorizontallClick(); }, QSize(3000, 2000)},
    };
    for (const Case& c : cases) {
        const QString file = jpeg(QStringLiteral("edit.jpg"), 3000, 2000);
        load(file);
        c.run(*form);
        EXPECT_EQ(sizeOnDisk(file), c.written) << c.what;
        EXPECT_EQ(
            form->StatusBar1->text(0).contains(
                QStringLiteral("%1 x %2 Pixel").arg(c.written.width()).arg(c.written.height())),
            true)
            << c.what;
    }
}

// With both decode threads busy the full decode is still queued when a command needs it,
// so the wait runs the decode itself on the GUI thread. Nothing that reacts to the decode's
// end may run inside that wait: the command must finish, and write the full picture.
TEST_F(Instant, CommandWaitingForAQueuedFullDecodeFinishes) {
    const QString file = jpeg(QStringLiteral("edit.jpg"), 3000, 2000);
    start();
    QSemaphore release;
    QThreadPool& threads = form->pictureCache().threads();
    const int busy = threads.maxThreadCount();
    for (int i = 0; i < busy; ++i)
        threads.start([&release] { release.acquire(); });
    const auto freeThreads = qScopeGuard([&] { release.release(busy); });
    load(file);
    ASSERT_TRUE(form->Image1->isPreview());
    form->SpeedButton2Click();
    EXPECT_EQ(sizeOnDisk(file), QSize(2000, 3000));
    EXPECT_TRUE(form->StatusBar1->text(0).contains(QStringLiteral("2000 x 3000 Pixel")));
    EXPECT_TRUE(prompts.asked.empty());
}

TEST_F(Instant, ZoomBeyondThePreviewShowsTheFullPicture) {
    load(jpeg("big.jpg", 3000, 2000));
    form->Setbuttons();
    form->Button2Click();
    EXPECT_FALSE(form->Image1->isPreview());
    EXPECT_EQ(form->Image1->picture().size(), QSize(3000, 2000));
}

// A full decode that fails after the preview was shown ends like any failed load: the
// report, an empty view and the file out of FileList, whether it is met while the load
// still runs or by a command waiting for the picture. The decoding limit is lowered so
// that only the full picture is refused.
TEST_F(Instant, FailedFullDecodeEndsInTheFailureReport) {
    const QString file = jpeg("big.jpg", 3000, 3000);
    start();
    const int limit = QImageReader::allocationLimit();
    QImageReader::setAllocationLimit(20);
    load(file);
    form->WaitForFullPicture();
    QImageReader::setAllocationLimit(limit);

    ASSERT_EQ(prompts.asked.size(), 1u);
    EXPECT_EQ(prompts.asked[0].kind, Kind::OkCancel);
    EXPECT_EQ(prompts.asked[0].caption, texts::kLoadFailedCaption);
    EXPECT_EQ(prompts.asked[0].text, texts::loadFailedText(file));
    EXPECT_EQ(form->StatusBar1->text(0), texts::damagedStatus(file));
    EXPECT_FALSE(form->Image1->hasPicture());
    EXPECT_EQ(form->windowTitle(), texts::kLoadingCaption);
    EXPECT_FALSE(form->FileList.contains(file));
}

TEST_F(Instant, ClosingWhileTheFullPictureIsDecodedIsClean) {
    load(jpeg("big.jpg", 3000, 2000));
    form->close();
    form.reset();
}

class Ahead : public Instant {
protected:
    // a to e, told apart by their widths 10 to 50.
    void fivePictures() {
        for (char c = 'a'; c <= 'e'; ++c)
            picture(QStringLiteral("%1.png").arg(c), distinctPicture(10 * (c - 'a' + 1), 4), "PNG");
    }
    QStringList held() const {
        QStringList paths = form->pictureCache().heldPaths();
        paths.sort();
        return paths;
    }
    QStringList paths(const char* names) const {
        QStringList out;
        for (const char* n = names; *n; ++n)
            out << path(QStringLiteral("%1.png").arg(*n));
        out.sort();
        return out;
    }
};

TEST_F(Ahead, NeighboursInTheDirectionOfBrowsingAreHeldAndOthersDropped) {
    fivePictures();
    load(path("a.png"));
    EXPECT_EQ(held(), paths("bce")) << "a start counts as forward";
    form->SpeedButton5Click();
    EXPECT_EQ(held(), paths("cda")) << "next from a to b";
    form->SpeedButton4Click();
    EXPECT_EQ(held(), paths("edb")) << "previous from b to a";
    form->SpeedButton4Click();
    EXPECT_EQ(form->Image1->pictureWidth(), 50);
    EXPECT_EQ(held(), paths("dca")) << "previous from a to e";
}

// The full decode and the neighbours wait until the picture has been painted, so that
// they do not slow its way to the screen; a command needing the full picture before that
// still gets it.
TEST_F(Ahead, BackgroundWorkWaitsForThePictureToBePainted) {
    fivePictures();
    const QString big = jpeg("big.jpg", 3000, 2000);
    start();
    form->hide();
    load(big);
    QCoreApplication::processEvents();
    EXPECT_TRUE(form->Image1->isPreview());
    EXPECT_TRUE(held().isEmpty());

    ASSERT_TRUE(form->WaitForFullPicture());
    EXPECT_EQ(form->Image1->picture().size(), QSize(3000, 2000));
    EXPECT_TRUE(held().isEmpty());

    form->show();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !held().isEmpty(); }));
    EXPECT_EQ(held(), paths("bcd"));
}

TEST_F(Ahead, PictureWhoseFileChangedIsLoadedFromDisk) {
    fivePictures();
    load(path("a.png"));
    ASSERT_TRUE(held().contains(path("b.png")));
    QThread::msleep(20);
    picture("b.png", distinctPicture(77, 4), "PNG");
    form->SpeedButton5Click();
    EXPECT_EQ(form->Image1->pictureWidth(), 77);
}

TEST_F(Ahead, PictureOfAVanishedFileIsNotShown) {
    fivePictures();
    load(path("a.png"));
    ASSERT_TRUE(held().contains(path("b.png")));
    QFile::remove(path("b.png"));
    form->CurrentFile = path("b.png");
    form->loadpicture();
    EXPECT_FALSE(form->Image1->hasPicture());
    EXPECT_EQ(form->CurrentFile, QString());
}

// Stepping through large pictures keeps no more than the budget decoded ahead.
TEST_F(Ahead, BudgetHoldsWhileSteppingThroughLargePictures) {
    for (char c = 'a'; c <= 'f'; ++c)
        jpeg(QStringLiteral("%1.jpg").arg(c), 2000, 1500);
    load(path("a.jpg"));
    for (int step = 0; step < 7; ++step) {
        form->SpeedButton5Click();
        EXPECT_LE(held().size(), platform::PictureCache::kMaxAhead);
        EXPECT_LE(form->pictureCache().aheadBytes(),
                  platform::PictureCache::kMaxAhead * qint64(2000) * 1500 * 4);
        EXPECT_EQ(form->Image1->pictureWidth(), 2000);
    }
}

TEST(FileStamp, TellsAChangedFileFromTheSame) {
    QTemporaryDir dir;
    const QString file = dir.filePath("x.bin");
    writeBytes(file, "abc");
    const platform::FileStamp first = platform::stampOf(file);
    EXPECT_EQ(first.size, 3);
    EXPECT_EQ(platform::stampOf(file), first);
    std::filesystem::last_write_time(file.toStdString(),
                                     std::filesystem::file_time_type::clock::now() +
                                         std::chrono::seconds(5));
    EXPECT_NE(platform::stampOf(file), first) << "same size, new time";
    EXPECT_EQ(platform::stampOf(dir.path()).size, -1) << "a folder is no file";
    EXPECT_EQ(platform::stampOf(dir.filePath("none")).size, -1);
}

} // namespace
