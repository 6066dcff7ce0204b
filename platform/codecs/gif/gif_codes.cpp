/*
 * Follows the LZW codes of a GIF picture but keeps only the length of each code's string, which is
 * enough because a new string is the previous one plus one pixel.
 */
#include "platform/codecs/gif/gif_codes.h"

#include <array>

namespace platform {

qint64 gifCodedPixels(int codeSize, const QByteArray& codes) {
    constexpr int kMaxCodes = 4096;
    // A size of 11 starts with codes of 12 bits, the widest that the table of 4096 entries covers.
    if (codeSize < 1 || codeSize > 11) return 0;
    const int clear = 1 << codeSize;
    const int end = clear + 1;
    // The length of the string each code stands for.
    std::array<qint64, kMaxCodes> length{};
    for (int i = 0; i < clear; ++i)
        length[size_t(i)] = 1;
    int width = codeSize + 1;
    int next = clear + 2;
    int previous = -1;
    qint64 pixels = 0;
    quint32 bits = 0;
    int held = 0;
    const auto* p = reinterpret_cast<const uchar*>(codes.constData());
    for (qsizetype at = 0;;) {
        while (held < width && at < codes.size()) {
            bits |= quint32(p[at++]) << held;
            held += 8;
        }
        if (held < width) return pixels;
        const int code = int(bits & ((1u << width) - 1));
        bits >>= width;
        held -= width;
        if (code == clear) {
            width = codeSize + 1;
            next = clear + 2;
            previous = -1;
            continue;
        }
        if (code == end) return pixels;
        qint64 produced;
        if (previous < 0) {
            if (code > clear) return pixels; // nothing defined yet
            produced = 1;
        } else if (code < next && code != clear && code != end) {
            produced = length[size_t(code)];
        } else if (code == next) {
            // This code names the entry defined just below: the previous string followed by its
            // own first pixel.
            produced = length[size_t(previous)] + 1;
        } else {
            return pixels; // a code not yet defined: the data is damaged from here on
        }
        pixels += produced;
        if (previous >= 0 && next < kMaxCodes) {
            length[size_t(next)] = length[size_t(previous)] + 1;
            ++next;
            // With codeSize 2, codes start at 3 bits and entry 6; once 6 and 7 are defined, next
            // is 8 and codes take 4 bits.
            if (next == (1 << width) && width < 12) ++width;
        }
        previous = code;
    }
}

} // namespace platform
