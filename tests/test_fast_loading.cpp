// The fast paths of loading: a large JPEG shown first from a decode at its fitted size with
// the full picture decoded behind it, and the neighbours decoded ahead of browsing.
#include "app/main_window/texts.h"
#include "fixtures.h"
#include "platform/picture/picture_cache.h"

#include <QImageReader>
#include <QScopeGuard>
#include <QSemaphore>
#include <QTest>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>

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

class PreviewFirst : public WindowTest {
protected:
    QString jpeg(const QString& name, int w, int h) {
        return picture(name, largePicture(w, h), "JPEG");
    }
};

// Shown fitted, the preview is all there is to see: the full picture is decoded only when
// something asks for it.
TEST_F(PreviewFirst, LargeJpegShowsItsPreviewAndDecodesInFullOnlyWhenAskedFor) {
    const QString file = jpeg("big.jpg", 3000, 2000);
    load(file);
    EXPECT_EQ(form->windowTitle(), texts::pictureCaption(file));
    EXPECT_TRUE(form->StatusBar1->text(0).contains("3000 x 2000 Pixel"))
        << form->StatusBar1->text(0).toStdString();
    EXPECT_EQ(form->Image1->pictureWidth(), 3000);
    const QSize fitted = form->Image1->size();
    ASSERT_TRUE(form->Image1->painted());
    QTest::qWait(50); // the work held back for the paint runs
    form->Image1->repaint();
    EXPECT_TRUE(form->Image1->isPreview());
    EXPECT_TRUE(form->shownPicture().fullPending());
    EXPECT_FALSE(form->shownPicture().fullStarted());

    ASSERT_TRUE(form->WaitForFullPicture());
    EXPECT_FALSE(form->Image1->isPreview());
    EXPECT_EQ(form->Image1->picture().size(), QSize(3000, 2000));
    // The full picture takes the preview's place without moving or resizing it.
    EXPECT_EQ(form->Image1->size(), fitted);
    EXPECT_TRUE(prompts.asked.empty());
}

// Every command on the pixels writes from the full picture, which is not decoded yet
// while the picture is shown fitted: the command has it decoded and waits for it.
TEST_F(PreviewFirst, CommandsRightAfterTheLoadWorkOnTheFullPicture) {
    struct Case {
        const char* what;
        std::function<void(TForm1&)> run;
        QSize written;
    };
    prompts.onSave = [&](const platform::SaveDialogRequest&) {
        return std::optional(platform::SaveDialogResult{path("copy.png"), 2, QString()});
    };
    const Case cases[] = {
        {"turn clockwise", [](TForm1& f) { f.SpeedButton2Click(); }, QSize(2000, 3000)},
        {"mirror", [](TForm1& f) { f.FliphorizontallClick(); }, QSize(3000, 2000)},
        {"copy as PNG", [](TForm1& f) { f.Button5Click(); }, QSize(3000, 2000)},
    };
    for (const Case& c : cases) {
        const QString file = jpeg(QStringLiteral("edit.jpg"), 3000, 2000);
        load(file);
        QTest::qWait(20);
        ASSERT_TRUE(form->Image1->isPreview()) << c.what;
        ASSERT_FALSE(form->shownPicture().fullStarted()) << c.what;
        c.run(*form);
        if (QFile::exists(path("copy.png")))
            EXPECT_EQ(sizeOnDisk(path("copy.png")), c.written) << c.what;
        else
            EXPECT_EQ(sizeOnDisk(file), c.written) << c.what;
        EXPECT_EQ(
            form->StatusBar1->text(0).contains(
                QStringLiteral("%1 x %2 Pixel").arg(c.written.width()).arg(c.written.height())),
            true)
            << c.what;
    }
}

// Keeps the decode threads busy until release() or the end of its scope. The tasks hold
// the gate, so none of them can outlive it.
class DecodeThreadsBusy {
public:
    explicit DecodeThreadsBusy(TForm1& form)
        : gate_(std::make_shared<QSemaphore>()),
          busy_(form.shownPicture().threads().maxThreadCount()) {
        for (int i = 0; i < busy_; ++i)
            form.shownPicture().threads().start([gate = gate_] { gate->acquire(); });
    }
    ~DecodeThreadsBusy() { release(); }
    void release() {
        if (gate_) gate_->release(busy_);
        gate_.reset();
    }

private:
    std::shared_ptr<QSemaphore> gate_;
    int busy_;
};

