#include "app/editing/written_check.h"

#include "app/logic/picture_edits.h"
#include "platform/codecs/image_io.h"
#include "platform/codecs/picture_kind.h"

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
// error in the fine detail is averaged away: measured at eighths, the lossy kinds at quality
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
// as long as the shorter side keeps kLeastCheckSide; else the full size. A kind that keeps
// every pixel is read back in full: averaged, a writer's fault in the fine detail (pixels
// swapped or shifted) would pass.
QSize checkSize(const platform::PictureFile& file, QSize full) {
    if (!platform::decodesScaled(file) || (file.kind && file.kind->keepsPixels())) return full;
    for (const int factor : {8, 4, 2}) {
        const QSize smaller(full.width() / factor, full.height() / factor);
        if (std::min(smaller.width(), smaller.height()) >= kLeastCheckSide) return smaller;
    }
    return full;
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

platform::WrittenCheck edited(const QString& path, const QByteArray& old,
                              const platform::PixelEdit& edit, std::optional<platform::Move> move) {
    // A move its kind can tell without decoding passes so; anything else is decoded.
    platform::QuickMoveCheck quick;
    if (move)
        if (const platform::PictureKind* kind = platform::kindOfPath(path))
            quick = kind->quickMoveCheck(path, old, *move);
    return [path, old, edit, quick = std::move(quick)](const QByteArray& bytes) {
        if (quick && quick(bytes)) return 0;
        const platform::PictureFile oldFile = platform::pictureFileOf(old, path);
        const platform::Decoded read = platform::decodePictureFile(oldFile);
        if (!read.ok()) return kWrittenWrong;
        return picture(path, edit(read.image), Loss::Coded)(bytes);
    };
}

} // namespace written
