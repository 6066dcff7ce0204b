// GIF writing: the octree reduction to at most 256 colours and the file giflib writes.
#include "bench/photo_like.h"
#include "fixtures.h"
#include "kit/pictures.h"
#include "platform/codecs/gif/gif_writer.h"
#include "platform/codecs/gif/octree_quantizer.h"
#include "platform/codecs/image_writer.h"

#include <QBuffer>
#include <QImageReader>
#include <QSet>

#include <cerrno>
#include <climits>

using kit::gifBytes;

namespace {

// Reads with Qt's decoder, so that the writer is not checked by its own code. Bytes that can't be
// decoded give a null picture, which the callers' size checks catch.
QImage decodeGif(const QByteArray& bytes) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    return QImageReader(&buffer, "gif").read().convertToFormat(QImage::Format_ARGB32);
}

// Alpha is part of each entry, so one colour at two opacities would count twice.
QSet<QRgb> coloursOf(const QImage& picture) {
    QSet<QRgb> colours;
    const QImage argb = picture.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < argb.height(); ++y)
        for (int x = 0; x < argb.width(); ++x)
            colours.insert(argb.pixel(x, y));
    return colours;
}

// A picture of exactly n colours spread over the whole colour cube, so that many of them
// share the upper bits that the tree sorts by.
QImage pictureOfColours(int n, int width) {
    QImage picture(width, (n + width - 1) / width, QImage::Format_RGB32);
    // Multiplying by the odd number 97 gives 256 different reds before they repeat. From pixel 256
    // on, i / 256 shifts the green, so that pixel 256 has green 1 where pixel 0 has 0, although
    // their red and blue agree.
    for (int i = 0; i < picture.width() * picture.height(); ++i)
        picture.setPixel(i % width, i / width,
                         qRgb((i * 97) % 256, (i * 57 + i / 256) % 256, (i * 13) % 256 ^ 0x55));
    return picture;
}

TEST(Gif, PicturesOfFewColoursKeepEveryPixelExactly) {
    struct Case {
        const char* name;
        QImage picture;
    };
    QImage single(5, 3, QImage::Format_RGB32);
    single.fill(qRgb(200, 100, 50));
    // Only the last bit of blue differs, so a tree that stopped one level early would merge the
    // two.
    QImage twoNear(2, 1, QImage::Format_RGB32);
    twoNear.setPixel(0, 0, qRgb(10, 10, 10));
    twoNear.setPixel(1, 0, qRgb(10, 10, 11));
    const Case cases[] = {
        {"one colour", single},
        {"two colours differing in the lowest bit only", twoNear},
        {"256 colours", pictureOfColours(256, 16)},
        {"distinct neighbours", distinctPicture(15, 11)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Guards the premise: an exact result can be demanded only if all the colours fit into one
        // palette.
        ASSERT_LE(coloursOf(c.picture).size(), 256);
        const QImage decoded = decodeGif(gifBytes(c.picture));
        ASSERT_EQ(decoded.size(), c.picture.size());
        EXPECT_EQ(decoded, c.picture.convertToFormat(QImage::Format_ARGB32));
    }
}

TEST(Gif, ManyColoursAreReducedTo256CloseToTheOriginal) {
    struct Case {
        const char* name;
        QImage picture;
        double meanError; // what 256 colours allow for such a picture, with a margin
    };
    // Red and green are the coordinates themselves, so each of the 65536 pixels has a colour of
    // its own.
    QImage gradient(256, 256, QImage::Format_RGB32);
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x)
            gradient.setPixel(x, y, qRgb(x, y, (x + y) / 2));
    const Case cases[] = {
        {"257 colours", pictureOfColours(257, 16), 1.0},
        {"smooth gradient of 65536 colours", gradient, 6.0},
        {"noise spread over the colour cube", distinctPicture(200, 150), 16.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const platform::TMyGifImage gif(c.picture);
        EXPECT_LE(gif.palette().size(), 256);
        // A poor reduction could also stay within 256 by merging far too much, so a lower bound is
        // needed as well.
        EXPECT_GT(gif.palette().size(), 128) << "the palette is used, not collapsed";
        const QImage decoded = decodeGif(gifBytes(c.picture));
        ASSERT_EQ(decoded.size(), c.picture.size());
        EXPECT_LE(coloursOf(decoded).size(), 256);
        // Every pixel lands near its own colour: the average channel error stays small.
        double error = 0;
        for (int y = 0; y < decoded.height(); ++y)
            for (int x = 0; x < decoded.width(); ++x) {
                const QRgb a = decoded.pixel(x, y), b = c.picture.pixel(x, y);
                error += std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) +
                         std::abs(qBlue(a) - qBlue(b));
            }
        // Averages over three channels per pixel. The 16 x 17 picture of the first case has 816
        // channel values, so its differences must add up to less than 816.
        EXPECT_LT(error / (3.0 * decoded.width() * decoded.height()), c.meanError);
    }
}

