// The bytes of a file whose name has no extension, opened as the viewer opens it: the
// decoder is chosen by the content.
#include "decode_target.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return fuzz::decodeAs(data, size, QString());
}
