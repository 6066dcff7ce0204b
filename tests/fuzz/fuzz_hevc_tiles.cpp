// The HEVC tile decoder of a grid's first paint, and its planes made smaller. The input is a
// tile as the grid reader hands it over: two bytes (big-endian) giving the length of the
// parameter sets, the parameter sets, then the coded units, each unit behind a four-byte
// length.
#include "fuzz_input.h"

#include "platform/codecs/heif/hevc_tiles.h"

#include <algorithm>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > fuzz::kMaxInput || size < 2) return -1;
    const size_t setsLength = std::min(size - 2, size_t(data[0]) << 8 | data[1]);
    const QByteArray sets = fuzz::bytesOf(data + 2, setsLength);
    const QByteArray units = fuzz::bytesOf(data + 2 + setsLength, size - 2 - setsLength);
    const std::unique_ptr<platform::HevcTile> tile = platform::decodeHevcTile(sets, units);
    if (!tile) return 0;
    const platform::YCbCrPlanes planes = tile->planes();
    const QSize full = planes.size[0];
    const QSize smaller(std::max(1, full.width() / 3), std::max(1, full.height() / 3));
    (void)platform::scaledToRgb(planes, tile->coding(), smaller);
    (void)platform::scaledToRgb(planes, tile->coding(), full);
    return 0;
}
