#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>
#include <array>
#include <optional>

// The arithmetic of the view: fitting the picture control to the window, centring it in
// the scroll box, the zoom steps and the drag steps. All divisions drop the fraction.
namespace view {

// A side of the control that has reached this length grows no further.
constexpr int kZoomLimit = 30000;
// A drag to the right stops this many pixels short of the far edge of the control.
constexpr int kDragSlack = 21;

// What fitting reads from the window.
struct FitInput {
    int innerW = 0;     // the window's client width
    int innerH = 0;     // the window's client height
    int formBorder = 0; // the window's border width
    int panelH = 0;     // height of the tool bar panel
    int statusH = 0;    // height of the status bar
    int boxBorder = 0;  // border width of the scroll box
    int picW = 0;       // the picture's pixel size; 0 x 0 when none is shown
    int picH = 0;
    int vBar = 0; // client width a shown vertical scroll bar takes away
    int hBar = 0; // client height a shown horizontal scroll bar takes away
};

// The control's size after fitting: the picture's own size when it is smaller than the
// area in both directions, otherwise the area less the scroll bars (drawn shrunk).
QSize fitSize(const FitInput& in);

// What centring sets. Left/Top place the control where it fits in the box; where it is
// larger, only the scroll position is set, to the middle of the control.
struct Centring {
    std::optional<int> left;
    std::optional<int> top;
    std::optional<int> hPos;
    std::optional<int> vPos;
};
Centring centring(QSize control, QSize box);

// One zoom-in step: both sides grow by half (fraction dropped) while both are below the
// limit. toOrigin: the control goes to Left 0, Top 0 before centring, which it does
// unless it was smaller than the box in both directions.
struct ZoomIn {
    bool grows = false;
    QSize size;
    bool toOrigin = false;
};
ZoomIn zoomIn(QSize control, QSize box);

// One zoom-out step: both sides halve, rounded up; the size stays when a side would end
// at 2 or less.
QSize zoomOut(QSize control);

// The scroll positions after a drag of the pointer by delta. Each direction steps by the
// whole delta or not at all: a step that would pass 0 or the far limit is not made.
QPoint dragStep(QPoint delta, QPoint scroll, QSize box, QSize control);

// Left positions of the fifteen tool bar buttons after a window resize, in the order of
// the tool bar: groups open; fit and zoom; reload; browse; edit; print.
std::array<int, 15> toolBarLefts(); // in the order of the command table

// The tool bar buttons are square, of this side.
constexpr int kToolButtonSize = 25;
// The smallest window that still shows its tool bar whole.
constexpr QSize kMinimumWindowSize(660, 200);

// The window's outer rectangle moved and shrunk just enough to lie wholly within the
// screen's available area, and grown to at least minimum where the screen has room.
QRect keepOnScreen(QRect frame, QRect available, QSize minimum);

} // namespace view
