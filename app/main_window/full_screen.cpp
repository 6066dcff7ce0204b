// Full screen: the picture alone on the whole screen, on black. The window's commands,
// keys and popup menu stay as they are; only the frame, the tool bar, the status line and
// the scroll bars go, and the picture is fitted anew each way.
#include "app/main_window/tform1.h"

#include <QLayout>
#include <QPalette>
#include <QScreen>
#include <QWindow>

namespace {

constexpr int kPointerRestMs = 2000;
// How long after leaving full screen the window's resizes still count as its way back.
constexpr int kSettleMs = 1000;

} // namespace

void TForm1::wireFullScreen() {
    pointerHider_ = new platform::PointerHider(kPointerRestMs, this);
    settleTimer_ = new QTimer(this);
    settleTimer_->setSingleShot(true);
    settleTimer_->setInterval(kSettleMs);
    connect(settleTimer_, &QTimer::timeout, this, [this] { fitOnResize_ = FullScreen; });
    connect(Image1, &platform::PictureControl::doubleClicked, this, &TForm1::toggleFullScreen);
    connect(ScrollBox1, &platform::ScrollBox::doubleClicked, this, &TForm1::toggleFullScreen);
}

void TForm1::toggleFullScreen() {
    if (FullScreen)
        leaveFullScreen();
    else
        enterFullScreen();
}

void TForm1::setBoxColour(const QColor& colour) {
    QPalette palette = ScrollBox1->palette();
    palette.setColor(QPalette::Window, colour);
    ScrollBox1->setPalette(palette);
}

void TForm1::enterFullScreen() {
    if (FullScreen) return;
    FullScreen = true;
    normalPlace_ = pos();
    normalSize_ = size();
    normalMaximized_ = isMaximized();
    settleTimer_->stop();
    Panel1->hide();
    StatusBar1->hide();
    ScrollBox1->setBarsShown(false);
    setBoxColour(Qt::black);
    // The window system may hand over the screen's size later, in one resize or several:
    // each one fits the picture anew.
    fitOnResize_ = true;
    const QRect screenRect = screen()->geometry();
    showFullScreen();
    // Without a window manager nobody else gives the window the screen's size.
    if (geometry() != screenRect) windowHandle()->setGeometry(screenRect);
    layout()->activate();
    FitPicture();
    pointerHider_->start();
}

void TForm1::leaveFullScreen() {
    if (!FullScreen) return;
    FullScreen = false;
    pointerHider_->stop();
    Panel1->show();
    StatusBar1->show();
    ScrollBox1->setBarsShown(true);
    setBoxColour(kBoxGrey);
    fitOnResize_ = true;
    if (normalMaximized_) {
        showMaximized();
    } else {
        showNormal();
        move(normalPlace_);
        resize(normalSize_);
    }
    layout()->activate();
    FitPicture();
    settleTimer_->start();
}

void TForm1::fitAfterScreenChange() {
    FitPicture();
    // Back at its own size, the window keeps the zoom again on a resize.
    if (!FullScreen && size() == normalSize_) fitOnResize_ = false;
}

QPoint TForm1::storedPlace() const {
    return FullScreen ? normalPlace_ : pos();
}

QSize TForm1::storedSize() const {
    return FullScreen ? normalSize_ : size();
}
