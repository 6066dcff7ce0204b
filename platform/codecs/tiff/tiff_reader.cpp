#include "platform/codecs/tiff/tiff_reader.h"

#include "platform/codecs/image_memory.h"
#include "platform/codecs/row_scaler.h"
#include "platform/core/picture_limits.h"

#include <QColorSpace>

#include <tiffio.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <vector>

namespace platform {
namespace {

// The file's bytes as libtiff reads them: from memory, read only.
struct MemoryFile {
    const QByteArray& data;
    toff_t at = 0;
};

tmsize_t readMemory(thandle_t handle, void* out, tmsize_t size) {
    auto* file = static_cast<MemoryFile*>(handle);
    const toff_t length = toff_t(file->data.size());
    if (size < 0 || file->at >= length) return 0;
    const tmsize_t n = tmsize_t(qMin<toff_t>(toff_t(size), length - file->at));
    std::memcpy(out, file->data.constData() + file->at, size_t(n));
    file->at += toff_t(n);
    return n;
}

tmsize_t writeNothing(thandle_t, void*, tmsize_t) {
    return -1;
}

toff_t seekMemory(thandle_t handle, toff_t offset, int whence) {
    auto* file = static_cast<MemoryFile*>(handle);
    const toff_t base = whence == SEEK_CUR   ? file->at
                        : whence == SEEK_END ? toff_t(file->data.size())
                                             : 0;
    file->at = base + offset;
    return file->at;
}

int closeNothing(thandle_t) {
    return 0;
}

toff_t sizeOfMemory(thandle_t handle) {
    return toff_t(static_cast<MemoryFile*>(handle)->data.size());
}

// The bytes are in memory already: libtiff reads them where they are, as from a mapped
// file. It only reads them. (libtiff 4.5 also misreads some tiled files that it reads
// without a mapping.)
int mapMemory(thandle_t handle, void** base, toff_t* size) {
    const QByteArray& data = static_cast<MemoryFile*>(handle)->data;
    *base = const_cast<char*>(data.constData());
    *size = toff_t(data.size());
    return 1;
}

void unmapNothing(thandle_t, void*, toff_t) {}

// libtiff's messages are the reader's business, not the terminal's.
int quiet(TIFF*, void*, const char*, const char*, va_list) {
    return 1;
}

struct CloseTiff {
    void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};
using Tiff = std::unique_ptr<TIFF, CloseTiff>;

Tiff openTiff(MemoryFile& file) {
    std::unique_ptr<TIFFOpenOptions, decltype(&TIFFOpenOptionsFree)> options(TIFFOpenOptionsAlloc(),
                                                                             &TIFFOpenOptionsFree);
    if (!options) return nullptr;
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), quiet, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), quiet, nullptr);
    TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), tmsize_t(kDecodeBudgetBytes));
    return Tiff(TIFFClientOpenExt("picture", "r", &file, readMemory, writeNothing, seekMemory,
                                  closeNothing, sizeOfMemory, mapMemory, unmapNothing,
                                  options.get()));
}

// A resolution in dots a metre as a picture holds it; none for one a file cannot mean (not
// a number, not positive, or beyond what an int holds).
std::optional<int> dotsPerMetre(double value) {
    if (!(value > 0) || value >= double(std::numeric_limits<int>::max())) return std::nullopt;
    return int(std::lround(value));
}

} // namespace

bool tiffCutShort(const QByteArray& data) {
    MemoryFile file{data};
    const Tiff tiff = openTiff(file);
    if (!tiff) return false;
    const uint32_t striles =
        TIFFIsTiled(tiff.get()) ? TIFFNumberOfTiles(tiff.get()) : TIFFNumberOfStrips(tiff.get());
    const uint64_t length = uint64_t(data.size());
    for (uint32_t i = 0; i < striles; ++i) {
        const uint64_t offset = TIFFGetStrileOffset(tiff.get(), i);
        const uint64_t bytes = TIFFGetStrileByteCount(tiff.get(), i);
        if (offset > length || bytes > length - offset) return true;
    }
    return false;
}

namespace {

bool isPlainRgb(TIFF* tiff) {
    uint16_t samples = 0, bits = 0, photometric = 0, orientation = ORIENTATION_TOPLEFT;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_ORIENTATION, &orientation);
    return TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric) &&
           photometric == PHOTOMETRIC_RGB && samples == 3 && bits == 8 &&
           orientation == ORIENTATION_TOPLEFT;
}

bool readsRowByRow(TIFF* tiff) {
    uint16_t planes = PLANARCONFIG_CONTIG;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &planes);
    return isPlainRgb(tiff) && !TIFFIsTiled(tiff) && planes == PLANARCONFIG_CONTIG;
}

