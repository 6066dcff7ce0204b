#pragma once

#include "platform/widgets/room.h"

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QObject>

namespace platform {

// The colour profile the desktop publishes for a screen. On X11 colour managers put it, as
// ICC bytes, in the root window's property _ICC_PROFILE (_ICC_PROFILE_1 for the second
// screen, and so on); a change of that property is reported. Other platforms (Wayland,
// offscreen) publish none, and the screen is then taken to be sRGB.
class ScreenProfile : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT
public:
    explicit ScreenProfile(QObject* parent = nullptr);
    ~ScreenProfile() override;

    // The profile of the screen numbered screen (in QGuiApplication::screens()); empty
    // when the desktop publishes none.
    QByteArray read(int screen) const;

signals:
    // A screen's published profile has been set, changed or removed.
    void changed();

protected:
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    struct X11;
    X11* x11_ = nullptr; // null off X11
};

} // namespace platform
