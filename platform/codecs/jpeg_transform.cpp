#include "platform/codecs/jpeg_transform.h"

#include "platform/codecs/image_writer.h"
#include "platform/codecs/jpeg_blocks.h"
#include "platform/codecs/metadata.h"
#include "platform/system/os.h"

#include <QBuffer>
#include <QImageReader>
#include <future>
#include <memory>
#include <new>
#include <system_error>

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

// The turn of the stored pixels that shows the picture of jpeg moved by edit: its
// orientation and the edit together.
Move totalMove(const QByteArray& jpeg, Move edit) {
    return followedBy(turnOf(orientationOf(jpeg)), edit);
}

// Writes bytes, the blocks of a file read as old moved by total, over path, only when they
// hold old's blocks moved by total (see checkMovedDc) and are shown as stored, with no
// orientation left to apply: then they show the old picture as shown moved by the edit.
// That is checked on a thread while the bytes are written, so the check of the bytes read
// back needs only find them the same before the caller's check runs.
int writeMovedBlocks(const QByteArray& bytes, JpegDc old, Move total, const QString& path,
                     const Replacing& replacing) {
    const auto blocks = std::make_shared<const JpegDc>(std::move(old));
    const auto judge = [blocks, total, bytes] {
        try {
            if (const int error = checkMovedDc(*blocks, total, bytes)) return error;
            return orientationOf(bytes) == QImageIOHandler::TransformationNone ? 0 : kWrittenWrong;
        } catch (const std::bad_alloc&) {
            return ENOMEM;
        }
    };
    std::shared_future<int> verdict;
    try {
        verdict = std::async(std::launch::async, judge).share();
    } catch (const std::system_error&) {
        // No thread to be had: the check runs before the write instead.
        std::promise<int> now;
        now.set_value(judge());
        verdict = now.get_future().share();
    }
    WrittenCheck check = [verdict, bytes, then = replacing.check](const QByteArray& written) {
        if (written != bytes) return kWrittenWrong;
        if (const int error = verdict.get()) return error;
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
    JpegDc old;
    const std::optional<TransformedJpeg> moved = moveJpegBlocks(*file, total, true, &old);
    if (!moved) return std::nullopt;
    // Every write of moved blocks is checked against the blocks read, as closely as a
    // decode at an eighth would check it and without decoding the old file again.
    const Metadata keep = Metadata::readFrom(*file);
    if (std::optional<QByteArray> kept =
            keep.tryEmbeddingIn(moved->file, PictureFormat::Jpeg, moved->size))
        return writeMovedBlocks(*kept, std::move(old), total, path, replacing);
    // The markers copied say how the old pixels lay; without exiv2 to make them true they
    // are left out, and the pixels are written all the same.
    const std::optional<TransformedJpeg> bare = moveJpegBlocks(*file, total, false);
    if (!bare) return std::nullopt;
    return writeMovedBlocks(bare->file, std::move(old), total, path, replacing);
}

} // namespace platform
