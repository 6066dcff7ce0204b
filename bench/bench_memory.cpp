// Peak memory (VmHWM) of the viewer while the user steps three times through a folder of
// 6000 x 4000 JPEGs at a human pace, against a bare Qt program that decodes one of them in
// full and shows it fitted into its window. Each is this program started anew in a mode of
// its own, so both pay the same libraries; the figure is the median of paired runs' ratios.
#include "app/application.h"
#include "app/main_window/tform1.h"
#include "bench/bench_util.h"

#include <QDir>
#include <QEventLoop>
#include <QImageReader>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr int kFiles = 5;
constexpr int kSteps = 3;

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

// Runs events until the full picture of the file on show is in place.
void waitForFullPicture(TForm1& form) {
    if (!QTest::qWaitFor([&] { return form.Image1->hasPicture() && !form.Image1->isPreview(); },
                         60000))
        std::abort();
}

int runViewer(const QString& folder) {
    bench::SilentPrompts prompts;
    TForm1 form(prompts, {QDir(folder).filePath("p0.jpg")}, QDir(folder).filePath("fotoluchs"));
    form.show();
    waitForFullPicture(form);
    for (int step = 0; step < kSteps; ++step) {
        runEventsFor(500);
        form.SpeedButton5Click();
        waitForFullPicture(form);
    }
    // The neighbours of the last picture are decoded ahead meanwhile.
    runEventsFor(1000);
    sayPeak();
}

int runBare(FotoluchsApplication& app, const QString& folder) {
    // Decoded in full; the peak is read once the picture has been painted.
    bench::BareView view(QImageReader(QDir(folder).filePath("p0.jpg")).read(),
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

} // namespace

int main(int argc, char** argv) {
    const QString mode = argc >= 3 ? QString::fromLocal8Bit(argv[1]) : QString();
    const QString folder = argc >= 3 ? QString::fromLocal8Bit(argv[2]) : QString();
    // The viewer's mode starts as the viewer's own process entry does.
    if (mode == u"viewer") {
        platform::ShownPicture::startEarly(QDir(folder).filePath("p0.jpg"));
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
    for (int i = 0; i < kFiles; ++i)
        bench::writeTestJpeg(dir.filePath(QStringLiteral("p%1.jpg").arg(i)), 6000, 4000);

    std::vector<double> bare;
    std::vector<double> viewer;
    std::vector<double> ratios;
    for (int i = 0; i < 3; ++i) {
        bare.push_back(childPeakKiB(QStringLiteral("bare"), dir.path()));
        viewer.push_back(childPeakKiB(QStringLiteral("viewer"), dir.path()));
        ratios.push_back(viewer.back() / bare.back());
    }
    std::printf("bare Qt, one picture decoded in full and shown: peak %.0f MiB\n",
                bench::median(bare) / 1024);
    std::printf("viewer, %d steps through %d pictures:          peak %.0f MiB\n", kSteps, kFiles,
                bench::median(viewer) / 1024);
    return bench::report("memory", bench::median(ratios), 1.15);
}
