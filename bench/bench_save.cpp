// A quarter turn of a 6000 x 4000 JPEG through the main window (turn, write through a
// temporary file, reload and show) against the same steps with plain Qt calls (transform,
// QImage::save over the file, QImageReader decode), both measured in this run. Then the
// turn of the file alone: moved without loss (read, transform, metadata, safe write)
// against plain Qt decode, turn and encode of the same file. Prints the ratios of the
// medians, the lossless turn last. Between them, the lossless turn of a 6000 x 4000 JPEG
// and of a 6000 x 4000 HEIC grid written over the file on show, its new file read back
// before it replaces the old, against the same write not read back.
#include "app/application.h"
#include "app/editing/picture_writer.h"
#include "app/main_window/tform1.h"
#include "bench/bench_util.h"
#include "platform/codecs/heif/heif_boxes.h"
#include "platform/codecs/image_writer.h"
#include "platform/codecs/jpeg/jpeg_transform.h"
#include "platform/codecs/metadata.h"
#include "platform/core/picture_limits.h"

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
    form.choices().JPGQuality = 95;
    form.setCurrentFile(viewerFile);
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

    // The check of a write over the file on show, against the same write unchecked: a JPEG
    // whose blocks are moved, a HEIC grid as phones store it whose rotation property changes.
    int checkMissed = 0;
    for (const char* name : {"checked.jpg", "checked.heic"}) {
        const QString file = dir.filePath(QLatin1String(name));
        if (file.endsWith(QLatin1String(".jpg")))
            bench::writeTestJpeg(file, 6000, 4000);
        else
            bench::writeHeicGrid(file, 6000, 4000, 512);
        const bool jpeg = file.endsWith(QLatin1String(".jpg"));
        // The same steps as the writer's, without the check.
        const auto uncheckedTurn = [&] {
            const platform::FileStamp stamp = platform::stampOf(file);
            const std::optional<QByteArray> old =
                platform::os::readWholeFile(file, platform::kMaxFileBytes);
            if (jpeg) {
                // rewriteJpegLosslessly checks its moved blocks itself.
                const std::optional<platform::TransformedJpeg> turned =
                    old ? platform::transformJpegLosslessly(*old, platform::kTurnClockwise)
                        : std::nullopt;
                const std::optional<QByteArray> kept =
                    turned ? platform::Metadata::readFrom(*old).tryEmbeddingIn(
                                 turned->file, platform::PictureFormat::Jpeg, turned->size)
                           : std::nullopt;
                if (!kept || platform::writeEncoded(*kept, file, &stamp) != 0) std::abort();
                return;
            }
            const std::optional<QByteArray> turned =
                old ? platform::heifMovedLosslessly(*old, platform::kTurnClockwise) : std::nullopt;
            if (!turned || platform::writeEncoded(*turned, file, &stamp) != 0) std::abort();
        };
        const auto checkedTurn = [&] {
            const PictureWriter writer({file, platform::stampOf(file), QImage(), 95});
            if (!writer.move(platform::kTurnClockwise, file).written()) std::abort();
        };
        const auto [unchecked, checked] =
            bench::interleavedMediansMs(7, uncheckedTurn, checkedTurn);
        std::printf("lossless turn of %s, unchecked: %.1f ms\n", name, unchecked);
        std::printf("lossless turn of %s, read back: %.1f ms\n", name, checked);
        const QByteArray figure = QByteArray("read back, ") + name;
        checkMissed |= bench::report(figure.constData(), checked / unchecked, 1.3);
    }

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
    return bench::report("save", lossless / plain, 0.5) | turnMissed | checkMissed;
}
