#include "platform/codecs/png/png_reader.h"

#include "platform/codecs/image_memory.h"
#include "platform/core/picture_limits.h"

#include <png.h>

#include <csetjmp>
#include <cstring>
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

} // namespace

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
