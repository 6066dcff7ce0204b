// The bytes of a file named as a drawing, opened as the viewer opens it: unpacked, made
// safe, measured and drawn at two sizes.
#include "decode_target.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return fuzz::decodeAs(data, size, QStringLiteral(".svg"));
}
