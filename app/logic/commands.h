#pragma once

#include <array>
#include <cstdint>
#include <optional>

// The fifteen commands of the main window, in the order of their tool bar buttons.
enum class Command {
    Open,
    Fit,
    ZoomIn,
    ZoomOut,
    Reload,
    Previous,
    Next,
    RotateLeft,
    RotateRight,
    Resize,
    FlipVertical,
    FlipHorizontal,
    Convert,
    Delete,
    Print,
};
inline constexpr int kCommandCount = 15;

// Key codes as the key map counts them (the classic virtual key numbers).
namespace vk {
inline constexpr int Left = 37, Up = 38, Right = 39, Down = 40, Delete = 46;
inline constexpr int Digit0 = 48, Numpad0 = 96, Add = 107, Subtract = 109, F5 = 116;
inline constexpr int G = 71, I = 73, K = 75, O = 79, P = 80, U = 85;
} // namespace vk

// When a key runs its command: only with Ctrl held, only without, or either way. Shift
// and Alt are never looked at.
enum class WithCtrl : std::uint8_t { Yes, No, Either };
struct KeyBinding {
    int code = 0; // 0: no key
    WithCtrl ctrl = WithCtrl::Either;
};

// When a command's button is enabled once an operation has ended: always, while a
// picture is on show, or while FileList is not empty.
enum class EnabledWhen : std::uint8_t { Always, Picture, List };

// Whether a button is enabled, with a picture on show or not and FileList empty or not.
constexpr bool commandEnabled(EnabledWhen when, bool picture, bool list) {
    switch (when) {
    case EnabledWhen::Always:
        return true;
    case EnabledWhen::Picture:
        return picture;
    case EnabledWhen::List:
        return list;
    }
    return false;
}

// Everything about one command that the window is built from.
struct CommandEntry {
    Command command;
    const char* button;      // the tool bar button's name
    const char* hint;        // its tool tip, UTF-8
    int designLeft;          // its left edge as the window is designed
    int gapBefore;           // its left edge after a resize, from the button before it
    EnabledWhen enabledWhen; // when its button is enabled after an operation
    std::array<KeyBinding, 4> keys;
};

// The command table, in the order of Command and of the tool bar.
// clang-format off
inline constexpr std::array<CommandEntry, kCommandCount> kCommands = {{
    {Command::Open, "Button1", "Bild öffnen...       Strg+O", 16, 10,
     EnabledWhen::Always, {{{vk::O, WithCtrl::Yes}}}},
    {Command::Fit, "SpeedButton3", "Ins Fenster anpassen     Strg+0", 128, 70,
     EnabledWhen::Picture, {{{vk::Digit0, WithCtrl::Yes}, {vk::Numpad0, WithCtrl::Yes}}}},
    {Command::ZoomIn, "Button2", "Vergrößern    Strg+\"+\"", 162, 30,
     EnabledWhen::Picture, {{{vk::Add, WithCtrl::Either}, {vk::Up, WithCtrl::Either}}}},
    {Command::ZoomOut, "Button3", "Verkleinern     Strg+\"-\"", 198, 30,
     EnabledWhen::Picture, {{{vk::Subtract, WithCtrl::Either}, {vk::Down, WithCtrl::Either}}}},
    {Command::Reload, "SpeedButton8", "Bild neu laden    F5", 232, 70,
     EnabledWhen::Picture, {{{vk::F5, WithCtrl::Either}}}},
    {Command::Previous, "SpeedButton4", "Vorheriges Bild     <-", 280, 70,
     EnabledWhen::List, {{{vk::Left, WithCtrl::Either}}}},
    {Command::Next, "SpeedButton5", "Nächstes Bild     ->", 312, 30,
     EnabledWhen::List, {{{vk::Right, WithCtrl::Either}}}},
    {Command::RotateLeft, "SpeedButton1", "Gegen Uhrzeiger drehen     Strg+G", 360, 70,
     EnabledWhen::Picture, {{{vk::G, WithCtrl::Yes}}}},
    {Command::RotateRight, "SpeedButton2", "In Uhrzeiger drehen     Strg+U", 392, 30,
     EnabledWhen::Picture, {{{vk::U, WithCtrl::Yes}}}},
    {Command::Resize, "SpeedButton7", "Größe ändern     Strg+I", 424, 30,
     EnabledWhen::Picture, {{{vk::I, WithCtrl::Yes}}}},
    {Command::FlipVertical, "Button6", "Bild vertikal spiegeln", 456, 30,
     EnabledWhen::Picture, {}},
    {Command::FlipHorizontal, "Button7", "Bild horizontal spiegeln", 488, 30,
     EnabledWhen::Picture, {}},
    {Command::Convert, "Button5", "Bild Format konvertieren       <Strg>+<K>", 520, 30,
     EnabledWhen::Picture, {{{vk::K, WithCtrl::Yes}}}},
    {Command::Delete, "SpeedButton6", "Bild löschen     Entf", 552, 30,
     EnabledWhen::Picture, {{{vk::Delete, WithCtrl::Either}}}},
    {Command::Print, "Button4", "Drucken     Strg+P", 616, 70,
     EnabledWhen::Picture, {{{vk::P, WithCtrl::Yes}}}},
}};
// clang-format on

constexpr bool commandTableInOrder() {
    for (int i = 0; i < kCommandCount; ++i)
        if (static_cast<int>(kCommands[std::size_t(i)].command) != i) return false;
    return true;
}
static_assert(commandTableInOrder(), "the command table follows the order of Command");

inline const CommandEntry& commandEntry(Command command) {
    return kCommands[static_cast<std::size_t>(command)];
}

// The command a key runs with Ctrl held or not; none for a key without a command.
std::optional<Command> commandForKey(int keyCode, bool ctrl);

// The key code of a key press: the physical key where the platform tells it (the digit
// row's 0 counts as 0 whatever Shift and the layout make of it), else the Qt key;
// keypad tells the numeric keypad's keys apart. 0 for keys the map has no use for.
int keyCodeFor(int qtKey, bool keypad, std::uint32_t nativeScanCode = 0);
