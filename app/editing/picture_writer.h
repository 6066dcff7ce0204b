#pragma once

#include "platform/codecs/image_writer.h"
#include "platform/core/moves.h"
#include "platform/system/os.h"
#include "platform/system/safe_write.h"

#include <QImage>
#include <QSize>
#include <QString>
#include <functional>

// What a write of an edit or a copy came to.
struct WriteOutcome {
    enum class Kind { Written, Refused, Failed };
    enum class Reason {
        None,
        ChangedMeanwhile,
        FramesWouldBeLost,
        TooLargeForIcon,
        KindNotWritable,  // the kind cannot be edited without losing part of the file
        KindNeverWritten, // the viewer writes no file of the kind
        WrittenWrong,     // the new file did not read back as the picture meant
    };

    Kind kind = Kind::Written;
    Reason reason = Reason::None; // why a write was refused
    int error = 0;                // why a write failed; 0 when the picture could not be made
    // The frames or pages of the file on show: those a refused edit would have lost, or
    // those of which a copy holds only the one on show.
    int frames = 1;
    bool pages = false;
    bool onlyFrameOnShow = false; // a copy holds one frame of several
    // The quality a picture was encoded anew at because its move could not be lossless, and
    // its kind; 0 when nothing was encoded anew.
    int reencodedAt = 0;
    platform::PictureFormat reencodedAs = platform::PictureFormat::Jpeg;

    bool written() const { return kind == Kind::Written; }
    static WriteOutcome refused(Reason reason) { return {Kind::Refused, reason}; }
    static WriteOutcome failed(int error) { return {Kind::Failed, Reason::None, error}; }
    // The outcome of a write that returned error (0 when it succeeded).
    static WriteOutcome ofWrite(int error);
};

// Writes the picture on show, edited or as it is: over its own file, only while that file
// still holds the picture on show, or as a copy under another name. Every write keeps what
// the file on show carries besides its pixels, and no edit drops a frame or page: what it
// cannot keep whole is refused before anything is written. Knows no window; the window
// reports each outcome.
class PictureWriter {
public:
    struct OnShow {
        QString file;                  // the picture's file
        platform::os::FileStamp stamp; // that file as it was when its picture was read
        QImage picture;                // the picture on show, in full
        int jpegQuality = 95;
    };
    explicit PictureWriter(OnShow onShow) : onShow_(std::move(onShow)) {}
    // A writer whose writes over the file on show check the new bytes with check instead of
    // reading them back as the picture meant: for tests that make a write come out wrong.
    PictureWriter(OnShow onShow, platform::WrittenCheck check)
        : onShow_(std::move(onShow)), check_(std::move(check)) {}

    // Writes picture to path in the format its extension names: the one routine behind
    // every write below. An icon larger than an icon can be is refused unwritten.
    WriteOutcome write(const QImage& picture, const QString& path) const;
    // Refused when the file on show holds several frames or pages that an edit would lose.
    WriteOutcome framesKept() const;
    // The picture on show moved and written to target, as its kind allows: a kind edited
    // whole is rewritten as its own kind with every frame; a kind that moves its coded data
    // without loss does so (over itself, or to any file of its kind with every frame
    // exactly), and where its size does not allow that it is encoded anew as the file was
    // coded (sampling, quality no lower, progressive, arithmetic); else the pixels are moved
    // and encoded anew.
    WriteOutcome move(platform::Move move, const QString& target) const;
    // The picture on show scaled to size and written over its file; for an icon only a size
    // an icon can hold, refused before anything is scaled or written.
    WriteOutcome resize(QSize size) const;
    // The picture on show written to path: every frame of an animation copied exactly
    // where its kind can to a file of its kind, else the frame on show.
    WriteOutcome saveCopy(const QString& path) const;

private:
    // The file on show moved and written to target without decoding, where its kind can;
    // nothing where it cannot, and the pixels are moved.
    std::optional<WriteOutcome> movedWithoutDecoding(platform::Move move,
                                                     const QString& target) const;
    // The picture moved written over the file on show, whose kind moves it without loss
    // only where its size allows: coded as that file is, where its kind can read how,
    // else at the quality chosen. Reported as encoded anew.
    WriteOutcome writtenAnew(const QImage& moved, platform::Move move) const;
    // What a write to path requires: for the file on show, that it still be in the state its
    // stamp describes and a check that the
    // new bytes read back as the picture meant (made by check, only when needed); nothing
    // for any other file, which is no picture of the user's that a wrong write could spoil.
    platform::Replacing replacing(const QString& path,
                                  const std::function<platform::WrittenCheck()>& check) const;
    // The check of a move written over the file on show without loss.
    platform::WrittenCheck movedCheck(platform::Move move) const;
    WriteOutcome unchanged() const;
    // The file on show, of a kind whose files are edited whole, edited by edit (or moved by
    // move without decoding where its kind can) and written back as the same kind; refused
    // when that cannot be done soundly.
    WriteOutcome rewritten(const platform::PixelEdit& edit,
                           std::optional<platform::Move> move) const;

    OnShow onShow_;
    platform::WrittenCheck check_;
};
