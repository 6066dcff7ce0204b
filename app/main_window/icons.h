#pragma once

#include "app/logic/commands.h"

#include <QIcon>

// The viewer's own command glyphs, drawn as vector shapes so that they stay crisp at
// every screen density. One icon per command; the same icons serve the tool bar and the
// popup menu.
namespace icons {

using ::Command;

QIcon commandIcon(Command command);
// The window and application icon: a lynx head.
QIcon applicationIcon();

} // namespace icons
