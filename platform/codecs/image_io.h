#pragma once

#include "platform/codecs/room.h"

#include "platform/core/picture_limits.h"
#include "platform/system/os.h"

#include <QByteArray>
#include <QImage>
#include <QImageIOHandler>
#include <QSize>
#include <QString>

namespace platform {

class PictureKind;

// Why a picture file could not be loaded.
enum class LoadError {
    None,
    NotRegular,    // no regular file there, or it cannot be read
    TooLarge,      // the file or its picture is larger than the viewer reads
    NoDecoder,     // no decoder for the file's kind
    Refused,       // a structure that would make the decoder allocate or loop without bound
    Damaged,       // the decoder found the data invalid
    DecoderFailed, // the decoder gave up for another reason
    Dropped,       // given up or never run: the picture is no longer wanted
};

// A failed load: its kind, and what the system or the decoder said about it.
struct LoadFailure {
    LoadError kind = LoadError::None;
    QString detail;
    bool failed() const { return kind != LoadError::None; }
};

// The result of decoding a picture file: the picture, or the reason it could not be read.
struct Decoded {
    QImage image;
    LoadFailure error;
    // The colour profile the file embeds, as ICC bytes; empty for a picture without one,
    // which is taken to be sRGB.
    QByteArray iccProfile{};
    // The picture in the screen's colours (colour::convertForScreen): image itself where
    // nothing is to be converted; null until converted.
    QImage shown{};
    bool ok() const { return !error.failed() && !image.isNull(); }
};

// Applies the viewer's decoding limits to Qt's image readers; call once at start-up.
void configureImageReaders();

// Decodes the picture file at path, upright as its EXIF orientation says. The decoder is chosen by
// the file's own extension
// (".dib" as BMP, ".tif"/".tiff" as TIFF); only a path without an extension is decoded
// by its content. Only regular files are read. Files whose structure would make a
// decoder allocate or loop without bound are refused before decoding.
Decoded decodePicture(const QString& path);

// A picture file read into memory and checked as decodePicture checks it, ready to be
// decoded on any thread.
struct PictureFile {
    QByteArray data;
    // The file's kind, and the name of its reader: the kind's, or for an extension the
    // viewer does not know the Qt reader registered for it. No kind: Qt's reader alone.
    const PictureKind* kind = nullptr;
    QByteArray decoder;
    int image = 0; // which image of the file is shown: an icon's largest, else the first
    QSize size;    // the picture's upright size from its header; invalid when unknown
    // How the stored pixels are turned and mirrored to stand upright (EXIF orientation).
    QImageIOHandler::Transformations orientation = QImageIOHandler::TransformationNone;
    LoadFailure error; // none when the file may be decoded
    bool ok() const { return !error.failed(); }
};

// picture, decoded as its file stores it, turned upright as orientation says, as Qt's readers
// turn it: mirror and flip first, then a quarter turn clockwise.
QImage turnedUpright(QImage picture, QImageIOHandler::Transformations orientation);

using os::FileStamp;
using os::stampOf;

// Reads and checks the picture file at path (regular files only, the decoder its
// extension names, the structure checks), and reads the picture's size from its header.
PictureFile readPictureFile(const QString& path);
// The bytes data of a picture file checked as readPictureFile checks the file at path, whose
// name decides the decoder as it does there.
PictureFile pictureFileOf(QByteArray data, const QString& path);

// True when the file's decoder can produce a smaller picture directly while decoding,
// much faster than a full decode (JPEG scales in the DCT domain), and the full picture
// would itself be within the decoding limit.
bool decodesScaled(const PictureFile& file);

// Decodes a checked file, upright as its orientation says, at scaledTo when it is valid
// (a smaller upright size of the same proportions), else at full size. Safe to call on
// any thread.
Decoded decodePictureFile(const PictureFile& file, QSize scaledTo = {});

// The colour profile a picture file embeds, as ICC bytes, read from the file's own bytes by
// the kind whose reader has the decoder name; empty for a file without one, and for one
// whose profile is damaged beyond reading.
QByteArray embeddedProfile(const QByteArray& data, const QByteArray& decoder);

// How many frames or pages the picture file at path holds (an animation's frames, a
// TIFF file's pages, an icon file's images), as its kind counts them; 1 when the file holds
// one or its kind cannot tell.
int frameCount(const QString& path);

} // namespace platform
