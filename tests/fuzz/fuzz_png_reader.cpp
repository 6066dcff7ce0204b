// Our PNG reader for a file that ends after its pixel data, read through libpng, and the
// reader of its rows into a smaller picture, turned.
#include "fuzz_input.h"

#include "platform/codecs/png/png_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > fuzz::kMaxInput) return -1;
    const QByteArray png = fuzz::bytesOf(data, size);
    (void)platform::readPngPixels(png);
    (void)platform::readPngScaled(png, QSize(3, 2), QImageIOHandler::TransformationRotate90);
    return 0;
}
