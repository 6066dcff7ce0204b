// A quarter turn of a 6000 x 4000 JPEG through the main window (turn, write through a
// temporary file, reload and show) against the same steps with plain Qt calls (transform,
// QImage::save over the file, QImageReader decode), both measured in this run. Prints the
// ratio of the medians.
#include "app/application.h"
#include "app/main_window/tform1.h"
#include "bench/bench_util.h"

#include <QImageReader>
#include <QTemporaryDir>
#include <QTransform>

int main(int argc, char** argv) {
    FotoluchsApplication app(argc, argv);
    QTemporaryDir dir;
    const QString viewerFile = dir.filePath("viewer.jpg");
    const QString bareFile = dir.filePath("bare.jpg");
    bench::writeTestJpeg(viewerFile, 6000, 4000);
    bench::writeTestJpeg(bareFile, 6000, 4000);

    bench::SilentPrompts prompts;
    TForm1 form(prompts, {}, dir.filePath("fotoluchs"));
    form.show();
    form.JPGQuality = 95;
    form.CurrentFile = viewerFile;
    form.loadpicture();

    QImage shown = QImageReader(bareFile).read();
    const int runs = 5;
    const double bare = bench::medianMs(runs, [&] {
        const QImage turned = shown.transformed(QTransform().rotate(90));
        if (!turned.save(bareFile, "JPEG", 95)) std::abort();
        shown = QImageReader(bareFile).read();
        if (shown.isNull()) std::abort();
    });
    const double viewer = bench::medianMs(runs, [&] {
        form.SpeedButton2Click();
        if (!form.Image1->hasPicture()) std::abort();
    });
    if (form.Image1->pictureWidth() != shown.width()) std::abort();
    std::printf("plain Qt turn, save, decode: %.1f ms\n", bare);
    std::printf("SpeedButton2Click:           %.1f ms\n", viewer);
    return bench::report("save", viewer / bare, 1.3);
}
