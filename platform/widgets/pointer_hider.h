#pragma once

#include "platform/widgets/room.h"

#include <QObject>
#include <QTimer>

namespace platform {

// Hides the mouse pointer over the whole application after it has rested for a while, and
// shows it again on the next move, press or wheel turn. It never hides the pointer while a
// popup menu or a modal dialog is open. Works only between start and stop.
class PointerHider : public QObject {
    Q_OBJECT
public:
    explicit PointerHider(int restMs, QObject* parent = nullptr);
    ~PointerHider() override;

    void start();
    void stop(); // shows the pointer again
    bool hidden() const { return hidden_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void hide();
    void show();

    QTimer rest_;
    bool running_ = false;
    bool hidden_ = false;
};

} // namespace platform
