#include "app/editing/picture_writer.h"

#include "app/logic/picture_edits.h"
#include "app/logic/resize_rules.h"
#include "app/logic/save_rules.h"
#include "platform/codecs/gif_file.h"
#include "platform/codecs/image_writer.h"
#include "platform/codecs/jpeg_transform.h"
#include "platform/codecs/metadata.h"
#include "platform/codecs/picture_frames.h"
#include "platform/core/picture_limits.h"

#include <cerrno>
#include <new>

using platform::PictureFormat;

namespace {

bool isGif(const QString& path) {
    return saving::formatForPath(path) == PictureFormat::Gif;
}

bool holdsPages(const QString& path) {
    return saving::formatForPath(path) == PictureFormat::Tiff;
}

// Refused when path names an icon and size is more than an icon can hold.
WriteOutcome sizeKept(QSize size, const QString& path) {
    if (saving::formatForPath(path) != PictureFormat::Ico) return {};
    if (size.width() <= platform::kMaxIconSide && size.height() <= platform::kMaxIconSide)
        return {};
    return WriteOutcome::refused(WriteOutcome::Reason::TooLargeForIcon);
}

} // namespace

WriteOutcome WriteOutcome::ofWrite(int error) {
    if (error == 0) return {};
    if (error == platform::kChangedMeanwhile) return refused(Reason::ChangedMeanwhile);
    return failed(error);
}

const platform::os::FileStamp* PictureWriter::expectedFor(const QString& path) const {
    return path == onShow_.file ? &onShow_.stamp : nullptr;
}

WriteOutcome PictureWriter::unchanged() const {
    return WriteOutcome::ofWrite(platform::unchangedSince(onShow_.file, &onShow_.stamp));
}

WriteOutcome PictureWriter::write(const QImage& picture, const QString& path) const {
    if (WriteOutcome outcome = sizeKept(picture.size(), path); !outcome.written()) return outcome;
    try {
        // What the file on show carries besides its pixels, while it still holds them.
        const platform::Metadata keep = unchanged().written()
                                            ? platform::Metadata::readFrom(onShow_.file)
                                            : platform::Metadata();
        return WriteOutcome::ofWrite(
            platform::writePicture(picture, path, saving::formatForPath(path), onShow_.jpegQuality,
                                   keep, expectedFor(path)));
    } catch (const std::bad_alloc&) {
        return WriteOutcome::failed(ENOMEM);
    }
}

WriteOutcome PictureWriter::framesKept() const {
    const int frames = platform::frameCount(onShow_.file);
    if (frames <= 1) return {};
    WriteOutcome outcome = WriteOutcome::refused(WriteOutcome::Reason::FramesWouldBeLost);
    outcome.frames = frames;
    outcome.pages = holdsPages(onShow_.file);
    return outcome;
}

WriteOutcome PictureWriter::move(platform::Move move, const QString& target) const {
    // Everything below reads the file on show; it must still be the file shown.
    if (WriteOutcome outcome = unchanged(); !outcome.written()) return outcome;
    try {
        const bool jpegOverItself =
            target == onShow_.file && saving::formatForPath(target) == PictureFormat::Jpeg;
        if (jpegOverItself)
            if (const std::optional<int> error =
                    platform::rewriteJpegLosslessly(target, move, &onShow_.stamp))
                return WriteOutcome::ofWrite(*error);
        if (isGif(onShow_.file) && isGif(target)) {
            const platform::GifRead gif = platform::readGifFile(onShow_.file);
            if (gif.ok())
                if (const auto result = platform::moved(gif.picture, move))
                    return WriteOutcome::ofWrite(
                        platform::writeGifFile(*result, target, expectedFor(target)));
        }
        if (WriteOutcome outcome = framesKept(); !outcome.written()) return outcome;
        if (onShow_.picture.isNull()) return WriteOutcome::failed(0);
        QImage moved = edits::moved(onShow_.picture, move);
        platform::carryTraits(moved, onShow_.picture);
        if (jpegOverItself) return rewriteJpeg(moved, move);
        return write(moved, target);
    } catch (const std::bad_alloc&) {
        return WriteOutcome::failed(0);
    }
}

WriteOutcome PictureWriter::resize(QSize size) const {
    if (WriteOutcome outcome = unchanged(); !outcome.written()) return outcome;
    if (WriteOutcome outcome = framesKept(); !outcome.written()) return outcome;
    if (WriteOutcome outcome = sizeKept(size, onShow_.file); !outcome.written()) return outcome;
    // A size beyond what a picture may take in memory fails like any scaling failure,
    // before anything is allocated.
    if (!resizeFits(size.width(), size.height()) || onShow_.picture.isNull())
        return WriteOutcome::failed(0);
    try {
        QImage resized = edits::resized(onShow_.picture, size);
        platform::carryTraits(resized, onShow_.picture);
        return write(resized, onShow_.file);
    } catch (const std::bad_alloc&) {
        return WriteOutcome::failed(0);
    }
}

WriteOutcome PictureWriter::saveCopy(const QString& path) const {
    const int frames = platform::frameCount(onShow_.file);
    if (frames > 1 && isGif(onShow_.file) && isGif(path)) {
        const platform::GifRead gif = platform::readGifFile(onShow_.file);
        if (gif.ok())
            return WriteOutcome::ofWrite(
                platform::writeGifFile(gif.picture, path, expectedFor(path)));
    }
    WriteOutcome outcome = write(onShow_.picture, path);
    if (outcome.written() && frames > 1) {
        outcome.frames = frames;
        outcome.pages = holdsPages(onShow_.file);
        outcome.onlyFrameOnShow = true;
    }
    return outcome;
}

WriteOutcome PictureWriter::rewriteJpeg(const QImage& moved, platform::Move move) const {
    const std::optional<platform::JpegSettings> coding =
        platform::codingForMoved(onShow_.file, move);
    WriteOutcome outcome = coding ? WriteOutcome::ofWrite(platform::writeJpeg(
                                        moved, onShow_.file, *coding,
                                        platform::Metadata::readFrom(onShow_.file), &onShow_.stamp))
                                  : write(moved, onShow_.file);
    if (outcome.written()) outcome.reencodedAt = coding ? coding->quality : onShow_.jpegQuality;
    return outcome;
}
