// Peak memory (VmHWM, the most the process ever had resident) of the viewer while the user
// steps next, back and next between two 6000 x 4000 JPEGs at the end of a folder of 10,000
// pictures at a human pace, zooming in on each, so that each full picture is decoded, against
// a bare Qt program that decodes one of them in full and shows it fitted into its window. Each is
// this program started anew in a mode of its own, so both pay the same libraries; the figure is the
// median of paired runs' ratios. Then the same with a 6000 x 4000 photo-like PNG after the
// two JPEGs, the neighbour decoded ahead of the last one.
#include "app/application.h"
#include "app/main_window/tform1.h"
#include "bench/bench_util.h"
#include "bench/photo_like.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QImageReader>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kFiles = 10000;
const QString kFirst = QStringLiteral("zz_1.jpg");

[[noreturn]] void sayPeak() {
    std::printf("%lld\n", static_cast<long long>(bench::peakKiB()));
    std::fflush(stdout);
    std::_Exit(0);
}

void runEventsFor(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Zooms in on the picture on show, as soon as it is there, and runs events until its full
// picture is in place: shown fitted, the viewer decodes no more than its preview.
void waitForFullPicture(TForm1& form) {
    if (!QTest::qWaitFor([&] { return form.Image1->hasPicture() && form.Button2()->isEnabled(); },
                         60000))
        std::abort();
    if (form.Image1->isPreview()) form.Button2Click();
    if (!QTest::qWaitFor([&] { return form.Image1->hasPicture() && !form.Image1->isPreview(); },
                         60000))
        std::abort();
}

int runViewer(const QString& folder) {
    bench::SilentPrompts prompts;
    TForm1 form(prompts, {QDir(folder).filePath(kFirst)}, QDir(folder).filePath("fotoluchs"));
    form.show();
    waitForFullPicture(form);
    for (const bool forward : {true, false, true}) {
        runEventsFor(500);
        forward ? form.SpeedButton5Click() : form.SpeedButton4Click();
        waitForFullPicture(form);
    }
    // The neighbours of the last picture are decoded ahead meanwhile.
    runEventsFor(1000);
    sayPeak();
}

int runBare(FotoluchsApplication& app, const QString& folder) {
    // Decoded in full; the peak is read once the picture has been painted.
    bench::BareView view(QImageReader(QDir(folder).filePath(kFirst)).read(),
                         [] { QTimer::singleShot(0, [] { sayPeak(); }); });
    view.resize(900, 650);
    view.show();
    return app.exec();
}

double childPeakKiB(const QString& mode, const QString& folder) {
    QProcess process;
    process.start(QCoreApplication::applicationFilePath(), {mode, folder});
    if (!process.waitForFinished(120000)) std::abort();
    const double kib = process.readAllStandardOutput().trimmed().toDouble();
    if (kib <= 0) std::abort();
    return kib;
}

// A folder of kFiles pictures: small JPEGs (links to one file) in front, and at its end the
// two large ones, "zz_1.jpg" and "zz_2.jpg", that the steps go between; with pngAfter, a
// large PNG "zz_3.png" after them.
void makeFolder(const QDir& dir, bool pngAfter) {
    const QString small = dir.filePath(QStringLiteral("small.jpg"));
    bench::writeTestJpeg(small, 640, 480);
    for (int i = 0; i < kFiles - 2; ++i) {
        const QString name = dir.filePath(QStringLiteral("a%1.jpg").arg(i, 5, 10, QChar(u'0')));
        if (::link(QFile::encodeName(small).constData(), QFile::encodeName(name).constData()) != 0)
            std::abort();
    }
    QFile::remove(small);
    for (int i = 1; i <= 2; ++i)
        bench::writeTestJpeg(dir.filePath(QStringLiteral("zz_%1.jpg").arg(i)), 6000, 4000);
    if (pngAfter && !photo_like::softShapes(6000, 4000).save(dir.filePath("zz_3.png"), "PNG"))
        std::abort();
}

struct Peaks {
    double bareKiB;
    double viewerKiB;
    double ratio; // the median of the paired runs' ratios
};

Peaks pairedPeaks(const QString& folder) {
    std::vector<double> bare;
    std::vector<double> viewer;
    std::vector<double> ratios;
    for (int i = 0; i < 3; ++i) {
        bare.push_back(childPeakKiB(QStringLiteral("bare"), folder));
        viewer.push_back(childPeakKiB(QStringLiteral("viewer"), folder));
        ratios.push_back(viewer.back() / bare.back());
    }
    return {bench::median(bare), bench::median(viewer), bench::median(ratios)};
}

} // namespace

int main(int argc, char** argv) {
    const QString mode = argc >= 3 ? QString::fromLocal8Bit(argv[1]) : QString();
    const QString folder = argc >= 3 ? QString::fromLocal8Bit(argv[2]) : QString();
    // The viewer's mode starts as the viewer's own process entry does.
    if (mode == u"viewer") {
        platform::ShownPicture::startEarly(QDir(folder).filePath(kFirst));
        QApplication::setHighDpiScaleFactorRoundingPolicy(
            Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
    }
    FotoluchsApplication app(argc, argv);
    if (mode == u"viewer") {
        app.installGermanTranslations();
        return runViewer(folder);
    }
    if (mode == u"bare") return runBare(app, folder);

    QTemporaryDir dir;
    QTemporaryDir home;
    qputenv("HOME", home.path().toLocal8Bit()); // no settings file of the user's
    makeFolder(QDir(dir.path()), false);
    QTemporaryDir withPng;
    makeFolder(QDir(withPng.path()), true);

    const Peaks png = pairedPeaks(withPng.path());
    std::printf("bare Qt, one JPEG decoded in full and shown:         peak %.0f MiB\n",
                png.bareKiB / 1024);
    std::printf("viewer, next, back, next, a 6000 x 4000 PNG ahead: peak %.0f MiB\n",
                png.viewerKiB / 1024);
    const int pngCode = bench::report("memory png neighbour", png.ratio, 1.15);
    const Peaks jpeg = pairedPeaks(dir.path());
    std::printf("bare Qt, one picture decoded in full and shown: peak %.0f MiB\n",
                jpeg.bareKiB / 1024);
    std::printf("viewer, next, back, next among %d pictures:    peak %.0f MiB\n", kFiles,
                jpeg.viewerKiB / 1024);
    return pngCode | bench::report("memory", jpeg.ratio, 1.15);
}
