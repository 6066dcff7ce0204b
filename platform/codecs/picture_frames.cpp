/*
 * Reads the file into memory and has Qt's reader count its frames.
 */
#include "platform/codecs/picture_frames.h"

#include "platform/codecs/image_io.h"

#include <QBuffer>
#include <QImageReader>

namespace platform {

int frameCount(const QString& path) {
    PictureFile file = readPictureFile(path);
    if (!file.ok()) return 1;
    QBuffer buffer(&file.data);
    if (!buffer.open(QIODevice::ReadOnly)) return 1;
    QImageReader reader(&buffer, file.decoder);
    reader.setDecideFormatFromContent(false);
    reader.setAutoDetectImageFormat(false);
    // imageCount() gives 0 or -1 where the reader cannot tell; both become 1.
    return qMax(1, reader.imageCount());
}

} // namespace platform
