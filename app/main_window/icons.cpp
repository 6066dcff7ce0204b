#include "app/main_window/icons.h"

#include <QHash>
#include <QIconEngine>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QtMath>

namespace icons {
namespace {

// Every glyph is drawn in a 24 x 24 design box: slate outlines, one accent per command group.
const QColor kInk(0x2f, 0x3e, 0x4e);
const QColor kView(0x2f, 0x7f, 0xd1);   // fit and zoom
const QColor kBrowse(0x2e, 0x9a, 0x4f); // open, reload, previous, next
const QColor kEdit(0xe5, 0x79, 0x1c);   // rotate, resize, flip, convert
const QColor kDelete(0xd8, 0x3a, 0x3a);
const QColor kOutput(0x7b, 0x5c, 0xc4); // print

using DrawFn = void (*)(QPainter&, const QRectF&);

// Maps the 24 x 24 design box onto the centred square of the target rect.
void enterDesignBox(QPainter& p, const QRectF& r) {
    const qreal side = qMin(r.width(), r.height());
    p.translate(r.center() - QPointF(side / 2, side / 2));
    p.scale(side / 24, side / 24);
}

// Pale version of a colour for filled areas.
QColor tint(const QColor& c, qreal amount = 0.75) {
    return QColor::fromRgbF(c.redF() + (1 - c.redF()) * amount,
                            c.greenF() + (1 - c.greenF()) * amount,
                            c.blueF() + (1 - c.blueF()) * amount);
}

QPen pen(const QColor& c, qreal width = 2) {
    return QPen(c, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

// Filled triangular arrow head with its tip at `tip`, pointing along `dir`.
void arrowHead(QPainter& p, QPointF tip, QPointF dir, qreal size, const QColor& c) {
    dir /= qSqrt(QPointF::dotProduct(dir, dir));
    const QPointF normal(-dir.y(), dir.x());
    const QPointF base = tip - dir * size;
    p.setPen(pen(c, 1));
    p.setBrush(c);
    p.drawPolygon(QPolygonF{tip, base + normal * size * 0.6, base - normal * size * 0.6});
}

// Straight arrow from `from` to `to`, optionally with a head at both ends.
void arrow(QPainter& p, QPointF from, QPointF to, const QColor& c, qreal head = 4.5,
           bool both = false) {
    const QPointF d = to - from;
    const QPointF unit = d / qSqrt(QPointF::dotProduct(d, d));
    p.setPen(pen(c));
    p.drawLine(both ? from + unit * (head - 1) : from, to - unit * (head - 1));
    arrowHead(p, to, unit, head, c);
    if (both) arrowHead(p, from, -unit, head, c);
}

// Circular arc around `c` (angles in degrees, counter-clockwise positive as in Qt)
// ending in an arrow head.
void arcArrow(QPainter& p, QPointF c, qreal r, qreal start, qreal sweep, const QColor& col,
              qreal head = 5) {
    const qreal sign = sweep < 0 ? -1 : 1;
    const qreal end = qDegreesToRadians(start + sweep);
    const QPointF tip(c.x() + r * qCos(end), c.y() - r * qSin(end));
    const QPointF dir(-qSin(end) * sign, -qCos(end) * sign);
    QPainterPath arc;
    const QRectF box(c.x() - r, c.y() - r, 2 * r, 2 * r);
    arc.arcMoveTo(box, start);
    arc.arcTo(box, start, sweep - sign * qRadiansToDegrees((head - 1) / r));
    p.setPen(pen(col));
    p.setBrush(Qt::NoBrush);
    p.drawPath(arc);
    arrowHead(p, tip, dir, head, col);
}

// Mirrors the design box left/right.
void mirror(QPainter& p) {
    p.translate(24, 0);
    p.scale(-1, 1);
}

// An open folder: back panel with tab, front flap tilted forward.
void drawOpen(QPainter& p, const QRectF& r) {
    enterDesignBox(p, r);
    p.setPen(pen(kInk));
    p.setBrush(tint(kBrowse, 0.85));
    p.drawPolygon(QPolygonF{{3, 19}, {3, 5}, {9, 5}, {11, 7}, {18, 7}, {18, 19}});
    p.setBrush(kBrowse);
    p.drawPolygon(QPolygonF{{3, 19}, {7, 11}, {22, 11}, {18, 19}});
}

// A frame with four arrows pointing inward from its corners.
void drawFit(QPainter& p, const QRectF& r) {
    enterDesignBox(p, r);
    p.setPen(pen(kInk));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(3, 3, 18, 18), 2, 2);
    arrow(p, {6, 6}, {10.5, 10.5}, kView, 4);
    arrow(p, {18, 6}, {13.5, 10.5}, kView, 4);
    arrow(p, {6, 18}, {10.5, 13.5}, kView, 4);
    arrow(p, {18, 18}, {13.5, 13.5}, kView, 4);
}

// A magnifier; the lens holds a plus or a minus sign.
void drawMagnifier(QPainter& p, bool plus) {
    p.setPen(pen(kInk, 3));
    p.drawLine(QPointF(15, 15), QPointF(20.5, 20.5));
    p.setPen(pen(kInk));
    p.setBrush(tint(kView, 0.85));
    p.drawEllipse(QPointF(10, 10), 7, 7);
    p.setPen(pen(kView));
    p.drawLine(QPointF(6.5, 10), QPointF(13.5, 10));
    if (plus) p.drawLine(QPointF(10, 6.5), QPointF(10, 13.5));
}

void drawZoomIn(QPainter& p, const QRectF& r) {
    enterDesignBox(p, r);
    drawMagnifier(p, true);
}

void drawZoomOut(QPainter& p, const QRectF& r) {
    enterDesignBox(p, r);
    drawMagnifier(p, false);
}

// A nearly closed clockwise circle ending in an arrow head.
void drawReload(QPainter& p, const QRectF& r) {
    enterDesignBox(p, r);
    arcArrow(p, {12, 12.5}, 7.5, 110, -310, kBrowse, 6);
}

// A broad arrow pointing right.
void drawRightArrow(QPainter& p) {
    p.setPen(pen(kInk, 1.5));
    p.setBrush(kBrowse);
    p.drawPolygon(
        QPolygonF{{3, 9.5}, {12, 9.5}, {12, 4.5}, {21, 12}, {12, 19.5}, {12, 14.5}, {3, 14.5}});
}

void drawPrevious(QPainter& p, const QRectF& r) {
    enterDesignBox(p, r);
    mirror(p);
    drawRightArrow(p);
}

void drawNext(QPainter& p, const QRectF& r) {
    enterDesignBox(p, r);
    drawRightArrow(p);
}

// A picture with a clockwise half-turn arrow over it.
void drawRotation(QPainter& p) {
    p.setPen(pen(kInk));
    p.setBrush(tint(kEdit));
    p.drawRect(QRectF(3, 12, 10, 9));
    arcArrow(p, {12, 12}, 7, 180, -180, kEdit, 5.5);
}

void drawRotateLeft(QPainter& p, const QRectF& r) {
    enterDesignBox(p, r);
    mirror(p);
    drawRotation(p);
}

void drawRotateRight(QPainter& p, const QRectF& r) {
    enterDesignBox(p, r);
    drawRotation(p);
}

// A picture crossed by a diagonal double arrow.
void drawResize(QPainter& p, const QRectF& r) {
    enterDesignBox(p, r);
    p.setPen(pen(kInk));
    p.setBrush(tint(kEdit, 0.85));
    p.drawRect(QRectF(3, 5, 18, 14));
    arrow(p, {6.5, 15.5}, {17.5, 8.5}, kEdit, 4.5, true);
}

// A solid triangle left of a dashed vertical axis and its outlined mirror image on the right.
void drawMirrorLeftRight(QPainter& p) {
    QPen axis = pen(kInk, 1.5);
    axis.setCapStyle(Qt::FlatCap);
    axis.setDashPattern({1.5, 1.2});
    p.setPen(axis);
    p.drawLine(QPointF(12, 1.5), QPointF(12, 22.5));
    p.setPen(pen(kInk, 1.5));
    p.setBrush(kEdit);
    p.drawPolygon(QPolygonF{{10, 5}, {10, 19}, {2.5, 19}});
    p.setPen(pen(kEdit));
    p.setBrush(tint(kEdit, 0.85));
    p.drawPolygon(QPolygonF{{14.5, 6}, {14.5, 18.5}, {20.5, 18.5}});
}

void drawFlipHorizontal(QPainter& p, const QRectF& r) {
    enterDesignBox(p, r);
    drawMirrorLeftRight(p);
}

// The left/right mirror turned a quarter, so the axis lies horizontally.
void drawFlipVertical(QPainter& p, const QRectF& r) {
    enterDesignBox(p, r);
    p.translate(24, 0);
    p.rotate(90);
    drawMirrorLeftRight(p);
}

// Two documents joined by a cycle of two curved arrows.
void drawConvert(QPainter& p, const QRectF& r) {
    enterDesignBox(p, r);
    p.setPen(pen(kInk, 1.5));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(2.75, 2.75, 8.5, 10.5));
    p.setBrush(tint(kEdit));
    p.drawRect(QRectF(12.75, 10.75, 8.5, 10.5));
    p.setPen(pen(kInk, 1.2));
    p.drawLine(QPointF(5, 6), QPointF(9, 6));
    p.drawLine(QPointF(5, 9), QPointF(9, 9));
    p.drawLine(QPointF(15, 14), QPointF(19, 14));
    p.drawLine(QPointF(15, 17), QPointF(19, 17));
    p.setBrush(Qt::NoBrush);
    p.setPen(pen(kEdit));
    QPainterPath there(QPointF(13, 4.5));
    there.quadTo(18, 4.5, 18, 6.5);
    p.drawPath(there);
    arrowHead(p, {18, 10}, {0, 1}, 4, kEdit);
    p.setBrush(Qt::NoBrush);
    p.setPen(pen(kEdit));
    QPainterPath back(QPointF(11, 19.5));
    back.quadTo(6, 19.5, 6, 17.5);
    p.drawPath(back);
    arrowHead(p, {6, 14}, {0, -1}, 4, kEdit);
}

// A waste bin with lid, handle and red ribs.
void drawDelete(QPainter& p, const QRectF& r) {
    enterDesignBox(p, r);
    p.setPen(pen(kInk));
    p.setBrush(tint(kDelete, 0.7));
    p.drawPolygon(QPolygonF{{5.5, 7}, {7, 21}, {17, 21}, {18.5, 7}});
    p.setBrush(Qt::NoBrush);
    p.drawPolyline(QPolygonF{{9, 6}, {9, 3}, {15, 3}, {15, 6}});
    p.drawLine(QPointF(3, 6.5), QPointF(21, 6.5));
    p.setPen(pen(kDelete));
    p.drawLine(QPointF(10, 10.5), QPointF(10.3, 17.5));
    p.drawLine(QPointF(14, 10.5), QPointF(13.7, 17.5));
}

// A printer: paper going in at the top, body, printed sheet coming out at the front.
void drawPrint(QPainter& p, const QRectF& r) {
    enterDesignBox(p, r);
    p.setPen(pen(kInk));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(7, 3, 10, 7));
    p.setBrush(tint(kInk, 0.8));
    p.drawRoundedRect(QRectF(3, 9, 18, 9), 2, 2);
    p.setBrush(Qt::white);
    p.drawRect(QRectF(7, 14, 10, 7));
    p.setPen(pen(kOutput, 1.5));
    p.drawLine(QPointF(9.5, 17), QPointF(14.5, 17));
    p.setPen(Qt::NoPen);
    p.setBrush(kOutput);
    p.drawEllipse(QPointF(18, 11.5), 1.1, 1.1);
}

// A lynx head facing the viewer: tufted pointed ears, orange-brown face with a barred
// ruff, pale muzzle, amber eyes.
void drawLynx(QPainter& p, const QRectF& r) {
    enterDesignBox(p, r);
    const QColor fur(0xc7, 0x7a, 0x3a), pale(0xf6, 0xe6, 0xcc), dark(0x3a, 0x27, 0x1b);
    const QColor earInside(0xf2, 0xc4, 0x9b), eye(0xe8, 0xb9, 0x2a), nose(0x8a, 0x3e, 0x36);
    const QTransform flip(-1, 0, 0, 1, 24, 0);
    const auto both = [&](const QPainterPath& left) { return left + flip.map(left); };

    // Ears with black tips and tufts.
    QPainterPath ear(QPointF(3.6, 11));
    ear.quadTo(3.4, 6, 5.4, 2.6);
    ear.quadTo(8.6, 4.6, 10.6, 7.2);
    ear.closeSubpath();
    QPainterPath tuft(QPointF(4.5, 4.6));
    tuft.lineTo(5.0, 0.3);
    tuft.lineTo(6.9, 3.9);
    tuft.closeSubpath();
    QPainterPath inner(QPointF(5.3, 9.5));
    inner.quadTo(5.2, 6.5, 6.1, 4.9);
    inner.quadTo(7.9, 6.2, 8.9, 7.8);
    inner.closeSubpath();
    p.setPen(pen(dark, 0.8));
    p.setBrush(fur);
    p.drawPath(both(ear));
    p.setPen(Qt::NoPen);
    p.setBrush(earInside);
    p.drawPath(both(inner));
    p.setBrush(dark);
    p.drawPath(both(tuft));

    // Head outline: round crown, cheek ruff drawn out into points, chin.
    QPainterPath half(QPointF(12, 6));
    half.cubicTo(8.5, 6, 5, 7.5, 4.2, 11);
    half.lineTo(3.6, 13.6);
    half.lineTo(1.2, 17.6);
    half.lineTo(4.2, 17.4);
    half.lineTo(3.0, 20.2);
    half.lineTo(6.6, 19.6);
    half.quadTo(8.8, 23, 12, 23.2);
    QPainterPath head = half;
    head.connectPath(flip.map(half).toReversed());
    head.closeSubpath();
    p.setPen(pen(dark, 0.8));
    p.setBrush(fur);
    p.drawPath(head);

    // Pale ruff and muzzle.
    QPainterPath ruff(QPointF(12, 13));
    ruff.cubicTo(9, 13, 6.5, 14.5, 5.8, 17);
    ruff.quadTo(8, 22.6, 12, 22.6);
    p.setPen(Qt::NoPen);
    p.setBrush(pale);
    p.drawPath(both(ruff));

    // Dark bars on the forehead and the ruff.
    p.setPen(pen(dark, 0.7));
    p.drawLine(QPointF(12, 7), QPointF(12, 9.4));
    p.drawPath(both([] {
        QPainterPath bars(QPointF(10.2, 7.3));
        bars.lineTo(10.8, 9.4);
        bars.moveTo(3.9, 14.6);
        bars.lineTo(6.4, 15.6);
        bars.moveTo(4.4, 17.4);
        bars.lineTo(6.5, 17.5);
        return bars;
    }()));

    // Almond eyes with slit pupils.
    QPainterPath eyeShape(QPointF(6.6, 11.6));
    eyeShape.quadTo(8.4, 9.6, 10.6, 11.2);
    eyeShape.quadTo(8.6, 13.3, 6.6, 11.6);
    p.setPen(pen(dark, 0.7));
    p.setBrush(eye);
    p.drawPath(both(eyeShape));
    p.setPen(pen(dark, 1.0));
    p.drawLine(QPointF(8.6, 10.7), QPointF(8.6, 12.1));
    p.drawLine(QPointF(15.4, 10.7), QPointF(15.4, 12.1));

    // Nose and mouth.
    p.setPen(pen(dark, 0.6));
    p.setBrush(nose);
    p.drawPolygon(QPolygonF{{10.4, 14.2}, {13.6, 14.2}, {12, 16}});
    p.setPen(pen(dark, 0.7));
    p.setBrush(Qt::NoBrush);
    QPainterPath mouth(QPointF(12, 16));
    mouth.lineTo(12, 17.2);
    mouth.quadTo(11, 18.4, 9.8, 17.6);
    p.drawPath(both(mouth));
}

// Grey, lightened copy of an image for the disabled state.
void fadeToGrey(QImage& image) {
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const int grey = 150 + qGray(line[x]) * 2 / 5;
            line[x] = qRgba(grey, grey, grey, qAlpha(line[x]) * 3 / 4);
        }
    }
}

