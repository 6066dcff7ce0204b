#pragma once

// Writing a HEIC whose primary image is a grid of tiles, as phones store their photos
// (heif-enc writes none): for the tests and the benchmarks.
#include <QByteArray>
#include <QList>
#include <QSize>

namespace heif_grid {

// Big-endian bytes of a number.
inline QByteArray be(quint64 value, int bytes) {
    QByteArray out;
    for (int i = bytes - 1; i >= 0; --i)
        out.append(char(value >> (8 * i)));
    return out;
}

inline QByteArray box(const char* type, const QByteArray& payload) {
    return be(quint64(8 + payload.size()), 4) + QByteArray(type, 4) + payload;
}

// The box of type inside a file heif-enc wrote (its first, found by its name).
inline QByteArray boxIn(const QByteArray& file, const char* type) {
    const qsizetype at = file.indexOf(QByteArray(type, 4)) - 4;
    if (at < 0) return {};
    const auto* p = reinterpret_cast<const uchar*>(file.constData() + at);
    return file.mid(at, (qsizetype(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3]);
}

// A HEIC whose primary image is a grid of rows x columns tiles, as phones write their
// photos, cut to size at the top left: the tiles are the single pictures heif-enc wrote,
// each given with its own decoder set-up and coded data (heif-enc puts that data alone in
// its mdat box when its source carries no metadata).
inline QByteArray heifGridFile(const QList<QByteArray>& tiles, int rows, int columns, QSize size,
                               QSize tileSize) {
    const int count = int(tiles.size());
    // Item 1 is the grid; items 2 on are the tiles. Properties: each tile's hvcC, then the
    // tiles' size, then the grid's.
    QByteArray ipco;
    for (const QByteArray& tile : tiles)
        ipco += boxIn(tile, "hvcC");
    ipco += box("ispe",
                be(0, 4) + be(quint64(tileSize.width()), 4) + be(quint64(tileSize.height()), 4));
    ipco += box("ispe", be(0, 4) + be(quint64(size.width()), 4) + be(quint64(size.height()), 4));
    // Property indexes of 7 bits, or of 15 when there are more properties.
    const int indexBytes = count + 2 > 0x7F ? 2 : 1;
    const quint64 essential = indexBytes == 2 ? 0x8000 : 0x80;
    QByteArray ipma = be(indexBytes == 2 ? 1 : 0, 4) + be(quint64(count + 1), 4);
    ipma += be(1, 2) + be(1, 1) + be(quint64(count + 2), indexBytes);
    for (int i = 0; i < count; ++i)
        ipma += be(quint64(i + 2), 2) + be(2, 1) + be(essential | quint64(i + 1), indexBytes) +
                be(quint64(count + 1), indexBytes);
    const QByteArray iprp = box("iprp", box("ipco", ipco) + box("ipma", ipma));
    QByteArray infes;
    infes += box("infe", be(0x02000000, 4) + be(1, 2) + be(0, 2) + "grid" + QByteArray(1, 0));
    for (int i = 0; i < count; ++i)
        infes += box("infe", be(0x02000001, 4) + be(quint64(i + 2), 2) + be(0, 2) + "hvc1" +
                                 QByteArray(1, 0));
    const QByteArray iinf = box("iinf", be(0, 4) + be(quint64(count + 1), 2) + infes);
    QByteArray dimg = be(1, 2) + be(quint64(count), 2);
    for (int i = 0; i < count; ++i)
        dimg += be(quint64(i + 2), 2);
    const QByteArray iref = box("iref", be(0, 4) + box("dimg", dimg));
    const QByteArray grid = be(0, 1) + be(0, 1) + be(quint64(rows - 1), 1) +
                            be(quint64(columns - 1), 1) + be(quint64(size.width()), 2) +
                            be(quint64(size.height()), 2);
    const QByteArray hdlr = box("hdlr", be(0, 8) + "pict" + QByteArray(13, 0));
    const QByteArray pitm = box("pitm", be(0, 4) + be(1, 2));
    const QByteArray ftyp = box("ftyp", QByteArray("heic") + be(0, 4) + "mif1heic");
    QList<QByteArray> data;
    for (const QByteArray& tile : tiles)
        data.append(boxIn(tile, "mdat").mid(8));
    // iloc version 1: four-byte offsets and lengths; the grid's data in idat.
    const qsizetype ilocSize = 12 + 4 + 16 + qsizetype(count) * 16;
    const QByteArray idat = box("idat", grid);
    const qsizetype metaSize = 12 + hdlr.size() + pitm.size() + ilocSize + iinf.size() +
                               iref.size() + iprp.size() + idat.size();
    quint64 at = quint64(ftyp.size() + metaSize + 8);
    QByteArray iloc = be(0x01000000, 4) + be(0x4400, 2) + be(quint64(count + 1), 2);
    iloc += be(1, 2) + be(1, 2) + be(0, 2) + be(1, 2) + be(0, 4) + be(quint64(grid.size()), 4);
    for (const QByteArray& coded : data) {
        iloc += be(quint64(&coded - data.data() + 2), 2) + be(0, 2) + be(0, 2) + be(1, 2) +
                be(at, 4) + be(quint64(coded.size()), 4);
        at += quint64(coded.size());
    }
    const QByteArray meta =
        box("meta", be(0, 4) + hdlr + pitm + box("iloc", iloc) + iinf + iref + iprp + idat);
    return ftyp + meta + box("mdat", data.join());
}

} // namespace heif_grid
