#include "app/logic/commands.h"

#include <Qt>

std::optional<Command> commandForKey(int key, bool ctrl) {
    if (ctrl) {
        switch (key) {
        case vk::O:
            return Command::Open;
        case vk::Digit0:
        case vk::Numpad0:
            return Command::Fit;
        case vk::Add:
        case vk::Up:
            return Command::ZoomIn;
        case vk::Subtract:
        case vk::Down:
            return Command::ZoomOut;
        case vk::Left:
            return Command::Previous;
        case vk::Right:
            return Command::Next;
        case vk::I:
            return Command::Resize;
        case vk::P:
            return Command::Print;
        case vk::G:
            return Command::RotateLeft;
        case vk::U:
            return Command::RotateRight;
        case vk::K:
            return Command::Convert;
        default:
            break;
        }
    } else {
        switch (key) {
        case vk::Left:
            return Command::Previous;
        case vk::Right:
            return Command::Next;
        case vk::Up:
        case vk::Add:
            return Command::ZoomIn;
        case vk::Down:
        case vk::Subtract:
            return Command::ZoomOut;
        default:
            break;
        }
    }
    if (key == vk::Delete) return Command::Delete;
    if (key == vk::F5) return Command::Reload;
    return std::nullopt;
}

int keyCodeFor(int qtKey, bool keypad) {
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
