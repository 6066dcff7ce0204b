/*
 * Reads the size, pixels and metadata of HEIF files through libheif. readHeifHeader, decodeHeif
 * and heifMetadata each call open for a new context over the caller's bytes and stop when it
 * reports a failure, so they share no open file and need no order among them. decodeHeif checks
 * the decoding budget before it decodes, wraps libheif's pixels in a QImage without copying them,
 * and scales that if asked. Both it and heifMetadata take the colour profile from iccProfileOf.
 */
#include "platform/codecs/heif_reader.h"

#include "platform/codecs/hevc_decoder.h"
#include "platform/codecs/image_memory.h"

#include <QColorSpace>
#include <QPointF>
#include <QThread>
#include <libheif/heif.h>

#include <memory>
#include <new>

namespace platform {
namespace {

// libheif refuses pictures with more pixels than the square of this side, before it
// allocates their memory; our own budget is checked on the size from the header.
constexpr int kMaxHeifSide = 1 << 15;

struct ContextFree {
    void operator()(heif_context* c) const { heif_context_free(c); }
};
struct HandleRelease {
    void operator()(heif_image_handle* h) const { heif_image_handle_release(h); }
};
struct ImageRelease {
    void operator()(heif_image* i) const { heif_image_release(i); }
};
struct OptionsFree {
    void operator()(heif_decoding_options* o) const { heif_decoding_options_free(o); }
};
using Context = std::unique_ptr<heif_context, ContextFree>;
using Handle = std::unique_ptr<heif_image_handle, HandleRelease>;

// Success maps to an empty LoadFailure, so open can pass its last result through here without a
// test. Running out of memory is reported as a picture too large, not as a damaged one.
LoadFailure failureOf(const heif_error& error) {
    const QString detail = QStringLiteral("libheif: %1").arg(QString::fromUtf8(error.message));
    switch (error.code) {
    case heif_error_Ok:
        return {};
    case heif_error_Unsupported_filetype:
    case heif_error_Unsupported_feature:
        return {LoadError::NoDecoder, detail};
    case heif_error_Memory_allocation_error:
        return {LoadError::TooLarge, detail};
    case heif_error_Invalid_input:
    case heif_error_Decoder_plugin_error:
        return {LoadError::Damaged, detail};
    default:
        return {LoadError::DecoderFailed, detail};
    }
}

// The file opened over its bytes, which must outlive it, and its primary picture.
struct Opened {
    // Declared before primary, so that it is destroyed after it: the handle is released first,
    // then the context.
    Context context;
    Handle primary;
    LoadFailure error;
};

// The context reads straight from file's memory, so the result must not be used once those bytes
// are freed or changed. primary is null whenever error is set.
Opened open(const QByteArray& file) {
    useOwnHevcDecoder();
    Opened opened;
    opened.context.reset(heif_context_alloc());
    if (!opened.context) {
        opened.error = {LoadError::DecoderFailed, QStringLiteral("libheif: no context")};
        return opened;
    }
    heif_context* context = opened.context.get();
    // Set before the file is read, so that the limit already holds while libheif parses it.
    heif_context_set_maximum_image_size_limit(context, kMaxHeifSide);
    heif_context_set_max_decoding_threads(context, QThread::idealThreadCount());
    heif_error error = heif_context_read_from_memory_without_copy(context, file.constData(),
                                                                  size_t(file.size()), nullptr);
    if (error.code == heif_error_Ok) {
        heif_image_handle* handle = nullptr;
        error = heif_context_get_primary_image_handle(context, &handle);
        opened.primary.reset(handle);
    }
    opened.error = failureOf(error);
    return opened;
}

// The size as shown, with the file's own rotation and cropping applied, not that of the coded
// picture.
QSize sizeOf(const heif_image_handle* handle) {
    return {heif_image_handle_get_width(handle), heif_image_handle_get_height(handle)};
}

// The profile that colour codes (nclx) describe: none for sRGB and what comes close to it
// (BT.709 primaries, a transfer curve of sRGB's shape), which most phones write; else one
// made from the codes' primaries and curve. HDR curves (PQ, HLG) are taken as sRGB's,
// since the picture is shown at 8 bits.
QByteArray profileOfColourCodes(const heif_image_handle* handle) {
    heif_color_profile_nclx* nclx = nullptr;
    if (heif_image_handle_get_nclx_color_profile(handle, &nclx).code != heif_error_Ok || !nclx)
        return {};
    const int primaries = nclx->color_primaries;
    const int transfer = nclx->transfer_characteristics;
    // Stays in place for each transfer code not picked out below, unknown ones included.
    QColorSpace::TransferFunction curve = QColorSpace::TransferFunction::SRgb;
    float gamma = 0;
    if (transfer == heif_transfer_characteristic_linear)
        curve = QColorSpace::TransferFunction::Linear;
    if (transfer == heif_transfer_characteristic_ITU_R_BT_470_6_System_M ||
        transfer == heif_transfer_characteristic_ITU_R_BT_470_6_System_B_G) {
        // The only curve that needs a gamma; for the others it stays 0.
        curve = QColorSpace::TransferFunction::Gamma;
        gamma = transfer == heif_transfer_characteristic_ITU_R_BT_470_6_System_M ? 2.2f : 2.8f;
    }
    const bool srgbPrimaries = primaries == heif_color_primaries_ITU_R_BT_709_5 ||
                               primaries == heif_color_primaries_unspecified;
    // Left invalid for codes close to sRGB, which makes the result empty. Primaries 1 with
    // transfer 13 end that way; primaries 12 (Display P3) with 13 get a profile because of their
    // primaries, and 1 with 8 (linear) because of the curve.
    QColorSpace space;
    if (!srgbPrimaries || curve != QColorSpace::TransferFunction::SRgb)
        space = QColorSpace(QPointF(nclx->color_primary_white_x, nclx->color_primary_white_y),
                            QPointF(nclx->color_primary_red_x, nclx->color_primary_red_y),
                            QPointF(nclx->color_primary_green_x, nclx->color_primary_green_y),
                            QPointF(nclx->color_primary_blue_x, nclx->color_primary_blue_y), curve,
                            gamma);
    // The codes were allocated for us by libheif; space has taken its values from them by now.
    heif_nclx_color_profile_free(nclx);
    return space.isValid() ? space.iccProfile() : QByteArray();
}

// The embedded ICC profile, or the one that colour codes describe.
QByteArray iccProfileOf(const heif_image_handle* handle) {
    const heif_color_profile_type type = heif_image_handle_get_color_profile_type(handle);
    if (type == heif_color_profile_type_nclx) return profileOfColourCodes(handle);
    if (type != heif_color_profile_type_prof && type != heif_color_profile_type_rICC) return {};
    QByteArray icc(qsizetype(heif_image_handle_get_raw_color_profile_size(handle)),
                   Qt::Uninitialized);
    // A profile of size 0 is turned away before libheif is asked to fill the array.
    if (icc.isEmpty() ||
        heif_image_handle_get_raw_color_profile(handle, icc.data()).code != heif_error_Ok)
        return {};
    return icc;
}

// The decoded picture's pixels as an image that frees them with the picture.
QImage imageOf(heif_image* decoded, bool alpha) {
    int stride = 0;
    const uint8_t* plane =
        heif_image_get_plane_readonly(decoded, heif_channel_interleaved, &stride);
    const int width = heif_image_get_width(decoded, heif_channel_interleaved);
    const int height = heif_image_get_height(decoded, heif_channel_interleaved);
    if (!plane || width <= 0 || height <= 0) {
        heif_image_release(decoded);
        return {};
    }
    // The stride is passed on because rows may be padded beyond width * 4 bytes. RGBX makes Qt
    // treat a picture without alpha as opaque, though the pixels have four channels either way.
    // The plane is given as const, so writing to the image makes Qt copy it first.
    return QImage(
        plane, width, height, stride, alpha ? QImage::Format_RGBA8888 : QImage::Format_RGBX8888,
        [](void* image) { heif_image_release(static_cast<heif_image*>(image)); }, decoded);
}

} // namespace

// Decodes no pixels. A picture over the budget comes back with its size as well as the error, so
// the caller still learns its dimensions.
PictureHeader readHeifHeader(const QByteArray& file) {
    const Opened opened = open(file);
    if (opened.error.failed()) return {QSize(), opened.error};
    const QSize size = sizeOf(opened.primary.get());
    if (size.isEmpty()) return {size, {LoadError::Damaged, QStringLiteral("libheif: no size")}};
    if (!withinDecodeBudget(size)) return {size, tooLarge(size)};
    return {size, {}};
}

Decoded decodeHeif(const QByteArray& file, QSize scaledTo) {
    // Has to live to the end of the function: handle points into it and is read again for the
    // profile after decoding.
    const Opened opened = open(file);
    if (opened.error.failed()) return decodeFailure(opened.error);
    heif_image_handle* handle = opened.primary.get();
    const QSize size = sizeOf(handle);
    // Comes before heif_decode_image, which allocates memory for the full picture even when a
    // small scaledTo is asked for.
    if (!withinDecodeBudget(size)) return decodeFailure(tooLarge(size));
    const bool alpha = heif_image_handle_has_alpha_channel(handle);

    const std::unique_ptr<heif_decoding_options, OptionsFree> options(
        heif_decoding_options_alloc());
    // Brings deeper pictures (10 or 12 bits) down to one byte a channel, the layout imageOf tells
    // Qt to expect.
    options->convert_hdr_to_8bit = 1;
    heif_image* decoded = nullptr;
    const heif_error error = heif_decode_image(handle, &decoded, heif_colorspace_RGB,
                                               heif_chroma_interleaved_RGBA, options.get());
    if (error.code != heif_error_Ok) {
        if (decoded) heif_image_release(decoded);
        return decodeFailure(failureOf(error));
    }
    QImage image = imageOf(decoded, alpha);
    if (image.isNull())
        return decodeFailure({LoadError::DecoderFailed, QStringLiteral("libheif: no pixels")});
    // Gives exactly scaledTo, even if its proportions differ from the picture's. The scaled image
    // has memory of its own, so the assignment lets go of libheif's full-size pixels.
    if (scaledTo.isValid() && !scaledTo.isEmpty() && scaledTo != image.size())
        image = image.scaled(scaledTo, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return decodedPicture(std::move(image), iccProfileOf(handle));
}

// A file that cannot be opened gives empty fields, not an error, and so does a kind of metadata
// the file lacks.
EmbeddedMetadata heifMetadata(const QByteArray& file) {
    EmbeddedMetadata found;
    const Opened opened = open(file);
    if (opened.error.failed()) return found;
    heif_image_handle* handle = opened.primary.get();
    // The null filter asks for blocks of every type; they are sorted out in the loop.
    const int count = heif_image_handle_get_number_of_metadata_blocks(handle, nullptr);
    std::vector<heif_item_id> ids(size_t(qMax(0, count)));
    heif_image_handle_get_list_of_metadata_block_IDs(handle, nullptr, ids.data(), count);
    for (heif_item_id id : ids) {
        const QByteArray type = heif_image_handle_get_metadata_type(handle, id);
        const QByteArray content = heif_image_handle_get_metadata_content_type(handle, id);
        const bool exif = type == "Exif";
        // XMP has no item type of its own in HEIF: it is a mime item told apart by its content
        // type.
        const bool xmp = type == "mime" && content == "application/rdf+xml";
        if (!exif && !xmp) continue;
        QByteArray block(qsizetype(heif_image_handle_get_metadata_size(handle, id)),
                         Qt::Uninitialized);
        // A block that cannot be read is passed over, so a later one of the same kind can still be
        // used.
        if (heif_image_handle_get_metadata(handle, id, block.data()).code != heif_error_Ok)
            continue;
        // The first block of each kind that is not empty wins. An Exif item begins with a
        // four-byte offset to its TIFF header, so it goes through exifAfterOffset, while XMP is
        // taken as it stands.
        if (exif && found.exif.isEmpty()) found.exif = exifAfterOffset(block);
        if (xmp && found.xmp.isEmpty()) found.xmp = block;
    }
    found.icc = iccProfileOf(handle);
    return found;
}

} // namespace platform
