#pragma once

#include "platform/codecs/room.h"

#include <QByteArray>
#include <QImage>
#include <QImageIOHandler>
#include <QSize>

namespace platform {

// True when a BMP file ends before its pixel data does: its uncompressed rows reach
// beyond the file, or its run-length data ends before the end-of-picture code. Qt's
// reader fills the missing rows in without a word.
bool bmpCutShort(const QByteArray& data);

// True when the BMP's pixels are packed by bit masks of its own (16 or 32 bits a pixel
// with the masks in the header), which Qt's reader gets wrong for masks wider than
// 8 bits and refuses with an alpha mask after a short header.
bool bmpHasBitFields(const QByteArray& data);

// The picture of such a BMP, each channel scaled from its mask's width to 8 bits. A null
// picture for a file that is not one, is cut short, or is larger than the decoding limit.
QImage readBitFieldsBmp(const QByteArray& data);

// The picture of a BMP at storedTo, a smaller size of its stored pixels, turned upright by
// orientation: each row averaged into the smaller picture as it is read, so the full
// picture is never made. Reads 24 and 32 bits a pixel without compression, 8 bits a pixel
// from a table of 256 colours, and bit fields; a null picture for the other layouts, a
// file cut short and a picture larger than the decoding limit, which the full decode reads
// or refuses. Throws std::bad_alloc when the smaller picture's memory cannot be had.
// Whether readBmpScaled reads the BMP's layout.
bool bmpReadsRowByRow(const QByteArray& data);

QImage readBmpScaled(const QByteArray& data, QSize storedTo,
                     QImageIOHandler::Transformations orientation);

} // namespace platform
