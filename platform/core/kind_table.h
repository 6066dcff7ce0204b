#pragma once

#include "platform/core/room.h"

#include <QLatin1StringView>
#include <QStringView>
#include <algorithm>
#include <array>
#include <string_view>

namespace platform {

// The file formats the viewer writes.
enum class PictureFormat { Jpeg, Png, Bmp, Ico, Gif, Tiff, Heif, Avif, WebP, Jxl };

// A picture kind as an extension names it: the Qt decoder that reads it, the format a
// picture saved under it is written in, and whether the folder scan lists its files.
struct PictureKind {
    QLatin1StringView extension; // lowered, with its dot
    const char* decoder;
    PictureFormat format;
    bool listed;
};

// The eleven extensions the viewer knows, in a fixed order that other code relies on.
// TIFF files are read and written but not listed with the folder's pictures.
inline constexpr std::array<PictureKind, 11> kPictureKinds = {{
    {QLatin1StringView(".jpeg"), "jpeg", PictureFormat::Jpeg, true},
    {QLatin1StringView(".jpg"), "jpeg", PictureFormat::Jpeg, true},
    {QLatin1StringView(".jpe"), "jpeg", PictureFormat::Jpeg, true},
    {QLatin1StringView(".jfif"), "jpeg", PictureFormat::Jpeg, true},
    {QLatin1StringView(".png"), "png", PictureFormat::Png, true},
    {QLatin1StringView(".gif"), "gif", PictureFormat::Gif, true},
    {QLatin1StringView(".bmp"), "bmp", PictureFormat::Bmp, true},
    // A ".dib" file holds BMP data with a file header, which Qt's "dib" reader does not expect.
    {QLatin1StringView(".dib"), "bmp", PictureFormat::Bmp, true},
    {QLatin1StringView(".ico"), "ico", PictureFormat::Ico, true},
    {QLatin1StringView(".tif"), "tiff", PictureFormat::Tiff, false},
    {QLatin1StringView(".tiff"), "tiff", PictureFormat::Tiff, false},
}};

// The kinds of today's phones and web pages, known beside the eleven and listed with the
// folder's pictures. Each is read by a library of its own, named by its decoder.
inline constexpr std::array<PictureKind, 6> kModernKinds = {{
    {QLatin1StringView(".heic"), "heif", PictureFormat::Heif, true},
    {QLatin1StringView(".heif"), "heif", PictureFormat::Heif, true},
    {QLatin1StringView(".hif"), "heif", PictureFormat::Heif, true},
    {QLatin1StringView(".avif"), "heif", PictureFormat::Avif, true},
    {QLatin1StringView(".webp"), "webp", PictureFormat::WebP, true},
    {QLatin1StringView(".jxl"), "jxl", PictureFormat::Jxl, true},
}};

// The kind a lowered extension (with its dot) names; nullptr for one the viewer does not know.
inline const PictureKind* kindOf(QStringView lowered) {
    for (const PictureKind& kind : kPictureKinds)
        if (lowered == kind.extension) return &kind;
    for (const PictureKind& kind : kModernKinds)
        if (lowered == kind.extension) return &kind;
    return nullptr;
}

// True for a kind read by a library of its own rather than by Qt's readers.
inline bool isModern(const PictureKind& kind) {
    return &kind >= kModernKinds.data() && &kind < kModernKinds.data() + kModernKinds.size();
}

// The canonical extension of the modern kind whose content mark a file's first bytes
// carry (at least 12 of them, padded with zeros): an ISO-BMFF "ftyp" box of a HEIF or AVIF
// brand, "RIFF....WEBP", a JPEG XL codestream or container. Empty for none.
inline QLatin1StringView modernExtensionForContent(const char* sample) {
    auto at = [sample](int from, std::string_view mark) {
        return std::equal(mark.begin(), mark.end(), sample + from);
    };
    using namespace std::string_view_literals;
    if (at(4, "ftyp"sv)) {
        for (std::string_view brand : {"heic"sv, "heix"sv, "hevc"sv, "heim"sv, "heis"sv, "hevm"sv,
                                       "hevs"sv, "mif1"sv, "msf1"sv})
            if (at(8, brand)) return QLatin1StringView(".heic");
        if (at(8, "avif"sv) || at(8, "avis"sv)) return QLatin1StringView(".avif");
    }
    if (at(0, "RIFF"sv) && at(8, "WEBP"sv)) return QLatin1StringView(".webp");
    if (at(0, "\xFF\x0A"sv) || at(0, "\0\0\0\x0CJXL \r\n\x87\n"sv))
        return QLatin1StringView(".jxl");
    return {};
}

} // namespace platform
