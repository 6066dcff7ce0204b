#include "platform/widgets/pointer_hider.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>

namespace platform {

PointerHider::PointerHider(int restMs, QObject* parent) : QObject(parent) {
    rest_.setSingleShot(true);
    rest_.setInterval(restMs);
    connect(&rest_, &QTimer::timeout, this, &PointerHider::hide);
}

PointerHider::~PointerHider() {
    stop();
}

void PointerHider::start() {
    if (running_) return;
    running_ = true;
    // Every window's events pass here, so a move over a dialog counts as well.
    qApp->installEventFilter(this);
    rest_.start();
}

void PointerHider::stop() {
    if (!running_) return;
    running_ = false;
    qApp->removeEventFilter(this);
    rest_.stop();
    show();
}

bool PointerHider::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::MouseMove:
    case QEvent::MouseButtonPress:
    case QEvent::Wheel:
        show();
        rest_.start();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

void PointerHider::hide() {
    if (hidden_ || !running_) return;
    // A menu or a dialog waits for the mouse: the pointer stays, and is looked at again
    // after the next rest.
    if (QApplication::activePopupWidget() || QApplication::activeModalWidget()) {
        rest_.start();
        return;
    }
    hidden_ = true;
    QGuiApplication::setOverrideCursor(QCursor(Qt::BlankCursor));
}

void PointerHider::show() {
    if (!hidden_) return;
    hidden_ = false;
    QGuiApplication::restoreOverrideCursor();
}

} // namespace platform
