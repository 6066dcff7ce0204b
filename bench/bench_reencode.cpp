// Quarter turns of JPEGs whose sides are not whole blocks, which cannot be lossless: the
// picture writer's turn, which encodes the file anew with its own coding, against the
// plain Qt re-encode at quality 95 (4:2:0, baseline, Huffman) that turns used before, and
// against the file's own coding with the quality raised to at least 95, all run here on
// the same files. For each kind of JPEG it prints the PSNR of one and of four turns
// against the original picture, and the file size after four turns against the
// original's. The last line gives the largest growth in size after four turns.
#include "app/editing/picture_writer.h"
#include "bench/photo_like.h"
#include "platform/codecs/image_io.h"
#include "platform/codecs/jpeg/jpeg_encoder.h"
#include "platform/codecs/jpeg/jpeg_transform.h"

#include <QBuffer>
#include <QFile>
#include <QGuiApplication>
#include <QImageWriter>
#include <QTemporaryDir>
#include <QTransform>
#include <algorithm>
#include <cstdio>
#include <string>

namespace {

struct Kind {
    const char* name;
    platform::JpegSettings settings;
};

QByteArray encodedWith(const QImage& picture, const platform::JpegSettings& settings) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    return platform::encodeJpeg(picture, settings, buffer) == 0 ? bytes : QByteArray();
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) std::abort();
}

QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QImage decoded(const QString& path) {
    const QImage image = platform::decodePicture(path).image;
    if (image.isNull()) std::abort();
    return image;
}

QImage turned(const QImage& image) {
    return image.transformed(QTransform().rotate(90));
}

// What a turn did: PSNR against the original after one turn and after four, and the
// size after four turns against the original's.
struct Outcome {
    double psnrOne = 0;
    double psnrFour = 0;
    double sizeRatio = 0;
};

// The turn of old: decode with Qt, turn, encode with Qt's writer at quality 95.
void turnAsBefore(const QString& path) {
    if (!turned(decoded(path)).save(path, "JPEG", 95)) std::abort();
}

// The turn of the viewer: the picture writer's move of the picture on show over its file.
void turnAsNow(const QString& path) {
    const PictureWriter writer({path, platform::os::stampOf(path), decoded(path), 95});
    if (!writer.move(platform::kTurnClockwise, path).written()) std::abort();
}

// The same coding kept, but never below the viewer's default quality of 95: what a turn
// would give that took the user's quality as its least.
void turnAtLeast95(const QString& path) {
    std::optional<platform::JpegSettings> coding =
        platform::codingForMoved(path, platform::kTurnClockwise);
    if (!coding) std::abort();
    coding->quality = std::max(coding->quality, 95);
    writeFile(path, encodedWith(turned(decoded(path)), *coding));
}

Outcome measure(const QByteArray& original, const QString& path,
                const std::function<void(const QString&)>& turn) {
    writeFile(path, original);
    const QImage first = decoded(path);
    Outcome outcome;
    turn(path);
    outcome.psnrOne = photo_like::psnr(turned(first), decoded(path));
    for (int i = 1; i < 4; ++i)
        turn(path);
    outcome.psnrFour = photo_like::psnr(first, decoded(path));
    outcome.sizeRatio = double(readFile(path).size()) / original.size();
    return outcome;
}

} // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bild.jpg"));
    using S = platform::JpegSettings;
    const Kind kinds[] = {
        {"4:4:4 quality 100", S{100, 3, {{{1, 1}, {1, 1}, {1, 1}}}, false, false}},
        {"4:2:0 quality 75", S{75, 3, {{{2, 2}, {1, 1}, {1, 1}}}, false, false}},
        {"4:2:0 quality 85 progressive", S{85, 3, {{{2, 2}, {1, 1}, {1, 1}}}, true, false}},
        {"4:2:0 quality 80 arithmetic", S{80, 3, {{{2, 2}, {1, 1}, {1, 1}}}, false, true}},
    };
    // Neither side whole blocks, so every one of the four turns encodes anew.
    const struct {
        const char* name;
        QImage picture;
    } pictures[] = {{"soft shapes", photo_like::softShapes(1001, 667)},
                    {"many hues", photo_like::manyHues(1001, 667)}};
    std::printf("%-42s %8s | %-22s | %-22s | %-22s\n", "JPEG 1001 x 667", "bytes",
                "Qt q95 4:2:0 (before)", "own coding (now)", "own coding, q >= 95");
    std::printf("%-42s %8s | %-22s | %-22s | %-22s\n", "", "", "dB 1, dB 4, size 4",
                "dB 1, dB 4, size 4", "dB 1, dB 4, size 4");
    double worst = 0;
    for (const auto& picture : pictures) {
        for (const Kind& kind : kinds) {
            const QByteArray original = encodedWith(picture.picture, kind.settings);
            const Outcome outcomes[] = {measure(original, path, turnAsBefore),
                                        measure(original, path, turnAsNow),
                                        measure(original, path, turnAtLeast95)};
            std::printf("%-42s %8lld", (std::string(picture.name) + ", " + kind.name).c_str(),
                        static_cast<long long>(original.size()));
            for (const Outcome& o : outcomes)
                std::printf(" | %5.2f, %5.2f, %5.2fx", o.psnrOne, o.psnrFour, o.sizeRatio);
            std::printf("\n");
            worst = std::max(worst, outcomes[1].sizeRatio);
        }
    }
    std::printf("reencode: %.2fx largest size after four turns (goal <= 1.25x)\n", worst);
    return worst <= 1.25 ? 0 : 1;
}
