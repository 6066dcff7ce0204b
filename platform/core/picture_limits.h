#pragma once

#include "platform/core/room.h"

namespace platform {

// Largest decoded picture we accept, in MiB (a 12000 x 8000 photo needs 366 MiB).
inline constexpr int kDecodeLimitMiB = 1024;

} // namespace platform
