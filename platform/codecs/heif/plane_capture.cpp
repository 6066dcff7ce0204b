/*
 * Links decoders to callers they have no direct call to, through two pieces of shared state. A
 * thread-local pointer names the capture that takes the next image, and a locked multiset holds
 * the bounds of all living CodedPixelsBound objects. handOver offers an image to the capture first
 * and passes it to libheif only when refused, so it has one owner either way.
 */
#include "platform/codecs/heif/plane_capture.h"

#include "platform/core/picture_limits.h"

#include <mutex>
#include <set>

namespace platform {
namespace {

thread_local PlaneCapture* active = nullptr;

std::mutex boundsMutex;
// A multiset, since two files may declare the same size and each needs its own entry.
std::multiset<qint64> bounds;

} // namespace

PlaneCapture::PlaneCapture() {
    active = this;
}

PlaneCapture::~PlaneCapture() {
    active = nullptr;
    if (planes_) heif_image_release(planes_);
}

bool PlaneCapture::keep(heif_image* image) {
    if (!active || active->planes_) return false;
    active->planes_ = image;
    return true;
}

CodedPixelsBound::CodedPixelsBound(qint64 pixels)
    : pixels_(pixels > 0 ? std::min(pixels, kDecodeBudgetPixels) : kDecodeBudgetPixels) {
    const std::lock_guard<std::mutex> lock(boundsMutex);
    bounds.insert(pixels_);
}

CodedPixelsBound::~CodedPixelsBound() {
    const std::lock_guard<std::mutex> lock(boundsMutex);
    // Erases by iterator: erasing by value would also drop equal bounds of files still being
    // decoded.
    bounds.erase(bounds.find(pixels_));
}

qint64 CodedPixelsBound::current() {
    const std::lock_guard<std::mutex> lock(boundsMutex);
    return bounds.empty() ? kDecodeBudgetPixels : *bounds.rbegin();
}

void setColourCodes(heif_image* image, int primaries, int transfer, int matrix, bool fullRange) {
    heif_color_profile_nclx* nclx = heif_nclx_color_profile_alloc();
    if (!nclx) return;
    heif_nclx_color_profile_set_color_primaries(nclx, uint16_t(primaries));
    heif_nclx_color_profile_set_transfer_characteristics(nclx, uint16_t(transfer));
    heif_nclx_color_profile_set_matrix_coefficients(nclx, uint16_t(matrix));
    nclx->full_range_flag = uint8_t(fullRange);
    heif_image_set_nclx_color_profile(image, nclx);
    heif_nclx_color_profile_free(nclx);
}

heif_error handOver(heif_image* image, heif_image** out) {
    if (PlaneCapture::keep(image)) return decoderError(heif_suberror_Unspecified, "planes kept");
    *out = image;
    return kDecoderOk;
}

} // namespace platform
