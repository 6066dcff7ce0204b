// From process start to the first paint of a 6000 x 4000 JPEG in the viewer's window,
// against a bare Qt program that decodes the file at its fitted size and paints it. Both
// are this program started anew in a mode of its own, alternately, so that each pays the
// same process and library start. The end is the moment of the paint, told by the child
// on the system's monotonic clock: the time a process takes to end afterwards (freeing
// the memory of a picture still being decoded) is no part of showing the picture. Also
// prints the viewer's peak memory with that picture on show, against its resting peak
// without a picture.
#include "app/application.h"
#include "app/main_window/tform1.h"
#include "bench/bench_util.h"

#include <QElapsedTimer>
#include <QFile>
#include <QImageReader>
#include <QPaintEvent>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <chrono>
#include <cstdlib>
#include <vector>

namespace {


[[noreturn]] void say(const QByteArray& line) {
    std::fputs(line.constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
    std::_Exit(0);
}

// The monotonic clock, shared by all processes of the machine, in milliseconds.
double monotonicMs() {
    return std::chrono::duration<double, std::milli>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

QByteArray nowMs() {
    return QByteArray::number(monotonicMs(), 'f', 3);
}

// Peak resident memory of this process in KiB.
qint64 peakKiB() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').first().toLongLong();
    return -1;
}

// Lets the first paint of the picture happen, then reports it and ends the process.
class PaintWatch : public QObject {
public:
    explicit PaintWatch(std::function<bool()> ready) : ready_(std::move(ready)) {}
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Paint || !ready_()) return false;
        watched->removeEventFilter(this);
        watched->event(event); // QObject::event is public
        say(nowMs());
    }

private:
    std::function<bool()> ready_;
};

int runViewer(FotoluchsApplication& app, const QString& file) {
    bench::SilentPrompts prompts;
    TForm1 form(prompts, {file}, QDir::temp().filePath("fotoluchs"));
    PaintWatch watch([&] { return form.Image1->hasPicture(); });
    form.Image1->installEventFilter(&watch);
    form.show();
    return app.exec();
}

// What a bare Qt viewer does: decode at the fitted size, show, paint.
class BareView : public QWidget {
public:
    explicit BareView(QImage image) : image_(std::move(image)) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.drawImage(QPoint(0, 0), image_);
        p.end();
        say(nowMs());
    }

private:
    QImage image_;
};

int runBare(FotoluchsApplication& app, const QString& file) {
    QImageReader reader(file);
    reader.setScaledSize(reader.size().scaled(QSize(900, 593), Qt::KeepAspectRatio));
    BareView view(reader.read());
    view.resize(900, 650);
    view.show();
    return app.exec();
}

// Peak memory once the full picture is on show (file given) or at rest (no file).
int runMemory(FotoluchsApplication& app, const QString& file) {
    bench::SilentPrompts prompts;
    TForm1 form(prompts, file.isEmpty() ? QStringList() : QStringList{file},
                QDir::temp().filePath("fotoluchs"));
    form.show();
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!file.isEmpty() && (!form.Image1->hasPicture() || form.Image1->isPreview())) return;
        say(QByteArray::number(peakKiB()));
    });
    QTimer::singleShot(500, [&] { poll.start(20); });
    return app.exec();
}

// Starts this program in mode and returns the one line it reports.
QByteArray child(const QString& mode, const QString& file) {
    QProcess process;
    process.start(QCoreApplication::applicationFilePath(), {mode, file});
    if (!process.waitForFinished(60000)) std::abort();
    return process.readAllStandardOutput().trimmed();
}

// Milliseconds from starting this program in mode until its first paint.
double msToFirstPaint(const QString& mode, const QString& file) {
    const double start = monotonicMs();
    const double painted = child(mode, file).toDouble();
    if (painted < start) std::abort();
    return painted - start;
}

} // namespace

int main(int argc, char** argv) {
    const QString childMode = argc >= 2 ? QString::fromLocal8Bit(argv[1]) : QString();
    const QString childFile = argc >= 3 ? QString::fromLocal8Bit(argv[2]) : QString();
    // The viewer's modes start as the viewer's own process entry does.
    const bool viewerMode = childMode == u"viewer" || childMode == u"memory";
    if (viewerMode && !childFile.isEmpty()) platform::startReadAhead(childFile);
    if (viewerMode)
        QApplication::setHighDpiScaleFactorRoundingPolicy(
            Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
    FotoluchsApplication app(argc, argv);
    if (viewerMode) app.installGermanTranslations();
    if (!childMode.isEmpty()) {
        if (childMode == u"viewer") return runViewer(app, childFile);
        if (childMode == u"bare") return runBare(app, childFile);
        if (childMode == u"memory") return runMemory(app, childFile);
        return 2;
    }

    QTemporaryDir dir;
    QTemporaryDir home;
    qputenv("HOME", home.path().toLocal8Bit()); // no settings file of the user's
    const QString file = dir.filePath("big.jpg");
    bench::writeTestJpeg(file, 6000, 4000);

    // In pairs, one right after the other, so that both meet the same load of this shared
    // machine; the figure is the median of the pairs' ratios.
    std::vector<double> bareRuns;
    std::vector<double> viewerRuns;
    std::vector<double> ratios;
    for (int i = 0; i < 21; ++i) {
        bareRuns.push_back(msToFirstPaint(QStringLiteral("bare"), file));
        viewerRuns.push_back(msToFirstPaint(QStringLiteral("viewer"), file));
        ratios.push_back(viewerRuns.back() / bareRuns.back());
    }
    const double bare = bench::median(bareRuns);
    const double viewer = bench::median(viewerRuns);

    const double restKiB = child(QStringLiteral("memory"), QString()).toDouble();
    const double peakKiBWithPicture = child(QStringLiteral("memory"), file).toDouble();
    const double decodedKiB = 6000.0 * 4000 * 4 / 1024;
    std::printf("peak memory: resting %.0f MiB, with the picture %.0f MiB; (peak - rest) / "
                "decoded size = %.2f (goal 1.30)\n",
                restKiB / 1024, peakKiBWithPicture / 1024,
                (peakKiBWithPicture - restKiB) / decodedKiB);
    std::printf("bare Qt, start to first paint: %.1f ms\n", bare);
    std::printf("viewer, start to first paint:  %.1f ms\n", viewer);
    return bench::report("firstpaint", bench::median(ratios), 1.2);
}
