/*
 * Encodes a QImage as a lossy still WebP, and edits existing WebP files by decoding, changing and
 * encoding their frames again. An edit composes full canvases, passes each through the callback
 * and hands it to an animation encoder, lossless if all the source frames were. The new file holds
 * just pictures, so the ICC, EXIF and XMP chunks are then carried over from the source, with the
 * metadata adjusted to the new size. Failures inside libwebp become an empty result or an errno
 * value, and both entry points catch std::bad_alloc.
 */
#include "platform/codecs/webp/webp_writer.h"

#include "platform/codecs/metadata.h"

#include <QIODevice>
#include <QImage>

#include <cerrno>
#include <memory>
#include <new>
#include <webp/decode.h>
#include <webp/demux.h>
#include <webp/encode.h>
#include <webp/mux.h>

namespace platform {
namespace {

// Quality of frames encoded anew from lossy ones: high enough that an edit shows no loss of
// its own. A WebP does not say at what quality it was made.
constexpr int kReencodeQuality = 92;

// One deleter for the libwebp types used here; the pointer's type picks the matching release
// function.
struct WebPFree {
    void operator()(WebPAnimDecoder* p) const { WebPAnimDecoderDelete(p); }
    void operator()(WebPAnimEncoder* p) const { WebPAnimEncoderDelete(p); }
    void operator()(WebPDemuxer* p) const { WebPDemuxDelete(p); }
    void operator()(WebPMux* p) const { WebPMuxDelete(p); }
    // Frees the pixels a picture holds but not the struct itself, so a WebPPtr can guard a
    // WebPPicture on the stack.
    void operator()(WebPPicture* p) const { WebPPictureFree(p); }
};
template <typename T> using WebPPtr = std::unique_ptr<T, WebPFree>;

WebPData dataOf(const QByteArray& bytes) {
    return {reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size())};
}

// Whether every frame of the file is coded losslessly.
bool allLossless(const QByteArray& webp) {
    const WebPData data = dataOf(webp);
    WebPPtr<WebPDemuxer> demux(WebPDemux(&data));
    WebPIterator frame;
    // A file that cannot be opened or has no frame counts as lossy.
    if (!demux || !WebPDemuxGetFrame(demux.get(), 1, &frame)) return false;
    bool lossless = true;
    do {
        WebPBitstreamFeatures features;
        // Format 2 is libwebp's value for lossless. One frame that is lossy, mixed or unreadable
        // makes the answer false for the whole file.
        lossless = lossless &&
                   WebPGetFeatures(frame.fragment.bytes, frame.fragment.size, &features) ==
                       VP8_STATUS_OK &&
                   features.format == 2;
    } while (WebPDemuxNextFrame(&frame));
    WebPDemuxReleaseIterator(&frame);
    return lossless;
}

WebPConfig configFor(bool lossless, int quality) {
    WebPConfig config;
    WebPConfigInit(&config);
    config.lossless = lossless;
    config.exact = lossless; // keep the colour under transparent pixels too
    // In lossless mode quality sets the compression effort, not the fidelity, so 75 loses no
    // pixels.
    config.quality = lossless ? 75 : float(quality);
    config.alpha_quality = 100;
    return config;
}

// frame put into picture, which WebPPictureInit has made ready; false when it cannot be.
bool importFrame(const QImage& frame, WebPPicture& picture) {
    // Conversion gives the R, G, B, A byte order the import expects and undoes premultiplied
    // alpha.
    const QImage rgba = frame.convertToFormat(QImage::Format_RGBA8888);
    if (rgba.isNull()) throw std::bad_alloc();
    // Keeps the pixels as ARGB: importing into YUV would already lose colour before a lossless
    // encode. Width and height must be set before the import, which allocates by them.
    picture.use_argb = 1;
    picture.width = rgba.width();
    picture.height = rgba.height();
    return WebPPictureImportRGBA(&picture, rgba.constBits(), int(rgba.bytesPerLine()));
}

// The chunks a WebP carries besides its pictures, by their names.
struct WebPChunks {
    QByteArray icc, exif, xmp;
};

QByteArray chunk(const WebPMux* mux, const char* name) {
    WebPData data;
    if (WebPMuxGetChunk(mux, name, &data) != WEBP_MUX_OK) return {};
    // The data still belongs to the mux, so it is copied before the mux goes.
    return QByteArray(reinterpret_cast<const char*>(data.bytes), qsizetype(data.size));
}

WebPChunks chunksOf(const QByteArray& webp) {
    const WebPData data = dataOf(webp);
    // With 0 the mux refers to the caller's bytes instead of copying them, which is enough as the
    // chunks are copied out before return.
    WebPPtr<WebPMux> mux(WebPMuxCreate(&data, 0));
    if (!mux) return {};
    // Chunk names have four characters, so the space in "XMP " is part of the name.
    return {chunk(mux.get(), "ICCP"), chunk(mux.get(), "EXIF"), chunk(mux.get(), "XMP ")};
}

// The EXIF and XMP made true for upright pixels of size; left out where they cannot be.
WebPChunks madeUpright(WebPChunks chunks, QSize size) {
    // Some writers put the JPEG marker's "Exif" header before the TIFF structure.
    const QByteArray header("Exif\0\0", 6);
    const bool headed = chunks.exif.startsWith(header);
    if (headed) chunks.exif.remove(0, header.size());
    makeUpright(chunks.exif, chunks.xmp, size);
    // The header goes back only onto EXIF that is still there; alone it would make an empty block
    // look like metadata to withChunks.
    if (headed && !chunks.exif.isEmpty()) chunks.exif.prepend(header);
    return chunks;
}

std::optional<QByteArray> withChunks(const QByteArray& webp, const WebPChunks& chunks) {
    // With nothing to add, the file is returned as encoded, without a pass through the mux.
    if (chunks.icc.isEmpty() && chunks.exif.isEmpty() && chunks.xmp.isEmpty()) return webp;
    const WebPData data = dataOf(webp);
    WebPPtr<WebPMux> mux(WebPMuxCreate(&data, 1));
    if (!mux) return std::nullopt;
    const std::pair<const char*, const QByteArray*> named[] = {
        {"ICCP", &chunks.icc}, {"EXIF", &chunks.exif}, {"XMP ", &chunks.xmp}};
    for (const auto& [name, bytes] : named) {
        const WebPData value = dataOf(*bytes);
        // Empty chunks are skipped, so the result carries just those the source had and
        // madeUpright kept.
        if (!bytes->isEmpty() && WebPMuxSetChunk(mux.get(), name, &value, 1) != WEBP_MUX_OK)
            return std::nullopt;
    }
    WebPData assembled;
    WebPDataInit(&assembled);
    if (WebPMuxAssemble(mux.get(), &assembled) != WEBP_MUX_OK) return std::nullopt;
    QByteArray out(reinterpret_cast<const char*>(assembled.bytes), qsizetype(assembled.size));
    // The assembled memory is the caller's to release, after its bytes have been copied.
    WebPDataClear(&assembled);
    return out;
}

// Every frame of the animation or still picture in decoder, changed by edit and encoded
// with config; one frame comes out as a still picture.
std::optional<QByteArray> reencoded(WebPAnimDecoder* decoder, const WebPAnimInfo& info,
                                    const PixelEdit& edit, const WebPConfig& config) {
    // Created after the first edit, because a turn or crop may change the canvas size. The later
    // frames must come out of edit at that same size.
    WebPPtr<WebPAnimEncoder> encoder;
    int previousEnd = 0;
    uint8_t* canvas = nullptr;
    int end = 0;
    while (WebPAnimDecoderHasMoreFrames(decoder)) {
        if (!WebPAnimDecoderGetNext(decoder, &canvas, &end)) return std::nullopt;
        // Wraps the decoder's buffer without copying. It holds this frame until the next GetNext,
        // so the edited frame has to be imported before the loop goes on.
        const QImage frame(canvas, int(info.canvas_width), int(info.canvas_height),
                           QImage::Format_RGBA8888);
        const QImage changed = edit(frame);
        if (changed.isNull()) return std::nullopt;
        if (!encoder) {
            WebPAnimEncoderOptions options;
            if (!WebPAnimEncoderOptionsInit(&options)) return std::nullopt;
            // Loop count and background come from the source, so the edited animation repeats as
            // before.
            options.anim_params.loop_count = int(info.loop_count);
            options.anim_params.bgcolor = info.bgcolor;
            encoder.reset(WebPAnimEncoderNew(changed.width(), changed.height(), &options));
            if (!encoder) return std::nullopt;
        }
        WebPPicture picture;
        if (!WebPPictureInit(&picture)) return std::nullopt;
        // Declared after picture, so it releases the pixels before the struct goes, on early
        // returns too.
        WebPPtr<WebPPicture> held(&picture);
        if (!importFrame(changed, picture)) return std::nullopt;
        // The decoder reports when a frame ends, the encoder wants when it starts. Ends of 100 and
        // 250 ms make starts of 0 and 100.
        if (!WebPAnimEncoderAdd(encoder.get(), &picture, previousEnd, &config)) return std::nullopt;
        previousEnd = end;
    }
    // A null frame closes the animation at the last end time, which gives the last frame its
    // duration. A file without frames has no encoder and fails here.
    if (!encoder || !WebPAnimEncoderAdd(encoder.get(), nullptr, previousEnd, nullptr))
        return std::nullopt;
    WebPData assembled;
    WebPDataInit(&assembled);
    if (!WebPAnimEncoderAssemble(encoder.get(), &assembled)) return std::nullopt;
    QByteArray out(reinterpret_cast<const char*>(assembled.bytes), qsizetype(assembled.size));
    WebPDataClear(&assembled);
    return out;
}

} // namespace

