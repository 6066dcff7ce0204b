// Loading a 6000 x 4000 JPEG through the main window's load, until the full picture is in
// place (not only the first picture shown at the fitted size), against a bare QImageReader
// decode of the same file, both measured in this run. Prints the ratio of the medians.
#include "app/application.h"
#include "app/main_window/tform1.h"
#include "bench/bench_util.h"

#include <QImageReader>
#include <QPainter>
#include <QTemporaryDir>

int main(int argc, char** argv) {
    FotoluchsApplication app(argc, argv);
    QTemporaryDir dir;
    const QString file = dir.filePath("big.jpg");
    bench::writeTestJpeg(file, 6000, 4000);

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
    std::printf("bare QImageReader decode: %.1f ms\n", bare);
    std::printf("loadpicture:              %.1f ms\n", viewer);
    return bench::report("load", viewer / bare, 1.2);
}
