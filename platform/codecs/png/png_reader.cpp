#include "platform/codecs/png/png_reader.h"

#include "platform/codecs/image_memory.h"
#include "platform/codecs/row_scaler.h"
#include "platform/core/picture_limits.h"

#include <png.h>

#include <algorithm>
#include <climits>
#include <csetjmp>
#include <cstring>
#include <new>
#include <vector>

namespace platform {
namespace {

struct MemoryInput {
    const QByteArray& data;
    qsizetype at = 0;
};

void readMemory(png_structp png, png_bytep out, size_t size) {
    auto* input = static_cast<MemoryInput*>(png_get_io_ptr(png));
    if (size > size_t(input->data.size() - input->at)) png_error(png, "file ends early");
    std::memcpy(out, input->data.constData() + input->at, size);
    input->at += qsizetype(size);
}

// libpng's messages are the reader's business, not the terminal's; an error ends the read.
[[noreturn]] void fail(png_structp png, png_const_charp) {
    png_longjmp(png, 1);
}
void ignore(png_structp, png_const_charp) {}

// Tells libpng to hand over every picture as 8-bit red, green, blue and alpha.
void askForRgba(png_structp png, png_infop info) {
    const int type = png_get_color_type(png, info);
    if (type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    if (type == PNG_COLOR_TYPE_GRAY || type == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
    if (png_get_bit_depth(png, info) < 8) png_set_expand(png);
    if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
    png_set_strip_16(png);
    png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
}

// Reads the rows into image. An error jumps back to the setjmp here, so what is changed
// after it lives in the caller: rows and image.
bool readRows(png_structp png, png_infop info, QImage& image, std::vector<png_bytep>& rows) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_read_info(png, info);
    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    if (!withinDecodeBudget(width, height)) return false;
    const QSize size{int(width), int(height)};
    askForRgba(png, info);
    const bool alpha = png_get_valid(png, info, PNG_INFO_tRNS) ||
                       (png_get_color_type(png, info) & PNG_COLOR_MASK_ALPHA);
    const QImage::Format format = alpha ? QImage::Format_RGBA8888 : QImage::Format_RGBX8888;
    image = largeImage(size, format);
    if (image.isNull()) image = QImage(size, format);
    if (image.isNull()) return false;
    rows.resize(height);
    for (png_uint_32 y = 0; y < height; ++y)
        rows[y] = image.scanLine(int(y));
    png_read_image(png, rows.data());
    return true;
}

// libpng's read structures, destroyed when the read ends however it ends.
struct PngRead {
    png_structp png = nullptr;
    png_infop info = nullptr;
    MemoryInput input;

    explicit PngRead(const QByteArray& data) : input{data} {
        png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, fail, ignore);
        if (png) info = png_create_info_struct(png);
        if (info) png_set_read_fn(png, &input, readMemory);
    }
    ~PngRead() {
        if (png) png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    }
    PngRead(const PngRead&) = delete;
    PngRead& operator=(const PngRead&) = delete;
    bool ok() const { return info != nullptr; }
};

// What the header says of the rows, and how libpng is told to hand them over.
struct RowLayout {
    QSize size;
    bool interlaced = false;
    RowScaler::Rows rows;
};

// Reads the header and asks for rows of red, green, blue and alpha samples of the file's
// own depth (8 or 16 bits, in the machine's byte order). false when the header is damaged.
bool readLayout(png_structp png, png_infop info, RowLayout& layout) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_read_info(png, info);
    layout.size = QSize(int(std::min<png_uint_32>(png_get_image_width(png, info), INT_MAX)),
                        int(std::min<png_uint_32>(png_get_image_height(png, info), INT_MAX)));
    layout.interlaced = png_get_interlace_type(png, info) != PNG_INTERLACE_NONE;
    const int type = png_get_color_type(png, info);
    const bool transparent = png_get_valid(png, info, PNG_INFO_tRNS);
    layout.rows.alpha = transparent || (type & PNG_COLOR_MASK_ALPHA);
    layout.rows.grey = !(type & PNG_COLOR_MASK_COLOR);
    layout.rows.sixteenBits = png_get_bit_depth(png, info) == 16;
    if (type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    if (layout.rows.grey) png_set_gray_to_rgb(png);
    if (png_get_bit_depth(png, info) < 8) png_set_expand(png);
    if (transparent) png_set_tRNS_to_alpha(png);
    if (layout.rows.sixteenBits && Q_BYTE_ORDER == Q_LITTLE_ENDIAN) png_set_swap(png);
    png_set_filler(png, 0xFFFF, PNG_FILLER_AFTER);
    png_read_update_info(png, info);
    return true;
}

// Reads every row into scaler. false when the pixel data ends early or is damaged.
bool readRowsInto(png_structp png, RowScaler& scaler, png_bytep row, int height) {
    if (setjmp(png_jmpbuf(png))) return false;
    for (int y = 0; y < height; ++y) {
        png_read_row(png, row, nullptr);
        scaler.addRow(row);
    }
    return true;
}

} // namespace

QImage readPngScaled(const QByteArray& data, QSize storedTo,
                     QImageIOHandler::Transformations orientation) {
    if (data.size() < 8 || png_sig_cmp(reinterpret_cast<png_const_bytep>(data.constData()), 0, 8))
        return {};
    PngRead read(data);
    RowLayout layout;
    if (!read.ok() || !readLayout(read.png, read.info, layout)) return {};
    if (!withinDecodeBudget(layout.size) || layout.interlaced ||
        !RowScaler::scales(layout.size, storedTo))
        return {};
    RowScaler scaler(layout.size, storedTo, layout.rows);
    if (!scaler.ok()) throw std::bad_alloc();
    std::vector<png_byte> row(png_get_rowbytes(read.png, read.info));
    if (row.size() < std::size_t(layout.size.width()) * 4) return {};
    if (!readRowsInto(read.png, scaler, row.data(), layout.size.height())) return {};
    return scaler.take(orientation);
}

QImage readPngPixels(const QByteArray& data) {
    if (data.size() < 8 || png_sig_cmp(reinterpret_cast<png_const_bytep>(data.constData()), 0, 8))
        return {};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, fail, ignore);
    if (!png) return {};
    png_infop info = png_create_info_struct(png);
    MemoryInput input{data};
    png_set_read_fn(png, &input, readMemory);
    QImage image;
    std::vector<png_bytep> rows;
    const bool read = info && readRows(png, info, image, rows);
    png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    return read ? image : QImage();
}

} // namespace platform
