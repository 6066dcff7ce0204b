// The one table of the kinds' operations, beside the kinds table of their facts, and what
// every kind does unless it says otherwise.
#include "platform/codecs/picture_kind.h"

#include "platform/codecs/bmp/bmp_kind.h"
#include "platform/codecs/gif/gif_kind.h"
#include "platform/codecs/ico/ico_kind.h"
#include "platform/codecs/jpeg/jpeg_kind.h"
#include "platform/codecs/png/png_kind.h"
#include "platform/system/modules.h"

#include <QDebug>

#include <cerrno>
#include <mutex>

namespace platform {
namespace {

// A kind whose code lies in a module: every operation loads the module on first use and
// hands over to the module's kind. When the module cannot be loaded, its files fail to read
// as files no decoder reads, and writing them fails with ELIBACC; every other kind works on.
class ModuleKind final : public PictureKind {
public:
    // Construction loads nothing: the base takes the facts of the format, and the two names wait
    // for the first operation. They are kept as bare pointers, so they must outlive the object;
    // the string literals that FOTOLUCHS_MODULE_KIND passes do.
    ModuleKind(PictureFormat format, const char* module, const char* entry)
        : PictureKind(kindForFormat(format)), module_(module), entry_(entry) {}

    void readHeader(PictureFile& file) const override {
        if (const PictureKind* kind = loaded()) return kind->readHeader(file);
        // loaded() has to come first, since it fills the error text that unavailable() quotes.
        file.error = unavailable();
    }
    // Even a yes or no question like this one loads the module; without it the answer is false.
    bool decodesScaled() const override { return ask(&PictureKind::decodesScaled); }
    bool scalesFile(const PictureFile& file) const override {
        const PictureKind* kind = loaded();
        return kind && kind->scalesFile(file);
    }
    Decoded decode(const PictureFile& file, QSize scaledTo) const override {
        if (const PictureKind* kind = loaded()) return kind->decode(file, scaledTo);
        return {QImage(), unavailable()};
    }
    QByteArray profile(const QByteArray& data) const override {
        const PictureKind* kind = loaded();
        return kind ? kind->profile(data) : QByteArray();
    }
    bool readsMetadataBlocks() const override { return ask(&PictureKind::readsMetadataBlocks); }
    EmbeddedMetadata metadataBlocks(const QByteArray& data) const override {
        const PictureKind* kind = loaded();
        return kind ? kind->metadataBlocks(data) : EmbeddedMetadata();
    }
    int frameCount(const PictureFile& file) const override {
        const PictureKind* kind = loaded();
        // Without the module a file counts as one picture, not as none.
        return kind ? kind->frameCount(file) : 1;
    }
    bool mayAnimate() const override { return ask(&PictureKind::mayAnimate); }
    std::unique_ptr<FrameSource> frames(const QByteArray& data) const override {
        const PictureKind* kind = loaded();
        return kind ? kind->frames(data) : nullptr;
    }
    bool keepsDrawing() const override { return ask(&PictureKind::keepsDrawing); }
    std::shared_ptr<const Drawing> drawing(const QByteArray& data) const override {
        const PictureKind* kind = loaded();
        return kind ? kind->drawing(data) : nullptr;
    }

    int encode(const QImage& picture, int quality, QIODevice& device) const override {
        const PictureKind* kind = loaded();
        // A positive error number, where 0 would mean success.
        return kind ? kind->encode(picture, quality, device) : ELIBACC;
    }
    bool holds(QSize size) const override {
        const PictureKind* kind = loaded();
        // Without the module no size is turned down here, so a failure to write shows up as
        // ELIBACC from encode and not as a picture of the wrong size.
        return !kind || kind->holds(size);
    }
    bool takesMetadata() const override { return ask(&PictureKind::takesMetadata); }
    bool keepsPixels() const override { return ask(&PictureKind::keepsPixels); }
    bool editsWholeFile() const override { return ask(&PictureKind::editsWholeFile); }
    std::optional<EditedFile> editedWhole(const QByteArray& data, const PixelEdit& edit,
                                          std::optional<Move> move) const override {
        const PictureKind* kind = loaded();
        return kind ? kind->editedWhole(data, edit, move) : std::nullopt;
    }
    QuickMoveCheck quickMoveCheck(const QString& path, const QByteArray& old,
                                  Move move) const override {
        const PictureKind* kind = loaded();
        return kind ? kind->quickMoveCheck(path, old, move) : QuickMoveCheck();
    }
    LosslessMove losslessMove() const override {
        const PictureKind* kind = loaded();
        return kind ? kind->losslessMove() : LosslessMove::None;
    }
    std::optional<int> writeMoved(const QString& source, Move move, const QString& target,
                                  const Replacing& replacing) const override {
        const PictureKind* kind = loaded();
        // The missing module gives an optional that holds an error number, whereas editedWhole and
        // writeCodedAsBefore give an empty one.
        return kind ? kind->writeMoved(source, move, target, replacing) : std::optional(ELIBACC);
    }
    std::optional<Recoded> writeCodedAsBefore(const QImage& picture, const QString& source,
                                              Move move,
                                              const Replacing& replacing) const override {
        const PictureKind* kind = loaded();
        return kind ? kind->writeCodedAsBefore(picture, source, move, replacing) : std::nullopt;
    }
    bool framesArePages() const override { return ask(&PictureKind::framesArePages); }

private:
    // The module's kind of this format; nullptr when the module cannot be had.
    const PictureKind* loaded() const {
        // One attempt is made per object, and its outcome stays for the rest of the run: a failed
        // load is neither repeated nor logged again. Threads that arrive during the attempt wait
        // for it, and afterwards kind_ and error_ no longer change, so they are read without a
        // lock.
        std::call_once(once_, [this] {
            const os::ModuleEntry entry = os::moduleEntry(module_, entry_);
            // The format goes along because one module can serve several: the heif module is asked
            // once for Heif and once for Avif, by two objects with a flag each. The interface
            // string lets the entry refuse a program it does not match by returning nullptr.
            if (entry.function)
                kind_ = reinterpret_cast<KindModuleEntry>(entry.function)(format(),
                                                                          FOTOLUCHS_KIND_INTERFACE);
            if (kind_) return;
            // Two failures end here: an entry that was found but returned no kind, and an entry
            // that was not found, for which moduleEntry gives the reason.
            error_ = entry.function ? QStringLiteral("fotoluchs_%1.so is of another build")
                                          .arg(QString::fromLatin1(module_))
                                    : entry.error;
            qWarning().noquote() << "Fotoluchs:" << facts().canonicalExtension()
                                 << "files cannot be read or written:" << error_;
        });
        return kind_;
    }
    // The question is put to the module's kind through a pointer to a virtual member, so that
    // kind's own override answers. Put to this object instead, it would come back to ask without
    // end.
    bool ask(bool (PictureKind::*question)() const) const {
        const PictureKind* kind = loaded();
        return kind && (kind->*question)();
    }
    // Holds the reason only after loaded() has returned nullptr; before that error_ is still
    // empty.
    LoadFailure unavailable() const {
        return {LoadError::NoDecoder, QStringLiteral("module not loaded: %1").arg(error_)};
    }

