// A JPEG encoder with the controls the viewer needs to keep a file's own coding: sampling
// factors, quality, progressive and arithmetic coding.
#include "platform/codecs/jpeg/jpeg_encoder.h"

#include "platform/codecs/jpeg/jpeg_errors.h"

#include <QColorSpace>
#include <QIODevice>
#include <QImage>

#include <algorithm>
#include <cerrno>
#include <new>

namespace platform {
namespace {

// Largest width or height a JPEG file can describe.
constexpr int kMaxJpegSide = 65500;

using jpeg::ErrorJump;
using jpeg::prepare;

void destroy(jpeg_decompress_struct& info) {
    jpeg_destroy_decompress(&info);
}
void destroy(jpeg_compress_struct& info) {
    jpeg_destroy_compress(&info);
}

// A libjpeg decompressor or compressor with its error handling, destroyed with it.
template <class Info> struct Coder {
    ErrorJump errors;
    Info info{};
    Coder() { prepare(info, errors, this); }
    ~Coder() { destroy(info); }
    Coder(const Coder&) = delete;
    Coder& operator=(const Coder&) = delete;
};

// A decompressor over a file's bytes that reads no more than the header.
using HeaderReading = Coder<jpeg_decompress_struct>;
// A compressor used only to make the standard tables at each quality.
using TableMaker = Coder<jpeg_compress_struct>;

bool readHeader(HeaderReading& reading, const QByteArray& jpeg) {
    if (setjmp(reading.errors.back) != 0) return false;
    jpeg_create_decompress(&reading.info);
    jpeg_mem_src(&reading.info, reinterpret_cast<const unsigned char*>(jpeg.constData()),
                 static_cast<unsigned long>(jpeg.size()));
    return jpeg_read_header(&reading.info, TRUE) == JPEG_HEADER_OK;
}

// The quantisation table of each component of a file, in natural order.
using Table = std::array<unsigned, DCTSIZE2>;
struct FileTables {
    int count = 0;
    std::array<Table, MAX_COMPONENTS> tables{};
};

// True when the standard tables at quality quantise every frequency of every component at
// least as finely as the file's: the luminance table for the first component, the
// chrominance table for the others.
bool asFine(const jpeg_compress_struct& standard, const FileTables& file) {
    for (int c = 0; c < file.count; ++c) {
        const JQUANT_TBL* table = standard.quant_tbl_ptrs[c == 0 ? 0 : 1];
        for (int i = 0; i < DCTSIZE2; ++i)
            if (table->quantval[i] > file.tables[std::size_t(c)][std::size_t(i)]) return false;
    }
    return true;
}

// The lowest quality whose standard tables are as fine as the file's; 100 (all steps 1)
// always is. An IJG encoder's file gives back the quality it was made with.
int qualityFor(const FileTables& file) {
    TableMaker maker;
    if (setjmp(maker.errors.back) != 0) return 100;
    jpeg_create_compress(&maker.info);
    for (int quality = 1; quality < 100; ++quality) {
        jpeg_set_quality(&maker.info, quality, TRUE);
        if (asFine(maker.info, file)) return quality;
    }
    return 100;
}

// The file's tables, component by component; false when a component names a table the
// header does not hold.
bool tablesOf(const jpeg_decompress_struct& info, FileTables& file) {
    file.count = std::min(info.num_components, MAX_COMPONENTS);
    for (int c = 0; c < file.count; ++c) {
        const int number = info.comp_info[c].quant_tbl_no;
        if (number < 0 || number >= NUM_QUANT_TBLS || !info.quant_tbl_ptrs[number]) return false;
        const JQUANT_TBL& table = *info.quant_tbl_ptrs[number];
        std::copy(std::begin(table.quantval), std::end(table.quantval),
                  file.tables[std::size_t(c)].begin());
    }
    return true;
}

} // namespace

JpegSettings JpegSettings::transposed() const {
    JpegSettings turned = *this;
    for (Sampling& s : turned.sampling)
        std::swap(s.across, s.down);
    return turned;
}

std::optional<JpegSettings> jpegSettingsOf(const QByteArray& jpeg) {
    HeaderReading reading;
    if (!readHeader(reading, jpeg)) return std::nullopt;
    const jpeg_decompress_struct& info = reading.info;
    FileTables tables;
    if (!tablesOf(info, tables)) return std::nullopt;
    JpegSettings settings;
    settings.quality = qualityFor(tables);
    settings.progressive = info.progressive_mode;
    settings.arithmetic = info.arith_code;
    if (info.num_components == 1) {
        settings.componentCount = 1;
        settings.sampling[0] = {1, 1};
    } else if (info.num_components == 3) {
        for (std::size_t c = 0; c < 3; ++c)
            settings.sampling[c] = {info.comp_info[c].h_samp_factor,
                                    info.comp_info[c].v_samp_factor};
    } else {
        // Four components (CMYK) are written as colour at full chroma resolution.
        settings.sampling = {{{1, 1}, {1, 1}, {1, 1}}};
    }
    return settings;
}

namespace {

// A compressor writing into memory that libjpeg allocates, freed here.
struct Encoding : Coder<jpeg_compress_struct> {
    unsigned char* bytes = nullptr;
    unsigned long size = 0;
    Encoding() = default;
    ~Encoding() { std::free(bytes); }
    Encoding(const Encoding&) = delete;
    Encoding& operator=(const Encoding&) = delete;
};

// Dots per inch, as the JFIF header counts them.
UINT16 perInch(int dotsPerMeter) {
    return UINT16(std::clamp((dotsPerMeter * 254 + 5000) / 10000, 0, 65535));
}

void setParameters(jpeg_compress_struct& info, const QImage& pixels, const JpegSettings& settings) {
    const bool grey = settings.componentCount == 1;
    info.image_width = JDIMENSION(pixels.width());
    info.image_height = JDIMENSION(pixels.height());
    info.input_components = grey ? 1 : 3;
    info.in_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, std::clamp(settings.quality, 1, 100), TRUE);
    for (int c = 0; c < info.num_components; ++c) {
        info.comp_info[c].h_samp_factor = settings.sampling[std::size_t(c)].across;
        info.comp_info[c].v_samp_factor = settings.sampling[std::size_t(c)].down;
    }
    info.arith_code = settings.arithmetic;
    info.optimize_coding = !settings.arithmetic; // Huffman tables made for the picture
    if (settings.progressive) jpeg_simple_progression(&info);
    if (pixels.dotsPerMeterX() > 0 && pixels.dotsPerMeterY() > 0) {
        info.density_unit = 1;
        info.X_density = perInch(pixels.dotsPerMeterX());
        info.Y_density = perInch(pixels.dotsPerMeterY());
    }
}

// Each step below that calls libjpeg returns to its own setjmp on an error, so the
// pictures that live between the steps are never jumped over.
bool start(Encoding& encoding, const QImage& picture, const JpegSettings& settings,
           const QByteArray& profile) {
    if (setjmp(encoding.errors.back) != 0) return false;
    jpeg_compress_struct& info = encoding.info;
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, &encoding.bytes, &encoding.size);
    setParameters(info, picture, settings);
    jpeg_start_compress(&info, TRUE);
    if (!profile.isEmpty())
        jpeg_write_icc_profile(&info, reinterpret_cast<const JOCTET*>(profile.constData()),
                               unsigned(profile.size()));
    return true;
}

