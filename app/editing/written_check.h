#pragma once

#include "platform/codecs/image_writer.h"
#include "platform/core/moves.h"
#include "platform/system/safe_write.h"

#include <QByteArray>
#include <QImage>
#include <QString>
#include <functional>
#include <optional>

// Checks of a picture file written over the file on show, run on its complete bytes before
// they replace that file (see platform::writeFile): the new bytes are read as the viewer
// reads the file on show and compared with the picture meant. A check gives 0, or
// platform::kWrittenWrong when the bytes do not decode or decode to another picture.
namespace written {

// How near the picture read back must come to the one meant: the same pixels, as a move
// of stored data or a lossless encoder gives them, or within what a lossy encoder loses.
enum class Loss { None, Coded };

// The picture meant, at size: its full size or a smaller one of the same proportions.
using MeantAt = std::function<QImage(QSize size)>;

// Bytes for path that must read as meant, a picture of meantSize, within loss.
platform::WrittenCheck picture(const QString& path, QSize meantSize, MeantAt meant, Loss loss);
// The same, for a picture meant at its full size.
platform::WrittenCheck picture(const QString& path, const QImage& meant, Loss loss);
// Bytes for path, a picture file that must read as the picture of old (bytes of the same
// kind) moved by move, without loss: both are decoded at the same size, small where the
// decoder makes that cheap, and the old one moved.
platform::WrittenCheck moved(const QString& path, const QByteArray& old, platform::Move move);
// Bytes for path, a file of a kind edited whole, that must read as the picture of old
// (bytes of the same kind) edited by edit, within what the kind's encoder loses. A move
// that the kind tells without decoding (a turn through a rotation property alone) passes
// so; anything else is decoded.
platform::WrittenCheck edited(const QString& path, const QByteArray& old,
                              const platform::PixelEdit& edit, std::optional<platform::Move> move);

// How near two pictures of the same size are, as the peak signal-to-noise ratio in dB over
// their premultiplied colour and alpha; infinite for equal pictures.
double psnr(const QImage& a, const QImage& b);

} // namespace written
