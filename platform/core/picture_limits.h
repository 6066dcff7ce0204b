#pragma once

#include "platform/core/room.h"

namespace platform {

// Largest decoded picture we accept, in MiB (a 12000 x 8000 photo needs 366 MiB).
inline constexpr int kDecodeLimitMiB = 1024;

// Largest width and height of an icon: its directory holds each in one byte, 0 for 256.
inline constexpr int kMaxIconSide = 256;

} // namespace platform
