// Loading a 6000 x 4000 JPEG through the main window's load, until the full picture is in
// place (not only the first picture shown at the fitted size), against a bare QImageReader
// decode of the same file, both measured in this run. Prints the ratio of the medians.
// Also a 6000 x 4000 photo-like PNG loaded until its picture is painted fitted, against a
// bare QImageReader decode of it in full, measured in the same rounds.
#include "app/application.h"
#include "app/main_window/tform1.h"
#include "bench/bench_util.h"
#include "bench/photo_like.h"

#include <QFileInfo>
#include <QImageReader>
#include <QPainter>
#include <QTemporaryDir>

int main(int argc, char** argv) {
    FotoluchsApplication app(argc, argv);
    QTemporaryDir dir;
    const QString file = dir.filePath("big.jpg");
    bench::writeTestJpeg(file, 6000, 4000);
    const QString png = dir.filePath("big.png");
    if (!photo_like::softShapes(6000, 4000).save(png, "PNG")) return 2;

    bench::SilentPrompts prompts;
    TForm1 form(prompts, {}, dir.filePath("fotoluchs"));
    form.show();

    const auto [bare, viewer] = bench::interleavedMediansMs(
        9,
        [&] {
            QImageReader reader(file);
            const QImage image = reader.read();
            if (image.isNull()) std::abort();
        },
        [&] {
            form.setCurrentFile(file);
            form.loadpicture();
            if (!form.WaitForFullPicture() || form.Image1->isPreview()) std::abort();
        });
    const auto [barePng, viewerPng] = bench::interleavedMediansMs(
        9,
        [&] {
            QImageReader reader(png);
            const QImage image = reader.read();
            if (image.isNull()) std::abort();
        },
        [&] {
            form.setCurrentFile(png);
            form.loadpicture();
            // A picture decoded on a thread arrives as an event.
            while (!form.Image1->hasPicture())
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            form.Image1->repaint();
            if (!form.Image1->painted()) std::abort();
        });
    std::printf("PNG (%lld MB): bare QImageReader decode %.1f ms, loadpicture until painted "
                "%.1f ms\n",
                static_cast<long long>(QFileInfo(png).size() >> 20), barePng, viewerPng);
    const int pngCode = bench::report("load png", viewerPng / barePng, 0.85);
    std::printf("bare QImageReader decode: %.1f ms\n", bare);
    std::printf("loadpicture:              %.1f ms\n", viewer);
    return pngCode | bench::report("load", viewer / bare, 1.2);
}