    const char* module_;
    const char* entry_;
    // The members below are mutable because the const operations load on demand. A once_flag
    // cannot be copied, so neither can a ModuleKind.
    mutable std::once_flag once_;
    // Belongs to the module; nothing here deletes it.
    mutable const PictureKind* kind_ = nullptr;
    mutable QString error_;
};

// A kind of module NAME (fotoluchs_NAME.so), the entry its FOTOLUCHS_KIND_MODULE defines.
#define FOTOLUCHS_MODULE_KIND(FORMAT, NAME)                                                        \
    []() -> const PictureKind& {                                                                   \
        static const ModuleKind kind(PictureFormat::FORMAT, #NAME, "fotoluchs_kinds_" #NAME);      \
        return kind;                                                                               \
    }

// Each kind, in the order of its facts in kKinds: linked into the program, or in its module.
using KindOf = const PictureKind& (*)();
// Row i must be the kind whose facts are kKinds[i], as pictureKind finds the index in one table
// and uses it in the other. Each use of the macro is a lambda of its own with its own static
// ModuleKind, so Heif and Avif stay separate objects although they name the same module.
constexpr KindOf kOperations[] = {jpegKind,
                                  pngKind,
                                  gifKind,
                                  bmpKind,
                                  icoKind,
                                  FOTOLUCHS_MODULE_KIND(Tiff, tiff),
                                  FOTOLUCHS_MODULE_KIND(Heif, heif),
                                  FOTOLUCHS_MODULE_KIND(Avif, heif),
                                  FOTOLUCHS_MODULE_KIND(WebP, webp),
                                  FOTOLUCHS_MODULE_KIND(Jxl, jxl),
                                  FOTOLUCHS_MODULE_KIND(Svg, svg)};
// Compares the lengths only; two rows exchanged would pass here and be caught by the assertion in
// pictureKind.
static_assert(std::size(kOperations) == std::size(kKinds), "a kind's facts without operations");

} // namespace

void PictureKind::readHeader(PictureFile& file) const {
    qtcodec::readHeader(file);
}

Decoded PictureKind::decode(const PictureFile& file, QSize scaledTo) const {
    // profile is virtual, so a kind that overrides it alone still has its colour profile used by
    // this decode.
    return qtcodec::decode(file, scaledTo, profile(file.data));
}

int PictureKind::frameCount(const PictureFile& file) const {
    return qtcodec::imageCount(file);
}

int PictureKind::encode(const QImage&, int, QIODevice&) const {
    // The answer of a kind that does not override encode; the device is left untouched.
    return ENOTSUP;
}

const PictureKind& pictureKind(PictureFormat format) {
    for (std::size_t i = 0; i < std::size(kKinds); ++i)
        if (kKinds[i].format == format) {
            // The first call for a module's format constructs its ModuleKind, but the module
            // itself is loaded only when an operation is called on it.
            const PictureKind& kind = kOperations[i]();
            // Checks the order of the two tables, in builds with assertions enabled.
            Q_ASSERT(kind.format() == format);
            return kind;
        }
    return kOperations[0](); // unreachable: every format has its row
}

const PictureKind* kindOfExtension(QStringView extension) {
    // Lowered before the lookup, so JPG and jpg find the same kind.
    const KindFacts* facts = kindForExtension(extension.toString().toLower());
    return facts ? &pictureKind(facts->format) : nullptr;
}

const PictureKind* kindOfDecoder(QByteArrayView decoder) {
    for (const KindFacts& facts : kKinds)
        if (readsKind(decoder, facts)) return &pictureKind(facts.format);
    return nullptr;
}

} // namespace platform
