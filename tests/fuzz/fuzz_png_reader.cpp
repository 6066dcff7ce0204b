// Our PNG reader for a file that ends after its pixel data, read through libpng.
#include "fuzz_input.h"

#include "platform/codecs/png/png_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > fuzz::kMaxInput) return -1;
    (void)platform::readPngPixels(fuzz::bytesOf(data, size));
    return 0;
}