// Reads every row of the picture of size into scaler, row buffer a row of RGB samples
// and pixels one of RGBA; false at a damaged strip.
bool readRowsInto(TIFF* tiff, QSize size, RowScaler& scaler) {
    std::vector<uchar> samples(std::size_t(TIFFScanlineSize64(tiff)));
    std::vector<uchar> pixels(std::size_t(size.width()) * 4, 255);
    if (samples.size() < std::size_t(size.width()) * 3) return false;
    for (int y = 0; y < size.height(); ++y) {
        if (TIFFReadScanline(tiff, samples.data(), uint32_t(y), 0) < 0) return false;
        for (int x = 0; x < size.width(); ++x)
            std::memcpy(&pixels[std::size_t(x) * 4], &samples[std::size_t(x) * 3], 3);
        scaler.addRow(pixels.data());
    }
    return true;
}

} // namespace

bool tiffIsPlainRgb(const QByteArray& data) {
    MemoryFile file{data};
    const Tiff tiff = openTiff(file);
    return tiff && isPlainRgb(tiff.get());
}

bool tiffReadsRowByRow(const QByteArray& data) {
    MemoryFile file{data};
    const Tiff tiff = openTiff(file);
    return tiff && readsRowByRow(tiff.get());
}

QImage readTiffScaled(const QByteArray& data, QSize storedTo,
                      QImageIOHandler::Transformations orientation) {
    MemoryFile file{data};
    const Tiff tiff = openTiff(file);
    if (!tiff || !readsRowByRow(tiff.get())) return {};
    uint32_t width = 0, height = 0;
    if (!TIFFGetField(tiff.get(), TIFFTAG_IMAGEWIDTH, &width) ||
        !TIFFGetField(tiff.get(), TIFFTAG_IMAGELENGTH, &height) || width > uint32_t(INT_MAX) ||
        height > uint32_t(INT_MAX) || !withinDecodeBudget(width, height))
        return {};
    const QSize size{int(width), int(height)};
    if (!RowScaler::scales(size, storedTo)) return {};
    RowScaler scaler(size, storedTo, {});
    if (!scaler.ok()) throw std::bad_alloc();
    if (!readRowsInto(tiff.get(), size, scaler)) return {};
    QImage image = scaler.take(orientation);
    // Opaque, in the layout the full decode gives.
    return image.convertToFormat(QImage::Format_RGBX8888);
}

QImage readTiff(const QByteArray& data) {
    MemoryFile file{data};
    const Tiff tiff = openTiff(file);
    if (!tiff) return {};
    uint32_t width = 0, height = 0;
    if (!TIFFGetField(tiff.get(), TIFFTAG_IMAGEWIDTH, &width) ||
        !TIFFGetField(tiff.get(), TIFFTAG_IMAGELENGTH, &height) || width == 0 || height == 0 ||
        width > uint32_t(INT_MAX / 4) || height > uint32_t(INT_MAX))
        return {};
    if (!withinDecodeBudget(width, height)) return {};
    const QSize size{int(width), int(height)};
    // libtiff hands over each pixel as one 32-bit number, red in its lowest byte and alpha
    // multiplied in: in memory red, green, blue and alpha on the little-endian machines
    // the viewer runs on.
    static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN);
    constexpr QImage::Format kFormat = QImage::Format_RGBA8888_Premultiplied;
    QImage image = largeImage(size, kFormat);
    if (image.isNull()) image = QImage(size, kFormat);
    if (image.isNull() || image.bytesPerLine() != qsizetype(width) * 4) return {};
    char message[1024];
    if (!TIFFRGBAImageOK(tiff.get(), message)) return {};
    if (!TIFFReadRGBAImageOriented(tiff.get(), width, height,
                                   reinterpret_cast<uint32_t*>(image.bits()), ORIENTATION_TOPLEFT,
                                   1))
        return {};
    // The resolution, as Qt's reader takes it: per inch unless the file says centimetre.
    uint16_t unit = RESUNIT_INCH;
    float x = 0, y = 0;
    TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_RESOLUTIONUNIT, &unit);
    if ((unit == RESUNIT_INCH || unit == RESUNIT_CENTIMETER) &&
        TIFFGetField(tiff.get(), TIFFTAG_XRESOLUTION, &x) &&
        TIFFGetField(tiff.get(), TIFFTAG_YRESOLUTION, &y)) {
        const double perMetre = unit == RESUNIT_INCH ? 100 / 2.54 : 100;
        const std::optional<int> xDots = dotsPerMetre(x * perMetre);
        const std::optional<int> yDots = dotsPerMetre(y * perMetre);
        if (xDots && yDots) {
            image.setDotsPerMeterX(*xDots);
            image.setDotsPerMeterY(*yDots);
        }
    }
    uint32_t iccBytes = 0;
    void* icc = nullptr;
    if (TIFFGetField(tiff.get(), TIFFTAG_ICCPROFILE, &iccBytes, &icc) && icc)
        image.setColorSpace(QColorSpace::fromIccProfile(
            QByteArray(static_cast<const char*>(icc), qsizetype(iccBytes))));
    uint16_t samples = 0;
    TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_SAMPLESPERPIXEL, &samples);
    // Without an alpha sample every pixel is opaque: a layout without alpha draws faster.
    if (samples == 3) image.reinterpretAsFormat(QImage::Format_RGBX8888);
    return image;
}

} // namespace platform
