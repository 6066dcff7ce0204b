/*
 * Finds the ICC profile a picture file carries by walking the file's own structure, without
 * decoding the picture. Each public function at the end wraps the data in a Bytes view and hands
 * it to the parser of the same name in the anonymous namespace, which the argument type selects.
 * The parsers test a range with has() or matches() before they read from it, and give an empty
 * array as soon as the structure breaks. Only PNG needs more: its profile is inflated with zlib,
 * or built with lcms2 from chunks that describe the colours.
 */
#include "platform/codecs/colour/icc_extract.h"

#include "platform/codecs/colour/colour_transform.h"

#include <QtEndian>

#include <lcms2.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>

namespace platform {
namespace {

// The bytes of a file, read with every offset checked against its end.
class Bytes {
public:
    // Keeps only a pointer, so the array must outlive this view; slice() is what makes a copy.
    explicit Bytes(const QByteArray& data)
        : p_(reinterpret_cast<const uchar*>(data.constData())), n_(data.size()) {}
    qsizetype size() const { return n_; }
    // Compares count with what is left instead of adding at and count, which could overflow. With
    // 10 bytes, has(8, 2) holds and has(8, 3) does not; a count of 0 at the very end holds.
    bool has(qsizetype at, qsizetype count) const {
        return at >= 0 && count >= 0 && at <= n_ && count <= n_ - at;
    }
    // This and the number readers below check nothing: the caller must have asked has() for the
    // range first.
    uchar at(qsizetype i) const { return p_[i]; }
    // The text ends at its first zero byte, so a zero that belongs to a signature has to be tested
    // separately.
    bool matches(qsizetype at, const char* text) const {
        const auto length = qsizetype(std::strlen(text));
        return has(at, length) && std::memcmp(p_ + at, text, size_t(length)) == 0;
    }
    quint32 be32(qsizetype at) const { return qFromBigEndian<quint32>(p_ + at); }
    quint16 be16(qsizetype at) const { return qFromBigEndian<quint16>(p_ + at); }
    quint32 le32(qsizetype at) const { return qFromLittleEndian<quint32>(p_ + at); }
    quint16 le16(qsizetype at) const { return qFromLittleEndian<quint16>(p_ + at); }
    QByteArray slice(qsizetype at, qsizetype count) const {
        return QByteArray(reinterpret_cast<const char*>(p_ + at), count);
    }

private:
    const uchar* p_;
    qsizetype n_;
};

// APP2 segments "ICC_PROFILE\0", each with its sequence number, before the first scan.
QByteArray jpegProfile(const Bytes& b) {
    // Keyed by sequence number, so the parts join in order even when the file holds them in
    // another.
    std::map<int, QByteArray> parts;
    qsizetype at = 2;
    while (b.has(at, 4) && b.at(at) == 0xFF) {
        const uchar marker = b.at(at + 1);
        if (marker == 0xFF) { // a fill byte
            ++at;
            continue;
        }
        // After the start of scan come coded pixels, which cannot be walked as segments.
        if (marker == 0xDA || marker == 0xD9) break;
        // The length counts its own two bytes but not the marker's two, hence the step of 2 +
        // length below.
        const qsizetype length = b.be16(at + 2);
        if (length < 2 || !b.has(at + 2, length)) break;
        constexpr qsizetype kHeader = 14; // the name, its zero, sequence number, count
        if (marker == 0xE2 && length >= 2 + kHeader && b.matches(at + 4, "ICC_PROFILE") &&
            b.at(at + 4 + 11) == 0) {
            const int sequence = b.at(at + 4 + 12);
            // A repeated sequence number keeps the part seen first.
            parts.try_emplace(sequence, b.slice(at + 4 + kHeader, length - 2 - kHeader));
        }
        at += 2 + length;
    }
    QByteArray icc;
    for (const auto& [sequence, part] : parts) {
        if (icc.size() + part.size() > colour::kMaxProfileBytes) return {};
        icc += part;
    }
    return icc;
}

// zlib data inflated, at most colour::kMaxProfileBytes; empty when damaged or larger.
QByteArray inflated(const QByteArray& compressed) {
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK) return {};
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.constData()));
    stream.avail_in = uInt(compressed.size());
    QByteArray out;
    int result = Z_OK;
    while (result == Z_OK) {
        const qsizetype done = out.size();
        // Doubles the buffer each time it fills: 4096, 8192, 16384 bytes and so on. Breaking at
        // the limit leaves result at Z_OK, which counts as failure below.
        const qsizetype chunk = std::max<qsizetype>(4096, done);
        if (done + chunk > colour::kMaxProfileBytes + 1) break;
        out.resize(done + chunk);
        stream.next_out = reinterpret_cast<Bytef*>(out.data() + done);
        stream.avail_out = uInt(chunk);
        result = inflate(&stream, Z_NO_FLUSH);
        // Cut back to the bytes produced, so that the next round appends right after them. Input
        // that ends early stops the loop with Z_BUF_ERROR once inflate can make no progress.
        out.resize(done + chunk - stream.avail_out);
    }
    inflateEnd(&stream);
    return result == Z_STREAM_END ? out : QByteArray();
}

