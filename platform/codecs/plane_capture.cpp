/*
 * A thread-local pointer leads the static keep() to the capture living on the calling thread.
 */
#include "platform/codecs/plane_capture.h"

#include <libheif/heif.h>

namespace platform {
namespace {

thread_local PlaneCapture* active = nullptr;

} // namespace

PlaneCapture::PlaneCapture() {
    active = this;
}

PlaneCapture::~PlaneCapture() {
    active = nullptr;
    if (planes_) heif_image_release(planes_);
}

bool PlaneCapture::keep(heif_image* image) {
    // A second picture is refused, else the first would be overwritten unreleased.
    if (!active || active->planes_) return false;
    active->planes_ = image;
    return true;
}

} // namespace platform
