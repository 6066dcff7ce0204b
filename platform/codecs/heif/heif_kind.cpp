#include "platform/codecs/heif/heif_kind.h"

#include "platform/codecs/heif/heif_boxes.h"
#include "platform/codecs/heif/heif_reader.h"
#include "platform/codecs/heif/heif_writer.h"

#include <algorithm>
#include <future>

namespace platform {
namespace {

// Tells without decoding whether a HEIF file holds the picture of the HEIF file old turned
// by move through the rotation property alone. Such a turn leaves the coded data as they
// are, so decoding the new file in full (a second or more for a phone's photo) would only
// check libheif's reading of the boxes that changed. Those are checked here: libheif reads
// the new file and gives the primary picture the turned size; the rotation properties,
// read as the first paint reads them, make the old turn followed by move; and for a grid,
// the tiles found through the new item locations carry the same parameter sets and coded
// units as the old tiles.
class HeifTurn {
public:
    // What old tells is read on a thread of its own, while the edit is made and written.
    HeifTurn(const QString& path, const QByteArray& old, Move move)
        : path_(path), move_(move), old_(std::async(std::launch::async, [path, old, move] {
                                             return Old(path, old, move);
                                         }).share()) {}
    bool holds(const QByteArray& heif) const {
        const Old& old = old_.get();
        if (!old.turn && !old.grid) return false;
        const PictureFile file = pictureFileOf(heif, path_);
        if (!file.ok() || file.size != old.size) return false;
        if (old.turn) return heifPrimaryTurn(heif) == followedBy(*old.turn, move_);
        const std::optional<HeifGrid> grid = heifPrimaryGrid(heif);
        return grid && grid->turn == followedBy(old.grid->turn, move_) &&
               grid->rows == old.grid->rows && grid->columns == old.grid->columns &&
               grid->size == old.grid->size &&
               std::equal(grid->tiles.begin(), grid->tiles.end(), old.grid->tiles.begin(),
                          old.grid->tiles.end(), [](const auto& a, const auto& b) {
                              return a.parameterSets == b.parameterSets && a.units == b.units;
                          });
    }

private:
    // The old file's size once moved and its turn, or its grid, whose tiles are read in
    // place in bytes.
    struct Old {
        Old(const QString& path, const QByteArray& old, Move move) : bytes(old) {
            const PictureFile oldFile = pictureFileOf(bytes, path);
            if (!oldFile.ok()) return;
            size = movedSize(move, oldFile.size);
            turn = heifPrimaryTurn(bytes);
            if (!turn) grid = heifPrimaryGrid(bytes);
        }
        QByteArray bytes;
        QSize size;
        std::optional<Move> turn;
        std::optional<HeifGrid> grid;
    };

    QString path_;
    Move move_;
    std::shared_future<Old> old_;
};

// HEIF with HEVC, or AVIF with AV1: one reader and writer, libheif's.
class HeifKind final : public PictureKind {
public:
    explicit HeifKind(PictureFormat format) : PictureKind(kindForFormat(format)) {}

    // libheif turns the picture upright itself; its header gives the upright size.
    void readHeader(PictureFile& file) const override {
        const PictureHeader header = readHeifHeader(file.data);
        file.size = header.size;
        file.error = header.error;
    }
    bool decodesScaled() const override { return true; }
    Decoded decode(const PictureFile& file, QSize scaledTo) const override {
        return decodeHeif(file.data, scaledTo);
    }
    bool readsMetadataBlocks() const override { return true; }
    EmbeddedMetadata metadataBlocks(const QByteArray& file) const override {
        return heifMetadata(file);
    }
    int frameCount(const PictureFile&) const override { return 1; }

    int encode(const QImage& picture, int quality, QIODevice& device) const override {
        return encodeHeif(picture, format(), quality, device);
    }
    bool editsWholeFile() const override { return true; }
    std::optional<EditedFile> editedWhole(const QByteArray& file, const PixelEdit& edit,
                                          std::optional<Move> move) const override {
        if (!heifDataFollowed(file)) return std::nullopt;
        if (move)
            if (std::optional<QByteArray> moved = heifMovedLosslessly(file, *move))
                return EditedFile{std::move(*moved)};
        std::optional<QByteArray> bytes = heifEdited(file, edit);
        if (!bytes) return std::nullopt;
        return EditedFile{std::move(*bytes), move ? kHeifReencodeQuality : 0};
    }
    QuickMoveCheck quickMoveCheck(const QString& path, const QByteArray& old,
                                  Move move) const override {
        return [turn = std::make_shared<const HeifTurn>(path, old, move)](const QByteArray& bytes) {
            return turn->holds(bytes);
        };
    }
};

} // namespace

const PictureKind& heifKind() {
    static const HeifKind kind(PictureFormat::Heif);
    return kind;
}

const PictureKind& avifKind() {
    static const HeifKind kind(PictureFormat::Avif);
    return kind;
}

} // namespace platform

FOTOLUCHS_KIND_MODULE(heif, platform::heifKind, platform::avifKind)
