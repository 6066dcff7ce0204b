#pragma once

#include <QImage>
#include <QString>

namespace platform {

// The result of decoding a picture file: the picture, or the reason it could not be read.
struct Decoded {
    QImage image;
    QString error; // empty on success
    bool ok() const { return error.isEmpty() && !image.isNull(); }
};

// Largest decoded picture we accept, in MiB (a 12000 x 8000 photo needs 366 MiB).
inline constexpr int kDecodeLimitMiB = 1024;

// Applies the viewer's decoding limits to Qt's image readers; call once at start-up.
void configureImageReaders();

// Decodes the picture file at path. The decoder is chosen by the file's own extension
// (".dib" as BMP, ".tif"/".tiff" as TIFF); only a path without an extension is decoded
// by its content. Only regular files are read. Files whose structure would make a
// decoder allocate or loop without bound are refused before decoding.
Decoded decodePicture(const QString& path);

} // namespace platform
