// The icon directory: which image of an icon file is shown.
#include "fuzz_input.h"

#include "platform/codecs/ico/icon_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > fuzz::kMaxInput) return -1;
    (void)platform::largestIconImage(fuzz::bytesOf(data, size));
    return 0;
}
