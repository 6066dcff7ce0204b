#include "app/editing/picture_writer.h"

#include "app/editing/written_check.h"

#include "app/logic/picture_edits.h"
#include "app/logic/picture_kinds.h"
#include "app/logic/resize_rules.h"
#include "app/logic/save_rules.h"
#include "platform/codecs/image_writer.h"
#include "platform/codecs/metadata.h"
#include "platform/codecs/picture_kind.h"
#include "platform/core/picture_limits.h"

#include <cerrno>
#include <new>

using platform::PictureKind;

namespace {

// The kind the extension of path names; JPEG for a path whose extension names none, as
// the save rules write it.
const PictureKind& kindOf(const QString& path) {
    return platform::pictureKind(saving::formatForPath(path));
}

// Refused when path names a kind that cannot hold a picture of size.
WriteOutcome sizeKept(QSize size, const QString& path) {
    if (kindOf(path).holds(size)) return {};
    return WriteOutcome::refused(WriteOutcome::Reason::TooLargeForIcon);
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
    if (!kindOf(path).facts().writable)
        return WriteOutcome::refused(WriteOutcome::Reason::KindNeverWritten);
    if (WriteOutcome outcome = sizeKept(picture.size(), path); !outcome.written()) return outcome;
    try {
        // What the file on show carries besides its pixels, while it still holds them.
        const platform::Metadata keep = unchanged().written()
                                            ? platform::Metadata::readFrom(onShow_.file)
                                            : platform::Metadata();
        return WriteOutcome::ofWrite(platform::writePicture(
            picture, path, saving::formatForPath(path), onShow_.jpegQuality, keep,
            replacing(path, [&] {
                return written::picture(path, picture,
                                        kindOf(path).keepsPixels() ? written::Loss::None
                                                                   : written::Loss::Coded);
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
    const PictureKind& kind = kindOf(onShow_.file);
    // Made first: what it needs of the old file is read while the edit is made.
    const platform::Replacing check =
        replacing(onShow_.file, [&] { return written::edited(onShow_.file, *file, edit, move); });
    const std::optional<platform::EditedFile> edited = kind.editedWhole(*file, edit, move);
    if (!edited) return WriteOutcome::refused(WriteOutcome::Reason::KindNotWritable);
    // The bytes edited must be those of the file on show; a change after the read shows
    // when the write checks the stamp again.
    WriteOutcome outcome =
        WriteOutcome::ofWrite(platform::writeEncoded(edited->bytes, onShow_.file, check));
    if (outcome.written() && edited->encodedAnewAt > 0) {
        outcome.reencodedAt = edited->encodedAnewAt;
        outcome.reencodedAs = kind.format();
    }
    return outcome;
}

WriteOutcome PictureWriter::framesKept() const {
    // Edits of these kinds keep every frame or are refused on their own.
    if (kindOf(onShow_.file).editsWholeFile()) return {};
    const int frames = platform::frameCount(onShow_.file);
    if (frames <= 1) return {};
    WriteOutcome outcome = WriteOutcome::refused(WriteOutcome::Reason::FramesWouldBeLost);
    outcome.frames = frames;
    outcome.pages = kindOf(onShow_.file).framesArePages();
    return outcome;
}

WriteOutcome PictureWriter::move(platform::Move move, const QString& target) const {
    // Everything below reads the file on show; it must still be the file shown.
    if (WriteOutcome outcome = unchanged(); !outcome.written()) return outcome;
    try {
        const PictureKind& kind = kindOf(onShow_.file);
        if (target == onShow_.file && kind.editsWholeFile())
            return rewritten(
                [move](const QImage& frame) {
                    QImage moved = edits::moved(frame, move);
                    platform::carryTraits(moved, frame);
                    return moved;
                },
                move);
        if (const std::optional<WriteOutcome> outcome = movedWithoutDecoding(move, target))
            return *outcome;
        if (WriteOutcome outcome = framesKept(); !outcome.written()) return outcome;
        if (onShow_.picture.isNull()) return WriteOutcome::failed(0);
        QImage moved = edits::moved(onShow_.picture, move);
        platform::carryTraits(moved, onShow_.picture);
        if (target == onShow_.file && kind.losslessMove() == PictureKind::LosslessMove::OverItself)
            return writtenAnew(moved, move);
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
        if (kindOf(onShow_.file).editsWholeFile())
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
    const PictureKind& kind = kindOf(onShow_.file);
    // Every frame copied exactly where the kind can, to a file of its own kind.
    if (frames > 1 && kind.losslessMove() == PictureKind::LosslessMove::ToItsKind &&
        &kindOf(path) == &kind)
        if (const std::optional<int> error =
                kind.writeMoved(onShow_.file, platform::kUnmoved, path,
                                replacing(path, [&] { return movedCheck(platform::kUnmoved); })))
            return WriteOutcome::ofWrite(*error);
    WriteOutcome outcome = write(onShow_.picture, path);
    if (outcome.written() && frames > 1) {
        outcome.frames = frames;
        outcome.pages = kind.framesArePages();
        outcome.onlyFrameOnShow = true;
    }
    return outcome;
}

std::optional<WriteOutcome> PictureWriter::movedWithoutDecoding(platform::Move move,
                                                                const QString& target) const {
    const PictureKind& kind = kindOf(onShow_.file);
    switch (kind.losslessMove()) {
    case PictureKind::LosslessMove::None:
        return std::nullopt;
    case PictureKind::LosslessMove::OverItself:
        // The move checks its moved data against what it read itself, while it writes.
        if (target != onShow_.file) return std::nullopt;
        if (const std::optional<int> error =
                kind.writeMoved(onShow_.file, move, target,
                                replacing(target, [] { return platform::WrittenCheck(); })))
            return WriteOutcome::ofWrite(*error);
        return std::nullopt;
    case PictureKind::LosslessMove::ToItsKind:
        if (&kindOf(target) != &kind) return std::nullopt;
        if (const std::optional<int> error = kind.writeMoved(
                onShow_.file, move, target, replacing(target, [&] { return movedCheck(move); })))
            return WriteOutcome::ofWrite(*error);
        return std::nullopt;
    }
    return std::nullopt;
}

WriteOutcome PictureWriter::writtenAnew(const QImage& moved, platform::Move move) const {
    const auto check = [&] { return written::picture(onShow_.file, moved, written::Loss::Coded); };
    if (const std::optional<PictureKind::Recoded> recoded =
            kindOf(onShow_.file)
                .writeCodedAsBefore(moved, onShow_.file, move, replacing(onShow_.file, check))) {
        WriteOutcome outcome = WriteOutcome::ofWrite(recoded->error);
        if (outcome.written()) outcome.reencodedAt = recoded->quality;
        return outcome;
    }
    WriteOutcome outcome = write(moved, onShow_.file);
    if (outcome.written()) outcome.reencodedAt = onShow_.jpegQuality;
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
