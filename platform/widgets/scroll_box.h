#pragma once

#include "platform/widgets/room.h"

#include <QAbstractScrollArea>
#include <QPointer>

class QMouseEvent;
class QWheelEvent;

namespace platform {

// A scroll box holding one control that the program places itself. The control's Left
// and Top are measured from the top-left of the visible client area; raising a scroll
// position by d moves the control d pixels the other way. Whenever the program places or
// sizes the control, sets a scroll position, or the box changes size, the scrollable
// range is made the smallest that brings the whole control into view, and a bar is shown
// exactly where the control reaches beyond the visible client area. The wheel never
// scrolls the box: every wheel event over it is reported through wheelTurned.
class ScrollBox : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit ScrollBox(QWidget* parent = nullptr);

    // Takes control as the one child of the visible area (it becomes the viewport's child).
    void setControl(QWidget* control);
    QWidget* control() const { return control_; }

    // Place and size the control only through these, so the range follows.
    void setControlLeft(int left);
    void setControlTop(int top);
    void setControlSize(QSize size);

    // Scroll positions; setting one clamps it to the scrollable range.
    int hPos() const;
    int vPos() const;
    void setHPos(int pos);
    void setVPos(int pos);

    // The client width a shown vertical bar takes away, and the client height a shown
    // horizontal bar takes away, as the running style lays them out; valid whether or
    // not the bar is shown now. 0 while the bars are kept hidden.
    int verticalBarThickness() const;
    int horizontalBarThickness() const;

    // With bars off no bar is ever shown; the scroll positions still move the control.
    void setBarsShown(bool shown);
    bool barsShown() const { return barsShown_; }

signals:
    // A wheel event over the box, its bars or its visible area, with its vertical delta.
    void wheelTurned(int delta);
    // A double-click of the left button on the visible area around the control.
    void doubleClicked();

protected:
    void scrollContentsBy(int dx, int dy) override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void changeEvent(QEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void updateRange();
    void measureBars() const;

    QPointer<QWidget> control_;
    bool updating_ = false;
    bool barsShown_ = true;
    mutable int vBar_ = -1; // -1: not measured for the current style
    mutable int hBar_ = -1;
};

// The wheel's delta as the view reads it: the vertical one, or the horizontal one where
// a platform turned a vertical turn with Shift or Alt held into a horizontal one.
int wheelDelta(const QWheelEvent& event);

} // namespace platform
