#include "platform/codecs/heif/heif_reader.h"

#include "platform/codecs/heif/av1_decoder.h"
#include "platform/codecs/heif/heif_boxes.h"
#include "platform/codecs/heif/heif_holders.h"
#include "platform/codecs/heif/hevc_decoder.h"
#include "platform/codecs/heif/hevc_tiles.h"
#include "platform/codecs/heif/plane_capture.h"
#include "platform/codecs/heif/ycbcr_scaling.h"
#include "platform/codecs/image_memory.h"
#include "platform/codecs/metadata.h"
#include "platform/core/picture_limits.h"

#include <QColorSpace>
#include <QPointF>
#include <QThread>
#include <QTransform>
#include <libheif/heif.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

namespace platform {
namespace {

// libheif refuses pictures with more pixels than the square of this side, before it
// allocates their memory; our own budget is checked on the size from the header.
constexpr int kMaxHeifSide = 1 << 15;

using Context = HeifPtr<heif_context>;
using Handle = HeifPtr<heif_image_handle>;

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

// The file opened over its bytes, which must outlive it, and its primary picture. While it
// is open, our decoders decode no larger picture than the file declares.
struct Opened {
    Context context;
    Handle primary;
    LoadFailure error;
    std::unique_ptr<CodedPixelsBound> bound;
};

Opened open(const QByteArray& file) {
    useOwnHevcDecoder();
    useOwnAv1Decoder();
    Opened opened;
    opened.bound = std::make_unique<CodedPixelsBound>(heifDeclaredPixels(file));
    opened.context.reset(heif_context_alloc());
    if (!opened.context) {
        opened.error = {LoadError::DecoderFailed, QStringLiteral("libheif: no context")};
        return opened;
    }
    heif_context* context = opened.context.get();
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
    if (!opened.error.failed() && !heifCanvasesAsDeclared(file))
        opened.error = {LoadError::Refused,
                        QStringLiteral("HEIF grid or overlay larger than it declares")};
    return opened;
}

QSize sizeOf(const heif_image_handle* handle) {
    return {heif_image_handle_get_width(handle), heif_image_handle_get_height(handle)};
}

// The profile that colour codes (nclx) describe: none for sRGB and what comes close to it
// (BT.709 primaries, a transfer curve of sRGB's shape), which most phones write; else one
// made from the codes' primaries and curve. HDR curves (PQ, HLG) are taken as sRGB's,
// since the picture is shown at 8 bits.
QByteArray profileOfColourCodes(const heif_image_handle* handle) {
    const HeifPtr<heif_color_profile_nclx> nclx = nclxOf(handle);
    if (!nclx) return {};
    const int primaries = nclx->color_primaries;
    const int transfer = nclx->transfer_characteristics;
    QColorSpace::TransferFunction curve = QColorSpace::TransferFunction::SRgb;
    float gamma = 0;
    if (transfer == heif_transfer_characteristic_linear)
        curve = QColorSpace::TransferFunction::Linear;
    if (transfer == heif_transfer_characteristic_ITU_R_BT_470_6_System_M ||
        transfer == heif_transfer_characteristic_ITU_R_BT_470_6_System_B_G) {
        curve = QColorSpace::TransferFunction::Gamma;
        gamma = transfer == heif_transfer_characteristic_ITU_R_BT_470_6_System_M ? 2.2f : 2.8f;
    }
    const bool srgbPrimaries = primaries == heif_color_primaries_ITU_R_BT_709_5 ||
                               primaries == heif_color_primaries_unspecified;
    QColorSpace space;
    if (!srgbPrimaries || curve != QColorSpace::TransferFunction::SRgb)
        space = QColorSpace(QPointF(nclx->color_primary_white_x, nclx->color_primary_white_y),
                            QPointF(nclx->color_primary_red_x, nclx->color_primary_red_y),
                            QPointF(nclx->color_primary_green_x, nclx->color_primary_green_y),
                            QPointF(nclx->color_primary_blue_x, nclx->color_primary_blue_y), curve,
                            gamma);
    return space.isValid() ? space.iccProfile() : QByteArray();
}

// The embedded ICC profile, or the one that colour codes describe.
QByteArray iccProfileOf(const heif_image_handle* handle) {
    const heif_color_profile_type type = heif_image_handle_get_color_profile_type(handle);
    if (type == heif_color_profile_type_nclx) return profileOfColourCodes(handle);
    if (type != heif_color_profile_type_prof && type != heif_color_profile_type_rICC) return {};
    QByteArray icc(qsizetype(heif_image_handle_get_raw_color_profile_size(handle)),
                   Qt::Uninitialized);
    if (icc.isEmpty() ||
        heif_image_handle_get_raw_color_profile(handle, icc.data()).code != heif_error_Ok)
        return {};
    return icc;
}

// The decoded picture's pixels as an image that frees them with the picture. A picture
// without alpha whose lines libheif padded is copied to unpadded lines: Qt 6.4 converts
// such an RGBX8888 picture to RGBA8888 by copying whole padded lines into the shorter
// lines of its result, past the result's end.
QImage imageOf(HeifPtr<heif_image> decoded, bool alpha) {
    int stride = 0;
    const uint8_t* plane =
        heif_image_get_plane_readonly(decoded.get(), heif_channel_interleaved, &stride);
    const int width = heif_image_get_width(decoded.get(), heif_channel_interleaved);
    const int height = heif_image_get_height(decoded.get(), heif_channel_interleaved);
    if (!plane || width <= 0 || height <= 0) return {};
    QImage image(
        plane, width, height, stride, alpha ? QImage::Format_RGBA8888 : QImage::Format_RGBX8888,
        [](void* image) { heif_image_release(static_cast<heif_image*>(image)); }, decoded.get());
    if (!image.isNull()) decoded.release(); // the picture frees it now
    if (!alpha && stride != width * 4 && !image.isNull()) {
        QImage unpadded = image.copy();
        if (unpadded.isNull()) throw std::bad_alloc();
        return unpadded;
    }
    return image;
}

// How the samples of the decoded planes code colour: by the file's colour codes, else by
// those of the coded stream.
YCbCrCoding codingOf(const heif_image_handle* handle, YCbCrCoding stream) {
    const HeifPtr<heif_color_profile_nclx> nclx = nclxOf(handle);
    if (!nclx) return stream;
    return {nclx->matrix_coefficients, nclx->full_range_flag != 0};
}

// The colour codes of a decoder's planes; as libheif takes them when there are none
// (BT.601, all values).
YCbCrCoding codingOf(const heif_image* planes) {
    const HeifPtr<heif_color_profile_nclx> nclx = nclxOf(planes);
    if (!nclx) return {};
    return {nclx->matrix_coefficients, nclx->full_range_flag != 0};
}

// The decoded planes as the scaling code reads them; nothing for a layout it does not read.
std::optional<YCbCrPlanes> planesOf(const heif_image* image) {
    YCbCrPlanes planes;
    const heif_chroma chroma = heif_image_get_chroma_format(image);
    planes.grey = chroma == heif_chroma_monochrome;
    if (!planes.grey && chroma != heif_chroma_420 && chroma != heif_chroma_422 &&
        chroma != heif_chroma_444)
        return std::nullopt;
    const heif_channel channels[] = {heif_channel_Y, heif_channel_Cb, heif_channel_Cr};
    for (int c = 0; c < (planes.grey ? 1 : 3); ++c) {
        planes.data[c] = heif_image_get_plane_readonly(image, channels[c], &planes.stride[c]);
        planes.size[c] = {heif_image_get_width(image, channels[c]),
                          heif_image_get_height(image, channels[c])};
        const int bits = heif_image_get_bits_per_pixel_range(image, channels[c]);
        if (!planes.data[c] || (c > 0 && bits != planes.bits)) return std::nullopt;
        planes.bits = bits;
    }
    return planes;
}

// The primary picture at the upright size shown, made smaller from the planes our decoder
// gives before libheif would convert them all to RGB: only the pixels shown are converted,
// and turned as the file's rotation says. Nothing when the picture is not of the kind this
// reads (a grid of tiles, alpha, a mirror or crop, a layout or matrix not converted here):
// the caller then decodes it in full. A decode that fails is the file's failure.
std::optional<Decoded> decodeAtScreenSize(const QByteArray& file, heif_image_handle* handle,
                                          QSize shown) {
    if (heif_image_handle_has_alpha_channel(handle)) return std::nullopt;
    const std::optional<Move> turn = heifPrimaryTurn(file);
    if (!turn) return std::nullopt;
    const QSize stored = movedSize(*turn, sizeOf(handle));
    const QSize storedShown = movedSize(*turn, shown);

    const PlaneCapture capture;
    const HeifPtr<heif_decoding_options> options(heif_decoding_options_alloc());
    heif_image* decoded = nullptr;
    const heif_error error = heif_decode_image(handle, &decoded, heif_colorspace_RGB,
                                               heif_chroma_interleaved_RGBA, options.get());
    const HeifPtr<heif_image> other(decoded); // another decoder than ours decoded it
    const heif_image* kept = capture.planes();
    if (!kept)
        return error.code == heif_error_Ok ? std::nullopt
                                           : std::optional(decodeFailure(failureOf(error)));
    const std::optional<YCbCrPlanes> planes = planesOf(kept);
    if (!planes || planes->size[0] != stored) return std::nullopt;
    QImage image = scaledToRgb(*planes, codingOf(handle, codingOf(kept)), storedShown);
    if (image.isNull()) return std::nullopt;
    if (turn->quarters != 0) image = image.transformed(QTransform().rotate(90 * turn->quarters));
    return decodedPicture(std::move(image), iccProfileOf(handle));
}

// The planes of a grid's tiles laid side by side into planes of the grid's picture size.
class GridPlanes {
public:
    // Takes its layout (chroma, depth, tile size) from the first tile decoded; false when
    // the grid's tiles do not cover the picture in it, or a last row or column of tiles
    // would lie wholly outside it.
    bool start(const HeifGrid& grid, const YCbCrPlanes& first) {
        layout_ = first;
        tile_ = first.size[0];
        const auto covers = [](qint64 tile, qint64 count, qint64 side) {
            return tile * count >= side && tile * (count - 1) < side;
        };
        if (!covers(tile_.width(), grid.columns, grid.size.width()) ||
            !covers(tile_.height(), grid.rows, grid.size.height()))
            return false;
        columns_ = grid.columns;
        sampleBytes_ = layout_.bits > 8 ? 2 : 1;
        for (int c = 0; c < (layout_.grey ? 1 : 3); ++c) {
            across_[c] = first.size[c].width() == tile_.width() ? 1 : 2;
            down_[c] = first.size[c].height() == tile_.height() ? 1 : 2;
            // Halved chroma of a tile of odd size would not meet its neighbour's.
            if ((across_[c] == 2 && tile_.width() % 2) || (down_[c] == 2 && tile_.height() % 2) ||
                first.size[c] != QSize((tile_.width() + across_[c] - 1) / across_[c],
                                       (tile_.height() + down_[c] - 1) / down_[c]))
                return false;
            const QSize size((grid.size.width() + across_[c] - 1) / across_[c],
                             (grid.size.height() + down_[c] - 1) / down_[c]);
            samples_[c].resize(size_t(size.width()) * size_t(size.height()) * size_t(sampleBytes_));
            layout_.data[c] = samples_[c].data();
            layout_.stride[c] = size.width() * sampleBytes_;
            layout_.size[c] = size;
        }
        return true;
    }

