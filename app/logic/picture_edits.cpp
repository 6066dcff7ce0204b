#include "app/logic/picture_edits.h"

#include <QTransform>
#include <new>

namespace edits {
namespace {

// The picture in a format that every transform handles pixel by pixel: pictures of less
// than a byte per pixel become 32-bit pictures, all others stay as they are.
QImage plainBitmap(const QImage& picture) {
    if (picture.depth() >= 8) return picture;
    return picture.convertToFormat(picture.hasAlphaChannel() ? QImage::Format_ARGB32
                                                             : QImage::Format_RGB32);
}

std::vector<std::uint8_t> movedIndices(const std::vector<std::uint8_t>& in, QSize size, Move move) {
    const QSize out = movedSize(move, size);
    std::vector<std::uint8_t> result(in.size());
    const std::uint8_t* from = in.data();
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x) {
            const QPoint to = movedPoint(move, QPoint(x, y), size);
            result[size_t(to.y()) * size_t(out.width()) + size_t(to.x())] = *from++;
        }
    return result;
}

} // namespace

std::optional<Move> turnBy(int angle, bool counterClockwise) {
    if (angle % 90 != 0) return std::nullopt;
    const int quarters = (((counterClockwise ? -angle : angle) / 90) % 4 + 4) % 4;
    if (quarters == 0) return std::nullopt;
    return platform::clockwise(quarters);
}

QRect movedRect(Move move, const QRect& rect, QSize canvas) {
    const QPoint a = movedPoint(move, rect.topLeft(), canvas);
    const QPoint b = movedPoint(move, rect.bottomRight(), canvas);
    // Not QRect::normalized, which moves swapped corners by a pixel.
    return QRect(QPoint(qMin(a.x(), b.x()), qMin(a.y(), b.y())),
                 QPoint(qMax(a.x(), b.x()), qMax(a.y(), b.y())));
}

QImage moved(const QImage& picture, Move move) {
    QImage out = plainBitmap(picture);
    if (move.mirrored) out = out.mirrored(true, false);
    if (move.quarters != 0 && !out.isNull())
        out = out.transformed(QTransform().rotate(90.0 * move.quarters));
    if (out.isNull()) throw std::bad_alloc();
    return out;
}

std::optional<platform::GifPicture> moved(const platform::GifPicture& picture, Move move) {
    if (!picture.framesInsideCanvas()) return std::nullopt;
    platform::GifPicture out = picture;
    out.canvas = movedSize(move, picture.canvas);
    for (platform::GifFrame& frame : out.frames) {
        frame.indices = movedIndices(frame.indices, frame.rect.size(), move);
        frame.rect = movedRect(move, frame.rect, picture.canvas);
    }
    return out;
}

QImage resized(const QImage& picture, QSize size) {
    QImage out = plainBitmap(picture).scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (out.isNull()) throw std::bad_alloc();
    return out;
}

} // namespace edits
