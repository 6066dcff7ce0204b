#pragma once

#include "platform/codecs/room.h"

struct heif_image;

// Taking the planes our HEIF decoders (HEVC, AV1) decode before libheif turns them into RGB
// at full size: the first paint converts them at the size the picture is shown at, which is
// a fraction of the work.
namespace platform {

// While one lives on a thread, the next picture one of our decoders decodes on that thread
// is kept in it, in the decoder's own planes (YCbCr or grey, as coded), instead of being
// handed to libheif, whose decode then ends with an error. A decode of libheif's on another
// thread (the tiles of a grid) is not touched. One at a time on a thread.
class PlaneCapture {
public:
    PlaneCapture();
    ~PlaneCapture();
    PlaneCapture(const PlaneCapture&) = delete;
    PlaneCapture& operator=(const PlaneCapture&) = delete;

    // The planes kept, owned by this; null when nothing was decoded here.
    const heif_image* planes() const { return planes_; }

    // For the decoders: keeps image (taking it over) when a capture lives on this thread
    // and holds nothing yet; false otherwise, when the image goes to libheif.
    static bool keep(heif_image* image);

private:
    heif_image* planes_ = nullptr;
};

} // namespace platform
