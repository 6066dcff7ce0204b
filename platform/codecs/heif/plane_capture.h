#pragma once

#include "platform/codecs/room.h"

#include <QtGlobal>
#include <libheif/heif.h>

// What our HEIF decoders (HEVC, AV1) share: taking the planes they decode before libheif
// turns them into RGB at full size (the first paint converts them at the size the picture
// is shown at, which is a fraction of the work), and what they tell libheif.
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

// The most pixels a coded picture may have for our decoders while HEIF files are decoded:
// what the files declare for their coded items. A file may declare 32 x 32 pixels and hold
// coded data claiming 16384 x 16384, which a decoder would spend gigabytes and many
// seconds on before libheif finds the sizes differ. While one lives, its bound is in force;
// with several (files decoded at once), the largest. With none, or for a file whose
// declared sizes are not known, the decoding budget.
class CodedPixelsBound {
public:
    // pixels: the largest coded picture the file declares; 0 when that is not known.
    explicit CodedPixelsBound(qint64 pixels);
    ~CodedPixelsBound();
    CodedPixelsBound(const CodedPixelsBound&) = delete;
    CodedPixelsBound& operator=(const CodedPixelsBound&) = delete;

    static qint64 current();

private:
    qint64 pixels_;
};

// Where our decoders stand among libheif's: above all of its own. Its dav1d decoder registers
// at 150, and libheif breaks a tie by where in memory the plugins lie, which changes with the
// order the libraries are loaded in.
inline constexpr int kOwnDecoderPriority = 200;

inline constexpr heif_error kDecoderOk{heif_error_Ok, heif_suberror_Unspecified, "Success"};

inline heif_error decoderError(heif_suberror_code code, const char* message) {
    return {heif_error_Decoder_plugin_error, code, message};
}

// Sets a coded stream's colour codes on image, as libheif's own decoders do: libheif
// converts to RGB by them when the file has no colour box.
void setColourCodes(heif_image* image, int primaries, int transfer, int matrix, bool fullRange);

// Ends a decode that gave image: kept by a capture on this thread (libheif then gets an
// error and converts nothing), else handed to libheif through out.
heif_error handOver(heif_image* image, heif_image** out);

} // namespace platform