// A profile that does what a PNG's cHRM and gAMA chunks say: sRGB's primaries and white
// where cHRM is missing, sRGB's curve where gAMA is.
QByteArray profileFromChunks(const Bytes& b, qsizetype chrm, qsizetype gama) {
    cmsCIExyY white{0.3127, 0.3290, 1.0};
    cmsCIExyYTRIPLE primaries{{0.64, 0.33, 1.0}, {0.30, 0.60, 1.0}, {0.15, 0.06, 1.0}};
    if (chrm >= 0) {
        // PNG stores these numbers times 100000, so 31270 is 0.3127. The order is white, red,
        // green, blue, each as x and y; the caller has checked that all 32 bytes are there.
        auto value = [&](int i) { return b.be32(chrm + 4 * i) / 100000.0; };
        white = {value(0), value(1), 1.0};
        primaries = {
            {value(2), value(3), 1.0}, {value(4), value(5), 1.0}, {value(6), value(7), 1.0}};
    }
    cmsToneCurve* curve = nullptr;
    if (gama >= 0) {
        const quint32 gamma = b.be32(gama);
        if (gamma == 0) return {};
        // gAMA holds the encoding exponent and the curve needs its inverse: 45455 gives about 2.2.
        curve = cmsBuildGamma(nullptr, 100000.0 / gamma);
    } else {
        // In lcms2's type 4 order g, a, b, c, d: (aX + b)^g from d upwards, cX below it.
        const double srgb[] = {2.4, 1.0 / 1.055, 0.055 / 1.055, 1.0 / 12.92, 0.04045};
        curve = cmsBuildParametricToneCurve(nullptr, 4, srgb);
    }
    if (!curve) return {};
    cmsToneCurve* curves[] = {curve, curve, curve};
    cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
    // Freed once, although it stands for three channels; the profile holds its own copies.
    cmsFreeToneCurve(curve);
    if (!profile) return {};
    QByteArray icc;
    cmsUInt32Number size = 0;
    // The first call, without a buffer, only reports the size needed.
    if (cmsSaveProfileToMem(profile, nullptr, &size)) {
        icc.resize(qsizetype(size));
        if (!cmsSaveProfileToMem(profile, icc.data(), &size)) icc.clear();
    }
    cmsCloseProfile(profile);
    return icc;
}

// The iCCP chunk's profile; the sRGB chunk means sRGB; else cHRM and gAMA, where the
// gamma is not simply sRGB's usual stand-in 1/2.2 with sRGB's own primaries.
QByteArray pngProfile(const Bytes& b) {
    qsizetype at = 8;
    qsizetype chrm = -1;
    qsizetype gama = -1;
    while (b.has(at, 8)) {
        const qsizetype length = b.be32(at);
        const qsizetype data = at + 8;
        if (!b.has(data, length) || b.matches(at + 4, "IDAT") || b.matches(at + 4, "IEND")) break;
        if (b.matches(at + 4, "sRGB")) return {};
        if (b.matches(at + 4, "iCCP")) {
            // A name of 1 to 79 bytes, its zero, the compression method 0, the zlib data.
            qsizetype name = 0;
            while (name < std::min<qsizetype>(length, 80) && b.at(data + name) != 0)
                ++name;
            // The test of name + 2 comes first, as it keeps the read of the method byte inside the
            // chunk.
            if (name == 0 || name + 2 > length || b.at(data + name + 1) != 0) return {};
            return inflated(b.slice(data + name + 2, length - name - 2));
        }
        // The exact lengths matter, since profileFromChunks reads these values without a check.
        if (b.matches(at + 4, "cHRM") && length == 32) chrm = data;
        if (b.matches(at + 4, "gAMA") && length == 4) gama = data;
        // Steps over the chunk's checksum of four bytes, which is not verified.
        at = data + length + 4;
    }
    if (chrm < 0 && (gama < 0 || std::abs(qint64(b.be32(gama)) - 45455) <= 100)) return {};
    return profileFromChunks(b, chrm, gama);
}