// Draws a glyph through QPainter at whatever size and pixel density is asked for.
class GlyphEngine final : public QIconEngine {
public:
    explicit GlyphEngine(DrawFn draw) : draw_(draw) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override {
        if (mode == QIcon::Disabled) {
            const qreal dpr = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
            painter->drawImage(rect, render(rect.size() * dpr, mode, dpr));
            return;
        }
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        draw_(*painter, rect);
        painter->restore();
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return scaledPixmap(size, mode, state, 1.0);
    }

    // Before Qt 6.8 QIcon passes the size already multiplied by the scale, later the logical
    // size. QIcon sets the final device pixel ratio from the returned pixmap's size.
    // Rendered pixmaps are kept: buttons repaint their icons on every change of state.
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State, qreal scale) override {
        const QString key = QStringLiteral("%1x%2@%3/%4")
                                .arg(size.width())
                                .arg(size.height())
                                .arg(scale)
                                .arg(int(mode));
        if (const auto kept = rendered_.constFind(key); kept != rendered_.cend()) return *kept;
#if QT_VERSION < QT_VERSION_CHECK(6, 8, 0)
        const QPixmap pixmap = QPixmap::fromImage(render(size, mode, scale));
#else
        const QPixmap pixmap = QPixmap::fromImage(render(size * scale, mode, scale));
#endif
        rendered_.insert(key, pixmap);
        return pixmap;
    }

    QIconEngine* clone() const override {
        return new GlyphEngine(draw_);
    }
    QString key() const override {
        return QStringLiteral("fotoluchs-glyph");
    }

