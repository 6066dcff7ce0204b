// The fast paths of loading: a large JPEG shown first from a decode at its fitted size with
// the full picture decoded behind it, and the neighbours decoded ahead of browsing.
#include "app/main_window/texts.h"
#include "bench/photo_like.h"
#include "fixtures.h"
#include "kit/files.h"
#include "kit/pictures.h"
#include "platform/picture/picture_cache.h"

#include <QBuffer>
#include <QColorSpace>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QScopeGuard>
#include <QSemaphore>
#include <QTest>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <cmath>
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

// --- A PNG decoded at a smaller size, row by row ---------------------------------------------

// How close two pictures are, over red, green, blue and alpha premultiplied, in dB.
double premultipliedPsnr(const QImage& a, const QImage& b) {
    const QImage x = a.convertToFormat(QImage::Format_RGBA64_Premultiplied);
    const QImage y = b.convertToFormat(QImage::Format_RGBA64_Premultiplied);
    if (x.size() != y.size()) return 0;
    double sum = 0;
    for (int row = 0; row < x.height(); ++row) {
        const auto* p = reinterpret_cast<const quint16*>(x.constScanLine(row));
        const auto* q = reinterpret_cast<const quint16*>(y.constScanLine(row));
        for (int i = 0; i < 4 * x.width(); ++i) {
            const double d = (double(p[i]) - q[i]) / 257;
            sum += d * d;
        }
    }
    const double mse = sum / (4.0 * x.width() * x.height());
    return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

// The PNG with an eXIf chunk saying EXIF orientation n put right after its header chunk.
QByteArray withOrientation(const QByteArray& png, int n) {
    QByteArray exif("MM\0\x2a\0\0\0\x08\0\x01\x01\x12\0\x03\0\0\0\x01", 18);
    exif += char(0), exif += char(n), exif += QByteArray(6, '\0');
    const qsizetype afterHeader = 8 + 12 + 13;
    return png.first(afterHeader) + kit::pngChunk("eXIf", exif) + png.mid(afterHeader);
}

// A picture with soft shapes, fine detail and, where format has it, alpha running from
// clear to opaque, converted to format.
QImage scaledSource(int w, int h, QImage::Format format) {
    QImage image = photo_like::softShapes(w, h).convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < h; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < w; ++x)
            if ((x / 3 + y / 2) % 5 == 0)
                line[x] = qRgba(qRed(line[x]), 20, 230, 255 * x / w);
            else
                line[x] = (line[x] & 0xFFFFFF) | uint(255 * x / w) << 24;
    }
    if (format == QImage::Format_Indexed8) {
        // A palette whose entries run from clear to opaque: written with a tRNS chunk.
        QImage indexed(w, h, QImage::Format_Indexed8);
        QList<QRgb> table;
        for (int i = 0; i < 256; ++i)
            table << qRgba(i, 255 - i, (i * 7) & 255, i);
        indexed.setColorTable(table);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                indexed.setPixel(x, y, (x * 3 + y * 5) & 255);
        return indexed;
    }
    return image.convertToFormat(format);
}

struct ScaledPngCase {
    const char* what;
    std::function<QByteArray()> file;
    QSize asked; // upright
};

