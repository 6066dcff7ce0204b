// Our TIFF reader through libtiff: the checks for a file cut short and for plain RGB, and
// the first picture.
#include "fuzz_input.h"

#include "platform/codecs/tiff/tiff_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > fuzz::kMaxInput) return -1;
    const QByteArray tiff = fuzz::bytesOf(data, size);
    (void)platform::tiffCutShort(tiff);
    (void)platform::tiffIsPlainRgb(tiff);
    (void)platform::readTiff(tiff);
    return 0;
}
