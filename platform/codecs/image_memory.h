#pragma once

#include "platform/codecs/room.h"

#include <QImage>

namespace platform {

// A blank picture of size and format whose pixels lie in memory of their own, mapped in
// large pages where the system offers them. A picture of tens of megabytes otherwise
// costs one page fault for every 4 KiB the decoder first writes, which on some machines
// takes longer than decoding itself. The pixels start zeroed. A null picture comes back
// for a small picture, where the allocator's own memory serves as well, and when the
// memory cannot be mapped. It is returned to the system when the last copy goes.
QImage largeImage(QSize size, QImage::Format format);

} // namespace platform
