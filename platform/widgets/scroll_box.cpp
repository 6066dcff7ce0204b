#include "platform/widgets/scroll_box.h"

#include <QEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QWheelEvent>
#include <algorithm>
#include <cstdint>

namespace platform {

int wheelDelta(const QWheelEvent& event) {
    const QPoint angle = event.angleDelta();
    if (angle.y() != 0) return angle.y();
    if (event.modifiers() & (Qt::ShiftModifier | Qt::AltModifier)) return angle.x();
    return 0;
}

ScrollBox::ScrollBox(QWidget* parent) : QAbstractScrollArea(parent) {
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    horizontalScrollBar()->setRange(0, 0);
    verticalScrollBar()->setRange(0, 0);
    horizontalScrollBar()->installEventFilter(this);
    verticalScrollBar()->installEventFilter(this);
}

void ScrollBox::setControl(QWidget* control) {
    control_ = control;
    if (control_) control_->setParent(viewport());
    updateRange();
}

void ScrollBox::setControlLeft(int left) {
    if (!control_) return;
    control_->move(left, control_->y());
    updateRange();
}

void ScrollBox::setControlTop(int top) {
    if (!control_) return;
    control_->move(control_->x(), top);
    updateRange();
}

void ScrollBox::setControlSize(QSize size) {
    if (!control_) return;
    control_->resize(size);
    updateRange();
}

int ScrollBox::hPos() const {
    return horizontalScrollBar()->value();
}

int ScrollBox::vPos() const {
    return verticalScrollBar()->value();
}

void ScrollBox::setHPos(int pos) {
    horizontalScrollBar()->setValue(pos); // moves the control through scrollContentsBy
    updateRange();
}

void ScrollBox::setVPos(int pos) {
    verticalScrollBar()->setValue(pos);
    updateRange();
}

void ScrollBox::scrollContentsBy(int dx, int dy) {
    // Range updates set the bars to match where the control already is: nothing moves.
    if (updating_ || !control_) return;
    control_->move(control_->pos() + QPoint(dx, dy));
}

namespace {

// The scroll range along one direction for a control from start to start + length in a
// client extent: the content runs from the control's start (or the client's, if that
// lies further back) to its end (or the client's end, if that lies further on).
struct Axis {
    int max = 0;
    int pos = 0;
};

Axis axisFor(int start, int length, int client) {
    const std::int64_t first = std::min<std::int64_t>(start, 0);
    const std::int64_t last = std::max<std::int64_t>(std::int64_t(start) + length, client);
    return {int(last - first - client), int(-first)};
}

bool reachesBeyond(int start, int length, int client) {
    return start < 0 || std::int64_t(start) + length > client;
}

} // namespace

void ScrollBox::updateRange() {
    if (updating_) return;
    updating_ = true;
    const QRect outer = contentsRect();
    const QRect c = control_ ? control_->geometry() : QRect();
    // A shown bar narrows the client area the other way, which may call for the other bar
    // too; the needs only grow from round to round, so three rounds settle them.
    bool needH = false;
    bool needV = false;
    int clientW = outer.width();
    int clientH = outer.height();
    for (int round = 0; round < 3; ++round) {
        needH = control_ && reachesBeyond(c.x(), c.width(), clientW);
        needV = control_ && reachesBeyond(c.y(), c.height(), clientH);
        clientW = outer.width() - (needV ? verticalBarThickness() : 0);
        clientH = outer.height() - (needH ? horizontalBarThickness() : 0);
    }
    const Axis h = needH ? axisFor(c.x(), c.width(), clientW) : Axis{};
    const Axis v = needV ? axisFor(c.y(), c.height(), clientH) : Axis{};

    const bool showH = needH && barsShown_;
    const bool showV = needV && barsShown_;
    setHorizontalScrollBarPolicy(showH ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(showV ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    horizontalScrollBar()->setRange(0, h.max);
    horizontalScrollBar()->setValue(h.pos);
    verticalScrollBar()->setRange(0, v.max);
    verticalScrollBar()->setValue(v.pos);
    updating_ = false;
}

void ScrollBox::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    updateRange();
}

void ScrollBox::wheelEvent(QWheelEvent* event) {
    event->accept();
    emit wheelTurned(wheelDelta(*event));
}

bool ScrollBox::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Wheel &&
        (watched == horizontalScrollBar() || watched == verticalScrollBar())) {
        auto* wheel = static_cast<QWheelEvent*>(event);
        wheel->accept();
        emit wheelTurned(wheelDelta(*wheel));
        return true;
    }
    return QAbstractScrollArea::eventFilter(watched, event);
}

void ScrollBox::changeEvent(QEvent* event) {
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::StyleChange) {
        vBar_ = hBar_ = -1;
        updateRange();
    }
}

int ScrollBox::verticalBarThickness() const {
    if (!barsShown_) return 0;
    if (vBar_ < 0) measureBars();
    return vBar_;
}

int ScrollBox::horizontalBarThickness() const {
    if (!barsShown_) return 0;
    if (hBar_ < 0) measureBars();
    return hBar_;
}

void ScrollBox::setBarsShown(bool shown) {
    if (barsShown_ == shown) return;
    barsShown_ = shown;
    updateRange();
}

void ScrollBox::mouseDoubleClickEvent(QMouseEvent* event) {
    QAbstractScrollArea::mouseDoubleClickEvent(event);
    if (event->button() == Qt::LeftButton) emit doubleClicked();
}

namespace {

// A hidden scroll area laid out with both bars on or both off.
class BarProbe : public QAbstractScrollArea {
public:
    QSize clientSize(bool bars) {
        const Qt::ScrollBarPolicy policy = bars ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff;
        setHorizontalScrollBarPolicy(policy);
        setVerticalScrollBarPolicy(policy);
        setViewportMargins(0, 0, 0, 0); // lays the children out, shown or not
        return viewport()->size();
    }
};

} // namespace

// Lays out a scroll area of the same style and frame with its bars on and off, and takes
// the difference of the visible client areas: what a shown bar really takes away,
// including any spacing the style puts between bar and contents.
void ScrollBox::measureBars() const {
    BarProbe probe;
    if (testAttribute(Qt::WA_SetStyle)) probe.setStyle(style());
    probe.setFrameStyle(frameStyle());
    probe.resize(400, 400);
    const QSize without = probe.clientSize(false);
    const QSize with = probe.clientSize(true);
    vBar_ = std::max(0, without.width() - with.width());
    hBar_ = std::max(0, without.height() - with.height());
}

} // namespace platform
