#pragma once

// libjpeg's fatal errors, turned into a jump back to where the libjpeg work began.
#include "platform/codecs/room.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
// clang-format off
#include <jpeglib.h>
#include <jerror.h>
// clang-format on

namespace platform::jpeg {

// libjpeg reports a fatal error by calling error_exit, which must not return: it jumps
// back to the setjmp at the start of the libjpeg work under way. Only plain data may live
// on the stack between there and the error.
struct ErrorJump {
    jpeg_error_mgr manager{};
    std::jmp_buf back;
};

[[noreturn]] inline void jumpBack(j_common_ptr cinfo) {
    std::longjmp(reinterpret_cast<ErrorJump*>(cinfo->err)->back, 1);
}

// Damaged data that libjpeg can read past is read past, as the viewer shows it; libjpeg's
// warnings go nowhere.
inline void stayQuiet(j_common_ptr) {}

// Gives a decompressor or compressor its error handling and the object it works for.
template <class Info> void prepare(Info& info, ErrorJump& errors, void* owner) {
    jpeg_std_error(&errors.manager);
    errors.manager.error_exit = jumpBack;
    errors.manager.output_message = stayQuiet;
    info.err = &errors.manager;
    info.client_data = owner;
}

[[noreturn]] inline void fail(j_common_ptr cinfo, int code) {
    cinfo->err->msg_code = code;
    (*cinfo->err->error_exit)(cinfo);
    std::abort(); // error_exit never returns
}

} // namespace platform::jpeg