// With the decode threads busy the full decode is still queued when a command needs it,
// so the wait runs the decode itself on the GUI thread. Nothing that reacts to the decode's
// end may run inside that wait: the command must finish, and write the full picture.
TEST_F(PreviewFirst, CommandWaitingForAQueuedFullDecodeFinishes) {
    const QString file = jpeg(QStringLiteral("edit.jpg"), 3000, 2000);
    start();
    const DecodeThreadsBusy busy(*form);
    load(file);
    ASSERT_TRUE(form->Image1->isPreview());
    form->SpeedButton2Click();
    EXPECT_EQ(sizeOnDisk(file), QSize(2000, 3000));
    EXPECT_TRUE(form->StatusBar1->text(0).contains(QStringLiteral("2000 x 3000 Pixel")));
    EXPECT_TRUE(prompts.asked.empty());
}

// Drawn larger than its pixels, the preview asks for the full picture and stays on show,
// magnified, until it arrives; drawn smaller, it is still enough.
TEST_F(PreviewFirst, PreviewDrawnLargerGivesWayToTheFullPicture) {
    struct Case {
        const char* what;
        std::function<void(TForm1&)> run;
        bool magnifies;
    };
    const Case cases[] = {
        {"zoom in", [](TForm1& f) { f.Button2Click(); }, true},
        {"full screen", [](TForm1& f) { QTest::keyClick(&f, Qt::Key_F11); }, true},
        {"zoom out", [](TForm1& f) { f.Button3Click(); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        form.reset();
        load(jpeg("big.jpg", 3000, 2000));
        QTest::qWait(20);
        ASSERT_TRUE(form->Image1->isPreview());
        const QImage preview = form->Image1->picture();
        const QSize fitted = form->Image1->size();
        c.run(*form);
        EXPECT_EQ(form->Image1->picture().cacheKey(), preview.cacheKey()) << "nothing waits";
        ASSERT_TRUE(QTest::qWaitFor([&] { return form->Image1->size() != fitted; }));
        form->Image1->repaint();
        EXPECT_EQ(form->shownPicture().fullStarted(), c.magnifies);
        if (!c.magnifies) continue;
        ASSERT_TRUE(QTest::qWaitFor([&] { return !form->Image1->isPreview(); }));
        EXPECT_EQ(form->Image1->picture().size(), QSize(3000, 2000));
        EXPECT_TRUE(prompts.asked.empty());
    }
}

// A full decode that fails after the preview was shown ends like any failed load: the
// report, an empty view and the file out of FileList. Shown fitted, the picture needs no
// full decode: the failure comes when the full picture is needed, here by a turn, which
// writes nothing. The decoding limit is lowered so that only the full picture is refused.
TEST_F(PreviewFirst, FailedFullDecodeEndsInTheFailureReport) {
    const QString file = jpeg("big.jpg", 3000, 3000);
    const QByteArray stored = readBytes(file);
    start();
    const int limit = QImageReader::allocationLimit();
    QImageReader::setAllocationLimit(20);
    const auto restore = qScopeGuard([limit] { QImageReader::setAllocationLimit(limit); });
    load(file);
    QTest::qWait(20);
    EXPECT_TRUE(prompts.asked.empty()) << "the preview is fine";
    form->SpeedButton2Click();
    EXPECT_EQ(readBytes(file), stored);

    ASSERT_EQ(prompts.asked.size(), 1u);
    EXPECT_EQ(prompts.asked[0].kind, Kind::OkCancel);
    EXPECT_EQ(prompts.asked[0].caption, texts::kLoadFailedCaption);
    EXPECT_EQ(prompts.asked[0].text, texts::loadFailedText(file));
    EXPECT_EQ(form->StatusBar1->text(0), texts::damagedStatus(file));
    EXPECT_FALSE(form->Image1->hasPicture());
    EXPECT_EQ(form->windowTitle(), texts::kLoadingCaption);
    EXPECT_FALSE(form->FileList().contains(file));
}

// A large JPEG damaged in its coded data fails already in the decode of its preview, which
// reads all of the data as the full decode does: the report comes at the load, though the
// full picture is not decoded then, and nothing of the picture is shown.
TEST_F(PreviewFirst, LargeJpegDamagedInItsDataIsReportedAtItsLoad) {
    const QByteArray good = encoded(largePicture(3000, 2000), "JPEG");
    const qsizetype scan = good.indexOf("\xFF\xDA");
    ASSERT_GT(scan, 0);
    QByteArray flipped = good;
    for (qsizetype i = scan + 2000; i < scan + 6000; ++i)
        flipped[i] = char(flipped[i] ^ 0x5A);
    const std::pair<const char*, QByteArray> cases[] = {
        {"cut off in the middle", good.first(good.size() / 2)},
        {"bytes flipped", flipped},
    };
    start();
    for (const auto& [what, bytes] : cases) {
        SCOPED_TRACE(what);
        prompts.asked.clear();
        const QString file = path("damaged.jpg");
        writeBytes(file, bytes);
        load(file);
        EXPECT_EQ(prompts.count(Kind::OkCancel), 1);
        EXPECT_FALSE(form->Image1->hasPicture());
        EXPECT_EQ(readBytes(file), bytes);
    }
}

TEST_F(PreviewFirst, ClosingWhileTheFullPictureIsDecodedIsClean) {
    load(jpeg("big.jpg", 3000, 2000));
    form->close();
    form.reset();
}

// Once a step is made, nothing keeps the full picture left: not the view, not the picture
// state, not the pictures ahead; the next full decode never runs beside it.
TEST_F(PreviewFirst, StepFreesTheFullPictureLeft) {
    for (const char* name : {"a.jpg", "b.jpg"})
        jpeg(QString::fromLatin1(name), 3000, 2000);
    load(path("a.jpg"));
    for (const bool forward : {true, false}) {
        ASSERT_TRUE(form->WaitForFullPicture());
        const QImage left = form->Image1->picture();
        ASSERT_EQ(left.size(), QSize(3000, 2000));
        forward ? form->SpeedButton5Click() : form->SpeedButton4Click();
        EXPECT_TRUE(left.isDetached()) << (forward ? "next" : "back");
    }
}

class Ahead : public PreviewFirst {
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

// Another file of the same size and modification time moved into the place of the one
// decoded ahead (mv, an archive unpacked over it) is read from disk.
TEST_F(Ahead, PictureSwappedForAnotherOfEqualSizeAndTimeIsLoadedFromDisk) {
    QImage red(20, 4, QImage::Format_RGB32), blue(20, 4, QImage::Format_RGB32);
    red.fill(Qt::red);
    blue.fill(Qt::blue);
    picture("a.bmp", red, "BMP");
    const QString b = picture("b.bmp", red, "BMP");
    const QString swapped = picture("swap.tmp", blue, "BMP");
    load(path("a.bmp"));
    ASSERT_TRUE(held().contains(b));
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->pictureCache().aheadBytes() > 0; }));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(b).constData(), &st), 0);
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(swapped).constData(), times, 0), 0);
    ASSERT_EQ(::rename(QFile::encodeName(swapped).constData(), QFile::encodeName(b).constData()),
              0);
    form->SpeedButton5Click();
    EXPECT_EQ(form->currentFile(), b);
    EXPECT_EQ(form->Image1->picture().pixel(5, 2), QColor(Qt::blue).rgb());
}