int encodeWebP(const QImage& picture, int quality, QIODevice& device) {
    try {
        const WebPConfig config = configFor(false, qBound(1, quality, 100));
        WebPPicture frame;
        if (!WebPPictureInit(&frame)) return EIO;
        WebPPtr<WebPPicture> held(&frame);
        if (!importFrame(picture, frame)) return EIO;
        WebPMemoryWriter writer;
        WebPMemoryWriterInit(&writer);
        // The encoder hands its output to this callback, which gathers it in writer; both must be
        // set before WebPEncode.
        frame.writer = WebPMemoryWrite;
        frame.custom_ptr = &writer;
        const bool encoded = WebPEncode(&config, &frame);
        // Copied before the success check so that the writer's memory is released on either
        // outcome.
        const QByteArray file(reinterpret_cast<const char*>(writer.mem), qsizetype(writer.size));
        WebPMemoryWriterClear(&writer);
        // WebP sides reach at most 16383 pixels; a larger picture is reported as EFBIG, other
        // encoder failures as EIO.
        if (!encoded) return frame.error_code == VP8_ENC_ERROR_BAD_DIMENSION ? EFBIG : EIO;
        // A device that takes fewer bytes than offered counts as failed.
        return device.write(file) == file.size() ? 0 : EIO;
    } catch (const std::bad_alloc&) {
        return ENOMEM;
    }
}

