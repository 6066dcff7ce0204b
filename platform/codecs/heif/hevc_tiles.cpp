/*
 * Turns one length-prefixed HEVC picture into planes that stay readable after the decoder is gone.
 * appendUnits rewrites the parameter sets and coded units as one stream, which decodeHevcTile
 * sends as a single packet to a context made for that call. The frame must then pass the error
 * flags and readable before a Tile takes it over, so that Tile can read planes without checks of
 * its own. The pixel limit comes from CodedPixelsBound, which the whole process shares, so a
 * tighter bound has to be alive before the call.
 */
#include "platform/codecs/heif/hevc_tiles.h"

#include "platform/codecs/heif/plane_capture.h"

#include "platform/core/picture_limits.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libavutil/pixdesc.h>
}

#include <climits>
#include <cstring>
#include <mutex>

namespace platform {
namespace {

// The libav free functions take the pointer's address in order to null it; in these deleters that
// is only the parameter.
struct ContextFree {
    void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct PacketFree {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct FrameFree {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};

class Tile : public HevcTile {
public:
    // Takes over frame, which must have passed readable: planes() uses the format's descriptor
    // unchecked and takes component c to lie in plane c.
    explicit Tile(AVFrame* frame) : frame_(frame) {}

    YCbCrPlanes planes() const override {
        const AVPixFmtDescriptor* format =
            av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame_->format));
        YCbCrPlanes planes;
        planes.grey = format->nb_components == 1;
        planes.bits = format->comp[0].depth;
        for (int c = 0; c < (planes.grey ? 1 : 3); ++c) {
            // Chroma sides round up, as scaledToRgb expects: a halved plane of a 35 pixel wide
            // frame has 18 samples a row, not 17.
            const int w =
                c == 0 ? frame_->width : AV_CEIL_RSHIFT(frame_->width, format->log2_chroma_w);
            const int h =
                c == 0 ? frame_->height : AV_CEIL_RSHIFT(frame_->height, format->log2_chroma_h);
            planes.data[c] = frame_->data[c];
            planes.stride[c] = frame_->linesize[c];
            planes.size[c] = QSize(w, h);
        }
        return planes;
    }

    YCbCrCoding coding() const override {
        YCbCrCoding coding;
        coding.matrix = frame_->colorspace; // H.273's matrix codes
        // A stream that does not state its range counts as limited.
        coding.fullRange = frame_->color_range == AVCOL_RANGE_JPEG;
        return coding;
    }

private:
    std::unique_ptr<AVFrame, FrameFree> frame_;
};

// The planar layouts the scaling code reads: luma and chroma planes of one to two bytes a
// sample, in this machine's byte order.
bool readable(int format) {
    const AVPixFmtDescriptor* descriptor = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(format));
    if (!descriptor || !(descriptor->flags & AV_PIX_FMT_FLAG_PLANAR) ||
        (descriptor->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_BE | AV_PIX_FMT_FLAG_ALPHA)) ||
        (descriptor->nb_components != 1 && descriptor->nb_components != 3))
        return false;
    // Each component needs a plane of its own, with samples packed from the lowest bit. NV12 fails
    // at c = 1: its chroma samples alternate, so the step is 2 where 8 bits need 1.
    for (int c = 0; c < descriptor->nb_components; ++c)
        if (descriptor->comp[c].plane != c || descriptor->comp[c].shift != 0 ||
            descriptor->comp[c].depth < 8 || descriptor->comp[c].depth > 16 ||
            descriptor->comp[c].step != (descriptor->comp[c].depth > 8 ? 2 : 1))
            return false;
    // These are shifts: 1 means halved, the most that scaledToRgb takes.
    return descriptor->log2_chroma_w <= 1 && descriptor->log2_chroma_h <= 1;
}

// Each unit behind a start code, as the decoder reads a stream of them; empty when a
// length points past the end.
bool appendUnits(QByteArray& stream, const QByteArray& units) {
    const auto* bytes = reinterpret_cast<const uchar*>(units.constData());
    qsizetype at = 0;
    while (at < units.size()) {
        if (units.size() - at < 4) return false;
        // The length has its highest byte first: 00 00 01 02 is 258.
        const quint32 length = (quint32(bytes[at]) << 24) | (quint32(bytes[at + 1]) << 16) |
                               (quint32(bytes[at + 2]) << 8) | bytes[at + 3];
        at += 4;
        // Compared with what is left rather than added to at, so a huge length cannot overflow the
        // sum.
        if (length > quint64(units.size() - at)) return false;
        // The count is needed because the text starts with a zero byte, where append would
        // otherwise stop.
        stream.append("\0\0\0\1", 4);
        stream.append(units.constData() + at, qsizetype(length));
        at += qsizetype(length);
    }
    return true;
}

} // namespace

std::unique_ptr<HevcTile> decodeHevcTile(const QByteArray& parameterSets, const QByteArray& units) {
    static std::once_flag quiet;
    std::call_once(quiet, [] { av_log_set_level(AV_LOG_QUIET); }); // failures are ours to tell
    QByteArray stream;
    // Parameter sets go first, since the coded units refer to them. A packet's size is an int and
    // its padding comes on top.
    if (!appendUnits(stream, parameterSets) || !appendUnits(stream, units) || stream.isEmpty() ||
        stream.size() > INT_MAX - AV_INPUT_BUFFER_PADDING_SIZE)
        return nullptr;
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_HEVC);
    if (!codec) return nullptr;
    const std::unique_ptr<AVCodecContext, ContextFree> context(avcodec_alloc_context3(codec));
    if (!context) return nullptr;
    context->thread_count = 1;
    // The tile's own header may claim any size; the grid's checks come only after.
    context->max_pixels = CodedPixelsBound::current();
    // Any error in the data ends the decode, instead of being hidden in the picture.
    context->err_recognition = AV_EF_EXPLODE | AV_EF_BITSTREAM | AV_EF_BUFFER | AV_EF_CRCCHECK;
    if (avcodec_open2(context.get(), codec, nullptr) < 0) return nullptr;
    const std::unique_ptr<AVPacket, PacketFree> packet(av_packet_alloc());
    std::unique_ptr<AVFrame, FrameFree> frame(av_frame_alloc());
    if (!packet || !frame || av_new_packet(packet.get(), int(stream.size())) < 0) return nullptr;
    std::memcpy(packet->data, stream.constData(), size_t(stream.size()));
    // The null packet marks the end of the stream, so the decoder gives out a picture it might
    // otherwise hold back while waiting for more.
    if (avcodec_send_packet(context.get(), packet.get()) < 0 ||
        avcodec_send_packet(context.get(), nullptr) < 0 ||
        avcodec_receive_frame(context.get(), frame.get()) < 0)
        return nullptr;
    if ((frame->flags & AV_FRAME_FLAG_CORRUPT) || frame->decode_error_flags ||
        !readable(frame->format) || frame->width <= 0 || frame->height <= 0)
        return nullptr;
    // The frame holds its own reference to the plane buffers, so they outlive the context freed
    // here.
    return std::make_unique<Tile>(frame.release());
}

} // namespace platform
