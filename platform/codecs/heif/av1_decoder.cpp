#include "platform/codecs/heif/av1_decoder.h"

#include "platform/codecs/heif/plane_capture.h"

#include <QThread>
#include <dav1d/dav1d.h>
#include <libheif/heif_plugin.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

namespace platform {
namespace {

// One decode: the coded data libheif pushes (the sequence header from the file's av1C box,
// then the picture's own units), collected until the picture is asked for.
struct Decoder {
    std::vector<uint8_t> data;
};

const char* pluginName() {
    return "dav1d with a thread per core";
}

int supportsFormat(heif_compression_format format) {
    return format == heif_compression_AV1 ? kOwnDecoderPriority : 0;
}

heif_error newDecoder(void** out) {
    auto* decoder = new (std::nothrow) Decoder;
    if (!decoder) return {heif_error_Memory_allocation_error, heif_suberror_Unspecified, "memory"};
    *out = decoder;
    return kDecoderOk;
}

void freeDecoder(void* decoder) {
    delete static_cast<Decoder*>(decoder);
}

heif_error pushData(void* decoder, const void* data, size_t size) {
    auto* d = static_cast<Decoder*>(decoder);
    const auto* bytes = static_cast<const uint8_t*>(data);
    if (size == 0) return kDecoderOk;
    try {
        d->data.insert(d->data.end(), bytes, bytes + size);
    } catch (const std::bad_alloc&) {
        return {heif_error_Memory_allocation_error, heif_suberror_Unspecified, "memory"};
    }
    return kDecoderOk;
}

// dav1d's picture as libheif's: the same planes, copied row by row.
heif_error heifImageOf(const Dav1dPicture& picture, heif_image** out) {
    const Dav1dPixelLayout layout = picture.p.layout;
    const bool mono = layout == DAV1D_PIXEL_LAYOUT_I400;
    const heif_chroma chroma = mono                                ? heif_chroma_monochrome
                               : layout == DAV1D_PIXEL_LAYOUT_I420 ? heif_chroma_420
                               : layout == DAV1D_PIXEL_LAYOUT_I422 ? heif_chroma_422
                                                                   : heif_chroma_444;
    const int width = picture.p.w;
    const int height = picture.p.h;
    const int bits = picture.p.bpc;
    if (width <= 0 || height <= 0 || !picture.seq_hdr)
        return decoderError(heif_suberror_Unspecified, "AV1 picture without size");
    heif_image* image = nullptr;
    heif_error error = heif_image_create(
        width, height, mono ? heif_colorspace_monochrome : heif_colorspace_YCbCr, chroma, &image);
    if (error.code != heif_error_Ok) return error;
    const heif_channel channels[] = {heif_channel_Y, heif_channel_Cb, heif_channel_Cr};
    const int shiftX = layout == DAV1D_PIXEL_LAYOUT_I420 || layout == DAV1D_PIXEL_LAYOUT_I422;
    const int shiftY = layout == DAV1D_PIXEL_LAYOUT_I420;
    for (int c = 0; c < (mono ? 1 : 3); ++c) {
        const int w = c == 0 ? width : (width + shiftX) >> shiftX;
        const int h = c == 0 ? height : (height + shiftY) >> shiftY;
        error = heif_image_add_plane(image, channels[c], w, h, bits);
        if (error.code != heif_error_Ok) {
            heif_image_release(image);
            return error;
        }
        int toStride = 0;
        uint8_t* to = heif_image_get_plane(image, channels[c], &toStride);
        const auto* from = static_cast<const uint8_t*>(picture.data[c]);
        if (!to || !from) {
            heif_image_release(image);
            return decoderError(heif_suberror_Unspecified, "AV1 picture without a plane");
        }
        const ptrdiff_t fromStride = picture.stride[c == 0 ? 0 : 1];
        const size_t rowBytes = size_t(w) * (bits > 8 ? 2 : 1);
        for (int y = 0; y < h; ++y)
            std::memcpy(to + ptrdiff_t(y) * toStride, from + ptrdiff_t(y) * fromStride, rowBytes);
    }
    const Dav1dSequenceHeader& sequence = *picture.seq_hdr;
    setColourCodes(image, sequence.pri, sequence.trc, sequence.mtrx, sequence.color_range != 0);
    *out = image;
    return kDecoderOk;
}

struct ContextClose {
    void operator()(Dav1dContext* context) const { dav1d_close(&context); }
};

// Decodes what was pushed; the first picture it gives is the image.
heif_error decodeImage(void* decoder, heif_image** out) {
    auto* d = static_cast<Decoder*>(decoder);
    *out = nullptr;
    // An item without data (and without a sequence header in its av1C box) holds no picture.
    if (d->data.empty()) return decoderError(heif_suberror_Unspecified, "AV1 item without data");
    Dav1dSettings settings;
    dav1d_default_settings(&settings);
    settings.n_threads = QThread::idealThreadCount();
    settings.max_frame_delay = 1;
    settings.all_layers = 0;
    // libheif checks the size the file declares; the coded data may claim another.
    settings.frame_size_limit = unsigned(CodedPixelsBound::current());
    settings.logger.callback = nullptr; // its failures are told as ours
    Dav1dContext* opened = nullptr;
    if (dav1d_open(&opened, &settings) != 0)
        return decoderError(heif_suberror_Unspecified, "dav1d: no decoder");
    const std::unique_ptr<Dav1dContext, ContextClose> context(opened);

    Dav1dData data{};
    uint8_t* buffer = dav1d_data_create(&data, d->data.size());
    if (!buffer) return {heif_error_Memory_allocation_error, heif_suberror_Unspecified, "memory"};
    std::memcpy(buffer, d->data.data(), d->data.size());
    d->data = {};

    Dav1dPicture picture{};
    int got = -EAGAIN;
    // Data is sent until dav1d has taken all of it, a picture asked for after each send;
    // once all is sent, one more ask drains what dav1d still holds. A round in which dav1d
    // neither takes data nor gives a picture ends the decode: it would never end otherwise.
    while (data.sz > 0) {
        const size_t before = data.sz;
        const int sent = dav1d_send_data(context.get(), &data);
        got = dav1d_get_picture(context.get(), &picture);
        const bool stuck = sent == -EAGAIN && got == -EAGAIN && data.sz == before;
        if ((sent < 0 && sent != -EAGAIN) || (got < 0 && got != -EAGAIN) || got == 0 || stuck)
            break;
    }
    dav1d_data_unref(&data);
    if (got == -EAGAIN) got = dav1d_get_picture(context.get(), &picture);
    if (got < 0) return decoderError(heif_suberror_Unspecified, "dav1d: no picture in the data");

    heif_image* image = nullptr;
    heif_error result = heifImageOf(picture, &image);
    dav1d_picture_unref(&picture);
    if (result.code != heif_error_Ok) return result;
    return handOver(image, out);
}

void setStrictDecoding(void*, int) {}

void initPlugin() {}

void deinitPlugin() {}

// Version 3 of libheif's plugin interface, as libheif 1.15 speaks it.
const heif_decoder_plugin kPlugin{
    3,           pluginName, initPlugin,  deinitPlugin,      supportsFormat,   newDecoder,
    freeDecoder, pushData,   decodeImage, setStrictDecoding, kOwnAv1DecoderId,
};

std::once_flag registered;

} // namespace

void useOwnAv1Decoder() {
    std::call_once(registered, [] { heif_register_decoder_plugin(&kPlugin); });
}

} // namespace platform
