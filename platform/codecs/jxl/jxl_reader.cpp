/*
 * Reads JPEG XL through libjxl's event loop: the public functions subscribe to the events they
 * need, call JxlDecoderProcessInput repeatedly and act on the status it returns. readJxlHeader
 * stops at the basic info, decodeJxl at the first full image, and jxlMetadata walks the boxes
 * without decoding pixels. All three start from decoderOver, which hands libjxl the whole file at
 * once, so a request for more input means a file cut short. Sizes are given upright, as libjxl
 * turns the pixels itself, and sRGB is reported as an empty profile.
 */
#include "platform/codecs/jxl/jxl_reader.h"

#include "platform/codecs/image_memory.h"
#include "platform/codecs/metadata.h"
#include "platform/core/picture_limits.h"

#include <jxl/decode.h>
#include <jxl/decode_cxx.h>
#include <jxl/thread_parallel_runner.h>
#include <jxl/thread_parallel_runner_cxx.h>

#include <cstring>
#include <new>

namespace platform {
namespace {

// Four 8-bit samples and no row padding, which is how a QImage of 4 bytes a pixel lies in memory.
const JxlPixelFormat kRgba8{4, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};

LoadFailure damaged(const char* what) {
    return {LoadError::Damaged, QStringLiteral("libjxl: %1").arg(QLatin1String(what))};
}

// A stored 4000 x 3000 picture with orientation 6 comes out as 3000 x 4000; orientations 1 to 4
// keep the sides.
QSize uprightSize(const JxlBasicInfo& info) {
    // Orientations 5 to 8 turn the picture by a quarter.
    const bool turned = info.orientation >= JXL_ORIENT_TRANSPOSE;
    return turned ? QSize(int(info.ysize), int(info.xsize))
                  : QSize(int(info.xsize), int(info.ysize));
}

bool isSrgb(const JxlDecoder* decoder) {
    JxlColorEncoding encoding;
    if (JxlDecoderGetColorAsEncodedProfile(decoder, nullptr, JXL_COLOR_PROFILE_TARGET_DATA,
                                           &encoding) != JXL_DEC_SUCCESS)
        return false; // an ICC profile of its own
    return encoding.color_space == JXL_COLOR_SPACE_RGB &&
           encoding.white_point == JXL_WHITE_POINT_D65 &&
           encoding.primaries == JXL_PRIMARIES_SRGB &&
           encoding.transfer_function == JXL_TRANSFER_FUNCTION_SRGB;
}

// Empty stands for sRGB as well as for a profile libjxl cannot give; callers get no error in
// either case.
QByteArray iccProfileOf(const JxlDecoder* decoder) {
    if (isSrgb(decoder)) return {};
    size_t size = 0;
    if (JxlDecoderGetICCProfileSize(decoder, nullptr, JXL_COLOR_PROFILE_TARGET_DATA, &size) !=
            JXL_DEC_SUCCESS ||
        size == 0)
        return {};
    QByteArray icc(qsizetype(size), Qt::Uninitialized);
    if (JxlDecoderGetColorAsICCProfile(decoder, nullptr, JXL_COLOR_PROFILE_TARGET_DATA,
                                       reinterpret_cast<uint8_t*>(icc.data()),
                                       size) != JXL_DEC_SUCCESS)
        return {};
    return icc;
}

// A decoder over the whole file, which must outlive it, told of the events asked for.
JxlDecoderPtr decoderOver(const QByteArray& file, int events) {
    JxlDecoderPtr decoder = JxlDecoderMake(nullptr);
    if (!decoder) return decoder;
    if (JxlDecoderSubscribeEvents(decoder.get(), events) != JXL_DEC_SUCCESS ||
        JxlDecoderSetInput(decoder.get(), reinterpret_cast<const uint8_t*>(file.constData()),
                           size_t(file.size())) != JXL_DEC_SUCCESS)
        return nullptr;
    // No more input will follow, which lets libjxl tell a complete file from a truncated one.
    JxlDecoderCloseInput(decoder.get());
    return decoder;
}

} // namespace

PictureHeader readJxlHeader(const QByteArray& file) {
    JxlDecoderPtr decoder = decoderOver(file, JXL_DEC_BASIC_INFO);
    if (!decoder)
        return {QSize(), {LoadError::DecoderFailed, QStringLiteral("libjxl: no decoder")}};
    for (;;) {
        const JxlDecoderStatus status = JxlDecoderProcessInput(decoder.get());
        if (status == JXL_DEC_BASIC_INFO) {
            JxlBasicInfo info;
            if (JxlDecoderGetBasicInfo(decoder.get(), &info) != JXL_DEC_SUCCESS) break;
            const QSize size = uprightSize(info);
            if (size.isEmpty()) return {size, damaged("no size")};
            // The size goes back along with the error, so the caller still learns it for a picture
            // too large to decode.
            if (!withinDecodeBudget(size)) return {size, tooLarge(size)};
            return {size, {}};
        }
        if (status == JXL_DEC_NEED_MORE_INPUT) return {QSize(), damaged("file ends early")};
        if (status != JXL_DEC_SUCCESS) break;
    }
    return {QSize(), damaged("invalid header")};
}

Decoded decodeJxl(const QByteArray& file, QSize scaledTo) {
    JxlDecoderPtr decoder =
        decoderOver(file, JXL_DEC_BASIC_INFO | JXL_DEC_COLOR_ENCODING | JXL_DEC_FULL_IMAGE);
    JxlThreadParallelRunnerPtr runner =
        JxlThreadParallelRunnerMake(nullptr, JxlThreadParallelRunnerDefaultNumWorkerThreads());
    if (!decoder || !runner ||
        JxlDecoderSetParallelRunner(decoder.get(), JxlThreadParallelRunner, runner.get()) !=
            JXL_DEC_SUCCESS)
        return decodeFailure({LoadError::DecoderFailed, QStringLiteral("libjxl: no decoder")});

    Decoded result;
    // Filled at the basic info event, which libjxl sends before it asks for an image buffer; the
    // buffer's size and format depend on it.
    JxlBasicInfo info{};
    for (;;) {
        const JxlDecoderStatus status = JxlDecoderProcessInput(decoder.get());
        switch (status) {
        case JXL_DEC_BASIC_INFO: {
            if (JxlDecoderGetBasicInfo(decoder.get(), &info) != JXL_DEC_SUCCESS)
                return decodeFailure(damaged("invalid header"));
            const QSize size = uprightSize(info);
            // Checked before the decoder allocates anything for the pixels.
            if (size.isEmpty()) return decodeFailure(damaged("no size"));
            if (!withinDecodeBudget(size)) return decodeFailure(tooLarge(size));
            break;
        }
        case JXL_DEC_COLOR_ENCODING:
            result.iccProfile = iccProfileOf(decoder.get());
            break;
        case JXL_DEC_NEED_IMAGE_OUT_BUFFER: {
            const QSize size = uprightSize(info);
            const QImage::Format format =
                info.alpha_bits > 0 ? QImage::Format_RGBA8888 : QImage::Format_RGBX8888;
            result.image = largeImage(size, format);
            if (result.image.isNull()) result.image = QImage(size, format);
            if (result.image.isNull()) return decodeFailure(tooLarge(size));
            size_t needed = 0;
            // libjxl writes straight into the image, so the byte counts must agree exactly: a 3 x
            // 2 picture needs 3 * 2 * 4 = 24 bytes on both sides. An image with padded rows would
            // fail here instead of coming out sheared.
            if (JxlDecoderImageOutBufferSize(decoder.get(), &kRgba8, &needed) != JXL_DEC_SUCCESS ||
                needed != size_t(result.image.sizeInBytes()) ||
                JxlDecoderSetImageOutBuffer(decoder.get(), &kRgba8, result.image.bits(), needed) !=
                    JXL_DEC_SUCCESS)
                return decodeFailure({LoadError::DecoderFailed, QStringLiteral("libjxl: output")});
            break;
        }
        case JXL_DEC_FULL_IMAGE:
            // The first frame is the picture; an animation's later frames are not read.
            if (scaledTo.isValid() && !scaledTo.isEmpty() && scaledTo != result.image.size())
                result.image = result.image.scaled(scaledTo, Qt::IgnoreAspectRatio,
                                                   scalingMode(result.image.size(), scaledTo));
            return decodedPicture(std::move(result.image), std::move(result.iccProfile));
        case JXL_DEC_NEED_MORE_INPUT:
            return decodeFailure(damaged("file ends early"));
        case JXL_DEC_SUCCESS:
            return decodeFailure(damaged("no picture"));
        default:
            return decodeFailure(damaged("invalid data"));
        }
    }
}

// Reports no errors: without a decoder, or when the data breaks off, it returns what was gathered
// so far.
EmbeddedMetadata jxlMetadata(const QByteArray& file) {
    EmbeddedMetadata found;
    JxlDecoderPtr decoder = decoderOver(file, JXL_DEC_BOX | JXL_DEC_COLOR_ENCODING);
    if (!decoder) return found;
    JxlDecoderSetDecompressBoxes(decoder.get(), JXL_TRUE);
    QByteArray box;
    QByteArray* into = nullptr; // the block the box under way is for
    // Ends the box under way, if there is one. libjxl returns how many bytes at the end of the
    // buffer it did not fill, and these are cut off before the box is stored.
    auto finishBox = [&] {
        if (!into) return;
        const size_t left = JxlDecoderReleaseBoxBuffer(decoder.get());
        box.chop(qsizetype(left));
        *into = box;
        into = nullptr;
    };
    QByteArray exif;
    for (;;) {
        const JxlDecoderStatus status = JxlDecoderProcessInput(decoder.get());
        if (status == JXL_DEC_BOX) {
            // With the events asked for, the next box is the only sign that the last one ended, so
            // that is closed before box is used again.
            finishBox();
            JxlBoxType type;
            if (JxlDecoderGetBoxType(decoder.get(), type, JXL_TRUE) != JXL_DEC_SUCCESS) break;
            // A box type is four characters without a terminating zero, hence memcmp. The first
            // Exif and the first XMP box that are not empty win; others pass without a buffer.
            if (std::memcmp(type, "Exif", 4) == 0 && exif.isEmpty())
                into = &exif;
            else if (std::memcmp(type, "xml ", 4) == 0 && found.xmp.isEmpty())
                into = &found.xmp;
            if (into) {
                box = QByteArray(1 << 16, Qt::Uninitialized);
                JxlDecoderSetBoxBuffer(decoder.get(), reinterpret_cast<uint8_t*>(box.data()),
                                       size_t(box.size()));
            }
        } else if (status == JXL_DEC_COLOR_ENCODING) {
            found.icc = iccProfileOf(decoder.get());
        } else if (status == JXL_DEC_BOX_NEED_MORE_OUTPUT && into) {
            // The box is longer than its buffer: twice the room, the bytes so far kept.
            const size_t left = JxlDecoderReleaseBoxBuffer(decoder.get());
            // The buffer given is always the unfilled tail of box, so this counts all bytes so
            // far. When 65536 bytes are full, box grows to 131072 and writing goes on at offset
            // 65536.
            const qsizetype used = box.size() - qsizetype(left);
            if (box.size() >= (qsizetype(1) << 26)) break; // no real metadata is this long
            box.resize(box.size() * 2);
            JxlDecoderSetBoxBuffer(decoder.get(), reinterpret_cast<uint8_t*>(box.data()) + used,
                                   size_t(box.size() - used));
        } else {
            // The end of the file, an error or missing input: the last box is closed here, as no
            // further box event will do it.
            finishBox();
            break;
        }
    }
    found.exif = tiffOfExifBlock(exif);
    return found;
}

} // namespace platform