TEST_F(Ahead, PictureOfAVanishedFileIsNotShown) {
    fivePictures();
    load(path("a.png"));
    ASSERT_TRUE(held().contains(path("b.png")));
    QFile::remove(path("b.png"));
    form->setCurrentFile(path("b.png"));
    form->loadpicture();
    EXPECT_FALSE(form->Image1->hasPicture());
    EXPECT_EQ(form->currentFile(), QString());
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

// The pictures ahead are held at the size they are shown at; stepping to one shows it at
// once, and zooming past that size brings the full picture, which nothing decoded before.
TEST_F(Ahead, NeighboursAreHeldAtScreenSizeAndZoomBringsTheFullPicture) {
    for (const char* name : {"a.jpg", "b.jpg", "c.jpg"})
        jpeg(QString::fromLatin1(name), 3000, 2000);
    load(path("a.jpg"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->pictureCache().heldSizes().size() == 2; }));
    const QSize screen = QSize(3000, 2000).scaled(form->Image1->size(), Qt::KeepAspectRatio) *
                         form->devicePixelRatioF();
    ASSERT_LT(screen.width(), 3000);
    for (const QSize& held : form->pictureCache().heldSizes())
        EXPECT_EQ(held, screen);
    EXPECT_LE(form->pictureCache().aheadBytes(), 2 * qint64(screen.width()) * screen.height() * 4);

    form->SpeedButton5Click();
    ASSERT_EQ(form->currentFile(), path("b.jpg"));
    QTest::qWait(20);
    EXPECT_TRUE(form->Image1->isPreview());
    EXPECT_EQ(form->Image1->picture().size(), screen);
    EXPECT_TRUE(form->StatusBar1->text(0).contains(QStringLiteral("3000 x 2000 Pixel")));
    EXPECT_FALSE(form->shownPicture().fullStarted());

    form->Button2Click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form->Image1->isPreview(); }));
    EXPECT_EQ(form->Image1->picture().size(), QSize(3000, 2000));
}

