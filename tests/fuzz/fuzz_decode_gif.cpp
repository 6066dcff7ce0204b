// The bytes of a file named as a GIF file, opened as the viewer opens it.
#include "decode_target.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return fuzz::decodeAs(data, size, QStringLiteral(".gif"));
}
