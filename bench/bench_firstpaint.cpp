// From process start to the first paint of a 6000 x 4000 picture in the viewer's window,
// in three cases, each against a baseline started anew in the same run:
// - a JPEG, against a bare Qt program that decodes the file at its fitted size and paints it;
// - a PNG, against a bare Qt program that decodes the file in full and paints it fitted;
// - the JPEG in a folder of 100,000 small JPEGs, against the same JPEG alone in its folder;
// - the JPEG with a ProPhoto RGB profile embedded (its colours converted for the screen),
//   against the same JPEG without one.
// With the argument "profile", only the case of the profile. With the argument "modern",
// instead: a 6000 x 4000 picture of each kind that a library of its own reads (HEIC, also as a
// phone's grid of 512 x 512 tiles, AVIF, WebP, JPEG XL), against a bare program that decodes the
// file with that library the obvious way (libheif to interleaved RGBA, libjxl with its thread
// runner, libwebp to BGRA) and paints it fitted. Each side is this program started anew in a mode
// of its own, alternately, so that each pays the same process and library start. The end is the
// moment of the paint, told by the child on the system's monotonic clock. The viewer loads the
// module of each kind, with the kind's libraries, in its time: the time a process takes
// to end afterwards (freeing the memory of a picture still being decoded) is no part of showing the
// picture. Also prints the viewer's peak memory with the JPEG on show, fitted and with its full
// picture (zoomed in), against its resting peak without a picture.
#include "app/application.h"
#include "app/main_window/tform1.h"
#include "bench/bench_util.h"

#include <QBuffer>
#include <QDir>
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

// What a bare Qt viewer does: decode (at the fitted size when scaled, else in full), show,
// paint.
int runBare(FotoluchsApplication& app, const QString& file, bool scaled) {
    QImageReader reader(file);
    if (scaled) reader.setScaledSize(reader.size().scaled(QSize(900, 593), Qt::KeepAspectRatio));
    bench::BareView view(reader.read(), [] { say(nowMs()); });
    view.resize(900, 650);
    view.show();
    return app.exec();
}

// Peak memory at rest (no file), with the picture shown fitted, or (full) once its full
// picture is on show, asked for as the user does, by a zoom in.
int runMemory(FotoluchsApplication& app, const QString& file, bool full) {
    bench::SilentPrompts prompts;
    TForm1 form(prompts, file.isEmpty() ? QStringList() : QStringList{file},
                QDir::temp().filePath("fotoluchs"));
    form.show();
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!file.isEmpty() && !form.Image1->hasPicture()) return;
        if (full && form.Image1->isPreview()) {
            if (!form.shownPicture().fullStarted()) form.Button2Click();
            return;
        }
        say(QByteArray::number(bench::peakKiB()));
    });
    QTimer::singleShot(500, [&] { poll.start(20); });
    return app.exec();
}

// Starts this program in mode and returns the one line it reports; the mode "barelib" is the
// program bench_barelib beside it, which links the kinds' libraries, so that this program
// maps them only as the viewer does, through its modules, and pays their load in its time.
QByteArray child(const QString& mode, const QString& file) {
    QProcess process;
    if (mode == u"barelib")
        process.start(QCoreApplication::applicationDirPath() + QStringLiteral("/bench_barelib"),
                      {file});
    else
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

struct Run {
    const char* mode;
    QString file;
};

struct Paired {
    double baseline;  // median milliseconds
    double candidate; // median milliseconds
    double ratio;     // median of the pairs' ratios
};

// In pairs, one right after the other, so that both meet the same load of this shared
// machine; the figure is the median of the pairs' ratios.
Paired paired(const Run& baseline, const Run& candidate, int pairs) {
    std::vector<double> a;
    std::vector<double> b;
    std::vector<double> ratios;
    for (int i = 0; i < pairs; ++i) {
        a.push_back(msToFirstPaint(QString::fromLatin1(baseline.mode), baseline.file));
        b.push_back(msToFirstPaint(QString::fromLatin1(candidate.mode), candidate.file));
        ratios.push_back(b.back() / a.back());
    }
    return {bench::median(a), bench::median(b), bench::median(ratios)};
}

// Each kind that a library of its own reads, in the viewer against the bare library
// decode; the viewer shows the picture sharp at its window's size.
int modernKinds() {
    QTemporaryDir dir;
    int code = 0;
    for (const char* kind : {"heic", "heic grid", "avif", "webp", "jxl"}) {
        const bool grid = QByteArray(kind) == "heic grid";
        const QString file = dir.filePath(grid ? QStringLiteral("big grid.heic")
                                               : QStringLiteral("big.%1").arg(QLatin1String(kind)));
        if (grid)
            bench::writeHeicGrid(file, 6000, 4000, 512); // as phones store their photos
        else
            bench::writeModernPicture(file, 6000, 4000);
        const Paired run = paired({"barelib", file}, {"viewer", file}, 5);
        std::printf("%s: bare library decode %.1f ms, viewer %.1f ms\n", kind, run.baseline,
                    run.candidate);
        std::fflush(stdout);
        const QByteArray name = "firstpaint " + QByteArray(kind);
        // The goal for HEVC and AV1 pictures: their planes made RGB at screen size, not in full.
        const bool planar = QByteArray(kind).startsWith("heic") || QByteArray(kind) == "avif";
        code |= bench::report(name.constData(), run.ratio, planar ? 0.6 : 1.1);
    }
    return code;
}

// count copies of one small JPEG, with names that sort around and after "big.jpg".
void writeSmallJpegs(const QString& folder, int count) {
    QImage small(64, 48, QImage::Format_RGB32);
    small.fill(QColor(90, 140, 60));
    const QByteArray bytes = [&] {
        QByteArray out;
        QBuffer buffer(&out);
        buffer.open(QIODevice::WriteOnly);
        small.save(&buffer, "JPEG", 80);
        return out;
    }();
    for (int i = 0; i < count; ++i) {
        QFile f(QDir(folder).filePath(QStringLiteral("img_%1.jpg").arg(i, 6, 10, QChar(u'0'))));
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) std::abort();
    }
}

