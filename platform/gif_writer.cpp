#include "platform/gif_writer.h"

#include <QIODevice>

#include <cerrno>
#include <gif_lib.h>
#include <memory>

namespace platform {
namespace {

// GIF stores width and height in 16 bits.
constexpr int kMaxGifSide = 65535;

int writeToDevice(GifFileType* gif, const GifByteType* data, int length) {
    auto* device = static_cast<QIODevice*>(gif->UserData);
    return int(device->write(reinterpret_cast<const char*>(data), length));
}

struct MapFree {
    void operator()(ColorMapObject* map) const { GifFreeMapObject(map); }
};

// The palette as a GIF colour map, padded with black to the power of two GIF needs.
std::unique_ptr<ColorMapObject, MapFree> colourMap(const QList<QRgb>& palette) {
    const int size = 1 << GifBitSize(int(qMax<qsizetype>(2, palette.size())));
    std::unique_ptr<ColorMapObject, MapFree> map(GifMakeMapObject(size, nullptr));
    if (!map) throw std::bad_alloc();
    for (int i = 0; i < size; ++i) {
        const QRgb c = i < palette.size() ? palette[i] : qRgb(0, 0, 0);
        map->Colors[i] =
            GifColorType{GifByteType(qRed(c)), GifByteType(qGreen(c)), GifByteType(qBlue(c))};
    }
    return map;
}

} // namespace

TMyGifImage::TMyGifImage(const QImage& picture) : picture_(quantizeOctree(picture, 256)) {}

int TMyGifImage::write(QIODevice& device) const {
    const int w = picture_.width;
    const int h = picture_.height;
    if (w <= 0 || h <= 0) return EINVAL;
    if (w > kMaxGifSide || h > kMaxGifSide) return EFBIG;
    const auto map = colourMap(picture_.palette);

    int error = 0;
    GifFileType* gif = EGifOpen(&device, writeToDevice, &error);
    if (gif == nullptr) return error == E_GIF_ERR_NOT_ENOUGH_MEM ? ENOMEM : EIO;
    bool ok = EGifPutScreenDesc(gif, w, h, 8, 0, map.get()) == GIF_OK &&
              EGifPutImageDesc(gif, 0, 0, w, h, false, nullptr) == GIF_OK;
    // giflib takes the rows as writable memory but only reads them.
    auto* rows = const_cast<GifPixelType*>(picture_.indices.data());
    for (int y = 0; ok && y < h; ++y)
        ok = EGifPutLine(gif, rows + size_t(y) * size_t(w), w) == GIF_OK;
    // Closing writes the trailer and frees the file in every case.
    const bool closed = EGifCloseFile(gif, &error) == GIF_OK;
    return ok && closed ? 0 : EIO;
}

} // namespace platform
