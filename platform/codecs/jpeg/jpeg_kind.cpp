#include "platform/codecs/jpeg/jpeg_kind.h"

#include "platform/codecs/colour/icc_extract.h"
#include "platform/codecs/image_writer.h"
#include "platform/codecs/jpeg/cmyk_jpeg.h"
#include "platform/codecs/jpeg/jpeg_transform.h"
#include "platform/codecs/metadata.h"

#include <cerrno>
#include <cstring>

namespace platform {
namespace {

// A progressive JPEG normally has about ten scans. Each scan makes the decoder go over the
// whole picture again, so a small file repeating one scan thousands of times decodes for
// seconds; no real picture needs more than this.
constexpr int kMaxJpegScans = 100;

// Largest width or height a JPEG file can describe.
constexpr int kMaxJpegSide = 65500;

// What walking a JPEG's structure finds: how many scans it holds, and whether it reaches
// its end-of-image marker.
struct JpegStructure {
    int scans = 0;
    bool reachesEnd = false;
};

// Walks a JPEG's marker segments by their lengths and each scan's coded data to the marker
// that ends it, stopping once there are more than scanLimit scans. Metadata segments are
// skipped whole, so the bytes of a large colour profile or of a thumbnail inside them
// (its own scan and end marker) do not count; bytes after the end do not matter.
JpegStructure walkJpeg(const QByteArray& data, int scanLimit) {
    JpegStructure found;
    const auto* p = reinterpret_cast<const uchar*>(data.constData());
    const qsizetype n = data.size();
    if (n < 4 || p[0] != 0xFF || p[1] != 0xD8) return found;
    qsizetype at = 2;
    while (at + 1 < n) {
        if (p[at] != 0xFF) { // stray bytes before a marker, which decoders skip too
            ++at;
            continue;
        }
        const uchar marker = p[at + 1];
        if (marker == 0xFF) { // a fill byte
            ++at;
            continue;
        }
        at += 2;
        if (marker == 0xD9) {
            found.reachesEnd = true;
            return found;
        }
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue; // no length
        if (n - at < 2) return found;
        at += (qsizetype(p[at]) << 8) | p[at + 1];
        if (marker != 0xDA) continue;
        if (++found.scans > scanLimit) return found;
        // The coded data of a scan: an FF is followed by 00, a restart marker, or the
        // marker after the scan.
        while (at < n) {
            const auto* ff = static_cast<const uchar*>(std::memchr(p + at, 0xFF, size_t(n - at)));
            if (!ff || ff + 1 >= p + n) return found;
            at = ff - p;
            const uchar next = p[at + 1];
            if (next != 0x00 && !(next >= 0xD0 && next <= 0xD7) && next != 0xFF) break;
            at += next == 0xFF ? 1 : 2;
        }
    }
    return found;
}

class JpegKind final : public PictureKind {
public:
    JpegKind() : PictureKind(kindForFormat(PictureFormat::Jpeg)) {}

    void readHeader(PictureFile& file) const override {
        const JpegStructure jpeg = walkJpeg(file.data, kMaxJpegScans);
        if (jpeg.scans > kMaxJpegScans)
            file.error = {LoadError::Refused,
                          QStringLiteral("JPEG with more than %1 scans").arg(kMaxJpegScans)};
        else if (!jpeg.reachesEnd)
            file.error = {LoadError::Damaged, QStringLiteral("JPEG without its end")};
        else
            qtcodec::readHeader(file);
    }
    bool decodesScaled() const override { return true; }
    Decoded decode(const PictureFile& file, QSize scaledTo) const override {
        // Qt reads a CMYK JPEG with the plain ink formula and without its profile. Ours
        // scales where Qt's reader would, to the same size.
        const QSize stored = qtcodec::storedScaledTo(file, scaledTo);
        const QSize storedTo = stored.isValid() ? stored : scaledTo;
        if (std::optional<QImage> cmyk = readCmykJpeg(file.data, storedTo, file.orientation)) {
            if (cmyk->isNull())
                return {QImage(), {LoadError::Damaged, QStringLiteral("CMYK JPEG data damaged")}};
            // Its pixels are in sRGB now, so it carries no profile to convert again.
            return Decoded{std::move(*cmyk), {}, {}};
        }
        return PictureKind::decode(file, scaledTo);
    }
    QByteArray profile(const QByteArray& data) const override { return jpegProfile(data); }

    bool takesMetadata() const override { return true; }
    int encode(const QImage& picture, int quality, QIODevice& device) const override {
        if (picture.width() > kMaxJpegSide || picture.height() > kMaxJpegSide) return EFBIG;
        return qtcodec::write(picture, "jpeg", device, qBound(1, quality, 100));
    }
    LosslessMove losslessMove() const override { return LosslessMove::OverItself; }
    std::optional<int> writeMoved(const QString& source, Move move, const QString& target,
                                  const Replacing& replacing) const override {
        if (source != target) return std::nullopt;
        return rewriteJpegLosslessly(target, move, replacing);
    }
    std::optional<Recoded> writeCodedAsBefore(const QImage& picture, const QString& source,
                                              Move move,
                                              const Replacing& replacing) const override {
        const std::optional<JpegSettings> coding = codingForMoved(source, move);
        if (!coding) return std::nullopt;
        return Recoded{writeJpeg(picture, source, *coding, Metadata::readFrom(source), replacing),
                       coding->quality};
    }
};

} // namespace

const PictureKind& jpegKind() {
    static const JpegKind kind;
    return kind;
}

} // namespace platform