std::optional<QByteArray> webpEdited(const QByteArray& webp, const PixelEdit& edit) {
    try {
        const WebPData data = dataOf(webp);
        WebPAnimDecoderOptions options;
        if (!WebPAnimDecoderOptionsInit(&options)) return std::nullopt;
        // Matches the Format_RGBA8888 images that reencoded lays over the decoder's buffer.
        options.color_mode = MODE_RGBA;
        WebPPtr<WebPAnimDecoder> decoder(WebPAnimDecoderNew(&data, &options));
        WebPAnimInfo info;
        if (!decoder || !WebPAnimDecoderGetInfo(decoder.get(), &info)) return std::nullopt;
        const std::optional<QByteArray> pictures =
            reencoded(decoder.get(), info, edit, configFor(allLossless(webp), kReencodeQuality));
        if (!pictures) return std::nullopt;
        WebPBitstreamFeatures features;
        // The size is read from the new file, since edit may have changed it: a 400 × 300 picture
        // turned by a quarter needs metadata for 300 × 400.
        if (WebPGetFeatures(reinterpret_cast<const uint8_t*>(pictures->constData()),
                            size_t(pictures->size()), &features) != VP8_STATUS_OK)
            return std::nullopt;
        return withChunks(*pictures,
                          madeUpright(chunksOf(webp), QSize(features.width, features.height)));
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

} // namespace platform