private:
    // Renders into an image of the given device pixels at the given pixel ratio.
    QImage render(const QSize& pixels, QIcon::Mode mode, qreal dpr) const {
        if (pixels.isEmpty()) return {};
        QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        image.setDevicePixelRatio(dpr);
        {
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            draw_(painter, QRectF(QPointF(0, 0), QSizeF(pixels) / dpr));
        }
        if (mode == QIcon::Disabled) {
            image.convertTo(QImage::Format_ARGB32);
            fadeToGrey(image);
        }
        return image;
    }

    DrawFn draw_;
    QHash<QString, QPixmap> rendered_;
};

DrawFn drawFunction(Command command) {
    switch (command) {
    case Command::Open:
        return drawOpen;
    case Command::Fit:
        return drawFit;
    case Command::ZoomIn:
        return drawZoomIn;
    case Command::ZoomOut:
        return drawZoomOut;
    case Command::Reload:
        return drawReload;
    case Command::Previous:
        return drawPrevious;
    case Command::Next:
        return drawNext;
    case Command::RotateLeft:
        return drawRotateLeft;
    case Command::RotateRight:
        return drawRotateRight;
    case Command::Resize:
        return drawResize;
    case Command::FlipVertical:
        return drawFlipVertical;
    case Command::FlipHorizontal:
        return drawFlipHorizontal;
    case Command::Convert:
        return drawConvert;
    case Command::Delete:
        return drawDelete;
    case Command::Print:
        return drawPrint;
    }
    return drawOpen;
}

} // namespace

QIcon commandIcon(Command command) {
    return QIcon(new GlyphEngine(drawFunction(command)));
}

QIcon applicationIcon() {
    return QIcon(new GlyphEngine(drawLynx));
}

} // namespace icons
