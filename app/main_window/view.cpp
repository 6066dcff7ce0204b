// The view: fitting the picture to the window, centring, zooming by the buttons and the
// wheel, dragging the enlarged picture, and the tool bar layout after a resize. The
// picture control draws its picture scaled to its own size, so the zoom is nothing but
// the control's size and place and the two scroll positions.
#include "app/logic/view_geometry.h"
#include "app/main_window/tform1.h"

#include <QLayout>
#include <QResizeEvent>

void TForm1::wireViewCommands() {
    connect(Image1, &platform::PictureControl::mousePressed, this, &TForm1::Image1MouseDown);
    connect(Image1, &platform::PictureControl::mouseMoved, this, &TForm1::Image1MouseMove);
    connect(Image1, &platform::PictureControl::mouseReleased, this, &TForm1::Image1MouseUp);
    connect(Image1, &platform::PictureControl::wheelTurned, this, &TForm1::Image1MouseWheel);
    // Queued: the work it starts waits until the paint is over.
    connect(Image1, &platform::PictureControl::firstPainted, this, &TForm1::pictureOnScreen,
            Qt::QueuedConnection);
    // The preview is drawn larger than it is: its full picture is decoded, the preview
    // staying on show, magnified, until it arrives.
    connect(Image1, &platform::PictureControl::wantsDetail, this,
            [this] { picture_.pictures().wantFull(); });
    connect(ScrollBox1, &platform::ScrollBox::wheelTurned, this, &TForm1::Image1MouseWheel);
}

void TForm1::FitPicture() {
    Image1->setStretch(true);
    Image1->setCenter(true);
    ScrollBox1->setControlSize(
        fitControlSize(QSize(Image1->pictureWidth(), Image1->pictureHeight())));
    CenterPicture();
}

QSize TForm1::fitControlSize(QSize picture) const {
    return view::fitSize(fitInput(picture));
}

view::FitInput TForm1::fitInput(QSize picture) const {
    view::FitInput in;
    in.innerW = width();
    in.innerH = height();
    in.formBorder = layout() ? layout()->contentsMargins().left() : 0;
    // Hidden in full screen, the bars take no room.
    in.panelH = Panel1->isHidden() ? 0 : Panel1->height();
    in.statusH = StatusBar1->isHidden() ? 0 : StatusBar1->height();
    in.boxBorder = ScrollBox1->frameWidth();
    in.picW = picture.width();
    in.picH = picture.height();
    in.vBar = ScrollBox1->verticalBarThickness();
    in.hBar = ScrollBox1->horizontalBarThickness();
    return in;
}

void TForm1::CenterPicture() {
    Image1->setStretch(true);
    Image1->setCenter(true);
    const view::Centring c = view::centring(Image1->size(), ScrollBox1->size());
    if (c.left) ScrollBox1->setControlLeft(*c.left);
    if (c.top) ScrollBox1->setControlTop(*c.top);
    if (c.hPos) ScrollBox1->setHPos(*c.hPos);
    if (c.vPos) ScrollBox1->setVPos(*c.vPos);
}

void TForm1::SpeedButton3Click() {
    FitPicture();
}

// The zoom commands are enabled together with print; print's state stands for all three.
void TForm1::Button2Click() {
    if (!Button4()->isEnabled()) return;
    const view::ZoomIn step = view::zoomIn(Image1->size(), ScrollBox1->size());
    // A preview drawn larger asks for its full picture when it is painted so (wantsDetail).
    if (step.grows) {
        ScrollBox1->setControlSize(step.size);
        if (step.toOrigin) {
            ScrollBox1->setControlLeft(0);
            ScrollBox1->setControlTop(0);
        }
        Image1->setCenter(true);
    }
    CenterPicture();
}

void TForm1::Button3Click() {
    if (!Button4()->isEnabled()) return;
    ScrollBox1->setControlSize(view::zoomOut(Image1->size()));
    Image1->setCenter(true);
    CenterPicture();
}

void TForm1::FormResize() {
    CenterPicture();
    const auto lefts = view::toolBarLefts();
    const QList<QToolButton*> buttons = toolButtons();
    for (int i = 0; i < buttons.size(); ++i)
        buttons[i]->move(lefts[std::size_t(i)], buttons[i]->y());
}

void TForm1::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    FormResize();
    if (fullScreen_.fitOnResize) fitAfterScreenChange();
}

// The pointer is measured in the scroll box, which stays put while the picture moves
// beneath it: measured on the picture, each step would add the one before.
QPoint TForm1::inScrollBox(QPoint onPicture) const {
    return onPicture + Image1->pos();
}

void TForm1::Image1MouseDown(Qt::MouseButton, QPoint pos) {
    Image1->setCursor(Qt::PointingHandCursor);
    PanStart = inScrollBox(pos);
}

void TForm1::Image1MouseUp(Qt::MouseButton, QPoint pos) {
    Image1->setCursor(Qt::ArrowCursor);
    PanStart = inScrollBox(pos);
}

// The picture is grabbed while its cursor is the hand: the press sets it, the release
// and the busy and idle cursors of loading end it. Buttons held are not looked at. The
// scroll positions move exactly as far as the pointer did.
void TForm1::Image1MouseMove(QPoint pos) {
    if (PanBusy) return; // a move delivered while an earlier one is handled does nothing
    PanBusy = true;
    const QPoint at = inScrollBox(pos);
    const bool grabbed = Image1->cursor().shape() == Qt::PointingHandCursor;
    if (Button2()->isEnabled() && grabbed && PanStart != QPoint(0, 0)) {
        const QPoint scroll(ScrollBox1->hPos(), ScrollBox1->vPos());
        const QPoint to = view::dragStep(at - PanStart, scroll, ScrollBox1->size(), Image1->size());
        if (to.x() != scroll.x()) ScrollBox1->setHPos(to.x());
        if (to.y() != scroll.y()) ScrollBox1->setVPos(to.y());
    }
    PanStart = at;
    PanBusy = false;
}

// One zoom step per wheel event, whatever its size or the keys held; the box never
// scrolls by the wheel.
void TForm1::Image1MouseWheel(int delta) {
    PanBusy = false;
    if (delta > 0 && Button2()->isEnabled()) Button2()->click();
    if (delta < 0 && Button3()->isEnabled()) Button3()->click();
}
