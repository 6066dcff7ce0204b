// Our TIFF reader through libtiff: the checks for a file cut short and for plain RGB, the
// first picture, and the first picture read row by row into a smaller picture, turned.
#include "fuzz_input.h"

#include "platform/codecs/tiff/tiff_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > fuzz::kMaxInput) return -1;
    const QByteArray tiff = fuzz::bytesOf(data, size);
    (void)platform::tiffCutShort(tiff);
    (void)platform::tiffIsPlainRgb(tiff);
    (void)platform::readTiff(tiff);
    (void)platform::tiffReadsRowByRow(tiff);
    (void)platform::readTiffScaled(tiff, QSize(3, 2), QImageIOHandler::TransformationMirror);
    return 0;
}
