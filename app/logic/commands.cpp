/*
 * Maps a key press to a command in two steps: keyCodeFor reduces the Qt key to a key map code, and
 * commandForKey looks that code up in kCommands together with the Ctrl state. Both treat 0 as no
 * key.
 */
#include "app/logic/commands.h"

#include <Qt>

namespace {

using enum WithCtrl;

// The X11 and Wayland key codes of the main keyboard's and the keypad's 0.
constexpr std::uint32_t kScanDigit0 = 19;
constexpr std::uint32_t kScanKeypad0 = 90;

} // namespace

std::optional<Command> commandForKey(int key, bool ctrl) {
    // Unused binding slots hold code 0 with Either, so without this check key 0 would match a
    // spare slot of the first entry and run Open.
    if (key == 0) return std::nullopt;
    // The first match in table order wins. O (79) is bound with Yes, so it gives Open with Ctrl
    // and nothing without.
    for (const CommandEntry& entry : kCommands)
        for (const KeyBinding& binding : entry.keys)
            if (binding.code == key && (binding.ctrl == Either || (binding.ctrl == Yes) == ctrl))
                return entry.command;
    return std::nullopt;
}

int keyCodeFor(int qtKey, bool keypad, std::uint32_t nativeScanCode) {
#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN)
    // The default scan code 0 matches neither constant and leaves the decision to the switch.
    if (nativeScanCode == kScanDigit0) return vk::Digit0;
    if (nativeScanCode == kScanKeypad0) return vk::Numpad0;
#else
    (void)nativeScanCode;
#endif
    switch (qtKey) {
    case Qt::Key_Left:
        return vk::Left;
    case Qt::Key_Up:
        return vk::Up;
    case Qt::Key_Right:
        return vk::Right;
    case Qt::Key_Down:
        return vk::Down;
    case Qt::Key_Delete:
        return vk::Delete;
    case Qt::Key_F5:
        return vk::F5;
    case Qt::Key_0:
        return keypad ? vk::Numpad0 : vk::Digit0;
    case Qt::Key_Insert: // the keypad's 0 with Shift (or Num Lock off)
        return keypad ? vk::Numpad0 : 0;
    case Qt::Key_Plus:
        return keypad ? vk::Add : 0;
    case Qt::Key_Minus:
        return keypad ? vk::Subtract : 0;
    case Qt::Key_G:
        return vk::G;
    case Qt::Key_I:
        return vk::I;
    case Qt::Key_K:
        return vk::K;
    case Qt::Key_O:
        return vk::O;
    case Qt::Key_P:
        return vk::P;
    case Qt::Key_U:
        return vk::U;
    default:
        return 0;
    }
}
