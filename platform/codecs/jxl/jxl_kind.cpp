/*
 * Answers the PictureKind interface for JPEG XL, either with a constant or by passing the call to
 * the functions of the reader and writer. Results and errors go back as those functions give them.
 * The class adds no fields of its own, so what a call works on comes in as its arguments.
 */
#include "platform/codecs/jxl/jxl_kind.h"

#include "platform/codecs/jxl/jxl_reader.h"
#include "platform/codecs/jxl/jxl_writer.h"

namespace platform {
namespace {

class JxlKind final : public PictureKind {
public:
    JxlKind() : PictureKind(kindForFormat(PictureFormat::Jxl)) {}

    // libjxl turns the picture upright itself; its header gives the upright size.
    void readHeader(PictureFile& file) const override {
        const PictureHeader header = readJxlHeader(file.data);
        file.size = header.size;
        file.error = header.error;
    }
    Decoded decode(const PictureFile& file, QSize scaledTo) const override {
        return decodeJxl(file.data, scaledTo);
    }
    bool readsMetadataBlocks() const override { return true; }
    EmbeddedMetadata metadataBlocks(const QByteArray& file) const override {
        return jxlMetadata(file);
    }
    int frameCount(const PictureFile&) const override { return 1; }

    int encode(const QImage& picture, int quality, QIODevice& device) const override {
        return encodeJxl(picture, quality, device);
    }
    bool editsWholeFile() const override { return true; }
    // The move is not used: a turn too is made on decoded pixels, and the picture is encoded anew.
    std::optional<EditedFile> editedWhole(const QByteArray& file, const PixelEdit& edit,
                                          std::optional<Move>) const override {
        std::optional<QByteArray> bytes = jxlEdited(file, edit);
        if (!bytes) return std::nullopt;
        return EditedFile{std::move(*bytes)};
    }
};

} // namespace

const PictureKind& jxlKind() {
    // Built on the first call and kept until the program ends, so the reference stays valid.
    static const JxlKind kind;
    return kind;
}

} // namespace platform

FOTOLUCHS_KIND_MODULE(jxl, platform::jxlKind)
