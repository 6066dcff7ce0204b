#pragma once

#include "platform/codecs/room.h"

#include <QByteArray>

namespace platform {

// How many pixels the LZW-coded data of one GIF picture decodes to (codes, the bytes of
// its data blocks joined; codeSize, the minimum code size before them), up to its end
// code, the end of the data or the first code that cannot be decoded. Only counts: no
// pixel is made, so checking a large animation costs a small part of decoding it.
qint64 gifCodedPixels(int codeSize, const QByteArray& codes);

} // namespace platform