bool writeRows(Encoding& encoding, const QImage& rows) {
    if (setjmp(encoding.errors.back) != 0) return false;
    for (int y = 0; y < rows.height(); ++y) {
        JSAMPROW row = const_cast<JSAMPLE*>(rows.constScanLine(y));
        jpeg_write_scanlines(&encoding.info, &row, 1);
    }
    return true;
}

bool finish(Encoding& encoding) {
    if (setjmp(encoding.errors.back) != 0) return false;
    jpeg_finish_compress(&encoding.info);
    return true;
}

// Rows converted to the encoder's layout at a time: a strip, not a second whole picture.
constexpr int kStripRows = 64;

} // namespace

int encodeJpeg(const QImage& picture, const JpegSettings& settings, QIODevice& device) {
    if (picture.isNull() || picture.width() <= 0 || picture.height() <= 0) return EINVAL;
    if (picture.width() > kMaxJpegSide || picture.height() > kMaxJpegSide) return EFBIG;
    const QImage::Format layout =
        settings.componentCount == 1 ? QImage::Format_Grayscale8 : QImage::Format_RGB888;
    try {
        const QByteArray profile =
            picture.colorSpace().isValid() ? picture.colorSpace().iccProfile() : QByteArray();
        Encoding encoding;
        if (!start(encoding, picture, settings, profile)) return EIO;
        for (int y = 0; y < picture.height(); y += kStripRows) {
            const QImage strip =
                picture.copy(0, y, picture.width(), std::min(kStripRows, picture.height() - y))
                    .convertToFormat(layout);
            if (strip.isNull()) return ENOMEM;
            if (!writeRows(encoding, strip)) return EIO;
        }
        if (!finish(encoding)) return EIO;
        const qint64 size = qint64(encoding.size);
        return device.write(reinterpret_cast<const char*>(encoding.bytes), size) == size ? 0 : EIO;
    } catch (const std::bad_alloc&) {
        return ENOMEM;
    }
}

} // namespace platform
