#include "platform/codecs/jpeg/jpeg_transform.h"

#include "platform/codecs/image_writer.h"
#include "platform/codecs/jpeg/jpeg_blocks.h"
#include "platform/codecs/metadata.h"
#include "platform/core/picture_limits.h"
#include "platform/system/os.h"

#include <QBuffer>
#include <QImageReader>
#include <memory>
#include <new>

namespace platform {
namespace {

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

// The turn of the stored pixels that shows the picture of jpeg moved by edit: its
// orientation and the edit together.
Move totalMove(const QByteArray& jpeg, Move edit) {
    return followedBy(turnOf(orientationOf(jpeg)), edit);
}

// Writes bytes, the blocks of a file read as old moved by total, over path, only when they
// hold old's blocks moved by total (see checkMovedDc) and are shown as stored, with no
// orientation left to apply: then they show the old picture as shown moved by the edit.
// Where checked holds the result of that check of the same coding, it is not read again.
int writeMovedBlocks(const QByteArray& bytes, JpegDc old, Move total, const QString& path,
                     const Replacing& replacing, std::optional<int> checked = std::nullopt) {
    const auto blocks = std::make_shared<const JpegDc>(std::move(old));
    WrittenCheck check = [blocks, total, checked,
                          then = replacing.check](const QByteArray& written) {
        if (const int error = checked ? *checked : checkMovedDc(*blocks, total, written))
            return error;
        if (orientationOf(written) != QImageIOHandler::TransformationNone) return kWrittenWrong;
        return then ? then(written) : 0;
    };
    return writeEncoded(bytes, path, Replacing(replacing.expected, std::move(check)));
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
    return moveJpegBlocks(jpeg, totalMove(jpeg, edit), true);
}

std::optional<int> rewriteJpegLosslessly(const QString& path, Move edit,
                                         const Replacing& replacing) {
    // The bytes moved must be those of the file expected; a change after the read shows
    // when the write checks the stamp again.
    if (const int error = unchangedSince(path, replacing.expected)) return error;
    const std::optional<QByteArray> file = os::readWholeFile(path, kMaxFileBytes);
    if (!file) return std::nullopt;
    const Move total = totalMove(*file, edit);
    // Every write of moved blocks is checked against the blocks read, as closely as a
    // decode at an eighth would check it and without decoding the old file again: the new
    // file is read as it is made, and read again only where the metadata written into it
    // changed more than its markers.
    JpegDc old;
    std::optional<int> checked;
    const std::optional<TransformedJpeg> moved = moveJpegBlocks(*file, total, true, &old, &checked);
    if (!moved) return std::nullopt;
    const Metadata keep = Metadata::readFrom(*file);
    if (std::optional<QByteArray> kept =
            keep.tryEmbeddingIn(moved->file, PictureFormat::Jpeg, moved->size))
        return writeMovedBlocks(*kept, std::move(old), total, path, replacing,
                                checked && sameCoding(*kept, moved->file) ? checked : std::nullopt);
    // The markers copied say how the old pixels lay; without exiv2 to make them true they
    // are left out, and the pixels are written all the same.
    const std::optional<TransformedJpeg> bare = moveJpegBlocks(*file, total, false);
    if (!bare) return std::nullopt;
    return writeMovedBlocks(bare->file, std::move(old), total, path, replacing);
}

} // namespace platform