    // Copies the part of tile index that lies in the picture; false when the tile is not
    // laid out as the first one.
    bool place(int index, const YCbCrPlanes& tile) {
        if (tile.grey != layout_.grey || tile.bits != layout_.bits || tile.size[0] != tile_)
            return false;
        const int row = index / columns_, column = index % columns_;
        for (int c = 0; c < (layout_.grey ? 1 : 3); ++c) {
            if (tile.size[c] != QSize((tile_.width() + across_[c] - 1) / across_[c],
                                      (tile_.height() + down_[c] - 1) / down_[c]))
                return false;
            const int left = column * (tile_.width() / across_[c]);
            const int top = row * (tile_.height() / down_[c]);
            const int width = std::min(tile.size[c].width(), layout_.size[c].width() - left);
            const int height = std::min(tile.size[c].height(), layout_.size[c].height() - top);
            for (int y = 0; y < height; ++y)
                std::memcpy(samples_[c].data() + ptrdiff_t(top + y) * layout_.stride[c] +
                                ptrdiff_t(left) * sampleBytes_,
                            tile.data[c] + ptrdiff_t(y) * tile.stride[c],
                            size_t(std::max(0, width)) * size_t(sampleBytes_));
        }
        return true;
    }

    const YCbCrPlanes& planes() const { return layout_; }

private:
    YCbCrPlanes layout_;
    QSize tile_;
    int columns_ = 0;
    int sampleBytes_ = 1;
    int across_[3] = {1, 1, 1};
    int down_[3] = {1, 1, 1};
    std::vector<uint8_t> samples_[3];
};

// The primary picture at the upright size shown when it is a grid of HEVC tiles, as phones
// write their photos: the tiles decoded on all cores by our decoder, laid side by side as
// the planes of the whole picture, made smaller and converted as a single picture is.
// Nothing when the grid is not of the kind this reads; the caller then decodes it in full.
std::optional<Decoded> decodeGridAtScreenSize(const QByteArray& file, heif_image_handle* handle,
                                              QSize shown) {
    if (heif_image_handle_has_alpha_channel(handle)) return std::nullopt;
    const std::optional<HeifGrid> grid = heifPrimaryGrid(file);
    if (!grid || grid->tiles.empty() || movedSize(grid->turn, sizeOf(handle)) != grid->size)
        return std::nullopt;
    const std::unique_ptr<HevcTile> first =
        decodeHevcTile(grid->tiles[0].parameterSets, grid->tiles[0].units);
    GridPlanes planes;
    if (!first || !planes.start(*grid, first->planes()) || !planes.place(0, first->planes()))
        return std::nullopt;

    std::atomic<size_t> next{1};
    std::atomic<bool> failed{false};
    const auto decodeTiles = [&] {
        for (size_t i = next++; i < grid->tiles.size() && !failed; i = next++) {
            const std::unique_ptr<HevcTile> tile =
                decodeHevcTile(grid->tiles[i].parameterSets, grid->tiles[i].units);
            if (!tile || !planes.place(int(i), tile->planes())) failed = true;
        }
    };
    std::vector<std::thread> workers;
    for (int t = 1; t < QThread::idealThreadCount(); ++t) {
        try {
            workers.emplace_back(decodeTiles);
        } catch (const std::system_error&) {
            break;
        }
    }
    decodeTiles();
    for (std::thread& worker : workers)
        worker.join();
    if (failed) return std::nullopt;
    QImage image = scaledToRgb(planes.planes(), codingOf(handle, first->coding()),
                               movedSize(grid->turn, shown));
    if (image.isNull()) return std::nullopt;
    if (grid->turn.quarters != 0)
        image = image.transformed(QTransform().rotate(90 * grid->turn.quarters));
    return decodedPicture(std::move(image), iccProfileOf(handle));
}

} // namespace

PictureHeader readHeifHeader(const QByteArray& file) {
    const Opened opened = open(file);
    if (opened.error.failed()) return {QSize(), opened.error};
    const QSize size = sizeOf(opened.primary.get());
    if (size.isEmpty()) return {size, {LoadError::Damaged, QStringLiteral("libheif: no size")}};
    if (!withinDecodeBudget(size)) return {size, tooLarge(size)};
    return {size, {}};
}

Decoded decodeHeif(const QByteArray& file, QSize scaledTo) {
    const Opened opened = open(file);
    if (opened.error.failed()) return decodeFailure(opened.error);
    heif_image_handle* handle = opened.primary.get();
    const QSize size = sizeOf(handle);
    if (!withinDecodeBudget(size)) return decodeFailure(tooLarge(size));
    const bool scaled = scaledTo.isValid() && !scaledTo.isEmpty() && scaledTo != size;
    if (scaled && scaledTo.width() <= size.width() && scaledTo.height() <= size.height())
        for (const auto smaller : {decodeAtScreenSize, decodeGridAtScreenSize})
            if (std::optional<Decoded> small = smaller(file, handle, scaledTo))
                return std::move(*small);
    const bool alpha = heif_image_handle_has_alpha_channel(handle);

    const HeifPtr<heif_decoding_options> options(heif_decoding_options_alloc());
    options->convert_hdr_to_8bit = 1;
    heif_image* decoded = nullptr;
    const heif_error error = heif_decode_image(handle, &decoded, heif_colorspace_RGB,
                                               heif_chroma_interleaved_RGBA, options.get());
    HeifPtr<heif_image> held(decoded);
    if (error.code != heif_error_Ok) return decodeFailure(failureOf(error));
    QImage image = imageOf(std::move(held), alpha);
    if (image.isNull())
        return decodeFailure({LoadError::DecoderFailed, QStringLiteral("libheif: no pixels")});
    if (scaled)
        image = image.scaled(scaledTo, Qt::IgnoreAspectRatio, scalingMode(image.size(), scaledTo));
    return decodedPicture(std::move(image), iccProfileOf(handle));
}

EmbeddedMetadata heifMetadata(const QByteArray& file) {
    EmbeddedMetadata found;
    const Opened opened = open(file);
    if (opened.error.failed()) return found;
    heif_image_handle* handle = opened.primary.get();
    const int count = heif_image_handle_get_number_of_metadata_blocks(handle, nullptr);
    std::vector<heif_item_id> ids(size_t(qMax(0, count)));
    heif_image_handle_get_list_of_metadata_block_IDs(handle, nullptr, ids.data(), count);
    for (heif_item_id id : ids) {
        const QByteArray type = heif_image_handle_get_metadata_type(handle, id);
        const QByteArray content = heif_image_handle_get_metadata_content_type(handle, id);
        const bool exif = type == "Exif";
        const bool xmp = type == "mime" && content == "application/rdf+xml";
        if (!exif && !xmp) continue;
        QByteArray block(qsizetype(heif_image_handle_get_metadata_size(handle, id)),
                         Qt::Uninitialized);
        if (heif_image_handle_get_metadata(handle, id, block.data()).code != heif_error_Ok)
            continue;
        if (exif && found.exif.isEmpty()) found.exif = tiffOfExifBlock(block);
        if (xmp && found.xmp.isEmpty()) found.xmp = block;
    }
    found.icc = iccProfileOf(handle);
    return found;
}

} // namespace platform
