#include "app/editing/written_check.h"

#include "app/logic/picture_edits.h"
#include "app/logic/save_rules.h"
#include "platform/codecs/heif_boxes.h"
#include "platform/codecs/image_io.h"

#include <algorithm>
#include <cmath>
#include <future>
#include <limits>
#include <optional>

namespace written {
namespace {

using platform::kWrittenWrong;

// The least PSNR a picture read back may have against the one meant. Same pixels come
// back equal, or off by the rounding of a decoder's chroma upsampling at most, far above
// 40 dB. A lossy encoding is compared in eighths of each side (block averages), where its
// error in the fine detail is averaged away: measured at eighths, JPEG and WebP at quality
// 1 keep a smooth photo above 22.7 dB and a picture of pure pixel noise above 25 dB (at
// full size that noise lies at 13 dB even at quality 90, no bound there would hold), while
// the same pictures mirrored, turned or replaced by another lie below 18.5 dB. A picture
// half grey is told from noise around mid-grey only at full size; no check at this cost
// can tell it, nor any picture from a nearly flat one, where no harm is done.
constexpr double kSamePixelsDb = 40;
constexpr double kCodedDb = 20;

double bound(Loss loss) {
    return loss == Loss::None ? kSamePixelsDb : kCodedDb;
}

// The shorter side a check keeps at least when it decodes smaller.
constexpr int kLeastCheckSide = 64;

// The size a check decodes file, a picture of size full, at: an eighth, a quarter or a
// half where its decoder makes a smaller picture cheaply (JPEG scales in the DCT domain),
// as long as the shorter side keeps kLeastCheckSide; else the full size.
QSize checkSize(const platform::PictureFile& file, QSize full) {
    if (!platform::decodesScaled(file)) return full;
    for (const int factor : {8, 4, 2}) {
        const QSize smaller(full.width() / factor, full.height() / factor);
        if (std::min(smaller.width(), smaller.height()) >= kLeastCheckSide) return smaller;
    }
    return full;
}

bool isHeif(const QString& path) {
    const platform::PictureFormat format = saving::formatForPath(path);
    return format == platform::PictureFormat::Heif || format == platform::PictureFormat::Avif;
}

QImage scaledTo(const QImage& picture, QSize size) {
    if (picture.size() == size) return picture;
    return picture.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

// The picture of file at size: decoded smaller by the decoder where size is not the full
// size; null when it does not decode to that size.
QImage decodedAt(const platform::PictureFile& file, QSize size) {
    const platform::Decoded read = platform::decodePictureFile(
        file, size == file.size || !file.size.isValid() ? QSize() : size);
    if (!read.ok() || read.image.size() != size) return QImage();
    return read.image;
}

} // namespace

double psnr(const QImage& a, const QImage& b) {
    if (a.size() != b.size() || a.isNull()) return 0;
    // Alpha counts only where both pictures have it: a file kind without it keeps the colours.
    const QImage::Format format = a.hasAlphaChannel() && b.hasAlphaChannel()
                                      ? QImage::Format_RGBA8888_Premultiplied
                                      : QImage::Format_RGBX8888;
    const QImage x = a.convertToFormat(format);
    const QImage y = b.convertToFormat(format);
    const qsizetype rowBytes = qsizetype(x.width()) * 4;
    double squares = 0;
    for (int row = 0; row < x.height(); ++row) {
        const uchar* p = x.constScanLine(row);
        const uchar* q = y.constScanLine(row);
        qint64 sum = 0;
        for (qsizetype i = 0; i < rowBytes; ++i) {
            const int d = int(p[i]) - int(q[i]);
            sum += d * d;
        }
        squares += double(sum);
    }
    if (squares == 0) return std::numeric_limits<double>::infinity();
    const double mean = squares / (double(rowBytes) * x.height());
    return 10 * std::log10(255.0 * 255.0 / mean);
}

platform::WrittenCheck picture(const QString& path, QSize meantSize, MeantAt meant, Loss loss) {
    return [path, meantSize, meant = std::move(meant), loss](const QByteArray& bytes) {
        const platform::PictureFile file = platform::pictureFileOf(bytes, path);
        // The header must give the size meant before anything is decoded.
        if (!file.ok() || (file.size.isValid() && file.size != meantSize)) return kWrittenWrong;
        const QSize at = checkSize(file, meantSize);
        const QImage read = decodedAt(file, at);
        if (read.isNull()) return kWrittenWrong;
        const QImage expected = meant(at);
        // A lossy encoder's error lies in the fine detail; a decoder that scales in the
        // DCT domain has already averaged it away, else the eighths are compared here.
        if (loss == Loss::Coded && at == meantSize) {
            const QSize eighth(std::max(1, (at.width() + 7) / 8),
                               std::max(1, (at.height() + 7) / 8));
            return psnr(scaledTo(read, eighth), scaledTo(expected, eighth)) >= bound(loss)
                       ? 0
                       : kWrittenWrong;
        }
        return psnr(read, expected) >= bound(loss) ? 0 : kWrittenWrong;
    };
}

platform::WrittenCheck picture(const QString& path, const QImage& meant, Loss loss) {
    return picture(
        path, meant.size(), [meant](QSize size) { return scaledTo(meant, size); }, loss);
}

platform::WrittenCheck moved(const QString& path, const QByteArray& old, platform::Move move) {
    const platform::PictureFile oldFile = platform::pictureFileOf(old, path);
    const QSize meantSize = platform::movedSize(move, oldFile.size);
    // The old picture at the size of the check, which comes from the new file's header: the
    // same fraction of each side, since a move only exchanges the sides. Decoded on a
    // thread of its own while the new file is made and written, which takes longer.
    const QSize oldAt = checkSize(oldFile, oldFile.size);
    const std::shared_future<QImage> early =
        std::async(std::launch::async, [oldFile, oldAt] { return decodedAt(oldFile, oldAt); });
    const MeantAt meant = [oldFile, oldAt, early, move](QSize size) {
        const QSize at = platform::movedSize(move, size);
        const QImage read = at == oldAt ? early.get() : decodedAt(oldFile, at);
        return read.isNull() ? read : edits::moved(read, move);
    };
    return picture(path, meantSize, meant, Loss::None);
}

namespace {

// True when heif, a HEIF file, holds the picture of the HEIF file old turned by move
// through the rotation property alone, told without decoding. Such a turn leaves the coded
// data as they are, so decoding the new file in full (a second or more for a phone's photo)
// would only check libheif's reading of the boxes that changed. Those are checked here:
// libheif reads the new file and gives the primary picture the turned size; the rotation
// properties, read as the first paint reads them, make the old turn followed by move; and
// for a grid, the tiles found through the new item locations carry the same parameter sets
// and coded units as the old tiles. False for anything else, which is then decoded.
class HeifTurn {
public:
    // What old tells is read on a thread of its own, while the edit is made and written.
    HeifTurn(const QString& path, const QByteArray& old, platform::Move move)
        : path_(path), move_(move), old_(std::async(std::launch::async, [path, old, move] {
                                             return Old(path, old, move);
                                         }).share()) {}
    bool holds(const QByteArray& heif) const {
        const Old& old = old_.get();
        if (!old.turn && !old.grid) return false;
        const platform::PictureFile file = platform::pictureFileOf(heif, path_);
        if (!file.ok() || file.size != old.size) return false;
        if (old.turn)
            return platform::heifPrimaryTurn(heif) == platform::followedBy(*old.turn, move_);
        const std::optional<platform::HeifGrid> grid = platform::heifPrimaryGrid(heif);
        return grid && grid->turn == platform::followedBy(old.grid->turn, move_) &&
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
        Old(const QString& path, const QByteArray& old, platform::Move move) : bytes(old) {
            const platform::PictureFile oldFile = platform::pictureFileOf(bytes, path);
            if (!oldFile.ok()) return;
            size = platform::movedSize(move, oldFile.size);
            turn = platform::heifPrimaryTurn(bytes);
            if (!turn) grid = platform::heifPrimaryGrid(bytes);
        }
        QByteArray bytes;
        QSize size;
        std::optional<platform::Move> turn;
        std::optional<platform::HeifGrid> grid;
    };

    QString path_;
    platform::Move move_;
    std::shared_future<Old> old_;
};

} // namespace

platform::WrittenCheck edited(const QString& path, const QByteArray& old,
                              const platform::PixelEdit& edit, std::optional<platform::Move> move) {
    std::optional<HeifTurn> turn;
    if (move && isHeif(path)) turn.emplace(path, old, *move);
    return [path, old, edit, turn = std::move(turn)](const QByteArray& bytes) {
        if (turn && turn->holds(bytes)) return 0;
        const platform::PictureFile oldFile = platform::pictureFileOf(old, path);
        const platform::Decoded read = platform::decodePictureFile(oldFile);
        if (!read.ok()) return kWrittenWrong;
        return picture(path, edit(read.image), Loss::Coded)(bytes);
    };
}

} // namespace written
