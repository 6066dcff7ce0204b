#pragma once

#include "platform/codecs/room.h"

#include <QByteArray>
#include <array>
#include <optional>

class QImage;
class QIODevice;

namespace platform {

// How a JPEG file codes its picture, as far as a new encoding of the picture can keep it.
struct JpegSettings {
    // Sampling factors of a component: how many of its blocks an MCU holds across and down.
    struct Sampling {
        int across = 1;
        int down = 1;
        bool operator==(const Sampling&) const = default;
    };
    // The standard tables scaled as the IJG encoder scales them, 1 to 100.
    int quality = 95;
    // 1 for a grey picture, else 3 (luminance and the two chroma components).
    int componentCount = 3;
    std::array<Sampling, 3> sampling{{{2, 2}, {1, 1}, {1, 1}}};
    bool progressive = false;
    bool arithmetic = false;

    // The same settings for the picture turned a quarter: across and down exchanged.
    JpegSettings transposed() const;
};

// The settings that keep what the JPEG file jpeg has: each component's sampling, progressive
// and arithmetic coding, and the lowest quality whose tables quantise no frequency of any
// component more coarsely than the file's own tables do. Nothing when libjpeg cannot read
// the file's header.
std::optional<JpegSettings> jpegSettingsOf(const QByteArray& jpeg);

// Encodes picture as a JPEG file with settings onto device, with the picture's resolution
// and its colour space's profile. Returns 0, or the error number of the failure: EINVAL
// for an empty picture, EFBIG for one larger than a JPEG can hold, ENOMEM, or EIO when the
// encoder gave up or the device could not be written.
int encodeJpeg(const QImage& picture, const JpegSettings& settings, QIODevice& device);

} // namespace platform
