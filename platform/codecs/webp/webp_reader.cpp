/*
 * Decodes WebP files held in memory, checking the size against the decoding budget before pixels
 * are decoded. A still picture is written by libwebp straight into the QImage's memory, scaled on
 * the way if asked, while an animation's first frame comes from WebpFrames at full size and is
 * scaled afterwards. The colour profile is fetched separately and attached at the end. WebpFrames
 * keeps the file's bytes alive for its decoder and turns the decoder's running timestamps into
 * durations, so its position and last timestamp have to move together.
 */
#include "platform/codecs/webp/webp_reader.h"

#include "platform/codecs/image_memory.h"
#include "platform/core/picture_limits.h"

#include <webp/decode.h>
#include <webp/demux.h>

#include <cstring>

namespace platform {
namespace {

// Sorts libwebp's statuses into the program's load errors and keeps the number in the detail: data
// that ends early, status 7, becomes Damaged with "libwebp: status 7".
LoadFailure failureOf(VP8StatusCode status) {
    const QString detail = QStringLiteral("libwebp: status %1").arg(int(status));
    switch (status) {
    case VP8_STATUS_OK:
        return {};
    case VP8_STATUS_OUT_OF_MEMORY:
        return {LoadError::TooLarge, detail};
    case VP8_STATUS_UNSUPPORTED_FEATURE:
        return {LoadError::NoDecoder, detail};
    case VP8_STATUS_INVALID_PARAM:
    case VP8_STATUS_USER_ABORT:
        return {LoadError::DecoderFailed, detail};
    default: // bitstream errors and data that ends early
        return {LoadError::Damaged, detail};
    }
}

// A view without a copy: the byte array must stay alive and unchanged while libwebp uses it.
WebPData dataOf(const QByteArray& file) {
    return {reinterpret_cast<const uint8_t*>(file.constData()), size_t(file.size())};
}

QByteArray iccProfileOf(const QByteArray& file) {
    const WebPData data = dataOf(file);
    WebPDemuxer* demux = WebPDemux(&data);
    if (!demux) return {};
    QByteArray icc;
    WebPChunkIterator chunk;
    // libwebp counts chunks from 1, so this asks for the first ICCP chunk.
    if (WebPDemuxGetChunk(demux, "ICCP", 1, &chunk)) {
        // The bytes are copied because the chunk points into the file's memory.
        icc = QByteArray(reinterpret_cast<const char*>(chunk.chunk.bytes),
                         qsizetype(chunk.chunk.size));
        WebPDemuxReleaseChunkIterator(&chunk);
    }
    WebPDemuxDelete(demux);
    return icc;
}

// Falls back to QImage's own allocation when largeImage gives none; the result is null when both
// fail.
QImage blankImage(QSize size, QImage::Format format) {
    QImage image = largeImage(size, format);
    return image.isNull() ? QImage(size, format) : image;
}

// A still picture decoded on the decoder's threads, scaled while decoding when asked.
Decoded decodeStill(const QByteArray& file, const WebPBitstreamFeatures& features, QSize scaledTo) {
    WebPDecoderConfig config;
    // Fails when the library's interface version does not match the headers compiled against.
    if (!WebPInitDecoderConfig(&config))
        return decodeFailure({LoadError::DecoderFailed, QStringLiteral("libwebp: version")});
    QSize size(features.width, features.height);
    config.options.use_threads = 1;
    // An invalid or empty target, or one equal to the stored size, means decoding at full size.
    if (scaledTo.isValid() && !scaledTo.isEmpty() && scaledTo != size) {
        config.options.use_scaling = 1;
        config.options.scaled_width = scaledTo.width();
        config.options.scaled_height = scaledTo.height();
        size = scaledTo;
    }
    // Stored as B, G, R, A bytes: the 32-bit ARGB of a little-endian machine.
    static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN);
    const bool alpha = features.has_alpha;
    // MODE_BGRA gives colours not multiplied by alpha, hence ARGB32 and not its premultiplied
    // form.
    QImage image = blankImage(size, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    if (image.isNull()) return decodeFailure(tooLarge(size));
    config.output.colorspace = MODE_BGRA;
    // The decoder writes into the image's own memory, so stride and size must describe that buffer
    // exactly, and the image has to stay in place until WebPDecode returns.
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = image.bits();
    config.output.u.RGBA.stride = int(image.bytesPerLine());
    config.output.u.RGBA.size = size_t(image.sizeInBytes());
    const VP8StatusCode status = WebPDecode(reinterpret_cast<const uint8_t*>(file.constData()),
                                            size_t(file.size()), &config);
    // Runs before the status check so that both outcomes release what the decoder holds; external
    // memory stays with the image.
    WebPFreeDecBuffer(&config.output);
    if (status != VP8_STATUS_OK) return decodeFailure(failureOf(status));
    return decodedPicture(std::move(image));
}

} // namespace

PictureHeader readWebpHeader(const QByteArray& file) {
    WebPBitstreamFeatures features;
    const VP8StatusCode status = WebPGetFeatures(reinterpret_cast<const uint8_t*>(file.constData()),
                                                 size_t(file.size()), &features);
    if (status != VP8_STATUS_OK) return {QSize(), failureOf(status)};
    const QSize size(features.width, features.height);
    if (size.isEmpty()) return {size, {LoadError::Damaged, QStringLiteral("libwebp: no size")}};
    // The size is returned along with the failure, so a caller still learns how large the refused
    // picture is.
    if (!withinDecodeBudget(size)) return {size, tooLarge(size)};
    return {size, {}};
}

Decoded decodeWebp(const QByteArray& file, QSize scaledTo) {
    WebPBitstreamFeatures features;
    const VP8StatusCode status = WebPGetFeatures(reinterpret_cast<const uint8_t*>(file.constData()),
                                                 size_t(file.size()), &features);
    if (status != VP8_STATUS_OK) return decodeFailure(failureOf(status));
    const QSize size(features.width, features.height);
    if (size.isEmpty())
        return decodeFailure({LoadError::Damaged, QStringLiteral("libwebp: no size")});
    // The budget applies to the stored size, even when scaledTo asks for a much smaller picture.
    if (!withinDecodeBudget(size)) return decodeFailure(tooLarge(size));

    Decoded result;
    // This follows the file's animation flag, so a flagged file with a single frame is read here
    // too, though isAnimatedWebp says false for it.
    if (features.has_animation) {
        WebpFrames frames(file);
        int delay = 0;
        if (!frames.ok() || !frames.next(result.image, delay))
            return decodeFailure({LoadError::Damaged, QStringLiteral("libwebp: animation")});
        if (scaledTo.isValid() && !scaledTo.isEmpty() && scaledTo != size)
            result.image = result.image.scaled(scaledTo, Qt::IgnoreAspectRatio,
                                               scalingMode(result.image.size(), scaledTo));
    } else {
        result = decodeStill(file, features, scaledTo);
        if (!result.ok()) return result;
    }
    return decodedPicture(std::move(result.image), iccProfileOf(file));
}

bool isAnimatedWebp(const QByteArray& file) {
    const WebPData data = dataOf(file);
    WebPDemuxer* demux = WebPDemux(&data);
    if (!demux) return false;
    // Counts frames from the container without decoding pixels.
    const bool animated = WebPDemuxGetI(demux, WEBP_FF_FRAME_COUNT) > 1;
    WebPDemuxDelete(demux);
    return animated;
}

// The decoder reads from file_ for as long as it lives, so it is given the member's bytes and not
// the argument's. An early return leaves decoder_ null, which is what ok() reports.
WebpFrames::WebpFrames(QByteArray file) : file_(std::move(file)) {
    WebPAnimDecoderOptions options;
    if (!WebPAnimDecoderOptionsInit(&options)) return;
    options.color_mode = MODE_bgrA; // premultiplied ARGB32 on a little-endian machine
    options.use_threads = 1;
    const WebPData data = dataOf(file_);
    decoder_ = WebPAnimDecoderNew(&data, &options);
    if (!decoder_) return;
    WebPAnimInfo info;
    const QSize canvas = WebPAnimDecoderGetInfo(decoder_, &info)
                             ? QSize(int(info.canvas_width), int(info.canvas_height))
                             : QSize();
    // The frame count is tested last: an empty canvas, as after a failed info call, ends the test
    // before info is read.
    if (!withinDecodeBudget(canvas) || canvas.isEmpty() || info.frame_count == 0) {
        WebPAnimDecoderDelete(decoder_);
        decoder_ = nullptr;
        return;
    }
    canvas_ = canvas;
    frames_ = int(info.frame_count);
    loops_ = int(info.loop_count);
}

WebpFrames::~WebpFrames() {
    if (decoder_) WebPAnimDecoderDelete(decoder_);
}

bool WebpFrames::next(QImage& canvas, int& delayMs) {
    if (!decoder_ || !WebPAnimDecoderHasMoreFrames(decoder_)) return false;
    uint8_t* pixels = nullptr;
    int timestamp = 0;
    if (!WebPAnimDecoderGetNext(decoder_, &pixels, &timestamp) || !pixels) return false;
    // A canvas of the right size and format is reused, which spares an allocation per frame during
    // playback.
    if (canvas.size() != canvas_ || canvas.format() != QImage::Format_ARGB32_Premultiplied) {
        canvas = QImage(canvas_, QImage::Format_ARGB32_Premultiplied);
        if (canvas.isNull()) return false;
    }
    // The decoder's rows are packed at 4 bytes a pixel, while scanLine finds the image's own rows.
    // The copy is needed because the decoder reuses its buffer for the next frame.
    const qsizetype row = qsizetype(canvas_.width()) * 4;
    for (int y = 0; y < canvas_.height(); ++y)
        std::memcpy(canvas.scanLine(y), pixels + row * y, size_t(row));
    // Timestamps mark when a frame ends, counted from the start: 100 and then 250 give delays of
    // 100 and 150 ms.
    delayMs = timestamp - lastTimestamp_;
    lastTimestamp_ = timestamp;
    return true;
}

void WebpFrames::rewind() {
    if (decoder_) WebPAnimDecoderReset(decoder_);
    // Timestamps begin at zero again after a reset; keeping the old one would make the first delay
    // negative.
    lastTimestamp_ = 0;
}

} // namespace platform
