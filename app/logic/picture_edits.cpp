#include "app/logic/picture_edits.h"

#include <QTransform>
#include <new>

namespace edits {
namespace {

bool turnsQuarter(Move move) {
    return move == Move::TurnClockwise || move == Move::TurnCounterClockwise;
}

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
    switch (quarters) {
    case 1:
        return Move::TurnClockwise;
    case 2:
        return Move::TurnHalf;
    case 3:
        return Move::TurnCounterClockwise;
    default:
        return std::nullopt;
    }
}

QSize movedSize(Move move, QSize size) {
    return turnsQuarter(move) ? size.transposed() : size;
}

QPoint movedPoint(Move move, QPoint p, QSize size) {
    const int w = size.width();
    const int h = size.height();
    switch (move) {
    case Move::TurnClockwise:
        return {h - 1 - p.y(), p.x()};
    case Move::TurnCounterClockwise:
        return {p.y(), w - 1 - p.x()};
    case Move::TurnHalf:
        return {w - 1 - p.x(), h - 1 - p.y()};
    case Move::MirrorHorizontal:
        return {w - 1 - p.x(), p.y()};
    case Move::MirrorVertical:
        return {p.x(), h - 1 - p.y()};
    }
    return p;
}

QRect movedRect(Move move, const QRect& rect, QSize canvas) {
    const QPoint a = movedPoint(move, rect.topLeft(), canvas);
    const QPoint b = movedPoint(move, rect.bottomRight(), canvas);
    // Not QRect::normalized, which moves swapped corners by a pixel.
    return QRect(QPoint(qMin(a.x(), b.x()), qMin(a.y(), b.y())),
                 QPoint(qMax(a.x(), b.x()), qMax(a.y(), b.y())));
}

QImage moved(const QImage& picture, Move move) {
    const QImage plain = plainBitmap(picture);
    QImage out;
    switch (move) {
    case Move::TurnClockwise:
        out = plain.transformed(QTransform().rotate(90));
        break;
    case Move::TurnHalf:
        out = plain.transformed(QTransform().rotate(180));
        break;
    case Move::TurnCounterClockwise:
        out = plain.transformed(QTransform().rotate(270));
        break;
    case Move::MirrorHorizontal:
        out = plain.mirrored(true, false);
        break;
    case Move::MirrorVertical:
        out = plain.mirrored(false, true);
        break;
    }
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
