#include "platform/codecs/heif/hevc_decoder.h"

#include "platform/codecs/heif/plane_capture.h"

#include <QThread>
#include <libde265/de265.h>
#include <libheif/heif_plugin.h>

#include <cstring>
#include <mutex>
#include <new>
#include <optional>

namespace platform {
namespace {

// One decode: libde265's context with its worker threads.
struct Decoder {
    de265_decoder_context* context = nullptr;
    size_t pushed = 0; // bytes of coded data
};

// Coded pictures smaller than this (a phone photo's 512 x 512 tiles, of which libheif
// decodes several side by side) have too few rows to share: more threads would only cost
// their start.
constexpr size_t kBytesWorthThreads = 256 * 1024;

const char* pluginName() {
    return "libde265 with a worker thread per core";
}

int supportsFormat(heif_compression_format format) {
    return format == heif_compression_HEVC ? kOwnDecoderPriority : 0;
}

// libheif holds the decoder through its C interface until it calls freeDecoder.
heif_error newDecoder(void** out) {
    auto* decoder = new (std::nothrow) Decoder;
    if (!decoder) return {heif_error_Memory_allocation_error, heif_suberror_Unspecified, "memory"};
    decoder->context = de265_new_decoder();
    if (!decoder->context) {
        delete decoder;
        return decoderError(heif_suberror_Unspecified, "libde265: no decoder");
    }
    *out = decoder;
    return kDecoderOk;
}

void freeDecoder(void* decoder) {
    auto* d = static_cast<Decoder*>(decoder);
    de265_free_decoder(d->context);
    delete d;
}

// The bits of a coded unit's payload, read past the bytes that keep its start codes unique
// (00 00 03). Past the end every bit reads as zero and ok turns false.
class UnitBits {
public:
    UnitBits(const uint8_t* unit, size_t size) : unit_(unit), size_(size) {}
    bool ok = true;

    uint32_t bits(int count) {
        uint32_t value = 0;
        for (int i = 0; i < count; ++i)
            value = value << 1 | bit();
        return value;
    }
    // An unsigned exponential-Golomb number.
    uint64_t number() {
        int zeros = 0;
        while (bit() == 0 && ok)
            if (++zeros > 32) {
                ok = false;
                return 0;
            }
        return (uint64_t(1) << zeros) - 1 + bits(zeros);
    }

private:
    uint32_t bit() {
        if (used_ == 8) {
            ++at_;
            used_ = 0;
            if (at_ < size_ && unit_[at_] == 3 && zeroes_ >= 2) {
                ++at_;
                zeroes_ = 0;
            }
            if (at_ < size_) zeroes_ = unit_[at_] == 0 ? zeroes_ + 1 : 0;
        }
        if (at_ >= size_) {
            ok = false;
            return 0;
        }
        return (unit_[at_] >> (7 - used_++)) & 1;
    }