// Tag 34675 of the first directory.
QByteArray tiffProfile(const Bytes& b) {
    if (!b.has(0, 8)) return {};
    const bool little = b.matches(0, "II");
    if (!little && !b.matches(0, "MM")) return {};
    // Every number after the byte order mark is read through these two, in the file's own order.
    auto u16 = [&](qsizetype at) { return little ? b.le16(at) : b.be16(at); };
    auto u32 = [&](qsizetype at) { return little ? b.le32(at) : b.be32(at); };
    if (u16(2) != 42) return {};
    const qsizetype directory = u32(4);
    if (!b.has(directory, 2)) return {};
    const int entries = u16(directory);
    for (int i = 0; i < entries; ++i) {
        // The directory is a count of two bytes, then entries of 12: the third entry starts at
        // directory + 26.
        const qsizetype entry = directory + 2 + 12 * qsizetype(i);
        if (!b.has(entry, 12)) return {};
        if (u16(entry) != 34675) continue;
        const int type = u16(entry + 2);
        const qsizetype count = u32(entry + 4);
        const qsizetype offset = u32(entry + 8);
        // Both types have one byte per value, so count is a length in bytes. Up to 4 bytes would
        // lie in the entry itself, where offset would be no offset.
        if ((type != 1 && type != 7) || count <= 4 || count > colour::kMaxProfileBytes ||
            !b.has(offset, count))
            return {};
        return b.slice(offset, count);
    }
    return {};
}

// The data sub-blocks after the application extension "ICCRGBG1" "012".
QByteArray gifProfile(const Bytes& b) {
    if (!b.has(0, 13)) return {};
    // The low three bits n mean 2^(n + 1) colours of three bytes: flags 0xF7 give 768 bytes.
    auto colourTable = [](uchar flags) { return flags & 0x80 ? 3 * (2 << (flags & 7)) : 0; };
    qsizetype at = 13 + colourTable(b.at(10));
    // Moves the shared position past a chain of sub-blocks. True only when the chain's closing
    // zero length was reached.
    auto subBlocks = [&](QByteArray* into) {
        while (b.has(at, 1)) {
            const uchar length = b.at(at++);
            if (length == 0) return true;
            if (!b.has(at, length)) return false;
            if (into) *into += b.slice(at, length);
            at += length;
        }
        return false;
    };
    while (b.has(at, 1)) {
        const uchar block = b.at(at++);
        if (block == 0x21 && b.has(at, 1)) {
            const bool application = b.at(at++) == 0xFF;
            if (application && b.has(at, 12) && b.at(at) == 11 &&
                b.matches(at + 1, "ICCRGBG1012")) {
                at += 12;
                QByteArray icc;
                return subBlocks(&icc) ? icc : QByteArray();
            }
        } else if (block == 0x2C && b.has(at, 10)) {
            // Nine descriptor bytes, whose last is the flags, the local colour table, and the
            // minimum code size; the coded pixels are then skipped as sub-blocks.
            at += 9 + colourTable(b.at(at + 8)) + 1;
        } else {
            return {};
        }
        if (!subBlocks(nullptr)) return {};
    }
    return {};
}

} // namespace

QByteArray jpegProfile(const QByteArray& data) {
    const Bytes bytes(data);
    return bytes.matches(0, "\xFF\xD8") ? jpegProfile(bytes) : QByteArray();
}

QByteArray pngProfile(const QByteArray& data) {
    const Bytes bytes(data);
    return bytes.matches(0, "\x89PNG\r\n\x1a\n") ? pngProfile(bytes) : QByteArray();
}

QByteArray tiffProfile(const QByteArray& data) {
    return tiffProfile(Bytes(data));
}

QByteArray gifProfile(const QByteArray& data) {
    const Bytes bytes(data);
    return bytes.matches(0, "GIF8") ? gifProfile(bytes) : QByteArray();
}

} // namespace platform