// The picture file bytes named name decoded at asked (upright) is the full picture
// smoothly scaled down, with the same profile.
void expectScaledLikeFull(const char* what, const char* name, const QByteArray& bytes,
                          QSize asked) {
    SCOPED_TRACE(what);
    QTemporaryDir dir;
    const QString path = dir.filePath(QLatin1String(name));
    writeBytes(path, bytes);
    const platform::PictureFile file = platform::readPictureFile(path);
    ASSERT_TRUE(file.ok());
    EXPECT_TRUE(platform::decodesScaled(file));
    const platform::Decoded full = platform::decodePictureFile(file);
    const platform::Decoded small = platform::decodePictureFile(file, asked);
    ASSERT_TRUE(full.ok());
    ASSERT_TRUE(small.ok()) << small.error.detail.toStdString();
    EXPECT_EQ(full.image.size(), file.size);
    EXPECT_EQ(small.image.size(), asked);
    EXPECT_EQ(small.iccProfile, full.iccProfile);
    EXPECT_EQ(small.image.hasAlphaChannel(), full.image.hasAlphaChannel());
    // Qt scales a picture of a colour table smoothly only once it is in true colours,
    // and 16-bit alpha well only in 8 bits.
    const QImage expected = full.image.convertToFormat(QImage::Format_ARGB32_Premultiplied)
                                .scaled(asked, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    EXPECT_GT(premultipliedPsnr(small.image, expected), 40.0);
}

// At a smaller size a PNG is averaged row by row as libpng decodes it: the picture is the
// full picture smoothly scaled down, upright, with the same profile, in every layout of
// pixels a PNG has.
TEST(ScaledPng, IsTheFullPictureSmoothlyScaled) {
    const auto png = [](int w, int h, QImage::Format format) {
        return [=] { return encoded(scaledSource(w, h, format), "PNG"); };
    };
    const ScaledPngCase cases[] = {
        {"8-bit RGB", png(301, 203, QImage::Format_RGB32), {150, 101}},
        {"8-bit RGBA", png(301, 203, QImage::Format_ARGB32), {150, 101}},
        {"16-bit RGB", png(301, 203, QImage::Format_RGBX64), {100, 67}},
        {"16-bit RGBA", png(301, 203, QImage::Format_RGBA64), {100, 67}},
        {"8-bit grey", png(301, 203, QImage::Format_Grayscale8), {97, 65}},
        {"16-bit grey", png(301, 203, QImage::Format_Grayscale16), {97, 65}},
        {"1-bit", png(301, 203, QImage::Format_Mono), {60, 40}},
        {"palette with transparent entries", png(301, 203, QImage::Format_Indexed8), {120, 81}},
        {"odd size to a few pixels", png(1001, 7, QImage::Format_ARGB32), {3, 1}},
        {"each side to its half less one", png(41, 39, QImage::Format_RGB32), {19, 18}},
        {"one side kept", png(300, 20, QImage::Format_RGB32), {300, 10}},
        {"turned by its EXIF orientation",
         [] {
             return withOrientation(encoded(scaledSource(300, 200, QImage::Format_RGB32), "PNG"),
                                    6);
         },
         {100, 150}},
        {"mirrored by its EXIF orientation",
         [] {
             return withOrientation(encoded(scaledSource(300, 200, QImage::Format_ARGB32), "PNG"),
                                    2);
         },
         {150, 100}},
        {"without its end chunk",
         [] { return encoded(scaledSource(300, 200, QImage::Format_RGB32), "PNG").chopped(12); },
         {150, 100}},
        {"with a colour profile",
         [] {
             QImage image = scaledSource(300, 200, QImage::Format_RGB32);
             image.setColorSpace(QColorSpace::DisplayP3);
             return encoded(image, "PNG");
         },
         {150, 100}},
    };
    for (const ScaledPngCase& c : cases)
        expectScaledLikeFull(c.what, "scaled.png", c.file(), c.asked);
}

// A BMP of image's pixels without compression, 24 or 32 bits a pixel (the fourth byte
// 0x7F), stored bottom up or, with a negative height, top down.
QByteArray uncompressedBmp(const QImage& image, int bits, bool topDown) {
    const int w = image.width(), h = image.height();
    const int rowBytes = ((w * bits + 31) / 32) * 4;
    QByteArray out("BM");
    kit::le32(out, quint32(14 + 40 + rowBytes * h));
    kit::le32(out, 0);
    kit::le32(out, 14 + 40);
    for (const quint32 v : {40u, quint32(w), topDown ? quint32(-h) : quint32(h)})
        kit::le32(out, v);
    kit::le16(out, 1);
    kit::le16(out, quint32(bits));
    for (int i = 0; i < 6; ++i)
        kit::le32(out, 0);
    for (int i = 0; i < h; ++i) {
        const int y = topDown ? i : h - 1 - i;
        QByteArray row;
        for (int x = 0; x < w; ++x) {
            const QRgb c = image.pixel(x, y);
            row += char(qBlue(c)), row += char(qGreen(c)), row += char(qRed(c));
            if (bits == 32) row += char(0x7F);
        }
        out += row.leftJustified(rowBytes, '\0');
    }
    return out;
}

// At a smaller size the usual layouts of a BMP are averaged row by row as they are read:
// the picture is the full picture smoothly scaled down.
TEST(ScaledBmp, IsTheFullPictureSmoothlyScaled) {
    const QImage photo = scaledSource(301, 203, QImage::Format_RGB32);
    const ScaledPngCase cases[] = {
        {"24 bits, as Qt writes it", [&] { return encoded(photo, "BMP"); }, {150, 101}},
        {"24 bits, top down", [&] { return uncompressedBmp(photo, 24, true); }, {100, 67}},
        {"32 bits without alpha", [&] { return uncompressedBmp(photo, 32, false); }, {100, 67}},
        {"a table of 256 colours",
         [] { return encoded(scaledSource(301, 203, QImage::Format_Indexed8), "BMP"); },
         {120, 81}},
        {"alpha, as Qt writes it",
         [] { return encoded(scaledSource(301, 203, QImage::Format_ARGB32), "BMP"); },
         {150, 101}},
        {"16 bits in 5-6-5 masks",
         [] {
             return kit::bitFieldsBmp(16, {0xF800, 0x07E0, 0x001F, 0}, 40, 3, 0xCB26);
         },
         {2, 1}},
        {"10-bit masks and a 2-bit alpha",
         [] {
             return kit::bitFieldsBmp(32, {0x3FF00000, 0xFFC00, 0x3FF, 0xC0000000}, 108, 3,
                                      0x80000000u | (803u << 20) | (401u << 10) | 201u);
         },
         {3, 2}},
        {"an alpha mask whose every value is 0",
         [] {
             return kit::bitFieldsBmp(32, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}, 108, 3,
                                      0x00C86432u);
         },
         {2, 2}},
        {"odd size to a few pixels",
         [] { return encoded(scaledSource(1001, 7, QImage::Format_RGB32), "BMP"); },
         {3, 1}},
    };
    for (const ScaledPngCase& c : cases)
        expectScaledLikeFull(c.what, "scaled.bmp", c.file(), c.asked);
}

