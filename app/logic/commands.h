#pragma once

#include <optional>

// The fifteen commands of the main window, and which key runs which.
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

// The command a key runs: the Ctrl group when Ctrl is held, the plain group otherwise,
// then Delete and F5 with any modifiers. Shift and Alt are not looked at.
std::optional<Command> commandForKey(int keyCode, bool ctrl);

// The key code of a Qt key; keypad tells the numeric keypad's keys apart. 0 for keys
// the map has no use for.
int keyCodeFor(int qtKey, bool keypad);