// A preview decoded ahead has its full picture read from the file only when it is needed.
// When another program has replaced the file meanwhile, a turn does not work on the other
// picture, nor calls the file damaged: the user is told and sees the file as it is now,
// untouched.
TEST_F(Ahead, CommandOnAPreviewWhoseFileChangedMeanwhileWritesNothing) {
    jpeg("a.jpg", 3000, 2000);
    const QString file = jpeg("b.jpg", 3000, 2000);
    load(path("a.jpg"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form->pictureCache().heldSizes().isEmpty(); }));
    form->SpeedButton5Click();
    ASSERT_EQ(form->currentFile(), file);
    ASSERT_TRUE(form->Image1->isPreview());
    const QString other = jpeg("other.tmp", 2400, 2000);
    ASSERT_EQ(::rename(QFile::encodeName(other).constData(), QFile::encodeName(file).constData()),
              0);
    const QByteArray left = readBytes(file);
    form->SpeedButton2Click();
    EXPECT_EQ(readBytes(file), left);
    ASSERT_EQ(prompts.asked.size(), 1u);
    EXPECT_EQ(prompts.asked[0].kind, Kind::Message);
    EXPECT_EQ(prompts.asked[0].text, texts::changedMeanwhile(file));
    EXPECT_EQ(form->currentFile(), file);
    EXPECT_EQ(form->Image1->pictureWidth(), 2400);
}

// A zoom on a preview decoded ahead whose file was replaced or removed since: the full
// picture read now would be another picture or none, so the file is shown again as it is
// now, as any load shows it, instead of being reported damaged.
TEST_F(Ahead, ZoomOnAPreviewWhoseFileChangedMeanwhileShowsTheFileAgain) {
    for (const bool removed : {false, true}) {
        SCOPED_TRACE(removed ? "removed" : "replaced");
        form.reset();
        prompts.asked.clear();
        jpeg("a.jpg", 3000, 2000);
        const QString file = jpeg("b.jpg", 3000, 2000);
        load(path("a.jpg"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !form->pictureCache().heldSizes().isEmpty(); }));
        form->SpeedButton5Click();
        ASSERT_EQ(form->currentFile(), file);
        ASSERT_TRUE(form->Image1->isPreview());
        if (removed) {
            ASSERT_TRUE(QFile::remove(file));
        } else {
            const QString other = jpeg("other.tmp", 2400, 2000);
            ASSERT_EQ(
                ::rename(QFile::encodeName(other).constData(), QFile::encodeName(file).constData()),
                0);
        }
        form->Button2Click();
        form->Image1->repaint();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return !form->Image1->hasPicture() || form->Image1->pictureWidth() != 3000; }));
        QTest::qWait(20);
        for (const auto& asked : prompts.asked)
            EXPECT_NE(asked.text, texts::loadFailedText(file)) << "reported damaged";
        if (!removed) {
            EXPECT_TRUE(prompts.asked.empty());
            EXPECT_EQ(form->currentFile(), file);
            EXPECT_EQ(form->Image1->pictureWidth(), 2400);
        }
    }
}

