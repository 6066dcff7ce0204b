// Writes a large picture over the file named by its argument through the safe-save routine,
// over and over, until it is killed.
#include "platform/codecs/image_writer.h"
#include "platform/system/os.h"

#include <QImage>

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    const QString path = platform::os::pathFromNative(argv[1]);
    QImage picture(900, 900, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    for (;;)
        if (platform::writePicture(picture, path, platform::PictureFormat::Bmp, 95) != 0) return 1;
}
