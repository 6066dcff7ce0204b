#pragma once

#include "platform/codecs/room.h"

#include "platform/codecs/heif/ycbcr_scaling.h"

#include <QByteArray>
#include <memory>

// Decoding the tiles of a phone photo's grid with libavcodec's HEVC decoder, which decodes
// a tile in about half the time libde265 takes (its entropy decoding is the larger part of
// a tile's work). Used for the first paint of a grid, whose tiles are laid side by side and
// made smaller straight from their planes; the full picture still comes from libheif.
namespace platform {

// One decoded tile: its planes, valid while it lives, and how they code colour.
class HevcTile {
public:
    virtual ~HevcTile() = default;
    virtual YCbCrPlanes planes() const = 0;
    virtual YCbCrCoding coding() const = 0;
};

// Decodes one coded picture: its parameter sets, then its coded units, each unit behind a
// four-byte length, on the calling thread. Null when the data holds no picture or has an
// error anywhere: a damaged tile is not hidden.
std::unique_ptr<HevcTile> decodeHevcTile(const QByteArray& parameterSets, const QByteArray& units);

} // namespace platform
