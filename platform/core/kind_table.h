#pragma once

#include "platform/core/room.h"

#include <QLatin1StringView>
#include <QStringView>
#include <array>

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

// The kind a lowered extension (with its dot) names; nullptr for one the viewer does not know.
inline const PictureKind* kindOf(QStringView lowered) {
    for (const PictureKind& kind : kPictureKinds)
        if (lowered == kind.extension) return &kind;
    return nullptr;
}

} // namespace platform
