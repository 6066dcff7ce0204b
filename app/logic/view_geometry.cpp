/*
 * Computes sizes and positions for the picture control, the tool bar and the window from the
 * values passed in, touching no widget. The caller applies the results: toOrigin from zoomIn has
 * to take effect before centring, because centring leaves left and top unset where the control is
 * larger than the box.
 */
#include "app/logic/view_geometry.h"

#include "app/logic/commands.h"

#include <cstdint>

namespace view {

QSize fitSize(const FitInput& in) {
    const int availW = in.innerW - 2 * in.formBorder - 2 * in.boxBorder;
    const int availH = in.innerH - in.panelH - in.statusH - 2 * in.formBorder - 2 * in.boxBorder;
    // The test is strict: a picture exactly as wide or high as the area takes the other path,
    // whose result has the area's proportions.
    if (in.picW < availW && in.picH < availH) return {in.picW, in.picH};
    return {availW - in.vBar, availH - in.hBar};
}

Centring centring(QSize control, QSize box) {
    const int iw = control.width();
    const int ih = control.height();
    const int sw = box.width();
    const int sh = box.height();
    Centring c;
    // In each direction exactly one value is set; equal sides give offset 0 and no scroll
    // position.
    if (sw >= iw) c.left = (sw - iw) / 2;
    if (sh >= ih) c.top = (sh - ih) / 2;
    if (iw > sw) c.hPos = (iw - sw) / 2;
    if (ih > sh) c.vPos = (ih - sh) / 2;
    return c;
}

ZoomIn zoomIn(QSize control, QSize box) {
    const int iw = control.width();
    const int ih = control.height();
    // One side at the limit stops both, which keeps the proportions. The size before the step
    // counts, so 29999 still grows to 44998.
    if (iw >= kZoomLimit || ih >= kZoomLimit) return {false, control, false};
    const bool smallerInBoth = iw < box.width() && ih < box.height();
    return {true, QSize(iw + iw / 2, ih + ih / 2), !smallerInBoth};
}

QSize zoomOut(QSize control) {
    // Subtracting the truncated half rounds up: 5 - 2 = 3.
    const int nw = control.width() - control.width() / 2;
    const int nh = control.height() - control.height() / 2;
    if (nw > 2 && nh > 2) return {nw, nh};
    return control;
}

namespace {

// One direction of a drag step. The sums are taken in 64 bits: pointer positions come
// from events and the control may be 45000 pixels long.
int dragAxis(int d, int pos, int boxSide, int controlSide) {
    const std::int64_t step = d;
    const std::int64_t p = pos;
    if (d > 0) {
        // With box 400 and control 1000, a step of 30 from 549 sums to exactly 1000 and is made;
        // from 550 the position stays.
        if (step + kDragSlack + boxSide + p <= controlSide) return int(p + step);
    } else if (p + step >= 0) {
        return int(p + step);
    }
    return pos;
}

} // namespace

QPoint dragStep(QPoint delta, QPoint scroll, QSize box, QSize control) {
    return {dragAxis(delta.x(), scroll.x(), box.width(), control.width()),
            dragAxis(delta.y(), scroll.y(), box.height(), control.height())};
}

std::array<int, 15> toolBarLefts() {
    // Each button sits a fixed distance after the one before: 30 within a group, 70
    // from the last button of the group before.
    std::array<int, 15> lefts{};
    int left = 0;
    // A running sum, so the command table's first fifteen entries must stay in tool bar order.
    for (std::size_t i = 0; i < lefts.size(); ++i)
        lefts[i] = left += kCommands[i].gapBefore;
    return lefts;
}

QRect keepOnScreen(QRect frame, QRect available, QSize minimum) {
    const QSize least = minimum.boundedTo(available.size());
    // The size is settled before any move, so pulling one edge inside cannot push the opposite one
    // out.
    frame.setSize(frame.size().expandedTo(least).boundedTo(available.size()));
    if (frame.right() > available.right()) frame.moveRight(available.right());
    if (frame.bottom() > available.bottom()) frame.moveBottom(available.bottom());
    if (frame.left() < available.left()) frame.moveLeft(available.left());
    if (frame.top() < available.top()) frame.moveTop(available.top());
    return frame;
}

} // namespace view
