#pragma once

#include "platform/codecs/room.h"

#include "platform/core/kind_table.h"

#include <QByteArray>
#include <QSize>
#include <QString>
#include <memory>
#include <optional>

class QImage;

namespace platform {

// What a picture file carries besides its pixels: EXIF (all tags, maker notes included),
// XMP, IPTC, the comment and the ICC colour profile. Read and written with exiv2, in the
// metadata module (metadata/metadata_module.h), loaded when first needed; a file
// whose metadata is missing or damaged simply has none, so metadata never stops a picture
// from being read or written. Cheap to copy.
class Metadata {
public:
    Metadata();
    ~Metadata();
    Metadata(const Metadata&);
    Metadata& operator=(const Metadata&);

    // The metadata of the picture file at path, or of a picture file's bytes.
    static Metadata readFrom(const QString& path);
    static Metadata readFrom(const QByteArray& file);

    bool isEmpty() const;
    // The ICC colour profile; empty when there is none.
    QByteArray iccProfile() const;

    // The bytes of a picture just encoded in format, with this metadata put in and made
    // true for the encoded pixels: upright (orientation 1), of size pixels, without the
    // EXIF thumbnail of the old pixels. What the format cannot hold is left out (GIF, BMP
    // and ICO get nothing); what the encoder wrote itself (a TIFF's layout) stays, but the
    // colour profile is this metadata's, byte for byte, whatever its size. Should exiv2
    // fail, the encoded bytes come back unchanged (a PNG's with that profile put in).
    QByteArray embeddedIn(const QByteArray& encoded, PictureFormat format, QSize size) const;
    // The same, but nothing when exiv2 fails, for a caller whose bytes hold metadata that
    // is no longer true.
    std::optional<QByteArray> tryEmbeddingIn(const QByteArray& encoded, PictureFormat format,
                                             QSize size) const;

    // What the file carries, as the metadata module holds it.
    struct Data;

private:
    std::shared_ptr<const Data> data_;
};

// For formats that keep EXIF and XMP as blocks of their own (those whose kind reads its metadata
// blocks): exif (a TIFF structure, from its byte order mark on) and the XMP packet xmp made true
// for upright pixels of size, as embeddedIn makes them. What exiv2 cannot read is emptied where it
// could say how the old pixels lay (all EXIF; a packet that speaks of orientation), else
// kept as it is.
void makeUpright(QByteArray& exif, QByteArray& xmp, QSize size);
// The TIFF structure of an EXIF block that begins with the big-endian distance to it from
// the end of that distance (as ISO base media and JPEG XL files hold it); empty when the distance
// points at or past the end of the block.
QByteArray tiffOfExifBlock(const QByteArray& block);

// Gives derived, a picture made from source (turned, mirrored, resized), the colour space
// and resolution that source has; a quarter turn exchanges the horizontal and vertical
// resolution.
void carryTraits(QImage& derived, const QImage& source);

} // namespace platform
