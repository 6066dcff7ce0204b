/*
 * Makes test pictures by arithmetic, measures how far two pictures lie apart, and turns pictures
 * into GIF and JPEG bytes. The makers hold no state, so the same arguments give the same pixels in
 * every run. The comparisons bring both sides to one 32-bit format first, so they weigh values and
 * not layouts. GIF bytes come from the platform writers through a memory buffer, while JPEG bytes
 * take a detour through two files and an outside tool.
 */
#include "kit/pictures.h"

#include "platform/codecs/gif/gif_file.h"
#include "platform/codecs/gif/gif_writer.h"
#include "platform/codecs/image_io.h"

#include <QBuffer>
#include <QColor>
#include <QColorSpace>
#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace kit {

// A linear congruential generator in wrapping 32-bit arithmetic gives one step per pixel, row by
// row. Its lowest bits repeat after few steps, so the shift drops them. Seed 1 steps to
// 0x41C67EA6, and the first pixel becomes 0x41C67E: red 65, green 198, blue 126.
QImage noise(int side, quint32 seed) {
    QImage image(side, side, QImage::Format_RGB32);
    quint32 state = seed;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            state = state * 1103515245 + 12345;
            image.setPixel(x, y, state >> 8);
        }
    return image;
}

// Red grows with x and green with y, while blue is a sawtooth that wraps at 64: in row 0 it is
// 63/64 at x = 9 and 6/64 at x = 10. The 16-bit format has an alpha channel even when alpha is
// false, and the pixels are then opaque.
QImage gradients(int w, int h, bool alpha, bool deep) {
    QImage image(w, h,
                 deep    ? QImage::Format_RGBA64
                 : alpha ? QImage::Format_ARGB32
                         : QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixelColor(x, y,
                                QColor::fromRgbF(float(x) / w, float(y) / h,
                                                 float((x * 7 + y * 13) % 64) / 64,
                                                 alpha ? float(x + y) / (w + h) : 1.0f));
    return image;
}

int largestDifference(const QImage& a, const QImage& b) {
    const QImage x = a.convertToFormat(QImage::Format_ARGB32);
    const QImage y = b.convertToFormat(QImage::Format_ARGB32);
    // One more than two 8-bit channels can differ by, so no tolerance lets unequal sizes pass. Two
    // null pictures get by here and compare as 0.
    if (x.size() != y.size()) return 256;
    int largest = 0;
    for (int row = 0; row < x.height(); ++row)
        for (int col = 0; col < x.width(); ++col) {
            const QRgb p = x.pixel(col, row), q = y.pixel(col, row);
            if (qAlpha(p) == 0 && qAlpha(q) == 0) continue;
            largest =
                std::max({largest, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                          std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
        }
    return largest;
}

double meanDifference(const QImage& a, const QImage& b) {
    // Through ARGB32 pixel by pixel: Qt's straight conversion of an RGBX8888 picture whose
    // lines are padded to RGBA8888 writes past the end of its result.
    const QImage x = a.convertToFormat(QImage::Format_ARGB32);
    const QImage y = b.convertToFormat(QImage::Format_ARGB32);
    if (x.size() != y.size() || x.isNull()) return 255;
    double sum = 0;
    for (int row = 0; row < x.height(); ++row)
        for (int col = 0; col < x.width(); ++col) {
            const QRgb p = x.pixel(col, row), q = y.pixel(col, row);
            // Unlike largestDifference(), this counts colour under full transparency too. Opaque
            // pictures whose three colour channels each differ by 4 give 12 / 4 = 3.
            sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) +
                   std::abs(qBlue(p) - qBlue(q)) + std::abs(qAlpha(p) - qAlpha(q));
        }
    return sum / (double(x.width()) * x.height() * 4);
}

QImage rgb(const QImage& image) {
    QImage pixels = image.convertToFormat(QImage::Format_RGB32);
    // This only takes the profile tag away; the pixel values are not converted.
    pixels.setColorSpace(QColorSpace());
    return pixels;
}

QImage decodedRgb(const QString& file) {
    return rgb(platform::decodePicture(file).image);
}

QByteArray gifBytes(const QImage& picture, int* error) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    const int result = platform::TMyGifImage(picture).write(buffer);
    if (error) *error = result;
    return bytes;
}

QByteArray gifBytes(const platform::GifPicture& gif) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_EQ(platform::writeGif(gif, buffer), 0);
    return bytes;
}

// The file names are fixed, so two calls must not share a folder at the same time.
QByteArray cjpeg(const QImage& picture, const QStringList& args, const QString& folder) {
    const QString in = folder + QStringLiteral("/cjpeg-in.ppm");
    const QString out = folder + QStringLiteral("/cjpeg-out.jpg");
    if (!picture.save(in, "PPM")) {
        ADD_FAILURE() << "cannot write " << in.toStdString();
        return {};
    }
    QProcess tool;
    tool.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    tool.start(QStringLiteral("cjpeg"), args + QStringList{QStringLiteral("-outfile"), out, in});
    // The wait comes first, since exit status and code mean something only once the tool has
    // ended; it also fails when the tool never started.
    if (!tool.waitForFinished(30000) || tool.exitStatus() != QProcess::NormalExit ||
        tool.exitCode() != 0) {
        ADD_FAILURE() << "cjpeg " << args.join(' ').toStdString() << " failed";
        return {};
    }
    QFile file(out);
    const QByteArray bytes = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    QFile::remove(in);
    QFile::remove(out);
    return bytes;
}

} // namespace kit
