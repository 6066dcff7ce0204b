// Metadata read from a picture file with exiv2 and written onto small pictures of each kind
// that holds it, made upright for them; and the input taken as the EXIF and XMP blocks of a
// WebP, JPEG XL or HEIF file, made upright as they are when such a file is written.
#include "fuzz_input.h"

#include "platform/codecs/metadata.h"

#include <QBuffer>
#include <QFile>
#include <QImage>

#include <utility>
#include <vector>

namespace {

using platform::PictureFormat;

constexpr QSize kSize(24, 16);

QByteArray encoded(const char* format) {
    QImage picture(kSize, QImage::Format_RGB32);
    picture.fill(qRgb(40, 120, 200));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, format);
    return bytes;
}

// Pictures just encoded, as the writer hands them over, with their format.
const std::vector<std::pair<QByteArray, PictureFormat>>& pictures() {
    static const std::vector<std::pair<QByteArray, PictureFormat>> all = {
        {encoded("jpeg"), PictureFormat::Jpeg},
        {encoded("png"), PictureFormat::Png},
        {encoded("tiff"), PictureFormat::Tiff},
    };
    return all;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > fuzz::kMaxInput) return -1;
    const QByteArray input = fuzz::bytesOf(data, size);
    const QString path = fuzz::scratchFolder() + QStringLiteral("/picture");
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            file.write(input) != input.size())
            return 0;
    }
    const platform::Metadata metadata = platform::Metadata::readFrom(path);
    (void)metadata.isEmpty();
    (void)metadata.iccProfile();
    for (const auto& [picture, format] : pictures()) {
        (void)metadata.embeddedIn(picture, format, kSize);
        (void)metadata.tryEmbeddingIn(picture, format, kSize.transposed());
    }
    QByteArray exif = platform::tiffOfExifBlock(input);
    QByteArray xmp = input;
    platform::makeUpright(exif, xmp, kSize);
    return 0;
}