// The photo as a TIFF file written by Qt's writer, with LZW compression where lzw.
QByteArray qtTiff(const QImage& image, bool lzw) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "tiff");
    writer.setCompression(lzw ? 1 : 0);
    EXPECT_TRUE(writer.write(image));
    return bytes;
}

// At a smaller size a TIFF of plain RGB in strips is averaged row by row as libtiff reads
// it: the picture is the full picture smoothly scaled down.
TEST(ScaledTiff, IsTheFullPictureSmoothlyScaled) {
    const QImage photo = scaledSource(301, 203, QImage::Format_RGB888);
    QTemporaryDir dir;
    const ScaledPngCase cases[] = {
        {"as Qt writes it", [&] { return qtTiff(photo, false); }, {150, 101}},
        {"compressed", [&] { return qtTiff(photo, true); }, {100, 67}},
        {"odd size to a few pixels",
         [] { return qtTiff(scaledSource(1001, 7, QImage::Format_RGB888), true); },
         {3, 1}},
        {"in strips by libtiff",
         [&] { return kit::libtiffFile(dir.filePath("s.tif"), 300, 200, 0); },
         {150, 100}},
    };
    for (const ScaledPngCase& c : cases)
        expectScaledLikeFull(c.what, "scaled.tif", c.file(), c.asked);
}

// A picture file whose pixel data is damaged or cut short fails at a smaller size as it
// does in full.
TEST(ScaledDecode, DamagedDataFailsAsTheFullDecodeFails) {
    const auto flippedInData = [] {
        QByteArray png = encoded(kit::noise(128, 5), "PNG");
        const qsizetype data = png.indexOf("IDAT") + 4;
        png[data + (png.size() - data) / 2] = char(png[data + (png.size() - data) / 2] ^ 0x55);
        return png;
    };
    const auto lzwDamaged = [] {
        // Qt's writer puts the strips first, the directory after them.
        QByteArray tiff = qtTiff(kit::noise(128, 5).convertToFormat(QImage::Format_RGB888), true);
        tiff.replace(tiff.size() / 3, 64, QByteArray(64, '\xFF'));
        return tiff;
    };
    const struct {
        const char* what;
        const char* name;
        std::function<QByteArray()> file;
    } cases[] = {
        {"PNG data cut to a half, end chunk there", "damaged.png", kit::pngWithHalfItsData},
        {"PNG cut after its first data chunk", "damaged.png", kit::pngCutAfterFirstData},
        {"PNG with a byte changed in the middle of its data", "damaged.png", flippedInData},
        {"TIFF with its compressed data overwritten in the middle", "damaged.tif", lzwDamaged},
    };
    QTemporaryDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = dir.filePath(QLatin1String(c.name));
        writeBytes(path, c.file());
        const platform::PictureFile file = platform::readPictureFile(path);
        ASSERT_TRUE(file.ok());
        EXPECT_TRUE(platform::decodesScaled(file));
        const platform::Decoded full = platform::decodePictureFile(file);
        const platform::Decoded small = platform::decodePictureFile(file, file.size / 2);
        EXPECT_FALSE(full.ok());
        EXPECT_FALSE(small.ok());
        EXPECT_EQ(small.error.kind, full.error.kind);
    }
}

