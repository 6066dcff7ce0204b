/*
 * Reads the colour profiles published as properties on the X11 root window and emits changed()
 * when one of them is replaced. The constructor looks up the property atoms once, subscribes to
 * the root window's property changes and installs a native event filter; read() then fetches a
 * profile afresh at each call, without caching. Where Qt does not run on X11, none of this is set
 * up.
 */
#include "platform/widgets/screen_profile.h"

#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <memory>

namespace platform {
namespace {

// Larger properties are not colour profiles; they are not read.
constexpr quint32 kMaxProfileWords = (quint32(64) << 20) / 4;

// Screens beyond these are taken to publish the first screen's profile.
constexpr int kScreens = 8;

// Screen 0 has no number in its property name; screen 2 gives "_ICC_PROFILE_2".
QByteArray atomName(int screen) {
    return screen > 0 ? "_ICC_PROFILE_" + QByteArray::number(screen) : QByteArray("_ICC_PROFILE");
}

} // namespace

// The connection is borrowed from Qt and must not be closed here.
struct ScreenProfile::X11 {
    xcb_connection_t* connection = nullptr;
    xcb_window_t root = 0;
    std::array<xcb_atom_t, kScreens> atoms{}; // the property of each screen

    // Waits for the server's reply. Passing false creates an atom that does not exist yet, so a
    // profile published later is still recognised. xcb replies are malloc'ed, hence std::free.
    xcb_atom_t atom(const QByteArray& name) const {
        const xcb_intern_atom_cookie_t cookie =
            xcb_intern_atom(connection, false, quint16(name.size()), name.constData());
        std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
            xcb_intern_atom_reply(connection, cookie, nullptr), &std::free);
        return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    }
};

ScreenProfile::ScreenProfile(QObject* parent) : QObject(parent) {
    auto* native =
        qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!native || !native->connection()) return;
    xcb_connection_t* connection = native->connection();
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    if (!screen) return;
    x11_ = new X11{connection, screen->root, {}};
    for (int i = 0; i < kScreens; ++i)
        x11_->atoms[i] = x11_->atom(atomName(i));
    // The root window's property changes are wanted besides what Qt already asked for.
    const xcb_get_window_attributes_cookie_t cookie =
        xcb_get_window_attributes(connection, x11_->root);
    std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&std::free)> attributes(
        xcb_get_window_attributes_reply(connection, cookie, nullptr), &std::free);
    // Setting an event mask replaces this client's old one, so the events already selected are
    // merged in; otherwise Qt would stop receiving them.
    const quint32 mask =
        (attributes ? attributes->your_event_mask : 0) | XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(connection, x11_->root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(connection);
    QCoreApplication::instance()->installNativeEventFilter(this);
}

ScreenProfile::~ScreenProfile() {
    // The application object may already be gone when this one is destroyed.
    if (QCoreApplication::instance()) QCoreApplication::instance()->removeNativeEventFilter(this);
    delete x11_;
}

QByteArray ScreenProfile::read(int screen) const {
    if (!x11_) return {};
    // Negative numbers and those from 8 up fall back to entry 0.
    const xcb_atom_t atom = x11_->atoms[screen > 0 && screen < kScreens ? screen : 0];
    if (atom == XCB_ATOM_NONE) return {};
    // The length counts 32-bit units: 16777216 of them are 64 MiB.
    const xcb_get_property_cookie_t cookie = xcb_get_property(
        x11_->connection, false, x11_->root, atom, XCB_ATOM_CARDINAL, 0, kMaxProfileWords);
    std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
        xcb_get_property_reply(x11_->connection, cookie, nullptr), &std::free);
    // A missing property has format 0. Bytes left over mean the data was not read whole, and a
    // partial profile is not returned.
    if (!reply || reply->format != 8 || reply->bytes_after > 0) return {};
    // Copies the bytes, since the reply is freed on return.
    return QByteArray(static_cast<const char*>(xcb_get_property_value(reply.get())),
                      xcb_get_property_value_length(reply.get()));
}

bool ScreenProfile::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (!x11_ || eventType != "xcb_generic_event_t") return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // The top bit only marks events sent by another client, so it is masked off before comparing.
    if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY) return false;
    const auto* property = static_cast<const xcb_property_notify_event_t*>(message);
    if (property->window == x11_->root &&
        std::find(x11_->atoms.begin(), x11_->atoms.end(), property->atom) != x11_->atoms.end())
        emit changed();
    // False lets Qt handle the event as well.
    return false;
}

} // namespace platform
