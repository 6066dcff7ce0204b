/*
 * Encodes a QImage as a HEIF file in HEVC or AV1, and rewrites an existing HEIF file with its
 * primary picture changed by a callback. Both routes end in encoded(), which builds the whole file
 * in memory; a new picture passes empty extras, an edited one the profile, EXIF and XMP taken from
 * the old file. An edit first registers the decoders and sets the pixel bound, then refuses
 * unsuitable files before decoding, so that nothing is written from a picture that would lose
 * something. Failures from libheif come back as an empty result, which encodeHeif turns into EIO.
 */
#include "platform/codecs/heif/heif_writer.h"

#include "platform/codecs/heif/av1_decoder.h"
#include "platform/codecs/heif/heif_boxes.h"
#include "platform/codecs/heif/heif_holders.h"
#include "platform/codecs/heif/hevc_decoder.h"
#include "platform/codecs/heif/plane_capture.h"
#include "platform/codecs/metadata.h"
#include "platform/core/picture_limits.h"

#include <QIODevice>
#include <QImage>
#include <QSize>

#include <cerrno>
#include <cstring>
#include <libheif/heif.h>
#include <memory>
#include <new>

namespace platform {
namespace {

bool ok(const heif_error& error) {
    return error.code == heif_error_Ok;
}

// What a HEIF image carries besides its pixels.
struct HeifExtras {
    // Empty when the file has none or it could not be read. When set, it wins over nclx in
    // encoded().
    QByteArray icc;
    HeifPtr<heif_color_profile_nclx> nclx;
    QByteArray exif; // from the TIFF byte order mark on
    QByteArray xmp;
};

// The size is asked first because libheif fills a buffer the caller provides. A failed read gives
// an empty array, which extrasOf takes as no block at all.
QByteArray metadataBlock(const heif_image_handle* handle, heif_item_id id) {
    QByteArray data(qsizetype(heif_image_handle_get_metadata_size(handle, id)), '\0');
    if (!ok(heif_image_handle_get_metadata(handle, id, data.data()))) return {};
    return data;
}

HeifExtras extrasOf(const heif_image_handle* handle) {
    HeifExtras extras;
    if (const size_t size = heif_image_handle_get_raw_color_profile_size(handle)) {
        extras.icc.resize(qsizetype(size));
        // The buffer already has its full size here, so a failed read must empty it again, or
        // encoded() would embed bytes that are no profile.
        if (!ok(heif_image_handle_get_raw_color_profile(handle, extras.icc.data())))
            extras.icc.clear();
    }
    extras.nclx = nclxOf(handle);
    // Room for 16 blocks; libheif fills in no more than that, so any further ones are not carried
    // over.
    heif_item_id ids[16];
    const int count = heif_image_handle_get_list_of_metadata_block_IDs(handle, nullptr, ids, 16);
    for (int i = 0; i < count; ++i) {
        const char* type = heif_image_handle_get_metadata_type(handle, ids[i]);
        const char* content = heif_image_handle_get_metadata_content_type(handle, ids[i]);
        const QByteArray block = metadataBlock(handle, ids[i]);
        // The first block that yields something wins. If tiffOfExifBlock returns nothing for one,
        // the field stays empty and a later Exif block can still fill it.
        if (qstrcmp(type, "Exif") == 0 && extras.exif.isEmpty()) {
            extras.exif = tiffOfExifBlock(block);
        } else if (qstrcmp(type, "mime") == 0 && qstrcmp(content, "application/rdf+xml") == 0 &&
                   extras.xmp.isEmpty()) {
            extras.xmp = block;
        }
    }
    return extras;
}

// libheif's write callback: userdata is the QByteArray given to heif_context_write. It appends, so
// the file comes out whole even if it arrives in several pieces.
heif_error appendTo(heif_context*, const void* data, size_t size, void* userdata) {
    static_cast<QByteArray*>(userdata)->append(static_cast<const char*>(data), qsizetype(size));
    return heif_error{heif_error_Ok, heif_suberror_Unspecified, "Success"};
}

// picture as a libheif image of 8-bit RGB(A) samples.
HeifPtr<heif_image> heifImageOf(const QImage& picture) {
    const bool alpha = picture.hasAlphaChannel();
    // These two formats store bytes in R, G, B(, A) order whatever the machine's byte order, which
    // is what libheif's interleaved chromas expect.
    const QImage rgb =
        picture.convertToFormat(alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
    // A null result here is taken as lack of memory; heifEdited catches the exception and returns
    // nothing.
    if (rgb.isNull()) throw std::bad_alloc();
    heif_image* created = nullptr;
    if (!ok(heif_image_create(rgb.width(), rgb.height(), heif_colorspace_RGB,
                              alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB,
                              &created)))
        return nullptr;
    // Owned from here on, so the early returns below release the image.
    HeifPtr<heif_image> image(created);
    if (!ok(heif_image_add_plane(image.get(), heif_channel_interleaved, rgb.width(), rgb.height(),
                                 8)))
        return nullptr;
    int stride = 0;
    uint8_t* plane = heif_image_get_plane(image.get(), heif_channel_interleaved, &stride);
    // Only the pixel bytes of a row are copied, since the two sides may pad rows differently. An
    // RGB picture 5 wide has 15 bytes a row, while QImage pads its lines to 16; one copy of the
    // whole block would skew the picture.
    const size_t row = size_t(rgb.width()) * (alpha ? 4 : 3);
    for (int y = 0; y < rgb.height(); ++y)
        std::memcpy(plane + qsizetype(y) * stride, rgb.constScanLine(y), row);
    return image;
}

// A HEIF file holding picture as its one image, in format, with extras.
std::optional<QByteArray> encoded(const QImage& picture, PictureFormat format, int quality,
                                  const HeifExtras& extras) {
    HeifPtr<heif_image> image = heifImageOf(picture);
    if (!image) return std::nullopt;
    // One colour description is set, the ICC profile first; nclx serves only when there is no ICC
    // profile.
    if (!extras.icc.isEmpty())
        heif_image_set_raw_color_profile(image.get(), "prof", extras.icc.constData(),
                                         size_t(extras.icc.size()));
    else if (extras.nclx)
        heif_image_set_nclx_color_profile(image.get(), extras.nclx.get());

    HeifPtr<heif_context> context(heif_context_alloc());
    heif_encoder* made = nullptr;
    if (!context ||
        !ok(heif_context_get_encoder_for_format(
            context.get(),
            format == PictureFormat::Avif ? heif_compression_AV1 : heif_compression_HEVC, &made)))
        return std::nullopt;
    HeifPtr<heif_encoder> encoder(made);
    heif_encoder_set_lossy_quality(encoder.get(), qBound(1, quality, 100));
    // libheif asks x265 for its "slow" preset, which takes twice the time of x265's own
    // default for a file 2 % smaller at the same fidelity; an edit waits for this encode.
    if (format != PictureFormat::Avif)
        heif_encoder_set_parameter_string(encoder.get(), "preset", "medium");
    HeifPtr<heif_encoding_options> options(heif_encoding_options_alloc());
    options->save_alpha_channel = picture.hasAlphaChannel();
    heif_image_handle* handle = nullptr;
    if (!ok(heif_context_encode_image(context.get(), image.get(), encoder.get(), options.get(),
                                      &handle)))
        return std::nullopt;
    // Metadata is attached to this handle, so it can be added only after the image is encoded, and
    // must be added before heif_context_write puts the file together.
    HeifPtr<heif_image_handle> written(handle);
    if (!extras.exif.isEmpty())
        heif_context_add_exif_metadata(context.get(), written.get(), extras.exif.constData(),
                                       int(extras.exif.size()));
    if (!extras.xmp.isEmpty())
        heif_context_add_XMP_metadata(context.get(), written.get(), extras.xmp.constData(),
                                      int(extras.xmp.size()));
    QByteArray file;
    heif_writer writer{1, appendTo};
    if (!ok(heif_context_write(context.get(), &writer, &file))) return std::nullopt;
    return file;
}

// The primary image of handle, decoded upright to 8-bit RGB(A).
QImage decodedUpright(heif_image_handle* handle) {
    const bool alpha = heif_image_handle_has_alpha_channel(handle);
    heif_image* decoded = nullptr;
    // With no options given, libheif applies the file's rotation and mirror itself, so the pixels
    // come out upright.
    const heif_error error = heif_decode_image(
        handle, &decoded, heif_colorspace_RGB,
        alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, nullptr);
    HeifPtr<heif_image> image(decoded);
    if (!ok(error)) return {};
    int stride = 0;
    const uint8_t* plane =
        heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
    const int w = heif_image_get_width(image.get(), heif_channel_interleaved);
    const int h = heif_image_get_height(image.get(), heif_channel_interleaved);
    if (!plane || w <= 0 || h <= 0) return {};
    // The QImage built on plane only borrows libheif's memory, which goes when image is released
    // on return; copy() gives the result pixels of its own.
    return QImage(plane, w, h, stride, alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888)
        .copy();
}

// Whether the picture of handle is shown cropped (clap): what lies outside the crop would
// be lost with pixels encoded anew from the picture shown.
bool cropped(const heif_image_handle* handle) {
    // The shown size counts rotation and crop, the coded size neither. Coded 4032 x 3024 shown as
    // 3024 x 4032 is a quarter turn and passes; shown as 4000 x 3000 it matches neither way round
    // and counts as cropped.
    const QSize shown(heif_image_handle_get_width(handle), heif_image_handle_get_height(handle));
    const QSize coded(heif_image_handle_get_ispe_width(handle),
                      heif_image_handle_get_ispe_height(handle));
    return shown != coded && shown != coded.transposed();
}

// Whether the file's pictures are coded in AV1 rather than HEVC, as its brands say.
bool isAvif(const QByteArray& heif) {
    const auto* data = reinterpret_cast<const uint8_t*>(heif.constData());
    // Brands stand at the start of the file, so the first 1 MiB is enough, and the cap keeps the
    // size within an int.
    const int size = int(qMin<qsizetype>(heif.size(), 1 << 20));
    const heif_brand2 main = heif_read_main_brand(data, size);
    if (main == heif_fourcc_to_brand("avif") || main == heif_fourcc_to_brand("avis")) return true;
    // A general main brand such as mif1 does not tell the coding, so the compatible brands decide.
    // A file listing both avif and heic is taken as HEVC. The comparison with 1 matters because
    // libheif returns a negative number on error.
    return heif_has_compatible_brand(data, size, "avif") == 1 &&
           heif_has_compatible_brand(data, size, "heic") != 1 &&
           heif_has_compatible_brand(data, size, "heix") != 1;
}

} // namespace

int encodeHeif(const QImage& picture, PictureFormat format, int quality, QIODevice& device) {
    const std::optional<QByteArray> file = encoded(picture, format, quality, {});
    if (!file) return EIO;
    // A short write counts as failure too, not just the -1 of a device error.
    return device.write(*file) == file->size() ? 0 : EIO;
}

std::optional<QByteArray> heifEdited(const QByteArray& heif, const PixelEdit& edit) {
    try {
        useOwnHevcDecoder();
        useOwnAv1Decoder();
        // The HEVC decoder's pushData compares picture sizes with CodedPixelsBound::current(), so
        // this object has to be in place before decodedUpright runs and stay until it is done.
        const CodedPixelsBound bound(heifDeclaredPixels(heif));
        if (!heifCanvasesAsDeclared(heif)) return std::nullopt;
        HeifPtr<heif_context> context(heif_context_alloc());
        if (!context) return std::nullopt;
        // Sides beyond what the decode limit allows for a square picture are refused early.
        heif_context_set_maximum_image_size_limit(context.get(), 16384);
        // The context reads straight from heif's bytes, so they must stay alive and unchanged
        // until the decode and extrasOf are finished.
        if (!ok(heif_context_read_from_memory_without_copy(context.get(), heif.constData(),
                                                           size_t(heif.size()), nullptr)))
            return std::nullopt;
        // Only the primary image is written: the others of a collection would be lost.
        heif_image_handle* primary = nullptr;
        if (heif_context_get_number_of_top_level_images(context.get()) != 1 ||
            !ok(heif_context_get_primary_image_handle(context.get(), &primary)))
            return std::nullopt;
        HeifPtr<heif_image_handle> handle(primary);
        if (heif_image_handle_get_luma_bits_per_pixel(handle.get()) > 8 ||
            heif_image_handle_get_chroma_bits_per_pixel(handle.get()) > 8)
            return std::nullopt;
        if (cropped(handle.get())) return std::nullopt;
        const bool avif = isAvif(heif);
        const QImage upright = decodedUpright(handle.get());
        if (upright.isNull()) return std::nullopt;
        // A null picture from edit ends the whole operation with nothing.
        const QImage changed = edit(upright);
        if (changed.isNull()) return std::nullopt;
        HeifExtras extras = extrasOf(handle.get());
        // Takes the size after the edit, since a turn or resize changes it: 4000 x 3000 turned
        // once is 3000 x 4000. It must run before encoded() writes the blocks.
        makeUpright(extras.exif, extras.xmp, changed.size());
        return encoded(changed, avif ? PictureFormat::Avif : PictureFormat::Heif,
                       kHeifReencodeQuality, extras);
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

} // namespace platform