    const uint8_t* unit_;
    size_t size_;
    size_t at_ = 1; // the first bit read is that of byte 2, after the unit's header
    int used_ = 8;
    int zeroes_ = 0;
};

// The picture size a sequence parameter set (unit type 33) gives, in pixels; nothing when
// the unit is another or is cut short.
std::optional<uint64_t> sequencePixels(const uint8_t* unit, size_t size) {
    if (size < 2 || ((unit[0] >> 1) & 0x3F) != 33) return std::nullopt;
    UnitBits in(unit, size);
    in.bits(4); // video parameter set
    const int subLayers = int(in.bits(3));
    in.bits(1);
    // The profile, tier and level: 88 bits of profile and 8 of level for the whole stream,
    // then for each further layer whether it has them, and those it has.
    in.bits(32), in.bits(32), in.bits(32);
    bool profile[8] = {};
    bool level[8] = {};
    for (int i = 0; i < subLayers; ++i) {
        profile[i] = in.bits(1) != 0;
        level[i] = in.bits(1) != 0;
    }
    if (subLayers > 0)
        for (int i = subLayers; i < 8; ++i)
            in.bits(2);
    for (int i = 0; i < subLayers; ++i) {
        if (profile[i]) in.bits(32), in.bits(32), in.bits(24);
        if (level[i]) in.bits(8);
    }
    in.number();                      // its own number
    if (in.number() == 3) in.bits(1); // 4:4:4, with the planes coded apart or not
    const uint64_t width = in.number();
    const uint64_t height = in.number();
    if (!in.ok) return uint64_t(-1);
    return width * height;
}

// libheif hands over the coded units each behind a four-byte big-endian length. A sequence
// parameter set for a larger picture than the file declares ends the decode.
heif_error pushData(void* decoder, const void* data, size_t size) {
    auto* d = static_cast<Decoder*>(decoder);
    const auto* bytes = static_cast<const uint8_t*>(data);
    size_t at = 0;
    while (at < size) {
        if (size - at < 4) return decoderError(heif_suberror_End_of_data, "HEVC data cut off");
        const uint32_t length = (uint32_t(bytes[at]) << 24) | (uint32_t(bytes[at + 1]) << 16) |
                                (uint32_t(bytes[at + 2]) << 8) | bytes[at + 3];
        at += 4;
        if (length > size - at) return decoderError(heif_suberror_End_of_data, "HEVC data cut off");
        if (const std::optional<uint64_t> pixels = sequencePixels(bytes + at, length))
            if (*pixels > uint64_t(CodedPixelsBound::current()))
                return decoderError(heif_suberror_Invalid_image_size,
                                    "HEVC picture larger than the file declares");
        de265_push_NAL(d->context, bytes + at, int(length), 0, nullptr);
        at += length;
        d->pushed += length;
    }
    return kDecoderOk;
}

// libde265's picture as libheif's: the same planes, copied row by row.
heif_error heifImageOf(const de265_image* picture, heif_image** out) {
    const de265_chroma chroma = de265_get_chroma_format(picture);
    const bool mono = chroma == de265_chroma_mono;
    const heif_chroma heifChroma = mono                         ? heif_chroma_monochrome
                                   : chroma == de265_chroma_420 ? heif_chroma_420
                                   : chroma == de265_chroma_422 ? heif_chroma_422
                                                                : heif_chroma_444;
    heif_image* image = nullptr;
    heif_error error = heif_image_create(
        de265_get_image_width(picture, 0), de265_get_image_height(picture, 0),
        mono ? heif_colorspace_monochrome : heif_colorspace_YCbCr, heifChroma, &image);
    if (error.code != heif_error_Ok) return error;
    const heif_channel channels[] = {heif_channel_Y, heif_channel_Cb, heif_channel_Cr};
    for (int c = 0; c < (mono ? 1 : 3); ++c) {
        const int width = de265_get_image_width(picture, c);
        const int height = de265_get_image_height(picture, c);
        const int bits = de265_get_bits_per_pixel(picture, c);
        if (width <= 0 || height <= 0) error = decoderError(heif_suberror_Unspecified, "no plane");
        if (error.code == heif_error_Ok)
            error = heif_image_add_plane(image, channels[c], width, height, bits);
        if (error.code != heif_error_Ok) {
            heif_image_release(image);
            return error;
        }
        int fromStride = 0;
        int toStride = 0;
        const uint8_t* from = de265_get_image_plane(picture, c, &fromStride);
        uint8_t* to = heif_image_get_plane(image, channels[c], &toStride);
        if (!from || !to) {
            heif_image_release(image);
            return decoderError(heif_suberror_Unspecified, "no plane");
        }
        const size_t rowBytes = size_t(width) * size_t((bits + 7) / 8);
        for (int y = 0; y < height; ++y)
            std::memcpy(to + ptrdiff_t(y) * toStride, from + ptrdiff_t(y) * fromStride, rowBytes);
    }
    // The coded stream's VUI.
    setColourCodes(image, de265_get_image_colour_primaries(picture),
                   de265_get_image_transfer_characteristics(picture),
                   de265_get_image_matrix_coefficients(picture),
                   de265_get_image_full_range_flag(picture) != 0);
    *out = image;
    return kDecoderOk;
}

// Decodes what was pushed; the last picture it gives is the image.
heif_error decodeImage(void* decoder, heif_image** out) {
    auto* d = static_cast<Decoder*>(decoder);
    *out = nullptr;
    de265_start_worker_threads(d->context,
                               d->pushed < kBytesWorthThreads ? 1 : QThread::idealThreadCount());
    de265_flush_data(d->context);
    heif_error result = kDecoderOk;
    int more = 0;
    do {
        more = 0;
        const de265_error error = de265_decode(d->context, &more);
        // As libheif's own plugin does, a picture decoded before an error is kept.
        if (error != DE265_OK) {
            if (!*out)
                result = decoderError(heif_suberror_Unspecified, de265_get_error_text(error));
            break;
        }
        if (const de265_image* picture = de265_get_next_picture(d->context)) {
            heif_image* image = nullptr;
            result = heifImageOf(picture, &image);
            de265_release_next_picture(d->context);
            if (result.code != heif_error_Ok) break;
            if (*out) heif_image_release(*out);
            *out = image;
        }
    } while (more);
    if (result.code != heif_error_Ok && *out) {
        heif_image_release(*out);
        *out = nullptr;
    }
    if (result.code == heif_error_Ok && !*out)
        result = decoderError(heif_suberror_End_of_data, "HEVC data without a picture");
    if (result.code != heif_error_Ok) return result;
    heif_image* image = *out;
    *out = nullptr;
    return handOver(image, out);
}

void setStrictDecoding(void*, int) {}

void initPlugin() {
    de265_init();
}

void deinitPlugin() {
    de265_free();
}

// Version 3 of libheif's plugin interface, as libheif 1.15 speaks it.
const heif_decoder_plugin kPlugin{
    3,           pluginName, initPlugin,  deinitPlugin,      supportsFormat,    newDecoder,
    freeDecoder, pushData,   decodeImage, setStrictDecoding, kOwnHevcDecoderId,
};

std::once_flag registered;

} // namespace

void useOwnHevcDecoder() {
    std::call_once(registered, [] { heif_register_decoder_plugin(&kPlugin); });
}

} // namespace platform
