#pragma once

#include "platform/codecs/room.h"

#include "platform/core/moves.h"

#include <QByteArray>
#include <QSize>
#include <optional>
#include <vector>

namespace platform {

// The HEIF file heif (HEIC or AVIF) with its picture, as it is shown, turned by edit
// without touching the coded data: the rotation property (irot) of the primary image, of
// its thumbnails and of their alpha and depth images is replaced by one that makes the old
// transforms followed by edit; their mirror (imir) and crop (clap) properties stay as they
// are, in their order. The boxes around it grow or shrink to fit, and the item locations
// that point behind them follow. An EXIF orientation in the file is set to 1 where that can
// be done in place, since the properties now carry the whole turn; the XMP stays as it is.
// Nothing for an edit that mirrors (readers differ in which way a mirror property goes),
// or when the file is not laid out as this edit expects (no primary image, an image
// sequence, a rotation before a crop, an item whose data this program cannot follow or
// that would have to move in a way its location cannot say).
std::optional<QByteArray> heifMovedLosslessly(const QByteArray& heif, Move edit);

// False when an item of the HEIF file heif has its data where this program cannot follow
// them: in another file, behind a data reference that has no entry, or built from other
// items or in a way it does not know. Such a file is edited in no way, since what an edit
// read or wrote might not be its picture. True when the file has no item locations to read.
bool heifDataFollowed(const QByteArray& heif);

// The turn that the rotation properties of the primary image of the HEIF file heif make,
// when that image is one coded picture (HEVC or AV1) shown without mirror or crop; nothing
// for a grid of tiles or another derived image, a mirror or crop property, or boxes that
// cannot be read.
std::optional<Move> heifPrimaryTurn(const QByteArray& heif);

// The primary image of a HEIF file when it is a grid of HEVC tiles, as phones write their
// photos: the tiles fill the grid row by row from the top left, and the picture is the part
// of the grid of its size at the top left, turned as the grid's rotation properties say.
struct HeifGrid {
    struct Tile {
        QByteArray parameterSets; // the decoder's set-up, each unit behind a 4-byte length
        QByteArray units;         // the tile's coded units, each behind a 4-byte length
    };
    int rows = 0;
    int columns = 0;
    QSize size; // of the picture the grid makes, before its turn
    Move turn;
    std::vector<Tile> tiles;
};

// The grid that the primary image of heif is; nothing when it is not a grid of HEVC tiles,
// is mirrored or cropped, or its boxes cannot be read. A tile's units may be read in place:
// heif's bytes must outlive the grid unchanged.
std::optional<HeifGrid> heifPrimaryGrid(const QByteArray& heif);

// The most pixels a coded item (HEVC or AV1) or grid of heif declares it holds, its sides
// rounded up to whole blocks of 64; 0 when that is not known: the boxes cannot be read, or
// no item declares its size.
qint64 heifDeclaredPixels(const QByteArray& heif);

// False when a grid or overlay of heif makes a larger picture than it declares, declares no
// size, or has data that cannot be read here: libheif makes a picture of the size its data
// say, whatever size it reports, and reads them even past the end of their box. True when
// there are none, or the boxes cannot be read here.
bool heifCanvasesAsDeclared(const QByteArray& heif);

} // namespace platform
