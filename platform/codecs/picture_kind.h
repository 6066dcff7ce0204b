#pragma once

#include "platform/codecs/room.h"

#include "platform/codecs/image_io.h"
#include "platform/core/kind_table.h"
#include "platform/core/moves.h"
#include "platform/system/safe_write.h"

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string_view>

class QIODevice;
class QPainter;
class QRectF;

// What every picture kind offers the rest of the viewer: its facts (the row of the kinds
// table) and the operations on its files. A kind implements what it can; each operation
// says what a kind that cannot do it gives. The kinds live in folders of their own below
// this one, and kinds.cpp holds the one table that finds them.
namespace platform {

// What an edit does to the pixels of each frame of a picture (a turn, a mirror, a scale):
// given an upright frame, the edited frame.
using PixelEdit = std::function<QImage(const QImage&)>;

// EXIF and XMP as a file holds them (the EXIF block from its TIFF header on, the XMP
// packet), and its ICC colour profile where the kind's library reads it.
struct EmbeddedMetadata {
    QByteArray exif;
    QByteArray xmp;
    QByteArray icc;
};

// The frames of an animation, composed one at a time onto one canvas, so that only the
// canvas is held, never the whole animation.
class FrameSource {
public:
    virtual ~FrameSource() = default;
    virtual int count() const = 0;
    // How often the animation runs after the first run: -1 for ever.
    virtual int runsAfterFirst() const = 0;
    // The canvas the frames are composed on.
    virtual QSize size() const = 0;
    // Composes frame index onto canvas (premultiplied ARGB32 of size()); frame 0 starts
    // again from an empty canvas. Gives how long the frame stays in milliseconds, or -1
    // when it cannot be composed.
    virtual int compose(int index, QImage& canvas) = 0;
};

// A picture kept as its drawing, drawn anew at every size it is shown at, so that it stays
// sharp however far it is zoomed.
class Drawing {
public:
    virtual ~Drawing() = default;
    // The drawing's own size, that of the picture decoded in full.
    virtual QSize size() const = 0;
    // Draws the whole drawing into target, as far as the painter's clip lets it.
    virtual void draw(QPainter& painter, const QRectF& target) const = 0;
};

// A file of a kind that edits rewrite whole, as an edit left it.
struct EditedFile {
    QByteArray bytes;
    // The quality a move was encoded anew at because its coded data could not be kept; 0
    // when nothing was encoded anew.
    int encodedAnewAt = 0;
};

// A check of a moved file that needs no decode: true when the bytes hold the old file's
// picture moved as asked; false when that cannot be told so, and the bytes are decoded.
using QuickMoveCheck = std::function<bool(const QByteArray& bytes)>;

class PictureKind {
public:
    explicit PictureKind(const KindFacts& facts) : facts_(facts) {}
    virtual ~PictureKind() = default;
    PictureKind(const PictureKind&) = delete;
    PictureKind& operator=(const PictureKind&) = delete;

    const KindFacts& facts() const { return facts_; }
    PictureFormat format() const { return facts_.format; }

    // --- Reading ------------------------------------------------------------------------
    // Checks the bytes of file (file.data, with file.decoder the kind's decoder) and reads
    // its header: the upright size, how the stored pixels stand, the image shown, or why the
    // file is not decoded. By default Qt's reader of the kind's decoder reads the header.
    virtual void readHeader(PictureFile& file) const;
    // Whether a smaller picture comes straight from the decoder, much faster than a full
    // decode.
    virtual bool decodesScaled() const { return false; }
    // Whether that holds for this checked file's layout too (by default for every file).
    virtual bool scalesFile(const PictureFile&) const { return true; }
    // Decodes a checked file upright, at scaledTo when valid (a smaller upright size of the
    // same proportions), else at full size, with its profile(). By default Qt's reader.
    virtual Decoded decode(const PictureFile& file, QSize scaledTo) const;
    // The colour profile the file embeds as ICC bytes; empty for none.
    virtual QByteArray profile(const QByteArray&) const { return {}; }
    // Whether the kind's own library reads a file's metadata, through metadataBlocks();
    // exiv2 reads the metadata of the other kinds from the whole file.
    virtual bool readsMetadataBlocks() const { return false; }
    // The EXIF, XMP and profile the kind's own library reads from a file.
    virtual EmbeddedMetadata metadataBlocks(const QByteArray&) const { return {}; }
    // How many frames or pages a checked file holds; 1 when it holds one or cannot tell.
    virtual int frameCount(const PictureFile& file) const;
    // Whether files of this kind may hold an animation to play.
    virtual bool mayAnimate() const { return false; }
    // The frames of an animated file, to play; null for a still picture. Throws
    // std::bad_alloc when the frames cannot be had.
    virtual std::unique_ptr<FrameSource> frames(const QByteArray&) const { return nullptr; }

    // Whether the pictures of this kind are drawings, drawn anew at every size.
    virtual bool keepsDrawing() const { return false; }
    // The drawing of a file of a kind whose pictures are drawings, on the thread that will
    // draw it; null for other kinds and for a file that cannot be drawn.
    virtual std::shared_ptr<const Drawing> drawing(const QByteArray&) const { return nullptr; }

