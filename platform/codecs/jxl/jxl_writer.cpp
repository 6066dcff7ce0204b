/*
 * Encodes QImages as JPEG XL with libjxl and rewrites a JPEG XL file with edited pixels. jxlEdited
 * runs decoded, which collects upright pixels, colour description, EXIF and XMP in a JxlPicture,
 * hands the pixels to the edit and passes the result with that JxlPicture to encoded; encodeJxl
 * calls encoded directly with an empty one. encoded lets samplesOf choose the sample layout, then
 * sets colour, boxes and frame in turn and drains the encoder into a byte array. libjxl failures
 * come back as empty optionals and failed allocations as std::bad_alloc, which the two public
 * functions turn into an error number or nothing.
 */
#include "platform/codecs/jxl/jxl_writer.h"

#include "platform/codecs/metadata.h"
#include "platform/core/picture_limits.h"

#include <QIODevice>
#include <QImage>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <jxl/decode_cxx.h>
#include <jxl/encode_cxx.h>
#include <jxl/thread_parallel_runner_cxx.h>
#include <new>

namespace platform {
namespace {

// The distance of a picture encoded anew from a lossy one: what the library calls visually
// lossless. A JPEG XL does not say at what distance it was made.
constexpr float kReencodeDistance = 1.0f;

// A decoded JPEG XL picture and what it carries besides its pixels.
struct JxlPicture {
    QImage pixels; // upright
    std::optional<JxlColorEncoding> encoding;
    QByteArray icc;  // when the colour space is no encoding the format names
    QByteArray exif; // from the TIFF byte order mark on
    QByteArray xmp;
    // From uses_original_profile in the file; when set, jxlEdited writes losslessly again instead
    // of at kReencodeDistance.
    bool lossless = false;
};

JxlThreadParallelRunnerPtr runner() {
    return JxlThreadParallelRunnerMake(nullptr, JxlThreadParallelRunnerDefaultNumWorkerThreads());
}

// The QImage format and the matching libjxl pixel format for info's samples; nothing for
// samples this writer does not keep exactly.
std::optional<std::pair<QImage::Format, JxlPixelFormat>> formatsFor(const JxlBasicInfo& info) {
    // Floating point samples are refused, and so are integers of more than 16 bits, since the
    // QImage formats below hold 8 or 16 bits a sample. A 10-bit file is read as 16-bit.
    if (info.exponent_bits_per_sample != 0 || info.bits_per_sample > 16) return std::nullopt;
    const bool wide = info.bits_per_sample > 8;
    const JxlDataType type = wide ? JXL_TYPE_UINT16 : JXL_TYPE_UINT8;
    if (info.num_color_channels == 1) {
        // QImage has no format for grey with alpha.
        if (info.alpha_bits != 0) return std::nullopt;
        // The last field aligns rows to 4 bytes as QImage does: an 8-bit grey row 5 pixels wide
        // takes 8 bytes.
        return std::pair{wide ? QImage::Format_Grayscale16 : QImage::Format_Grayscale8,
                         JxlPixelFormat{1, type, JXL_NATIVE_ENDIAN, 4}};
    }
    // QImage has no 16-bit format of three samples, so opaque wide pictures are read with a fourth
    // that libjxl fills as opaque.
    if (wide)
        return std::pair{info.alpha_bits ? QImage::Format_RGBA64 : QImage::Format_RGBX64,
                         JxlPixelFormat{4, type, JXL_NATIVE_ENDIAN, 4}};
    return std::pair{info.alpha_bits ? QImage::Format_RGBA8888 : QImage::Format_RGB888,
                     JxlPixelFormat{info.alpha_bits ? 4u : 3u, type, JXL_NATIVE_ENDIAN, 4}};
}

// Collects the contents of the boxes the decoder hands out.
class BoxReader {
public:
    // The decoder and the arrays passed to start must outlive their use here, since only pointers
    // are kept. The order is start, grow as often as libjxl asks, then finish, or start again,
    // which finishes the box before.
    explicit BoxReader(JxlDecoder* decoder) : decoder_(decoder) {}
    void start(QByteArray* into) {
        finish();
        // With null the box gets no buffer, and libjxl skips its contents.
        into_ = into;
        if (!into_) return;
        into_->resize(1 << 16);
        used_ = 0;
        JxlDecoderSetBoxBuffer(decoder_, reinterpret_cast<uint8_t*>(into_->data()),
                               size_t(into_->size()));
    }
    void grow() {
        // The buffer is released before resize, which may move the bytes, and the decoder then
        // gets the new tail. With 65536 bytes full, used_ is 65536, the array grows to 131072 and
        // writing goes on at offset 65536.
        used_ = into_->size() - qsizetype(JxlDecoderReleaseBoxBuffer(decoder_));
        into_->resize(into_->size() * 2);
        JxlDecoderSetBoxBuffer(decoder_, reinterpret_cast<uint8_t*>(into_->data()) + used_,
                               size_t(into_->size() - used_));
    }
    void finish() {
        if (!into_) return;
        into_->resize(into_->size() - qsizetype(JxlDecoderReleaseBoxBuffer(decoder_)));
        into_ = nullptr;
    }

private:
    JxlDecoder* decoder_;
    QByteArray* into_ = nullptr;
    qsizetype used_ = 0;
};

// Nothing is returned for an animation, for samples formatsFor refuses, for a picture beyond the
// decode budget or for a file that is damaged or ends early, so no edit starts from part of a
// picture.
std::optional<JxlPicture> decoded(const QByteArray& jxl) {
    JxlDecoderPtr decoder = JxlDecoderMake(nullptr);
    JxlThreadParallelRunnerPtr threads = runner();
    if (!decoder || !threads ||
        JxlDecoderSubscribeEvents(decoder.get(), JXL_DEC_BASIC_INFO | JXL_DEC_COLOR_ENCODING |
                                                     JXL_DEC_FULL_IMAGE | JXL_DEC_BOX) !=
            JXL_DEC_SUCCESS ||
        JxlDecoderSetParallelRunner(decoder.get(), JxlThreadParallelRunner, threads.get()) !=
            JXL_DEC_SUCCESS ||
        JxlDecoderSetDecompressBoxes(decoder.get(), JXL_TRUE) != JXL_DEC_SUCCESS ||
        JxlDecoderSetInput(decoder.get(), reinterpret_cast<const uint8_t*>(jxl.constData()),
                           size_t(jxl.size())) != JXL_DEC_SUCCESS)
        return std::nullopt;
    JxlDecoderCloseInput(decoder.get());
    JxlPicture picture;
    JxlBasicInfo info{};
    std::optional<std::pair<QImage::Format, JxlPixelFormat>> formats;
    BoxReader boxes(decoder.get());
    QByteArray exif;
    bool haveImage = false;
    for (;;) {
        switch (JxlDecoderProcessInput(decoder.get())) {
        case JXL_DEC_BASIC_INFO: {
            if (JxlDecoderGetBasicInfo(decoder.get(), &info) != JXL_DEC_SUCCESS ||
                info.have_animation)
                return std::nullopt;
            formats = formatsFor(info);
            // Eight bytes a pixel: the widest of the formats above.
            if (!formats || !withinDecodeBudget(info.xsize, info.ysize, 8)) return std::nullopt;
            // A lossless file must keep its colour space; a lossy one is made in XYB.
            picture.lossless = info.uses_original_profile;
            break;
        }
        case JXL_DEC_COLOR_ENCODING: {
            JxlColorEncoding encoding;
            // A colour space the format names is tried first; only without one is the ICC profile
            // fetched, its length before its bytes.
            if (JxlDecoderGetColorAsEncodedProfile(decoder.get(), nullptr,
                                                   JXL_COLOR_PROFILE_TARGET_DATA,
                                                   &encoding) == JXL_DEC_SUCCESS) {
                picture.encoding = encoding;
                break;
            }
            size_t size = 0;
            if (JxlDecoderGetICCProfileSize(decoder.get(), nullptr, JXL_COLOR_PROFILE_TARGET_DATA,
                                            &size) != JXL_DEC_SUCCESS)
                return std::nullopt;
            picture.icc.resize(qsizetype(size));
            if (JxlDecoderGetColorAsICCProfile(
                    decoder.get(), nullptr, JXL_COLOR_PROFILE_TARGET_DATA,
                    reinterpret_cast<uint8_t*>(picture.icc.data()), size) != JXL_DEC_SUCCESS)
                return std::nullopt;
            break;
        }
        case JXL_DEC_NEED_IMAGE_OUT_BUFFER: {
            // Orientations 5 to 8 exchange the sides.
            const bool swapped = info.orientation >= JXL_ORIENT_TRANSPOSE;
            // libjxl delivers the pixels upright, so the image has the turned sides: stored 4000 x
            // 3000 with orientation 6 gives 3000 x 4000. formats was set at the basic info event,
            // which comes first.
            picture.pixels = QImage(int(swapped ? info.ysize : info.xsize),
                                    int(swapped ? info.xsize : info.ysize), formats->first);
            if (picture.pixels.isNull()) throw std::bad_alloc();
            if (JxlDecoderSetImageOutBuffer(decoder.get(), &formats->second, picture.pixels.bits(),
                                            size_t(picture.pixels.sizeInBytes())) !=
                JXL_DEC_SUCCESS)
                return std::nullopt;
            break;
        }
        case JXL_DEC_FULL_IMAGE:
            // The loop goes on, unlike in decodeJxl, because EXIF and XMP boxes may follow the
            // image.
            haveImage = true;
            break;
        case JXL_DEC_BOX: {
            JxlBoxType type;
            if (JxlDecoderGetBoxType(decoder.get(), type, JXL_TRUE) != JXL_DEC_SUCCESS)
                return std::nullopt;
            QByteArray* into = nullptr;
            if (std::memcmp(type, "Exif", 4) == 0 && exif.isEmpty()) into = &exif;
            if (std::memcmp(type, "xml ", 4) == 0 && picture.xmp.isEmpty()) into = &picture.xmp;
            boxes.start(into);
            break;
        }
        case JXL_DEC_BOX_NEED_MORE_OUTPUT:
            boxes.grow();
            break;
        case JXL_DEC_SUCCESS: {
            // The last box has no successor to close it, and its array must lose the unused tail
            // before tiffOfExifBlock reads it.
            boxes.finish();
            if (!haveImage) return std::nullopt;
            picture.exif = tiffOfExifBlock(exif);
            return picture;
        }
        default: // an error, or input the whole file did not give
            return std::nullopt;
        }
    }
}

// The samples of picture as libjxl takes them, rows aligned to 4 bytes as in a QImage.
QImage samplesOf(const QImage& picture, JxlPixelFormat& format, JxlBasicInfo& info) {
    const bool grey = picture.isGrayscale() && !picture.hasAlphaChannel() &&
                      (picture.format() == QImage::Format_Grayscale8 ||
                       picture.format() == QImage::Format_Grayscale16);
    const bool wide = picture.depth() == 64 || picture.format() == QImage::Format_Grayscale16;
    const bool alpha = picture.hasAlphaChannel();
    QImage::Format target = QImage::Format_RGB888;
    if (grey)
        target = picture.format();
    else if (wide || alpha)
        target = wide ? (alpha ? QImage::Format_RGBA64 : QImage::Format_RGBX64)
                      : QImage::Format_RGBA8888;
    // For example, Format_RGB32 becomes RGB888 with 3 channels, and Format_ARGB32_Premultiplied
    // becomes RGBA8888 with 4, its colours no longer multiplied by alpha.
    QImage samples = picture.convertToFormat(target);
    if (samples.isNull()) throw std::bad_alloc();
    const uint32_t channels = grey ? 1 : (target == QImage::Format_RGB888 ? 3 : 4);
    format = {channels, wide ? JXL_TYPE_UINT16 : JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 4};
    JxlEncoderInitBasicInfo(&info);
    info.xsize = uint32_t(samples.width());
    info.ysize = uint32_t(samples.height());
    info.bits_per_sample = wide ? 16 : 8;
    info.num_color_channels = grey ? 1 : 3;
    // Opaque wide pictures are given with a fourth sample that the file does not keep.
    info.alpha_bits = channels == 4 && (alpha || !wide) ? info.bits_per_sample : 0;
    info.num_extra_channels = channels == 4 ? 1 : 0;
    info.orientation = JXL_ORIENT_IDENTITY;
    return samples;
}

bool addBox(JxlEncoder* encoder, const char* type, const QByteArray& contents) {
    JxlBoxType name;
    std::memcpy(name, type, 4);
    return JxlEncoderAddBox(encoder, name, reinterpret_cast<const uint8_t*>(contents.constData()),
                            size_t(contents.size()), JXL_FALSE) == JXL_ENC_SUCCESS;
}

// picture encoded losslessly or at distance, with what source carries.
std::optional<QByteArray> encoded(const QImage& picture, bool lossless, float distance,
                                  const JxlPicture& source) {
    JxlEncoderPtr encoder = JxlEncoderMake(nullptr);
    JxlThreadParallelRunnerPtr threads = runner();
    if (!encoder || !threads ||
        JxlEncoderSetParallelRunner(encoder.get(), JxlThreadParallelRunner, threads.get()) !=
            JXL_ENC_SUCCESS)
        return std::nullopt;
    JxlPixelFormat format;
    JxlBasicInfo info;
    const QImage samples = samplesOf(picture, format, info);
    // Lossless coding must keep the samples in their own colour space, as the change to XYB rounds
    // them; lossy coding goes through XYB.
    info.uses_original_profile = lossless;
    if (JxlEncoderSetBasicInfo(encoder.get(), &info) != JXL_ENC_SUCCESS) return std::nullopt;
    if (format.num_channels == 4 && info.alpha_bits == 0) format.num_channels = 3; // see above
    JxlColorEncoding srgb;
    JxlColorEncodingSetToSRGB(&srgb, info.num_color_channels == 1);
    // The source's ICC profile comes first, then its named encoding; with neither, as from
    // encodeJxl, the picture is marked sRGB, in its grey form for one channel.
    const bool colourSet =
        source.icc.isEmpty()
            ? JxlEncoderSetColorEncoding(encoder.get(), source.encoding ? &*source.encoding
                                                                        : &srgb) == JXL_ENC_SUCCESS
            : JxlEncoderSetICCProfile(encoder.get(),
                                      reinterpret_cast<const uint8_t*>(source.icc.constData()),
                                      size_t(source.icc.size())) == JXL_ENC_SUCCESS;
    if (!colourSet) return std::nullopt;
    if (!source.exif.isEmpty() || !source.xmp.isEmpty()) {
        if (JxlEncoderUseBoxes(encoder.get()) != JXL_ENC_SUCCESS) return std::nullopt;
        // An Exif box begins with a four-byte offset to the TIFF header; it is zero here, as
        // source.exif starts right at that header.
        if (!source.exif.isEmpty() &&
            !addBox(encoder.get(), "Exif", QByteArray(4, '\0') + source.exif))
            return std::nullopt;
        if (!source.xmp.isEmpty() && !addBox(encoder.get(), "xml ", source.xmp))
            return std::nullopt;
    }
    JxlEncoderFrameSettings* settings = JxlEncoderFrameSettingsCreate(encoder.get(), nullptr);
    if (!settings || (lossless ? JxlEncoderSetFrameLossless(settings, JXL_TRUE)
                               : JxlEncoderSetFrameDistance(settings, distance)) != JXL_ENC_SUCCESS)
        return std::nullopt;
    // Samples given as 4 but kept as 3 are packed anew without the fourth.
    QByteArray packed;
    // Only opaque 16-bit colour gets here: RGB888 has 8-bit samples and grey has one channel.
    if (format.num_channels == 3 && format.data_type == JXL_TYPE_UINT16) {
        const int w = samples.width();
        packed.resize(qsizetype(w) * 6 * samples.height());
        for (int y = 0; y < samples.height(); ++y) {
            // Each pixel shrinks from 8 bytes to 6. from counts in 16-bit samples and to in bytes,
            // so pixel 2 is read at byte 16 and written at byte 12 of its row.
            const auto* from = reinterpret_cast<const quint16*>(samples.constScanLine(y));
            char* to = packed.data() + qsizetype(y) * w * 6;
            for (int x = 0; x < w; ++x)
                std::memcpy(to + 6 * x, from + 4 * x, 6);
        }
        // The packed rows have no padding: 5 pixels take 30 bytes, where an alignment of 4 would
        // expect 32.
        format.align = 0;
    }
    const bool repacked = !packed.isEmpty();
    if (JxlEncoderAddImageFrame(
            settings, &format,
            repacked ? static_cast<const void*>(packed.constData()) : samples.constBits(),
            size_t(repacked ? packed.size() : samples.sizeInBytes())) != JXL_ENC_SUCCESS)
        return std::nullopt;
    // Tells libjxl that no frame or box follows; without it the loop below could not reach
    // JXL_ENC_SUCCESS.
    JxlEncoderCloseInput(encoder.get());
    QByteArray file(1 << 16, '\0');
    qsizetype used = 0;
    for (;;) {
        auto* next = reinterpret_cast<uint8_t*>(file.data()) + used;
        size_t available = size_t(file.size() - used);
        const JxlEncoderStatus status = JxlEncoderProcessOutput(encoder.get(), &next, &available);
        // available is now the room left over, so this counts all bytes written so far. next is
        // worked out anew on each round, as resize may move the array.
        used = file.size() - qsizetype(available);
        if (status == JXL_ENC_SUCCESS) break;
        if (status != JXL_ENC_NEED_MORE_OUTPUT) return std::nullopt;
        file.resize(file.size() * 2);
    }
    file.resize(used);
    return file;
}

} // namespace

int encodeJxl(const QImage& picture, int quality, QIODevice& device) {
    try {
        // The distance a quality stands for, as the library's own encoder counts it.
        const int q = qBound(1, quality, 100);
        // Linear from quality 30 up, exponential below: quality 90 gives 0.1 + 10 * 0.09 = 1.0,
        // quality 30 gives 6.4, and quality 10 gives 6.4 + 2.5^4 / 6.25 = 12.65.
        const float distance = q >= 30 ? 0.1f + float(100 - q) * 0.09f
                                       : 6.4f + std::pow(2.5f, (30.0f - float(q)) / 5.0f) / 6.25f;
        const std::optional<QByteArray> file = encoded(picture, q == 100, distance, {});
        if (!file) return EIO;
        return device.write(*file) == file->size() ? 0 : EIO;
    } catch (const std::bad_alloc&) {
        return ENOMEM;
    }
}

std::optional<QByteArray> jxlEdited(const QByteArray& jxl, const PixelEdit& edit) {
    try {
        std::optional<JxlPicture> source = decoded(jxl);
        if (!source) return std::nullopt;
        const QImage changed = edit(source->pixels);
        if (changed.isNull()) return std::nullopt;
        // Must come before encoded, which copies both blocks into the new file: the pixels are
        // upright now and may have a new size.
        makeUpright(source->exif, source->xmp, changed.size());
        return encoded(changed, source->lossless, kReencodeDistance, *source);
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

} // namespace platform
