// The HEIF box reader and editor: the turn and the grid of the primary image, and the
// lossless turns and mirrors. A file whose primary image libheif decodes must still decode
// after every edit that gives bytes back; otherwise the target aborts.
#include "fuzz_input.h"

#include "platform/codecs/heif/av1_decoder.h"
#include "platform/codecs/heif/heif_boxes.h"
#include "platform/codecs/heif/hevc_decoder.h"
#include "platform/codecs/heif/plane_capture.h"

#include <libheif/heif.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

// Primary images larger than this are not decoded, to keep a run quick.
constexpr int kMaxSide = 1024;

struct ContextFree {
    void operator()(heif_context* context) const { heif_context_free(context); }
};

enum class Decodes { Yes, No, TooLarge };

Decodes primaryDecodes(const QByteArray& file) {
    // libheif decodes with the viewer's own HEVC and AV1 decoders, as in the program.
    static const bool ownDecoders =
        (platform::useOwnHevcDecoder(), platform::useOwnAv1Decoder(), true);
    (void)ownDecoders;
    // As the program does: pictures larger than their file declares are not decoded, and
    // our decoders decode none larger than the file declares.
    const qint64 declared = platform::heifDeclaredPixels(file);
    if (!platform::heifCanvasesAsDeclared(file) || declared > qint64(kMaxSide) * kMaxSide)
        return Decodes::TooLarge;
    const platform::CodedPixelsBound bound(declared);
    const std::unique_ptr<heif_context, ContextFree> context(heif_context_alloc());
    heif_context_set_maximum_image_size_limit(context.get(), 4096);
    if (heif_context_read_from_memory_without_copy(context.get(), file.constData(),
                                                   size_t(file.size()), nullptr)
            .code != heif_error_Ok)
        return Decodes::No;
    heif_image_handle* handle = nullptr;
    if (heif_context_get_primary_image_handle(context.get(), &handle).code != heif_error_Ok)
        return Decodes::No;
    Decodes result = Decodes::No;
    if (heif_image_handle_get_width(handle) > kMaxSide ||
        heif_image_handle_get_height(handle) > kMaxSide) {
        result = Decodes::TooLarge;
    } else {
        heif_image* image = nullptr;
        if (heif_decode_image(handle, &image, heif_colorspace_RGB, heif_chroma_interleaved_RGBA,
                              nullptr)
                .code == heif_error_Ok)
            result = Decodes::Yes;
        if (image) heif_image_release(image);
    }
    heif_image_handle_release(handle);
    return result;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > fuzz::kMaxInput) return -1;
    const QByteArray file = fuzz::bytesOf(data, size);
    (void)platform::heifPrimaryTurn(file);
    (void)platform::heifPrimaryGrid(file);
    const Decodes before = primaryDecodes(file);
    if (before == Decodes::TooLarge) return 0;
    for (const platform::Move move : fuzz::kAllMoves) {
        const std::optional<QByteArray> moved = platform::heifMovedLosslessly(file, move);
        if (!moved || before != Decodes::Yes) continue;
        if (primaryDecodes(*moved) != Decodes::Yes) {
            std::fprintf(stderr, "the file decoded, but no longer after the move %s%d\n",
                         move.mirrored ? "mirrored, quarters " : "quarters ", move.quarters);
            std::abort();
        }
    }
    return 0;
}
