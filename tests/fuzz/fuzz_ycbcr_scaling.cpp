// Planes as a decoder gives them made smaller and converted to RGB. The first bytes lay the
// planes out (sample depth, grey or colour, halved chroma across and down, the matrix and
// range, the luma size, the padding of each row in samples, the size asked for); the rest are the
// samples, repeated to fill the planes.
#include "fuzz_input.h"

#include "platform/codecs/heif/ycbcr_scaling.h"

#include <algorithm>
#include <vector>

namespace {

constexpr size_t kLayoutBytes = 10;
constexpr int kMaxSide = 256;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > fuzz::kMaxInput || size <= kLayoutBytes) return -1;
    platform::YCbCrPlanes planes;
    planes.bits = 8 + data[0] % 9;
    planes.grey = data[1] & 1;
    const bool halvedAcross = data[1] & 2;
    const bool halvedDown = data[1] & 4;
    platform::YCbCrCoding coding;
    coding.fullRange = data[1] & 8;
    coding.matrix = data[2] % 16;
    const QSize luma(1 + (data[3] << 8 | data[4]) % kMaxSide,
                     1 + (data[5] << 8 | data[6]) % kMaxSide);
    const int paddingSamples = data[7] % 32;
    const QSize asked(1 + data[8] % luma.width(), 1 + data[9] % luma.height());
    const int sampleBytes = planes.bits > 8 ? 2 : 1;
    const uint8_t* samples = data + kLayoutBytes;
    const size_t sampleCount = size - kLayoutBytes;
    const uint32_t top = (uint32_t(1) << planes.bits) - 1;

    std::vector<uint8_t> storage[3];
    size_t next = 0;
    for (int c = 0; c < (planes.grey ? 1 : 3); ++c) {
        const bool chroma = c > 0;
        const QSize side((chroma && halvedAcross) ? (luma.width() + 1) / 2 : luma.width(),
                         (chroma && halvedDown) ? (luma.height() + 1) / 2 : luma.height());
        // Rows begin on a whole sample, as a decoder lays them out.
        const int stride = (side.width() + paddingSamples) * sampleBytes;
        storage[c].resize(size_t(stride) * size_t(side.height()));
        for (int y = 0; y < side.height(); ++y) {
            uint8_t* row = storage[c].data() + size_t(y) * size_t(stride);
            for (int x = 0; x < side.width(); ++x) {
                // A decoder's samples lie within their depth.
                uint32_t value = samples[next++ % sampleCount];
                if (sampleBytes == 2) value = (value << 8 | samples[next++ % sampleCount]) & top;
                if (sampleBytes == 2) {
                    const uint16_t sample = uint16_t(value);
                    std::copy_n(reinterpret_cast<const uint8_t*>(&sample), 2, row + x * 2);
                } else {
                    row[x] = uint8_t(value);
                }
            }
        }
        planes.data[c] = storage[c].data();
        planes.stride[c] = stride;
        planes.size[c] = side;
    }
    (void)platform::scaledToRgb(planes, coding, asked);
    return 0;
}