    // --- Writing ------------------------------------------------------------------------
    // Encodes picture onto device at quality (1 to 100, for the kinds that lose). Returns
    // 0 or the error number: the device's, EINVAL for an empty picture, EFBIG for one
    // larger than the kind can hold, EIO when the encoder gave up; ENOTSUP for a kind that
    // is not written.
    virtual int encode(const QImage& picture, int quality, QIODevice& device) const;
    // Whether a picture of size can be written as this kind at all.
    virtual bool holds(QSize) const { return true; }
    // Whether a file of this kind, once encoded, takes the metadata of the file it was made
    // from (written into it with exiv2).
    virtual bool takesMetadata() const { return false; }
    // Whether the encoder gives back exactly the pixels it was given.
    virtual bool keepsPixels() const { return false; }
    // Whether edits rewrite a file of this kind whole, as its own kind, with every frame
    // and what it carries, through editedWhole().
    virtual bool editsWholeFile() const { return false; }
    // The file edited by edit (or moved by move without decoding, where the kind can);
    // nothing when that cannot be done soundly.
    virtual std::optional<EditedFile> editedWhole(const QByteArray&, const PixelEdit&,
                                                  std::optional<Move>) const {
        return std::nullopt;
    }
    // A check of a file of this kind that editedWhole() moved by move from old, told
    // without decoding where it can be; empty where it never can.
    virtual QuickMoveCheck quickMoveCheck(const QString&, const QByteArray&, Move) const {
        return {};
    }
    // How a file of this kind is moved without decoding: not at all, only over itself (its
    // coded data moved, checked while written), or to any file of its kind (every frame
    // kept exactly).
    enum class LosslessMove { None, OverItself, ToItsKind };
    virtual LosslessMove losslessMove() const { return LosslessMove::None; }
    // Writes the file source moved by move to target without decoding, as losslessMove()
    // allows. Gives the write's error number (0 when written), or nothing when this file
    // cannot be moved so and is to be moved by its pixels.
    virtual std::optional<int> writeMoved(const QString&, Move, const QString&,
                                          const Replacing&) const {
        return std::nullopt;
    }
    // What writeCodedAsBefore() came to: the write's error number (0 when written), and
    // the quality the picture was encoded at.
    struct Recoded {
        int error = 0;
        int quality = 0;
    };
    // Writes picture, the picture of the file source moved by move, over source coded as
    // source is coded, with the metadata source carries. Nothing for a kind that codes its
    // pictures only one way, or when source's coding cannot be read.
    virtual std::optional<Recoded> writeCodedAsBefore(const QImage&, const QString&, Move,
                                                      const Replacing&) const {
        return std::nullopt;
    }
    // Whether the frames of a file of this kind are pages, as a message calls them.
    virtual bool framesArePages() const { return false; }

private:
    const KindFacts& facts_;
};

// --- Kinds in modules ------------------------------------------------------------------
// The kinds whose code needs large libraries live in modules of their own (platform::os::
// moduleEntry), loaded when a file of such a kind is first read or written. A module's entry
// gives its kind of a format, provided the module was built against this very interface: a
// module of another build gives nothing and counts as missing.
using KindModuleEntry = const PictureKind* (*)(PictureFormat format, const char* interface);

// The kind of format among kinds, for a loader built against the same interface as the module;
// nullptr otherwise.
inline const PictureKind* kindOfModule(PictureFormat format, bool sameInterface,
                                       std::initializer_list<const PictureKind& (*)()> kinds) {
    if (!sameInterface) return nullptr;
    for (auto kind : kinds)
        if (kind().format() == format) return &kind();
    return nullptr;
}
} // namespace platform

// Defines the entry of the module NAME (fotoluchs_NAME.so), offering the kinds each given as
// a function that returns it. FOTOLUCHS_KIND_INTERFACE, the stamp of the interface the module
// is built against, is given by the build to the module's code and to the loader.
#define FOTOLUCHS_KIND_MODULE(NAME, ...)                                                           \
    extern "C" __attribute__((visibility("default")))                                              \
    const platform::PictureKind* fotoluchs_kinds_##NAME(platform::PictureFormat format,            \
                                                        const char* interface) {                   \
        return platform::kindOfModule(                                                             \
            format, std::string_view(interface) == FOTOLUCHS_KIND_INTERFACE, {__VA_ARGS__});       \
    }

namespace platform {

// The kind of each format, from the one table of kinds.
const PictureKind& pictureKind(PictureFormat format);
// The kind an extension (with its dot, any case) names; nullptr for one the viewer does
// not know.
const PictureKind* kindOfExtension(QStringView extension);
// The kind of the file at path by its extension; nullptr as above.
const PictureKind* kindOfPath(const QString& path);
// The kind whose reader has the decoder name; nullptr for none.
const PictureKind* kindOfDecoder(QByteArrayView decoder);

// What the kinds read and written by Qt's readers and writers share.
namespace qtcodec {
// Qt's reader of file.decoder reads the header: size, orientation, the image shown.
void readHeader(PictureFile& file);
// Qt's reader of file.decoder decodes the file, scaled as asked.
Decoded decode(const PictureFile& file, QSize scaledTo, const QByteArray& profile);
// The size of the stored pixels Qt's reader is asked to decode the file at, for a picture
// wanted upright at scaledTo; invalid where the reader decodes in full (nothing asked, or
// a size Qt's smooth scaler does not handle, scaled afterwards).
QSize storedScaledTo(const PictureFile& file, QSize scaledTo);
// The picture scaled to scaledTo as Qt's readers scale it (unchanged when invalid).
QImage scaledAsAsked(QImage image, QSize scaledTo);
// Qt's reader's count of the images in the file.
int imageCount(const PictureFile& file);
// Qt's writer of format writes picture onto device, at quality where that is not -1, with
// compression where that is not -1. 0, or EIO when the writer failed.
int write(const QImage& picture, const char* format, QIODevice& device, int quality = -1,
          int compression = -1);
} // namespace qtcodec

} // namespace platform
