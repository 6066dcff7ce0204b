// Reading TIFF files: a 6000 x 4000 photo-like TIFF as the viewer writes it (8-bit RGB in
// LZW strips) through decodePicture, which checks its strips against the file's length
// and reads such a file through libtiff, against a bare QImageReader decode of the same
// file; libtiff's RGBA reading alone beside them. A tiled TIFF that only libtiff reads
// shows what trying Qt's reader first costs for the kinds that stay with Qt.
#include "bench/bench_util.h"
#include "platform/codecs/image_io.h"
#include "platform/codecs/image_writer.h"
#include "platform/codecs/tiff/tiff_reader.h"

#include <QGuiApplication>
#include <QImageReader>
#include <QTemporaryDir>

#include <cstdlib>
#include <tiffio.h>
#include <vector>

namespace {

QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A w x h RGBA TIFF in tiles of tile x tile pixels, larger than the picture's sides: a
// file Qt's reader is tried on first, and fails.
void writeTiledTiff(const QString& path, int w, int h, int tile) {
    TIFF* tiff = TIFFOpen(QFile::encodeName(path).constData(), "w");
    if (!tiff) std::abort();
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, h);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 4);
    const uint16_t alpha[] = {EXTRASAMPLE_UNASSALPHA};
    TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, alpha);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
    TIFFSetField(tiff, TIFFTAG_TILEWIDTH, tile);
    TIFFSetField(tiff, TIFFTAG_TILELENGTH, tile);
    std::vector<uchar> pixels(size_t(tile) * tile * 4);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = uchar((i * 7) / 3);
    for (int y = 0; y < h; y += tile)
        for (int x = 0; x < w; x += tile)
            TIFFWriteTile(tiff, pixels.data(), uint32_t(x), uint32_t(y), 0, 0);
    TIFFClose(tiff);
}

} // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    platform::configureImageReaders();
    QTemporaryDir dir;
    // Written as the viewer writes TIFF: LZW-compressed strips.
    const QString striped = dir.filePath("photo.tif");
    bench::writeTestPicture(striped, 6000, 4000, "tiff");
    if (platform::writePicture(QImage(striped), striped, platform::PictureFormat::Tiff, 95) != 0)
        std::abort();
    const QByteArray stripedBytes = readAll(striped);
    const QString tiled = dir.filePath("tiled.tif");
    writeTiledTiff(tiled, 3000, 2000, 2048);
    const QByteArray tiledBytes = readAll(tiled);

    const auto [bare, viewer] = bench::interleavedMediansMs(
        7,
        [&] {
            QImageReader reader(striped);
            if (reader.read().isNull()) std::abort();
        },
        [&] {
            if (!platform::decodePicture(striped).ok()) std::abort();
        });
    const double libtiff = bench::medianMs(7, [&] {
        if (platform::readTiff(stripedBytes).isNull()) std::abort();
    });
    const double tiledViewer = bench::medianMs(7, [&] {
        if (!platform::decodePicture(tiled).ok()) std::abort();
    });
    const double tiledLibtiff = bench::medianMs(7, [&] {
        if (platform::readTiff(tiledBytes).isNull()) std::abort();
    });
    std::printf("6000 x 4000 LZW strips, bare QImageReader: %.1f ms\n", bare);
    std::printf("6000 x 4000 LZW strips, decodePicture:     %.1f ms\n", viewer);
    std::printf("6000 x 4000 LZW strips, libtiff RGBA:      %.1f ms\n", libtiff);
    std::printf(
        "3000 x 2000 RGBA in 2048 tiles, decodePicture: %.1f ms (Qt fails, libtiff reads)\n",
        tiledViewer);
    std::printf("3000 x 2000 RGBA in 2048 tiles, libtiff RGBA:  %.1f ms\n", tiledLibtiff);
    return bench::report("tiff", viewer / bare, 1.1);
}
