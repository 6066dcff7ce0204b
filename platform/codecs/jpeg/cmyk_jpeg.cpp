#include "platform/codecs/jpeg/cmyk_jpeg.h"

#include "platform/codecs/image_io.h"

#include "platform/codecs/colour/icc_extract.h"
#include "platform/codecs/image_memory.h"
#include "platform/codecs/jpeg/jpeg_errors.h"
#include "platform/core/picture_limits.h"

#include <QFile>
#include <QImageReader>

#include <lcms2.h>

#include <memory>
#include <mutex>
#include <vector>

namespace platform {

namespace {

struct ProfileDeleter {
    void operator()(void* profile) const { cmsCloseProfile(profile); }
};
using Profile = std::unique_ptr<void, ProfileDeleter>;

struct TransformDeleter {
    void operator()(void* transform) const { cmsDeleteTransform(transform); }
};
using Transform = std::unique_ptr<void, TransformDeleter>;

// The transform from the CMYK profile icc to sRGB, for ink values stored inverted or not;
// none when icc is not a usable CMYK profile.
Transform cmykToSrgb(const QByteArray& icc, bool inverted) {
    if (icc.isEmpty()) return {};
    Profile source(cmsOpenProfileFromMem(icc.constData(), cmsUInt32Number(icc.size())));
    if (!source || cmsGetColorSpace(source.get()) != cmsSigCmykData) return {};
    Profile srgb(cmsCreate_sRGBProfile());
    // QImage's RGB32 is 0xffRRGGBB in a 32-bit word: B, G, R, A in memory on little-endian
    // machines, A, R, G, B on big-endian ones.
    const cmsUInt32Number outFormat =
        QSysInfo::ByteOrder == QSysInfo::LittleEndian ? TYPE_BGRA_8 : TYPE_ARGB_8;
    // Without lcms2's cache of the last pixel, one transform may run on several threads.
    return Transform(cmsCreateTransform(source.get(), inverted ? TYPE_CMYK_8_REV : TYPE_CMYK_8,
                                        srgb.get(), outFormat, INTENT_PERCEPTUAL,
                                        cmsFLAGS_NOCACHE));
}

// The transforms of the assumed profile, made once (a press profile's tables take a while)
// and shared by every decode.
struct AssumedTransforms {
    QByteArray icc;
    Transform plain;
    Transform inverted;
};

std::mutex assumedMutex;
AssumedTransforms assumed;

// The transform of the assumed profile icc for inks stored inverted or not; null when icc
// is empty or not a usable CMYK profile.
void* assumedTransform(const QByteArray& icc, bool inverted) {
    if (icc.isEmpty()) return nullptr;
    const std::lock_guard lock(assumedMutex);
    if (assumed.icc != icc) assumed = {icc, cmykToSrgb(icc, false), cmykToSrgb(icc, true)};
    return inverted ? assumed.inverted.get() : assumed.plain.get();
}

// One row of ink values to RGB32 with the plain formula. Inverted values are the paper's
// share left by each ink, as Photoshop stores them.
void plainInks(const JSAMPLE* inks, QRgb* out, int width, bool inverted) {
    for (int x = 0; x < width; ++x, inks += 4) {
        int c = inks[0], m = inks[1], y = inks[2], k = inks[3];
        if (!inverted) c = 255 - c, m = 255 - m, y = 255 - y, k = 255 - k;
        out[x] = qRgb((c * k + 127) / 255, (m * k + 127) / 255, (y * k + 127) / 255);
    }
}

// The smallest eighths libjpeg can decode to that still cover scaledTo.
unsigned eighthsFor(QSize stored, QSize scaledTo) {
    if (!scaledTo.isValid() || scaledTo.isEmpty()) return 8;
    for (unsigned eighths = 1; eighths < 8; ++eighths) {
        const auto covers = [eighths](int full, int wanted) {
            return (qint64(full) * eighths + 7) / 8 >= wanted;
        };
        if (covers(stored.width(), scaledTo.width()) && covers(stored.height(), scaledTo.height()))
            return eighths;
    }
    return 8;
}

// The header: false for a JPEG of other than four components or one whose header is damaged. Only
// plain data lives between the setjmp and libjpeg's calls, here and in decodeRows.
bool readHeader(jpeg_decompress_struct& info, jpeg::ErrorJump& errors, const QByteArray& data,
                QSize scaledTo) {
    if (setjmp(errors.back)) return false;
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(data.constData()),
                 static_cast<unsigned long>(data.size()));
    jpeg_read_header(&info, TRUE);
    if (info.num_components != 4) return false;
    info.out_color_space = JCS_CMYK; // converts YCCK too
    info.scale_num = eighthsFor(QSize(int(info.image_width), int(info.image_height)), scaledTo);
    info.scale_denom = 8;
    jpeg_calc_output_dimensions(&info);
    return true;
}

// The rows, as RGB32 into image (made at the output size); false when the data is damaged
// beyond reading.
bool decodeRows(jpeg_decompress_struct& info, jpeg::ErrorJump& errors, void* transform,
                bool inverted, JSAMPLE* row, QImage& image) {
    if (setjmp(errors.back)) return false;
    jpeg_start_decompress(&info);
    JSAMPROW rows[1] = {row};
    while (info.output_scanline < info.output_height) {
        const int y = int(info.output_scanline);
        if (jpeg_read_scanlines(&info, rows, 1) != 1) return false;
        auto* out = reinterpret_cast<QRgb*>(image.scanLine(y));
        if (transform)
            cmsDoTransform(transform, row, out, info.output_width);
        else
            plainInks(row, out, int(info.output_width), inverted);
    }
    jpeg_finish_decompress(&info);
    return true;
}

// Frees libjpeg's decompressor however the decode ends.
struct Decompressor {
    jpeg_decompress_struct info{};
    jpeg::ErrorJump errors;
    Decompressor() {
        jpeg::prepare(info, errors, nullptr);
        jpeg_create_decompress(&info);
    }
    ~Decompressor() { jpeg_destroy_decompress(&info); }
    Decompressor(const Decompressor&) = delete;
    Decompressor& operator=(const Decompressor&) = delete;
};

} // namespace

