#pragma once

#include "platform/codecs/room.h"

#include "platform/codecs/jpeg/jpeg_encoder.h"
#include "platform/core/moves.h"
#include "platform/system/os.h"
#include "platform/system/safe_write.h"

#include <QByteArray>
#include <QImageIOHandler>
#include <QSize>
#include <QString>
#include <optional>

namespace platform {

// The turn that a reader's orientation (the EXIF orientation) applies to stored pixels.
Move turnOf(QImageIOHandler::Transformations orientation);

// A JPEG file whose coefficients were moved without decoding them.
struct TransformedJpeg {
    QByteArray file;
    QSize size;
};

// The JPEG file jpeg with its picture, as it is shown upright, moved by edit: the stored
// coefficients are turned and mirrored once by the orientation and the edit together, so
// no pixel changes value. Every marker of the file is kept as it is (the EXIF orientation
// included: the caller makes it true). Nothing when the JPEG's size does not allow a
// perfect transform (a partial block at an edge that would move inside) or the data cannot
// be transformed; the picture must then be decoded, moved and encoded.
std::optional<TransformedJpeg> transformJpegLosslessly(const QByteArray& jpeg, Move edit);

// Moves the picture of the JPEG file at path by edit as above and writes it back through
// the safe-save routine, its metadata made true for the moved pixels. Nothing when no
// perfect transform exists (the file is then left alone); else 0 or the error number of
// the write.
// With replacing.expected, the file is read and written only while it is the one that
// stamp describes: else nothing is written and the result is kChangedMeanwhile. With
// replacing.check, only moved bytes that pass it replace the file (see writeFile). The
// moved bytes are always checked besides: they must hold the blocks read moved as meant
// (their DC coefficients, all a decode at an eighth compares) and carry no orientation, else
// nothing is written and the result is kWrittenWrong.
std::optional<int> rewriteJpegLosslessly(const QString& path, Move edit,
                                         const Replacing& replacing = {});

// The coding that keeps what the JPEG file at path has (see jpegSettingsOf), for its
// picture, as it is shown upright, moved by edit and encoded anew. Nothing when the file
// or its header cannot be read.
std::optional<JpegSettings> codingForMoved(const QString& path, Move edit);

} // namespace platform
