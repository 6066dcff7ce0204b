#pragma once

// Pictures made at run time and the measures tests compare pictures by, shared by every
// test executable.
#include <QByteArray>
#include <QImage>
#include <QString>
#include <QStringList>

namespace platform {
struct GifPicture;
}

namespace kit {

// side x side of noise from seed: it compresses badly, so its files span many bytes (and
// several PNG data chunks).
QImage noise(int side, quint32 seed);

// Soft gradients with fine detail, as photos are, in 16 bits a channel when deep, with an
// alpha ramp when asked: lossy encoders keep it close.
QImage gradients(int w, int h, bool alpha, bool deep = false);

// The largest difference of any channel, alpha included, between two pictures of the same
// size; 256 when their sizes differ. Colour under full transparency is not seen.
int largestDifference(const QImage& a, const QImage& b);

// The mean difference of the four channels (alpha included) of two pictures of the same
// size; 255 when their sizes differ. For opaque pictures it is three quarters of the mean
// of the colour channels alone.
double meanDifference(const QImage& a, const QImage& b);

// The pixels alone, as 32-bit RGB: pictures compare equal whatever profile they carry.
QImage rgb(const QImage& image);
// The picture the viewer decodes from file, as its pixels alone (rgb()).
QImage decodedRgb(const QString& file);

// A GIF file of picture, reduced to at most 256 colours by the viewer's writer; error, when
// given, takes the writer's error number.
QByteArray gifBytes(const QImage& picture, int* error = nullptr);
// A GIF file of the frames of gif, as the viewer's GIF file model writes them.
QByteArray gifBytes(const platform::GifPicture& gif);

// cjpeg's JPEG file of picture, made with args in folder; empty (and a test failure) when
// cjpeg fails.
QByteArray cjpeg(const QImage& picture, const QStringList& args, const QString& folder);

} // namespace kit