const QByteArray& assumedCmykProfile() {
    static const QByteArray icc = [] {
        QFile file(QStringLiteral("/usr/share/color/icc/ghostscript/default_cmyk.icc"));
        return file.size() <= (qint64(4) << 20) && file.open(QIODevice::ReadOnly) ? file.readAll()
                                                                                  : QByteArray();
    }();
    return icc;
}

std::optional<QImage> readCmykJpeg(const QByteArray& data, QSize scaledTo,
                                   QImageIOHandler::Transformations orientation,
                                   const QByteArray& assumedProfile) {
    Decompressor jpeg;
    // A header libjpeg cannot read is left to the other readers, which report it.
    if (!readHeader(jpeg.info, jpeg.errors, data, scaledTo)) return std::nullopt;
    // Photoshop writes an Adobe marker and stores every ink inverted; files without the
    // marker store the inks as they are.
    const bool inverted = jpeg.info.saw_Adobe_marker;
    // A picture past the readers' allocation limit, or one there is no memory for, is left
    // to Qt's reader, which reports it as too large.
    const QSize size(int(jpeg.info.output_width), int(jpeg.info.output_height));
    const int limitMiB = QImageReader::allocationLimit();
    if (limitMiB > 0 && qint64(size.width()) * size.height() * 4 > qint64(limitMiB) << 20)
        return std::nullopt;
    QImage image = largeImage(size, QImage::Format_RGB32);
    if (image.isNull()) image = QImage(size, QImage::Format_RGB32);
    if (image.isNull()) return std::nullopt;
    const Transform own = cmykToSrgb(jpegProfile(data), inverted);
    void* transform = own ? own.get() : assumedTransform(assumedProfile, inverted);
    std::vector<JSAMPLE> row(size_t(jpeg.info.output_width) * 4);
    if (!decodeRows(jpeg.info, jpeg.errors, transform, inverted, row.data(), image))
        return QImage();
    if (scaledTo.isValid() && !scaledTo.isEmpty() && image.size() != scaledTo)
        image = image.scaled(scaledTo, Qt::IgnoreAspectRatio, scalingMode(image.size(), scaledTo));
    return turnedUpright(std::move(image), orientation);
}

} // namespace platform
