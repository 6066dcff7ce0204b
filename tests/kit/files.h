#pragma once

// Picture files made at run time for the reading tests: small good files of every kind Qt
// reads, with known pixels, and files damaged in the ways cameras, scanners, cut-off copies
// and hostile senders damage them.
#include "platform/codecs/image_io.h"

#include <QByteArray>
#include <QImage>
#include <QString>
#include <array>

namespace kit {

// Little-endian 16- and 32-bit values appended to out.
void le16(QByteArray& out, quint32 value);
void le32(QByteArray& out, quint32 value);

// --- One colour -----------------------------------------------------------------------------

// The colour the one-colour fixtures are painted in, where their kind allows.
constexpr QRgb kColour = qRgb(200, 100, 50);
QImage filled(int w, int h, QRgb colour = kColour);
// A 5 x 3 BMP whose pixels are packed by the masks given (alpha 0: none), 16 or 32 bits a
// pixel, every pixel pixel. headerSize 40 puts the masks after the header (the alpha mask
// too with compression 6); 108 holds them in the header.
QByteArray bitFieldsBmp(int bits, std::array<quint32, 4> masks, int headerSize, int compression,
                        quint32 pixel);
// A 4 x 2 BMP of 8-bit run-length data: two rows of colour 1, then the end code.
QByteArray rleBmp();
// A TIFF written by libtiff at path: w x h in 8-bit RGB, every pixel kColour, in tiles of
// tile x tile pixels, or in strips when tile is 0; the resolution in dots an inch if given.
QByteArray libtiffFile(const QString& path, int w, int h, int tile, float dotsPerInch = 0);
// The TIFF with its last strip or tile pointing past the end of the file.
QByteArray lastStripBeyondTheEnd(QByteArray tiff);
// A PNG chunk of type holding data, with its length and CRC.
QByteArray pngChunk(const char* type, const QByteArray& data);
// data packed as gzip packs it (a compressed drawing, ".svgz").
QByteArray gzipped(const QByteArray& data);
// A noise PNG with its pixel data cut to a half, each chunk complete, the end chunk there.
QByteArray pngWithHalfItsData();
// A 16 x 16 GIF whose coded data ends, with its end code, after half the pixels.
QByteArray gifWithHalfItsPixels();

// --- Quadrants --------------------------------------------------------------------------------

// 16 x 16 with one colour per quadrant: a decoder that swaps channels, mirrors or shifts the
// picture shows it.
constexpr int kSide = 16;
inline constexpr QRgb kQuadrantColours[4] = {qRgb(200, 30, 30), qRgb(30, 200, 30),
                                             qRgb(30, 30, 200), qRgb(240, 240, 240)};
int quadrantAt(int x, int y);
QImage quadrants();
// image encoded by Qt's writer of format (a test failure when it fails).
QByteArray encode(const QImage& image, const char* format, int quality = -1,
                  bool progressive = false);
// The quadrants as a file of each kind Qt reads; the GIF built by hand, since Qt writes none.
QByteArray png();
QByteArray jpeg();
QByteArray progressiveJpeg();
QByteArray bmp();
QByteArray ico();
QByteArray tiff();
QByteArray gif();
// A JPEG whose metadata holds a complete small JPEG (a thumbnail, end marker included).
QByteArray jpegWithThumbnail();

// --- Damage -----------------------------------------------------------------------------------

// 4 KiB of noise.
QByteArray garbage();
QByteArray cutToTwoThirds(const QByteArray& bytes);
// A PNG of several data chunks cut right after the first: every chunk it has is whole.
QByteArray pngCutAfterFirstData();
// A TIFF whose strips lie partly beyond the end of the file.
QByteArray tiffWithStripsBeyondItsEnd();

// --- Decoding ---------------------------------------------------------------------------------

struct Timed {
    platform::Decoded decoded;
    qint64 ms;
};
// Decodes path on a worker thread, so that a decoder blocked on a pipe fails the test
// instead of hanging it; with the time it took.
Timed decodeTimed(const QString& path);

} // namespace kit
