#pragma once

#include "platform/codecs/room.h"

#include <QImage>
#include <QImageIOHandler>
#include <QSize>

#include <cstdint>
#include <vector>

namespace platform {

// Makes a picture smaller while it is decoded, row by row: each row of the stored pixels,
// handed over as the decoder gives it, is averaged into the smaller picture by the area
// it covers (box averaging, in premultiplied colours where the picture has alpha, as a
// smooth downscale does). Only the smaller picture and a few of its rows are held, never
// the large picture.
class RowScaler {
public:
    // What the rows hold: red, green, blue and alpha samples of 8 or 16 bits (native
    // byte order) for every pixel, alpha ignored without it. Grey pictures come as RGB and
    // leave as grey.
    struct Rows {
        bool sixteenBits = false;
        bool alpha = false;
        bool grey = false;
    };
    // from: the size of the stored pixels; to: the smaller size, neither side larger.
    RowScaler(QSize from, QSize to, Rows rows);

    // Whether from may be scaled to to this way, memory given: each side of to at least 1
    // and at most from's.
    static bool scales(QSize from, QSize to);
    // The size of the stored pixels to scale to for a picture wanted upright at upright:
    // the rows are those of the stored pixels, the turn to upright comes after.
    static QSize storedSize(QSize upright, QImageIOHandler::Transformations orientation) {
        if (orientation.testFlag(QImageIOHandler::TransformationRotate90)) upright.transpose();
        return upright;
    }
    // Whether the memory for the smaller picture was had; false makes addRow do nothing.
    bool ok() const { return !target_.isNull(); }

    // Adds the next row of from.width() pixels as Rows says.
    void addRow(const void* row);
    // How many rows were added.
    int rowsAdded() const { return rowsAdded_; }
    // The smaller picture once every row was added, turned upright as orientation says
    // (mirror and flip first, then a quarter turn clockwise, as Qt's readers do).
    QImage take(QImageIOHandler::Transformations orientation);

private:
    // The source columns of one target column: whole ones [begin, end), and the one split
    // with the next target column after them (-1 for none) with its share here, in units
    // of a target column's width over the source's.
    struct Columns {
        qint32 begin = 0;
        qint32 end = 0;
        qint32 split = -1;
        quint32 share = 0;
    };
    // How a pixel's samples are summed: colours alone, or colours times alpha and alpha.
    enum class Sum { Opaque, Straight };
    template <typename Sample, Sum How> void sumColumns(const Sample* row);
    template <typename Sample> void sumColumnsOf(const void* row);
    void addToRows(qint64 firstShare);
    void emitRow();

    QSize from_;
    QSize to_;
    Rows rows_;
    std::vector<Columns> columns_;
    std::vector<quint64> summed_;  // the row just added, averaged across into to's width
    std::vector<quint64> current_; // the target row being filled
    std::vector<quint64> next_;    // the target row after it, from a source row split between
    int rowsAdded_ = 0;
    int rowsDone_ = 0; // target rows written
    QImage target_;
};

} // namespace platform
