#include "app/logic/picture_edits.h"

#include "platform/core/picture_limits.h"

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

} // namespace

std::optional<Move> turnBy(int angle, bool counterClockwise) {
    if (angle % 90 != 0) return std::nullopt;
    const int quarters = (((counterClockwise ? -angle : angle) / 90) % 4 + 4) % 4;
    if (quarters == 0) return std::nullopt;
    return platform::clockwise(quarters);
}

QImage moved(const QImage& picture, Move move) {
    QImage out = plainBitmap(picture);
    if (move.mirrored) out = out.mirrored(true, false);
    if (move.quarters != 0 && !out.isNull())
        out = out.transformed(QTransform().rotate(90.0 * move.quarters));
    if (out.isNull()) throw std::bad_alloc();
    return out;
}

QImage resized(const QImage& picture, QSize size) {
    QImage out = plainBitmap(picture).scaled(size, Qt::IgnoreAspectRatio,
                                             platform::scalingMode(picture.size(), size));
    if (out.isNull()) throw std::bad_alloc();
    return out;
}

} // namespace edits
