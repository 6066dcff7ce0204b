#include "app/editing/picture_writer.h"

#include "app/editing/written_check.h"

#include "app/logic/picture_edits.h"
#include "app/logic/picture_kinds.h"
#include "app/logic/resize_rules.h"
#include "app/logic/save_rules.h"
#include "platform/codecs/gif_file.h"
#include "platform/codecs/heif_boxes.h"
#include "platform/codecs/heif_writer.h"
#include "platform/codecs/image_writer.h"
#include "platform/codecs/jpeg_transform.h"
#include "platform/codecs/jxl_writer.h"
#include "platform/codecs/metadata.h"
#include "platform/codecs/picture_frames.h"
#include "platform/codecs/webp_writer.h"
#include "platform/core/picture_limits.h"

#include <cerrno>
#include <new>

using platform::PictureFormat;

namespace {

// The kinds whose files an edit rewrites whole, with every frame and what they carry.
std::optional<PictureFormat> wholeFileKindOf(const QString& path) {
    switch (const PictureFormat format = saving::formatForPath(path)) {
    case PictureFormat::Heif:
    case PictureFormat::Avif:
    case PictureFormat::WebP:
    case PictureFormat::Jxl:
        return format;
    default:
        return std::nullopt;
    }
}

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

// A file of a kind edited whole, as an edit left it.
struct EditedFile {
    QByteArray bytes;
    bool encodedAnew = false; // a move whose coded data could not be kept
};

// The file of a kind edited whole, edited; nothing when that cannot be done soundly.
std::optional<EditedFile> editedFile(const QByteArray& file, PictureFormat kind,
                                     const platform::PixelEdit& edit,
                                     std::optional<platform::Move> move) {
    const auto made = [](std::optional<QByteArray> bytes, bool anew = false) {
        return bytes ? std::optional(EditedFile{std::move(*bytes), anew}) : std::nullopt;
    };
    switch (kind) {
    case PictureFormat::Heif:
    case PictureFormat::Avif:
        if (!platform::heifDataFollowed(file)) return std::nullopt;
        if (move)
            if (std::optional<QByteArray> moved = platform::heifMovedLosslessly(file, *move))
                return made(std::move(moved));
        return made(platform::heifEdited(file, edit), move.has_value());
    case PictureFormat::WebP:
        return made(platform::webpEdited(file, edit));
    case PictureFormat::Jxl:
        return made(platform::jxlEdited(file, edit));
    default:
        return std::nullopt;
    }
}

// Kinds whose encoder gives back the pixels it was given.
bool keepsPixels(const QString& path) {
    switch (saving::formatForPath(path)) {
    case PictureFormat::Png:
    case PictureFormat::Bmp:
    case PictureFormat::Tiff:
    case PictureFormat::Ico:
        return true;
    default:
        return false;
    }
}

} // namespace

WriteOutcome WriteOutcome::ofWrite(int error) {
    if (error == 0) return {};
    if (error == platform::kChangedMeanwhile) return refused(Reason::ChangedMeanwhile);
    if (error == platform::kWrittenWrong) return refused(Reason::WrittenWrong);
    return failed(error);
}

platform::Replacing
PictureWriter::replacing(const QString& path,
                         const std::function<platform::WrittenCheck()>& check) const {
    if (path != onShow_.file) return {};
    return {&onShow_.stamp, check_ ? check_ : check()};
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
        return WriteOutcome::ofWrite(platform::writePicture(
            picture, path, saving::formatForPath(path), onShow_.jpegQuality, keep,
            replacing(path, [&] {
                return written::picture(
                    path, picture, keepsPixels(path) ? written::Loss::None : written::Loss::Coded);
            })));
    } catch (const std::bad_alloc&) {
        return WriteOutcome::failed(ENOMEM);
    }
}

WriteOutcome PictureWriter::rewritten(const platform::PixelEdit& edit,
                                      std::optional<platform::Move> move) const {
    if (WriteOutcome outcome = unchanged(); !outcome.written()) return outcome;
    const std::optional<QByteArray> file =
        platform::os::readWholeFile(onShow_.file, platform::kMaxFileBytes);
    if (!file) return WriteOutcome::failed(0);
    const PictureFormat kind = *wholeFileKindOf(onShow_.file);
    // Made first: what it needs of the old file is read while the edit is made.
    const platform::Replacing check =
        replacing(onShow_.file, [&] { return written::edited(onShow_.file, *file, edit, move); });
    const std::optional<EditedFile> edited = editedFile(*file, kind, edit, move);
    if (!edited) return WriteOutcome::refused(WriteOutcome::Reason::KindNotWritable);
    // The bytes edited must be those of the file on show; a change after the read shows
    // when the write checks the stamp again.
    WriteOutcome outcome =
        WriteOutcome::ofWrite(platform::writeEncoded(edited->bytes, onShow_.file, check));
    if (outcome.written() && edited->encodedAnew) {
        outcome.reencodedAt = platform::kHeifReencodeQuality;
        outcome.reencodedAs = kind;
    }
    return outcome;
}

WriteOutcome PictureWriter::framesKept() const {
    // Edits of these kinds keep every frame or are refused on their own.
    if (wholeFileKindOf(onShow_.file)) return {};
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
        if (target == onShow_.file && wholeFileKindOf(target))
            return rewritten(
                [move](const QImage& frame) {
                    QImage moved = edits::moved(frame, move);
                    platform::carryTraits(moved, frame);
                    return moved;
                },
                move);
        const bool jpegOverItself =
            target == onShow_.file && saving::formatForPath(target) == PictureFormat::Jpeg;
        // The lossless rewrite checks its moved blocks against the ones it read itself.
        if (jpegOverItself)
            if (const std::optional<int> error = platform::rewriteJpegLosslessly(
                    target, move, replacing(target, [] { return platform::WrittenCheck(); })))
                return WriteOutcome::ofWrite(*error);
        if (isGif(onShow_.file) && isGif(target)) {
            const platform::GifRead gif = platform::readGifFile(onShow_.file);
            if (gif.ok())
                if (const auto result = platform::moved(gif.picture, move))
                    return WriteOutcome::ofWrite(platform::writeGifFile(
                        *result, target, replacing(target, [&] { return movedCheck(move); })));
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
        if (wholeFileKindOf(onShow_.file))
            return rewritten(
                [size](const QImage& frame) {
                    QImage resized = edits::resized(frame, size);
                    platform::carryTraits(resized, frame);
                    return resized;
                },
                std::nullopt);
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
            return WriteOutcome::ofWrite(platform::writeGifFile(
                gif.picture, path,
                replacing(path, [&] { return movedCheck(platform::kUnmoved); })));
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
    const auto check = [&] { return written::picture(onShow_.file, moved, written::Loss::Coded); };
    WriteOutcome outcome =
        coding
            ? WriteOutcome::ofWrite(platform::writeJpeg(moved, onShow_.file, *coding,
                                                        platform::Metadata::readFrom(onShow_.file),
                                                        replacing(onShow_.file, check)))
            : write(moved, onShow_.file);
    if (outcome.written()) outcome.reencodedAt = coding ? coding->quality : onShow_.jpegQuality;
    return outcome;
}

platform::WrittenCheck PictureWriter::movedCheck(platform::Move move) const {
    // The check reads the file on show as it is now; a change after this read shows when
    // the write checks the stamp again.
    const std::optional<QByteArray> old =
        platform::os::readWholeFile(onShow_.file, platform::kMaxFileBytes);
    if (!old) return [](const QByteArray&) { return platform::kWrittenWrong; };
    return written::moved(onShow_.file, *old, move);
}
