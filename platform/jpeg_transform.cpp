#include "platform/jpeg_transform.h"

#include "platform/image_writer.h"
#include "platform/metadata.h"
#include "platform/os.h"

#include <QBuffer>
#include <QImageReader>
#include <turbojpeg.h>

#include <memory>

namespace platform {
namespace {

// TurboJPEG's operation for each turn.
int operationFor(Turn turn) {
    if (!turn.mirrored) {
        constexpr int turns[] = {TJXOP_NONE, TJXOP_ROT90, TJXOP_ROT180, TJXOP_ROT270};
        return turns[turn.quarters];
    }
    // Mirrored left and right, then turned: a quarter turn after the mirror exchanges the
    // corners as a transverse does, a half turn makes it a vertical flip.
    constexpr int mirrors[] = {TJXOP_HFLIP, TJXOP_TRANSVERSE, TJXOP_VFLIP, TJXOP_TRANSPOSE};
    return mirrors[turn.quarters];
}

QImageIOHandler::Transformations orientationOf(const QByteArray& jpeg) {
    QByteArray data = jpeg; // shared, read only
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "jpeg");
    return reader.transformation();
}

struct TjHandle {
    void operator()(void* handle) const { tjDestroy(handle); }
};

} // namespace

Turn followedBy(Turn first, Turn second) {
    // A mirror reverses the sense of the turn made before it.
    const int quarters = second.quarters + (second.mirrored ? -first.quarters : first.quarters);
    return {first.mirrored != second.mirrored, ((quarters % 4) + 4) % 4};
}

Turn turnOf(QImageIOHandler::Transformations orientation) {
    // Qt mirrors and flips first and turns a quarter clockwise after.
    const bool mirror = orientation.testFlag(QImageIOHandler::TransformationMirror);
    const bool flip = orientation.testFlag(QImageIOHandler::TransformationFlip);
    Turn turn{mirror != flip, flip ? 2 : 0};
    if (orientation.testFlag(QImageIOHandler::TransformationRotate90))
        turn = followedBy(turn, clockwise(1));
    return turn;
}

namespace {

std::optional<TransformedJpeg> transform(const QByteArray& jpeg, Turn edit, bool copyMarkers) {
    const Turn total = followedBy(turnOf(orientationOf(jpeg)), edit);
    std::unique_ptr<void, TjHandle> handle(tjInitTransform());
    if (!handle) return std::nullopt;
    tjtransform xform{};
    xform.op = operationFor(total);
    xform.options = TJXOPT_PERFECT | (copyMarkers ? 0 : TJXOPT_COPYNONE);
    unsigned char* out = nullptr;
    unsigned long outSize = 0;
    const int failed =
        tjTransform(handle.get(), reinterpret_cast<const unsigned char*>(jpeg.constData()),
                    static_cast<unsigned long>(jpeg.size()), 1, &out, &outSize, &xform, 0);
    std::unique_ptr<unsigned char, decltype(&tjFree)> owned(out, &tjFree);
    if (failed != 0 || out == nullptr) return std::nullopt;
    int width = 0, height = 0, subsampling = 0, colourspace = 0;
    if (tjDecompressHeader3(handle.get(), out, outSize, &width, &height, &subsampling,
                            &colourspace) != 0)
        return std::nullopt;
    return TransformedJpeg{QByteArray(reinterpret_cast<const char*>(out), qsizetype(outSize)),
                           QSize(width, height)};
}

} // namespace

std::optional<TransformedJpeg> transformJpegLosslessly(const QByteArray& jpeg, Turn edit) {
    return transform(jpeg, edit, true);
}

std::optional<int> rewriteJpegLosslessly(const QString& path, Turn edit) {
    // Larger files are no pictures the viewer opens.
    constexpr qint64 kMaxFileBytes = qint64(1) << 30;
    const std::optional<QByteArray> file = os::readWholeFile(path, kMaxFileBytes);
    if (!file) return std::nullopt;
    const std::optional<TransformedJpeg> moved = transformJpegLosslessly(*file, edit);
    if (!moved) return std::nullopt;
    const Metadata keep = Metadata::readFrom(*file);
    if (std::optional<QByteArray> kept =
            keep.tryEmbeddingIn(moved->file, PictureFormat::Jpeg, moved->size))
        return writeEncoded(*kept, path);
    // The markers copied say how the old pixels lay; without exiv2 to make them true they
    // are left out, and the pixels are written all the same.
    const std::optional<TransformedJpeg> bare = transform(*file, edit, false);
    if (!bare) return std::nullopt;
    return writeEncoded(bare->file, path);
}

} // namespace platform
