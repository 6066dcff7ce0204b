// Seeds that the command-line encoders cannot make, for tests/fuzz/make_seeds.sh:
//   make_seed grid OUT ROWS COLUMNS WIDTH HEIGHT TILE.heic...
//       a HEIC whose primary image is a grid of the tiles given (each a single picture
//       heif-enc wrote, all of one size), cut to WIDTH x HEIGHT, as phones write photos;
//   make_seed tiles OUTPREFIX GRID.heic
//       each tile of the grid as fuzz_hevc_tiles reads its input: OUTPREFIX0, OUTPREFIX1...
#include "tests/heif_grid_file.h"

#include "platform/codecs/heif/heif_boxes.h"

#include <libheif/heif.h>

#include <QFile>

#include <cstdio>
#include <cstring>

namespace {

QByteArray readAll(const char* path) {
    QFile file(QFile::decodeName(path));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeAll(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size();
}

// The size of the primary image of a HEIF file; invalid when libheif cannot read it.
QSize primarySize(const QByteArray& file) {
    heif_context* context = heif_context_alloc();
    QSize size;
    heif_image_handle* handle = nullptr;
    if (heif_context_read_from_memory_without_copy(context, file.constData(), size_t(file.size()),
                                                   nullptr)
                .code == heif_error_Ok &&
        heif_context_get_primary_image_handle(context, &handle).code == heif_error_Ok) {
        size = QSize(heif_image_handle_get_width(handle), heif_image_handle_get_height(handle));
        heif_image_handle_release(handle);
    }
    heif_context_free(context);
    return size;
}

int grid(int argc, char** argv) {
    if (argc < 8) return 2;
    QList<QByteArray> tiles;
    for (int i = 7; i < argc; ++i)
        tiles.append(readAll(argv[i]));
    const QSize tileSize = primarySize(tiles.first());
    if (!tileSize.isValid()) return 1;
    const QByteArray file =
        heif_grid::heifGridFile(tiles, std::atoi(argv[3]), std::atoi(argv[4]),
                                QSize(std::atoi(argv[5]), std::atoi(argv[6])), tileSize);
    return writeAll(QFile::decodeName(argv[2]), file) ? 0 : 1;
}

int tiles(int argc, char** argv) {
    if (argc != 4) return 2;
    const QByteArray file = readAll(argv[3]);
    const std::optional<platform::HeifGrid> grid = platform::heifPrimaryGrid(file);
    if (!grid) return 1;
    for (size_t i = 0; i < grid->tiles.size(); ++i) {
        const platform::HeifGrid::Tile& tile = grid->tiles[i];
        const qsizetype length = tile.parameterSets.size();
        const QByteArray input = QByteArray(1, char(length >> 8)) + char(length & 0xFF) +
                                 tile.parameterSets + tile.units;
        if (!writeAll(QFile::decodeName(argv[2]) + QString::number(i), input)) return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "grid") == 0) return grid(argc, argv);
    if (argc > 1 && std::strcmp(argv[1], "tiles") == 0) return tiles(argc, argv);
    std::fprintf(stderr, "usage: make_seed grid OUT ROWS COLUMNS WIDTH HEIGHT TILE.heic...\n"
                         "       make_seed tiles OUTPREFIX GRID.heic\n");
    return 2;
}
