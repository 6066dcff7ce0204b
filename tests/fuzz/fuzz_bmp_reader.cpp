// Our BMP reader beside Qt's: the check for a file cut short, the picture of a BMP packed
// by bit masks of its own, and a BMP read row by row into a smaller picture, turned.
#include "fuzz_input.h"

#include "platform/codecs/bmp/bmp_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > fuzz::kMaxInput) return -1;
    const QByteArray bmp = fuzz::bytesOf(data, size);
    (void)platform::bmpCutShort(bmp);
    if (platform::bmpHasBitFields(bmp)) (void)platform::readBitFieldsBmp(bmp);
    (void)platform::readBmpScaled(bmp, QSize(3, 2), QImageIOHandler::TransformationRotate270);
    return 0;
}