// The JPEG with a ProPhoto RGB profile embedded against the same JPEG without one.
int profileCase(const QString& file) {
    QTemporaryDir taggedDir;
    const QString tagged = taggedDir.filePath("big.jpg");
    QFile::copy(file, tagged);
    bench::embedProfile(tagged, bench::kProPhotoProfile);
    const Paired profiled = paired({"viewer", file}, {"viewer", tagged}, 21);
    std::printf("JPEG without a profile %.1f ms, with a ProPhoto RGB profile %.1f ms\n",
                profiled.baseline, profiled.candidate);
    return bench::report("firstpaint with a profile", profiled.ratio, 1.1);
}

} // namespace

int main(int argc, char** argv) {
    const QString childMode = argc >= 2 ? QString::fromLocal8Bit(argv[1]) : QString();
    const QString childFile = argc >= 3 ? QString::fromLocal8Bit(argv[2]) : QString();
    // The viewer's modes start as the viewer's own process entry does.
    const bool viewerMode =
        childMode == u"viewer" || childMode == u"memory" || childMode == u"memoryfull";
    if (viewerMode)
        QApplication::setHighDpiScaleFactorRoundingPolicy(
            Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
    FotoluchsApplication app(argc, argv);
    if (viewerMode) app.installGermanTranslations();
    if (viewerMode && !childFile.isEmpty()) platform::ShownPicture::startEarly(childFile);
    if (!childMode.isEmpty()) {
        if (childMode == u"viewer") return runViewer(app, childFile);
        if (childMode == u"bare") return runBare(app, childFile, true);
        if (childMode == u"barefull") return runBare(app, childFile, false);
        if (childMode == u"memory") return runMemory(app, childFile, false);
        if (childMode == u"memoryfull") return runMemory(app, childFile, true);
        if (childMode != u"modern" && childMode != u"profile") return 2;
    }

    QTemporaryDir home;
    qputenv("HOME", home.path().toLocal8Bit()); // no settings file of the user's
    if (childMode == u"modern") return modernKinds();
    QTemporaryDir dir;
    const QString file = dir.filePath("big.jpg");
    bench::writeTestJpeg(file, 6000, 4000);
    if (childMode == u"profile") return profileCase(file);
    QTemporaryDir pngDir;
    const QString png = pngDir.filePath("big.png");
    bench::writeTestPicture(png, 6000, 4000, "PNG");
    QTemporaryDir crowded;
    const QString crowdedFile = crowded.filePath("big.jpg");
    QFile::copy(file, crowdedFile);
    writeSmallJpegs(crowded.path(), 100000);

    const Paired jpeg = paired({"bare", file}, {"viewer", file}, 21);
    const Paired pngCase = paired({"barefull", png}, {"viewer", png}, 11);
    const Paired folder = paired({"viewer", file}, {"viewer", crowdedFile}, 11);
    const int profileCode = profileCase(file);

    const double restKiB = child(QStringLiteral("memory"), QString()).toDouble();
    const double fittedKiB = child(QStringLiteral("memory"), file).toDouble();
    const double peakKiBWithPicture = child(QStringLiteral("memoryfull"), file).toDouble();
    const double decodedKiB = 6000.0 * 4000 * 4 / 1024;
    std::printf("peak memory: resting %.0f MiB, the picture fitted %.0f MiB, with its full "
                "picture %.0f MiB; (peak - rest) / decoded size = %.2f\n",
                restKiB / 1024, fittedKiB / 1024, peakKiBWithPicture / 1024,
                (peakKiBWithPicture - restKiB) / decodedKiB);
    std::printf("PNG: bare Qt full decode %.1f ms, viewer %.1f ms\n", pngCase.baseline,
                pngCase.candidate);
    const int pngCode = bench::report("firstpaint png", pngCase.ratio, 0.85);
    std::printf("JPEG alone %.1f ms, among 100,000 small JPEGs %.1f ms\n", folder.baseline,
                folder.candidate);
    const int folderCode = bench::report("firstpaint crowded folder", folder.ratio, 1.1);
    std::printf("JPEG: bare Qt at the fitted size %.1f ms, viewer %.1f ms\n", jpeg.baseline,
                jpeg.candidate);
    const int modernCode = modernKinds();
    const int jpegCode = bench::report("firstpaint", jpeg.ratio, 1.2);
    return pngCode | folderCode | profileCode | modernCode | jpegCode;
}