TEST(Gif, EveryPixelTakesItsNearestEntryOfAPaletteAsLargeAsAllowed) {
    struct Case {
        const char* name;
        QImage picture;
        int maxColours;
    };
    const Case cases[] = {
        {"sky with grain: many colours close together", photo_like::sky(160, 100), 256},
        {"colours spread over the whole colour cube", distinctPicture(120, 80), 256},
        {"soft shapes to 16 colours", photo_like::softShapes(160, 100), 16},
        {"many hues to 2 colours", photo_like::manyHues(160, 100), 2},
    };
    // Squared distance is enough for comparing and stays in whole numbers; its largest value, 3 x
    // 255 x 255 = 195075, fits an int easily.
    auto distance = [](QRgb a, QRgb b) {
        const int dr = qRed(a) - qRed(b), dg = qGreen(a) - qGreen(b), db = qBlue(a) - qBlue(b);
        return dr * dr + dg * dg + db * db;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // With fewer colours than allowed, the palette could not be full and the check of its size
        // would make no sense.
        ASSERT_GT(coloursOf(c.picture).size(), c.maxColours);
        const platform::PalettePicture reduced = platform::quantizeOctree(c.picture, c.maxColours);
        EXPECT_EQ(reduced.palette.size(), c.maxColours) << "every entry allowed is used";
        ASSERT_EQ(reduced.indices.size(), size_t(c.picture.width()) * size_t(c.picture.height()));
        int farther = 0; // pixels on an entry farther than the nearest one
        for (int y = 0; y < c.picture.height(); ++y)
            for (int x = 0; x < c.picture.width(); ++x) {
                const QRgb source = c.picture.pixel(x, y);
                const int index = reduced.indices[size_t(y) * size_t(c.picture.width()) + x];
                // Stops before an index outside the palette is used to look up a colour.
                ASSERT_LT(index, reduced.palette.size());
                int nearest = INT_MAX;
                for (const QRgb entry : reduced.palette)
                    nearest = std::min(nearest, distance(entry, source));
                // Compares distances and not indices, because two entries may be equally near and
                // either is then right.
                farther += distance(reduced.palette[index], source) != nearest;
            }
        EXPECT_EQ(farther, 0);
    }
}

TEST(Gif, PhotoLikePicturesKeepTheirGradationsAcrossThePalette) {
    struct Case {
        const char* name;
        QImage picture;
        double minPsnr; // measured with a margin of about 0.3 dB
    };
    // All channels stay in range: red runs from 40 to 119, green from 90 to 189 and blue from 200
    // down to 161.
    QImage gradient(320, 200, QImage::Format_RGB32);
    for (int y = 0; y < gradient.height(); ++y)
        for (int x = 0; x < gradient.width(); ++x)
            gradient.setPixel(x, y, qRgb(40 + x / 4, 90 + y / 2, 200 - x / 8));
    const Case cases[] = {
        {"smooth gradient", gradient, 44.7},
        {"sky with grain", photo_like::sky(320, 200), 45.8},
        {"soft shapes", photo_like::softShapes(320, 200), 43.9},
        {"many hues", photo_like::manyHues(320, 200), 33.9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const platform::TMyGifImage gif(c.picture);
        EXPECT_GE(gif.palette().size(), 250) << "the palette is used, not collapsed";
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        // Written from the same object whose palette was just checked, so both checks speak of one
        // reduction. Zero means success.
        ASSERT_EQ(gif.write(buffer), 0);
        EXPECT_GE(photo_like::psnr(c.picture, decodeGif(bytes)), c.minPsnr);
    }
}

TEST(Gif, TransparencyIsNotCarriedOverAndThePictureStaysAsHanded) {
    QImage picture(4, 4, QImage::Format_ARGB32);
    picture.fill(qRgba(0, 0, 255, 0));
    picture.setPixel(1, 1, qRgba(255, 0, 0, 128));
    // A deep copy shares no pixels with the picture, so even a write into its memory would show in
    // the comparison.
    const QImage before = picture.copy();
    const QImage decoded = decodeGif(gifBytes(picture));
    EXPECT_EQ(picture, before);
    for (QRgb c : coloursOf(decoded))
        EXPECT_EQ(qAlpha(c), 255);
    // The half-transparent red must come out at full strength; blending it with black would give
    // about 128.
    EXPECT_EQ(
        qRgb(qRed(decoded.pixel(1, 1)), qGreen(decoded.pixel(1, 1)), qBlue(decoded.pixel(1, 1))),
        qRgb(255, 0, 0));
}

TEST(Gif, PictureBeyondTheFormatsSizeIsRefusedBeforeAnyByte) {
    // GIF stores each side in 16 bits, so 65535 is the largest width and this is one more.
    QImage wide(65536, 1, QImage::Format_RGB32);
    wide.fill(Qt::white);
    int error = 0;
    const QByteArray bytes = gifBytes(wide, &error);
    EXPECT_EQ(error, EFBIG);
    // The size has to be checked before the header is written, so that a refusal leaves no partial
    // file.
    EXPECT_TRUE(bytes.isEmpty());
}

} // namespace
