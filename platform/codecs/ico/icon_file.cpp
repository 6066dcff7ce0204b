#include "platform/codecs/ico/icon_file.h"

#include <QtEndian>

namespace platform {
namespace {

constexpr qsizetype kDirectory = 6; // reserved, type, count
constexpr qsizetype kEntry = 16;

// An icon image's size and bits a pixel, as its own data says where it can: the header of
// a PNG or bitmap image, else the directory entry (where 0 stands for 256 pixels).
struct IconImage {
    quint64 area = 0; // two sides of up to 32 bits each
    int depth = 0;
};

IconImage imageAt(const QByteArray& data, qsizetype entry) {
    const auto* p = reinterpret_cast<const uchar*>(data.constData()) + entry;
    IconImage image;
    image.area = quint64(p[0] ? p[0] : 256) * (p[1] ? p[1] : 256);
    image.depth = qFromLittleEndian<quint16>(p + 6);
    const quint32 at = qFromLittleEndian<quint32>(p + 12);
    if (at >= quint32(data.size()) || data.size() - at < 26) return image;
    const QByteArray head = data.mid(at, 26);
    const auto* h = reinterpret_cast<const uchar*>(head.constData());
    if (head.startsWith("\x89PNG\r\n\x1a\n")) {
        static constexpr int kChannels[7] = {1, 0, 3, 1, 2, 0, 4};
        image.area = quint64(qFromBigEndian<quint32>(h + 16)) * qFromBigEndian<quint32>(h + 20);
        image.depth = h[24] * (h[25] <= 6 ? kChannels[h[25]] : 0);
    } else if (qFromLittleEndian<quint32>(h) >= 40) {
        image.depth = qFromLittleEndian<quint16>(h + 14);
    }
    return image;
}

} // namespace

int largestIconImage(const QByteArray& data) {
    if (data.size() < kDirectory) return 0;
    const int count = qFromLittleEndian<quint16>(data.constData() + 4);
    int best = 0;
    IconImage bestImage;
    for (int i = 0; i < count && kDirectory + kEntry * (i + 1) <= data.size(); ++i) {
        const IconImage image = imageAt(data, kDirectory + kEntry * i);
        if (image.area > bestImage.area ||
            (image.area == bestImage.area && image.depth > bestImage.depth)) {
            best = i;
            bestImage = image;
        }
    }
    return best;
}

} // namespace platform
