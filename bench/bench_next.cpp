// Stepping to the next picture of a folder of 6000 x 4000 JPEGs at a human pace, one step
// every 500 ms: the time from the next command to the next picture painted. Every JPEG
// carries a ProPhoto RGB profile, so each is converted for the screen too. For scale it
// also prints a bare full decode of one of the files, measured in this run. With the
// argument "heic", the folder holds two 6000 x 4000 HEIC photos instead, and each is looked
// at long enough for its own full decode and the decode ahead of its neighbour to end
// (500 ms more than two bare decodes): the case of pictures decoded ahead.
#include "app/application.h"
#include "app/main_window/tform1.h"
#include "bench/bench_util.h"
#include "platform/codecs/image_io.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QImageReader>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <vector>

int main(int argc, char** argv) {
    FotoluchsApplication app(argc, argv);
    QTemporaryDir dir;
    const bool heic = argc >= 2 && QByteArray(argv[1]) == "heic";
    const int kFiles = heic ? 2 : 6;
    const QString first = dir.filePath(heic ? "p0.heic" : "p0.jpg");
    if (heic) {
        bench::writeModernPicture(first, 6000, 4000);
        QFile::copy(first, dir.filePath("p1.heic"));
    } else {
        for (int i = 0; i < kFiles; ++i) {
            const QString file = dir.filePath(QStringLiteral("p%1.jpg").arg(i));
            bench::writeTestJpeg(file, 6000 + i, 4000);
            bench::embedProfile(file, bench::kProPhotoProfile);
        }
    }

    const double bare = bench::medianMs(5, [&] {
        const bool decoded =
            heic ? platform::decodePicture(first).ok() : !QImageReader(first).read().isNull();
        if (!decoded) std::abort();
    });

    bench::SilentPrompts prompts;
    TForm1 form(prompts, {}, dir.filePath("fotoluchs"));
    bench::PaintWatch watch;
    QString target;
    watch.ready = [&] { return form.Image1->hasPicture() && form.currentFile() == target; };
    form.Image1->installEventFilter(&watch);
    form.show();
    form.setCurrentFile(first);
    form.loadpicture();

    const int paceMs = heic ? 500 + int(2 * bare) : 500;
    std::vector<double> steps;
    for (int i = 0; i < 12; ++i) {
        bench::runEventsFor(paceMs);
        const QStringList& list = form.FileList().paths();
        target = list[(list.indexOf(form.currentFile()) + 1) % list.size()];
        watch.arm();
        form.SpeedButton5Click();
        while (watch.paintedMs < 0)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        steps.push_back(watch.paintedMs);
    }
    std::sort(steps.begin(), steps.end());
    std::printf("bare full decode of one file: %.1f ms\n", bare);
    std::printf("next to painted: fastest %.1f ms, slowest %.1f ms\n", steps.front(), steps.back());
    return heic ? bench::report("next heic", steps[steps.size() / 2], 20.0)
                : bench::report("next", steps[steps.size() / 2], 30.0);
}
