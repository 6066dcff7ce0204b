// A quarter turn of a 6000 x 4000 JPEG through the main window (turn, write through a
// temporary file, reload and show) against the same steps with plain Qt calls (transform,
// QImage::save over the file, QImageReader decode), both measured in this run. Then the
// turn of the file alone: moved without loss (read, transform, metadata, safe write)
// against plain Qt decode, turn and encode of the same file. Prints the ratios of the
// medians, the lossless turn last.
#include "app/application.h"
#include "app/main_window/tform1.h"
#include "bench/bench_util.h"
#include "platform/codecs/jpeg_transform.h"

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
    form.Choices.JPGQuality = 95;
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
    const int turnMissed = bench::report("save with reload", viewer / bare, 1.3);

    // Both turn the same photo: the plain way decodes it, turns and encodes a copy; the
    // lossless way turns the file itself, so it lies the other way round at every run.
    const QString photoFile = dir.filePath("photo.jpg");
    const QString plainFile = dir.filePath("plain.jpg");
    bench::writeTestJpeg(photoFile, 6000, 4000);
    const auto [plain, lossless] = bench::interleavedMediansMs(
        7,
        [&] {
            const QImage decoded = QImageReader(photoFile).read();
            if (!decoded.transformed(QTransform().rotate(90)).save(plainFile, "JPEG", 95))
                std::abort();
        },
        [&] {
            if (platform::rewriteJpegLosslessly(photoFile, platform::clockwise(1)) != 0)
                std::abort();
        });
    std::printf("plain Qt decode, turn, encode: %.1f ms\n", plain);
    std::printf("lossless turn of the file:     %.1f ms\n", lossless);
    return bench::report("save", lossless / plain, 0.5) | turnMissed;
}
