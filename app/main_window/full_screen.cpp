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
    fullScreen_.pointerHider = new platform::PointerHider(kPointerRestMs, this);
    fullScreen_.settle = new QTimer(this);
    fullScreen_.settle->setSingleShot(true);
    fullScreen_.settle->setInterval(kSettleMs);
    connect(fullScreen_.settle, &QTimer::timeout, this,
            [this] { fullScreen_.fitOnResize = fullScreen_.on; });
    connect(Image1, &platform::PictureControl::doubleClicked, this, &TForm1::toggleFullScreen);
    connect(ScrollBox1, &platform::ScrollBox::doubleClicked, this, &TForm1::toggleFullScreen);
}

void TForm1::toggleFullScreen() {
    if (fullScreen_.on)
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
    if (fullScreen_.on) return;
    fullScreen_.on = true;
    fullScreen_.normalPlace = pos();
    fullScreen_.normalSize = size();
    fullScreen_.normalMaximized = isMaximized();
    fullScreen_.settle->stop();
    Panel1->hide();
    StatusBar1->hide();
    ScrollBox1->setBarsShown(false);
    setBoxColour(Qt::black);
    // The window system may hand over the screen's size later, in one resize or several:
    // each one fits the picture anew.
    fullScreen_.fitOnResize = true;
    const QRect screenRect = screen()->geometry();
    showFullScreen();
    // Without a window manager nobody else gives the window the screen's size.
    if (geometry() != screenRect) windowHandle()->setGeometry(screenRect);
    layout()->activate();
    FitPicture();
    fullScreen_.pointerHider->start();
}

void TForm1::leaveFullScreen() {
    if (!fullScreen_.on) return;
    fullScreen_.on = false;
    fullScreen_.pointerHider->stop();
    Panel1->show();
    StatusBar1->show();
    ScrollBox1->setBarsShown(true);
    setBoxColour(kBoxGrey);
    fullScreen_.fitOnResize = true;
    if (fullScreen_.normalMaximized) {
        showMaximized();
    } else {
        showNormal();
        move(fullScreen_.normalPlace);
        resize(fullScreen_.normalSize);
    }
    layout()->activate();
    FitPicture();
    fullScreen_.settle->start();
}

void TForm1::fitAfterScreenChange() {
    FitPicture();
    // Back at its own size, the window keeps the zoom again on a resize.
    if (!fullScreen_.on && size() == fullScreen_.normalSize) fullScreen_.fitOnResize = false;
}

QPoint TForm1::storedPlace() const {
    return fullScreen_.on ? fullScreen_.normalPlace : pos();
}

QSize TForm1::storedSize() const {
    return fullScreen_.on ? fullScreen_.normalSize : size();
}
