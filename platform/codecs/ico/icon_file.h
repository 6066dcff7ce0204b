#pragma once

#include "platform/codecs/room.h"

#include <QByteArray>

namespace platform {

// Which image of an icon file to show: the largest, and of those the deepest in colour
// (the first of equals). 0 for a file with one image or a directory that cannot be read.
int largestIconImage(const QByteArray& data);

} // namespace platform