// An 8 x 8 interlaced PNG of one grey: each of its seven passes is rows of the grey.
QByteArray interlacedPng(uchar grey) {
    QByteArray header;
    for (const quint32 side : {8u, 8u})
        header += char(0), header += char(0), header += char(0), header += char(side);
    header += QByteArray("\x08\x00\x00\x00\x01", 5); // 8-bit grey, Adam7
    const int passes[7][2] = {{1, 1}, {1, 1}, {2, 1}, {2, 2}, {4, 2}, {4, 4}, {8, 4}};
    QByteArray rows;
    for (const auto& [w, h] : passes)
        for (int y = 0; y < h; ++y)
            rows += char(0) + QByteArray(w, char(grey)); // no filter
    const QByteArray data = qCompress(rows).mid(4);      // the zlib stream, without Qt's length
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + kit::pngChunk("IHDR", header) +
           kit::pngChunk("IDAT", data) + kit::pngChunk("IEND", {});
}

// Layouts whose rows are not read one by one are not taken for quickly decoded smaller,
// and still decode at a smaller size, in full first.
TEST(ScaledDecode, LayoutsReadInFullAreNotDecodedScaledYetDecodeSmaller) {
    QTemporaryDir tiffDir;
    const struct {
        const char* what;
        const char* name;
        QByteArray bytes;
        QRgb colour;
    } cases[] = {
        {"interlaced PNG", "interlaced.png", interlacedPng(77), qRgb(77, 77, 77)},
        {"run-length BMP", "rle.bmp", kit::rleBmp(), 0},
        {"tiled TIFF", "tiled.tif", kit::libtiffFile(tiffDir.filePath("t.tif"), 40, 20, 16),
         kit::kColour},
    };
    QTemporaryDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = dir.filePath(QLatin1String(c.name));
        writeBytes(path, c.bytes);
        const platform::PictureFile file = platform::readPictureFile(path);
        ASSERT_TRUE(file.ok());
        EXPECT_FALSE(platform::decodesScaled(file));
        const QSize half = file.size / 2;
        const platform::Decoded small = platform::decodePictureFile(file, half);
        ASSERT_TRUE(small.ok());
        EXPECT_EQ(small.image.size(), half);
        if (c.colour != 0) {
            EXPECT_EQ(small.image.pixel(0, 0), c.colour);
        }
    }
}

// The peak of the process's resident memory in KiB since it was last reset, or -1 where
// the system does not tell it.
qint64 peakResidentKiB() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').first().toLongLong();
    return -1;
}
bool resetPeakResident() {
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    return refs.open(QIODevice::WriteOnly) && refs.write("5") == 1;
}

// At a smaller size the full picture is never held: the memory a decode takes is that of
// the smaller picture, not the 64 MiB of the full one.
TEST(ScaledPng, HoldsOnlyTheSmallerPicture) {
    QTemporaryDir dir;
    const QString path = dir.filePath("large.png");
    writeBytes(path, encoded(kit::filled(4000, 4000), "PNG"));
    const platform::PictureFile file = platform::readPictureFile(path);
    ASSERT_TRUE(file.ok());
    if (!resetPeakResident() || peakResidentKiB() < 0)
        GTEST_SKIP() << "the system tells no peak of resident memory";
    const qint64 before = peakResidentKiB();
    const platform::Decoded small = platform::decodePictureFile(file, {500, 500});
    const qint64 grown = peakResidentKiB() - before;
    ASSERT_TRUE(small.ok());
    EXPECT_TRUE(platform::decodesScaled(file));
    EXPECT_EQ(small.image.pixel(250, 250), kit::kColour);
    EXPECT_LT(grown, 16 * 1024) << "KiB";
    // The measure sees a full decode.
    ASSERT_TRUE(resetPeakResident());
    const qint64 beforeFull = peakResidentKiB();
    EXPECT_TRUE(platform::decodePictureFile(file).ok());
    EXPECT_GT(peakResidentKiB() - beforeFull, 48 * 1024) << "KiB";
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
