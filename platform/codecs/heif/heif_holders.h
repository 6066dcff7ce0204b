#pragma once

#include "platform/codecs/room.h"

#include <libheif/heif.h>
#include <memory>

namespace platform {

// Owners of what libheif hands out, each freed by its own function. libheif may hand out
// an object together with an error (colour codes with primaries it does not know, a
// decoded picture that failed half way): it goes into its holder before the error is
// looked at, so that no return forgets it.
struct HeifFree {
    void operator()(heif_context* p) const { heif_context_free(p); }
    void operator()(heif_image_handle* p) const { heif_image_handle_release(p); }
    void operator()(heif_image* p) const { heif_image_release(p); }
    void operator()(heif_encoder* p) const { heif_encoder_release(p); }
    void operator()(heif_encoding_options* p) const { heif_encoding_options_free(p); }
    void operator()(heif_decoding_options* p) const { heif_decoding_options_free(p); }
    void operator()(heif_color_profile_nclx* p) const { heif_nclx_color_profile_free(p); }
};
template <typename T> using HeifPtr = std::unique_ptr<T, HeifFree>;

// The colour codes of a picture's handle, or of a decoded picture; none when it has none
// or libheif refuses them.
inline HeifPtr<heif_color_profile_nclx> nclxOf(const heif_image_handle* handle) {
    heif_color_profile_nclx* nclx = nullptr;
    const heif_error error = heif_image_handle_get_nclx_color_profile(handle, &nclx);
    HeifPtr<heif_color_profile_nclx> held(nclx);
    if (error.code != heif_error_Ok) held.reset();
    return held;
}
inline HeifPtr<heif_color_profile_nclx> nclxOf(const heif_image* image) {
    heif_color_profile_nclx* nclx = nullptr;
    const heif_error error = heif_image_get_nclx_color_profile(image, &nclx);
    HeifPtr<heif_color_profile_nclx> held(nclx);
    if (error.code != heif_error_Ok) held.reset();
    return held;
}

} // namespace platform