// Any picture that is not decoded at its screen size comes from a decode on a thread: the
// window shows its caption and facts first, and the picture when the decode is done.
TEST_F(Ahead, WindowShowsCaptionAndFactsBeforeASlowDecodeEnds) {
    const QString file = picture("big.png", largePicture(600, 400), "PNG");
    startWithoutWaiting({file});
    DecodeThreadsBusy busy(*form);
    // Looked at from inside the load, while it waits for the decode.
    struct Seen {
        bool visible;
        QString facts;
        bool picture;
        int width;
    };
    std::optional<Seen> seen;
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, [&] {
        if (seen || form->windowTitle() != texts::pictureCaption(file)) return;
        seen = Seen{form->isVisible(), form->StatusBar1->text(0), form->Image1->hasPicture(),
                    form->Image1->pictureWidth()};
        busy.release();
    });
    look.start(5);
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->Image1->hasPicture(); }));
    ASSERT_TRUE(seen.has_value());
    EXPECT_TRUE(seen->visible);
    EXPECT_TRUE(seen->facts.contains(QStringLiteral("600 x 400 Pixel")))
        << seen->facts.toStdString();
    EXPECT_FALSE(seen->picture);
    EXPECT_EQ(seen->width, 600);
    EXPECT_EQ(form->Image1->picture().size(), QSize(600, 400));
    EXPECT_FALSE(form->Image1->isPreview());
    EXPECT_TRUE(prompts.asked.empty());
}

// A file whose header reads well but whose data is damaged fails on the decode thread,
// after the window has shown its caption: the failure report comes over the shown window
// and nothing of the picture stays.
TEST_F(Ahead, DamagedDataFailsOnTheThreadWithTheReportOverTheWindow) {
    QByteArray bytes = encoded(largePicture(300, 200), "PNG");
    const qsizetype data = bytes.indexOf("IDAT") + 4;
    for (qsizetype i = data + 10; i < data + 200 && i < bytes.size() - 12; ++i)
        bytes[i] = char(i * 7);
    const QString file = path("damaged.png");
    writeBytes(file, bytes);
    start();
    QStringList captions;
    QObject::connect(form.get(), &QWidget::windowTitleChanged,
                     [&](const QString& title) { captions << title; });
    bool shownWhileAsked = false;
    prompts.whileAsking = [&] { shownWhileAsked = form->isVisible(); };
    load(file);

    ASSERT_EQ(prompts.count(Kind::OkCancel), 1);
    EXPECT_TRUE(shownWhileAsked);
    EXPECT_TRUE(captions.contains(texts::pictureCaption(file)));
    EXPECT_EQ(form->windowTitle(), texts::kLoadingCaption);
    EXPECT_EQ(form->StatusBar1->text(0), texts::damagedStatus(file));
    EXPECT_FALSE(form->Image1->hasPicture());
    EXPECT_FALSE(form->Image1->isPreview());
}

// The folder scan starts only once the first picture has been painted, so that a large
// folder does not compete with the picture's way to the screen.
TEST_F(Ahead, FolderScanStartsAfterTheFirstPaint) {
    fivePictures();
    startWithoutWaiting({path("a.png")});
    qsizetype listedAtPaint = -1;
    QString messageAtPaint;
    QObject::connect(form->Image1, &platform::PictureControl::firstPainted, [&] {
        if (listedAtPaint >= 0) return;
        listedAtPaint = form->FileList().size();
        messageAtPaint = form->StatusBar1->text(3);
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->FileList().size() == 5; }));
    EXPECT_EQ(listedAtPaint, 0);
    EXPECT_EQ(messageAtPaint, QString());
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
