#include "platform/codecs/jpeg_transform.h"

#include "platform/codecs/image_writer.h"
#include "platform/codecs/jpeg_blocks.h"
#include "platform/codecs/metadata.h"
#include "platform/system/os.h"

#include <QBuffer>
#include <QImageReader>

namespace platform {
namespace {

// Larger files are no pictures the viewer opens.
constexpr qint64 kMaxFileBytes = qint64(1) << 30;

QImageIOHandler::Transformations orientationOf(const QByteArray& jpeg) {
    QByteArray data = jpeg; // shared, read only
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "jpeg");
    return reader.transformation();
}

} // namespace

Move turnOf(QImageIOHandler::Transformations orientation) {
    // Qt mirrors and flips first and turns a quarter clockwise after.
    const bool mirror = orientation.testFlag(QImageIOHandler::TransformationMirror);
    const bool flip = orientation.testFlag(QImageIOHandler::TransformationFlip);
    Move turn{mirror != flip, flip ? 2 : 0};
    if (orientation.testFlag(QImageIOHandler::TransformationRotate90))
        turn = followedBy(turn, clockwise(1));
    return turn;
}

namespace {

std::optional<TransformedJpeg> transform(const QByteArray& jpeg, Move edit, bool copyMarkers) {
    const Move total = followedBy(turnOf(orientationOf(jpeg)), edit);
    return moveJpegBlocks(jpeg, total, copyMarkers);
}

} // namespace

std::optional<JpegSettings> codingForMoved(const QString& path, Move edit) {
    const std::optional<QByteArray> file = os::readWholeFile(path, kMaxFileBytes);
    if (!file) return std::nullopt;
    std::optional<JpegSettings> settings = jpegSettingsOf(*file);
    // The chroma resolution across and down turns with the stored pixels.
    if (settings && swapsSides(followedBy(turnOf(orientationOf(*file)), edit)))
        settings = settings->transposed();
    return settings;
}

std::optional<TransformedJpeg> transformJpegLosslessly(const QByteArray& jpeg, Move edit) {
    return transform(jpeg, edit, true);
}

std::optional<int> rewriteJpegLosslessly(const QString& path, Move edit,
                                         const Replacing& replacing) {
    // The bytes moved must be those of the file expected; a change after the read shows
    // when the write checks the stamp again.
    if (const int error = unchangedSince(path, replacing.expected)) return error;
    const std::optional<QByteArray> file = os::readWholeFile(path, kMaxFileBytes);
    if (!file) return std::nullopt;
    const std::optional<TransformedJpeg> moved = transformJpegLosslessly(*file, edit);
    if (!moved) return std::nullopt;
    const Metadata keep = Metadata::readFrom(*file);
    if (std::optional<QByteArray> kept =
            keep.tryEmbeddingIn(moved->file, PictureFormat::Jpeg, moved->size))
        return writeEncoded(*kept, path, replacing);
    // The markers copied say how the old pixels lay; without exiv2 to make them true they
    // are left out, and the pixels are written all the same.
    const std::optional<TransformedJpeg> bare = transform(*file, edit, false);
    if (!bare) return std::nullopt;
    return writeEncoded(bare->file, path, replacing);
}

} // namespace platform
