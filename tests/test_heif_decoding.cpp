// HEIC and AVIF pictures decoded through our HEVC and AV1 decoders, which libheif picks
// above its own: the same samples as libheif's own decoders give, in every layout heif-enc
// writes; and the pictures made at screen size straight from those samples, as the full
// picture made smaller.
#include "fixtures.h"
#include "heif_grid_file.h"
#include "kit/pictures.h"
#include "platform/codecs/heif/av1_decoder.h"
#include "platform/codecs/heif/heif_boxes.h"
#include "platform/codecs/heif/heif_reader.h"
#include "platform/codecs/heif/heif_writer.h"
#include "platform/codecs/heif/hevc_decoder.h"
#include "platform/codecs/image_writer.h"

#include <QProcess>
#include <QRandomGenerator>
#include <gtest/gtest.h>
#include <libheif/heif.h>

#include <cmath>
#include <memory>

using kit::gradients;

namespace {

// Noise, as a sensor's grain at high sensitivity: it codes large.
QImage grain(int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    QRandomGenerator random(7);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y, random.generate() | 0xFF000000);
    return image;
}

struct Planes {
    QList<QByteArray> channels; // each plane's samples, row by row without padding
    int bits = 0;
};

// The primary picture of file decoded by the decoder named id, to the planes libheif gives
// when no layout is asked for.
Planes decodedBy(const QByteArray& file, const char* id) {
    platform::useOwnHevcDecoder();
    platform::useOwnAv1Decoder();
    std::unique_ptr<heif_context, void (*)(heif_context*)> context{heif_context_alloc(),
                                                                   heif_context_free};
    Planes planes;
    heif_image_handle* handle = nullptr;
    if (heif_context_read_from_memory(context.get(), file.constData(), size_t(file.size()), nullptr)
                .code != heif_error_Ok ||
        heif_context_get_primary_image_handle(context.get(), &handle).code != heif_error_Ok)
        return planes;
    std::unique_ptr<heif_image_handle, void (*)(const heif_image_handle*)> primary{
        handle, heif_image_handle_release};
    std::unique_ptr<heif_decoding_options, void (*)(heif_decoding_options*)> options{
        heif_decoding_options_alloc(), heif_decoding_options_free};
    options->decoder_id = id;
    heif_image* decoded = nullptr;
    if (heif_decode_image(handle, &decoded, heif_colorspace_undefined, heif_chroma_undefined,
                          options.get())
            .code != heif_error_Ok)
        return planes;
    std::unique_ptr<heif_image, void (*)(const heif_image*)> image{decoded, heif_image_release};
    for (heif_channel channel : {heif_channel_Y, heif_channel_Cb, heif_channel_Cr, heif_channel_R,
                                 heif_channel_G, heif_channel_B, heif_channel_Alpha}) {
        if (!heif_image_has_channel(decoded, channel)) continue;
        const int w = heif_image_get_width(decoded, channel);
        const int h = heif_image_get_height(decoded, channel);
        planes.bits = heif_image_get_bits_per_pixel_range(decoded, channel);
        int stride = 0;
        const uint8_t* row = heif_image_get_plane_readonly(decoded, channel, &stride);
        QByteArray samples;
        for (int y = 0; y < h; ++y)
            samples.append(reinterpret_cast<const char*>(row) + qsizetype(y) * stride,
                           qsizetype(w) * (planes.bits > 8 ? 2 : 1));
        planes.channels.append(samples);
    }
    return planes;
}

class HeifDecoding : public WindowTest {};

// A picture of a width whose lines libheif pads converts to every format Qt has, as a write
// of it in another kind converts it; under AddressSanitizer a conversion past the end of
// its result stops the test.
TEST_F(HeifDecoding, PicturesOfAnyWidthConvertToEveryFormat) {
    QTemporaryDir dir;
    for (const int width : {48, 47, 64}) {
        SCOPED_TRACE(width);
        const QString file = dir.filePath(QStringLiteral("a.heic"));
        const QImage original = kit::gradients(width, 32, false);
        ASSERT_EQ(platform::writePicture(original, file, platform::PictureFormat::Heif, 90), 0);
        const platform::Decoded decoded = platform::decodePicture(file);
        ASSERT_TRUE(decoded.ok());
        const QImage rgba = decoded.image.convertToFormat(QImage::Format_RGBA8888);
        const QImage premultiplied =
            decoded.image.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
        EXPECT_EQ(rgba.convertToFormat(QImage::Format_RGB32),
                  decoded.image.convertToFormat(QImage::Format_RGB32));
        EXPECT_EQ(premultiplied.size(), original.size());
    }
}

TEST_F(HeifDecoding, LibheifPicksOurHevcDecoderBeforeItsOwn) {
    platform::useOwnHevcDecoder();
    const heif_decoder_descriptor* decoders[8] = {};
    const int count = heif_get_decoder_descriptors(heif_compression_HEVC, decoders, 8);
    ASSERT_GE(count, 1);
    EXPECT_STREQ(heif_decoder_descriptor_get_id_name(decoders[0]), platform::kOwnHevcDecoderId);
}

TEST_F(HeifDecoding, LibheifPicksOurAv1DecoderBeforeItsOwn) {
    platform::useOwnAv1Decoder();
    const heif_decoder_descriptor* decoders[8] = {};
    const int count = heif_get_decoder_descriptors(heif_compression_AV1, decoders, 8);
    ASSERT_GE(count, 1);
    EXPECT_STREQ(heif_decoder_descriptor_get_id_name(decoders[0]), platform::kOwnAv1DecoderId);
}

TEST_F(HeifDecoding, OwnDecodersGiveTheSamplesOfLibheifsOwn) {
    struct Case {
        const char* name; // .heic or .avif
        QImage source;
        QStringList extra;
        int bits;
        qsizetype leastBytes = 0;
    };
    // Small pictures are decoded with one worker thread, as libheif's own decoder does; the
    // grain codes to more than our decoder shares out among threads.
    const Case cases[] = {
        {"plain.heic", gradients(320, 200, false, false), {}, 8},
        {"with alpha.heic", gradients(320, 200, true, false), {}, 8},
        {"ten bits.heic", gradients(320, 200, false, true), {}, 10},
        {"full chroma.heic", gradients(320, 200, false, false), {"-p", "chroma=444"}, 8},
        {"odd size.heic", gradients(203, 141, false, false), {}, 8},
        {"rows on several threads.heic", grain(640, 512), {"-q", "90"}, 8, 300 * 1024},
        {"plain.avif", gradients(320, 200, false, false), {}, 8},
        {"with alpha.avif", gradients(320, 200, true, false), {}, 8},
        {"odd size.avif", gradients(203, 141, false, false), {}, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString png = path(QString::fromUtf8(c.name) + ".png");
        const QString heif = path(QString::fromUtf8(c.name));
        writeBytes(png, encoded(c.source, "PNG"));
        ASSERT_TRUE(runTool("heif-enc", QStringList{"-q", "60"} << c.extra << "-o" << heif << png));
        const QByteArray file = readBytes(heif);
        ASSERT_GE(file.size(), c.leastBytes);
        const bool avif = heif.endsWith(".avif");
        const Planes theirs = decodedBy(file, avif ? "dav1d" : "libde265");
        const Planes ours =
            decodedBy(file, avif ? platform::kOwnAv1DecoderId : platform::kOwnHevcDecoderId);
        ASSERT_FALSE(theirs.channels.isEmpty());
        EXPECT_EQ(theirs.bits, c.bits);
        EXPECT_EQ(ours.bits, theirs.bits);
        ASSERT_EQ(ours.channels.size(), theirs.channels.size());
        for (qsizetype i = 0; i < ours.channels.size(); ++i)
            EXPECT_TRUE(ours.channels[i] == theirs.channels[i]) << "plane " << i;
    }
}

// The mean and the largest difference of the colour channels of two pictures of a size.
struct Difference {
    double mean = 0;
    int largest = 0;
};
Difference differenceOf(const QImage& a, const QImage& b) {
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32);
    Difference found;
    qint64 sum = 0;
    for (int row = 0; row < x.height(); ++row)
        for (int col = 0; col < x.width(); ++col) {
            const QRgb p = x.pixel(col, row), q = y.pixel(col, row);
            for (const int d : {qRed(p) - qRed(q), qGreen(p) - qGreen(q), qBlue(p) - qBlue(q)}) {
                sum += std::abs(d);
                found.largest = std::max(found.largest, std::abs(d));
            }
        }
    found.mean = double(sum) / (3.0 * x.width() * x.height());
    return found;
}

// picture made size, each pixel the mean of the pixels of the area it covers (whole
// pixels, as far as they reach).
QImage areaMeans(const QImage& picture, QSize size) {
    const QImage from = picture.convertToFormat(QImage::Format_RGB32);
    QImage to(size, QImage::Format_RGB32);
    const auto span = [](int i, int side, int count) {
        const int first = int(qint64(i) * side / count);
        return std::pair(first, std::max(first + 1, int(qint64(i + 1) * side / count)));
    };
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x) {
            const auto [left, right] = span(x, from.width(), size.width());
            const auto [top, bottom] = span(y, from.height(), size.height());
            double r = 0, g = 0, b = 0;
            for (int v = top; v < bottom; ++v)
                for (int u = left; u < right; ++u) {
                    const QRgb p = from.pixel(u, v);
                    r += qRed(p), g += qGreen(p), b += qBlue(p);
                }
            const double n = double(right - left) * (bottom - top);
            to.setPixel(x, y, qRgb(qRound(r / n), qRound(g / n), qRound(b / n)));
        }
    return to;
}

// Soft colours over the whole picture, a corner marked so that a wrong turn shows.
QImage softColours(int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixelColor(x, y,
                                QColor::fromRgbF(0.1f + 0.8f * x / w, 0.9f - 0.7f * y / h,
                                                 0.5f + 0.4f * std::sin(x * 0.02f + y * 0.03f)));
    for (int y = 0; y < h / 4; ++y)
        for (int x = 0; x < w / 5; ++x)
            image.setPixel(x, y, qRgb(250, 250, 20));
    return image;
}

// The picture at screen size, made from the decoder's samples, is the full picture made
// smaller, whatever the coding and the turn the file asks for; at an edge within a pixel
// too, where a chroma sample stands for luma samples on both sides; and for a grid (heif-enc
// writes an odd size as a grid of one tile, cut to size). Pictures the small path does not
// take (alpha) are the full picture made smaller by Qt.
TEST_F(HeifDecoding, ScreenSizedPictureIsTheFullPictureMadeSmaller) {
    struct Case {
        const char* name;
        QStringList extra;
        platform::Move turn = platform::kUnmoved;
        QImage::Format format = QImage::Format_RGB32;
        QSize size{600, 402}; // thirds of whole pixels, whichever way the picture is turned
    };
    const Case cases[] = {
        {"plain.heic", {}},
        {"video range.heic", {"--full_range_flag=0"}},
        {"bt709.heic", {"--matrix_coefficients=1"}},
        {"bt2020.heic", {"--matrix_coefficients=9", "--full_range_flag=0"}},
        {"full chroma.heic", {"-p", "chroma=444"}},
        {"ten bits.heic", {}, platform::kUnmoved, QImage::Format_RGBA64},
        {"grey.heic", {}, platform::kUnmoved, QImage::Format_Grayscale8},
        {"turned right.heic", {}, platform::kTurnClockwise},
        {"turned half.heic", {}, platform::kTurnHalf},
        {"turned left.avif", {}, platform::kTurnCounterClockwise},
        {"plain.avif", {}},
        {"video range.avif", {"--full_range_flag=0"}},
        {"ten bits.avif", {"--depth", "10"}},
        {"with alpha.heic", {}, platform::kUnmoved, QImage::Format_ARGB32},
        {"odd size.heic", {}, platform::kUnmoved, QImage::Format_RGB32, {603, 399}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString png = path(QString::fromUtf8(c.name) + ".png");
        const QString heif = path(QString::fromUtf8(c.name));
        writeBytes(
            png,
            encoded(softColours(c.size.width(), c.size.height()).convertToFormat(c.format), "PNG"));
        // heif-enc's AV1 encoder fails on deep pictures; libavif's writes them.
        const bool deepAvif = c.extra.contains("--depth");
        const QStringList command = deepAvif
                                        ? QStringList{"-s", "8"} << c.extra << png << heif
                                        : QStringList{"-q", "80"} << c.extra << "-o" << heif << png;
        ASSERT_TRUE(runTool(deepAvif ? "avifenc" : "heif-enc", command));
        QByteArray file = readBytes(heif);
        if (c.turn != platform::kUnmoved) {
            const std::optional<QByteArray> turned = platform::heifMovedLosslessly(file, c.turn);
            ASSERT_TRUE(turned);
            file = *turned;
        }
        const platform::Decoded full = platform::decodeHeif(file);
        ASSERT_TRUE(full.ok()) << full.error.detail.toStdString();
        ASSERT_EQ(full.image.size(), platform::movedSize(c.turn, c.size));
        const QSize shown = full.image.size() / 3;
        const platform::Decoded small = platform::decodeHeif(file, shown);
        ASSERT_TRUE(small.ok()) << small.error.detail.toStdString();
        ASSERT_EQ(small.image.size(), shown);
        const bool smallPath = c.format != QImage::Format_ARGB32;
        const QImage expected =
            smallPath ? areaMeans(full.image, shown)
                      : full.image.scaled(shown, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        const Difference difference = differenceOf(small.image, expected);
        EXPECT_LT(difference.mean, 0.5);
        EXPECT_LE(difference.largest, 12);
    }
}

// A phone's grid of tiles made small from the tiles' samples: the same picture as libheif
// makes of the grid in full, made smaller.
TEST_F(HeifDecoding, ScreenSizedGridIsTheFullGridMadeSmaller) {
    const QSize tileSize(256, 192);
    const int rows = 2, columns = 3;
    const QSize size(3 * 256 - 48, 2 * 192 - 32); // the last column and row cut
    const QImage whole = softColours(columns * tileSize.width(), rows * tileSize.height());
    QList<QByteArray> tiles;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c) {
            const QString png = path(QStringLiteral("tile %1 %2.png").arg(r).arg(c));
            const QString heic = path(QStringLiteral("tile %1 %2.heic").arg(r).arg(c));
            writeBytes(png, encoded(whole.copy(c * tileSize.width(), r * tileSize.height(),
                                               tileSize.width(), tileSize.height()),
                                    "PNG"));
            ASSERT_TRUE(runTool("heif-enc", {"-q", "85", "-o", heic, png}));
            tiles.append(readBytes(heic));
        }
    for (const platform::Move turn : {platform::kUnmoved, platform::kTurnClockwise}) {
        SCOPED_TRACE(turn.quarters);
        QByteArray file = heif_grid::heifGridFile(tiles, rows, columns, size, tileSize);
        if (turn != platform::kUnmoved) file = platform::heifMovedLosslessly(file, turn).value();
        const platform::Decoded full = platform::decodeHeif(file);
        ASSERT_TRUE(full.ok()) << full.error.detail.toStdString();
        ASSERT_EQ(full.image.size(), platform::movedSize(turn, size));
        const std::optional<platform::HeifGrid> grid = platform::heifPrimaryGrid(file);
        ASSERT_TRUE(grid);
        EXPECT_EQ(grid->tiles.size(), size_t(rows * columns));
        const QSize shown = full.image.size() / 4;
        const platform::Decoded small = platform::decodeHeif(file, shown);
        ASSERT_TRUE(small.ok()) << small.error.detail.toStdString();
        const Difference difference = differenceOf(small.image, areaMeans(full.image, shown));
        EXPECT_LT(difference.mean, 0.5);
        EXPECT_LE(difference.largest, 12);
    }

    // Damaged tiles: the small decode ends as the full one does, or gives a picture where
    // the full one does, with no sanitizer report.
    const QByteArray good = heif_grid::heifGridFile(tiles, rows, columns, size, tileSize);
    QByteArray flipped = good;
    for (qsizetype at = good.size() / 2; at < good.size(); at += 61)
        flipped[at] = char(~flipped[at]);
    QByteArray noTiles = good;
    noTiles.replace(noTiles.indexOf("dimg") + 6, 2,
                    QByteArray("\0\1", 2)); // one tile for six places
    for (const QByteArray& bad : {flipped, good.left(good.size() * 2 / 3), noTiles}) {
        const platform::Decoded full = platform::decodeHeif(bad);
        const platform::Decoded small = platform::decodeHeif(bad, size / 4);
        EXPECT_EQ(small.ok(), full.ok());
    }
}

// A file may declare a small picture and hold coded data or a grid layout for a huge one:
// libheif would make the huge picture (gigabytes, and seconds to minutes) whatever size it
// reports. Such files are refused before anything is decoded; the same files as declared
// are read.
TEST_F(HeifDecoding, PicturesLargerThanTheFileDeclaresAreRefused) {
    const auto declaring = [](QByteArray file, quint32 width, quint32 height) {
        for (qsizetype at = file.indexOf("ispe"); at >= 0; at = file.indexOf("ispe", at + 4))
            file.replace(at + 8, 8, heif_grid::be(width, 4) + heif_grid::be(height, 4));
        return file;
    };
    QByteArray heic;
    QByteArray avif;
    for (QByteArray* made : {&heic, &avif}) {
        const QString name =
            made == &heic ? QStringLiteral("klein.heic") : QStringLiteral("klein.avif");
        writeBytes(path("klein.png"), encoded(gradients(256, 256, false, false), "PNG"));
        ASSERT_TRUE(runTool("heif-enc", {"-q", "60", "-o", path(name), path("klein.png")}));
        *made = readBytes(path(name));
    }
    const QByteArray grid = heif_grid::heifGridFile({heic}, 1, 1, QSize(200, 150), QSize(256, 256));
    // The grid's layout is the last thing in its idat box, the mdat box's header after it.
    const qsizetype layout = grid.indexOf("idat") + 4;
    QByteArray gridHuge = grid;
    gridHuge.replace(layout + 4, 4, heif_grid::be(20000, 2) + heif_grid::be(15000, 2));
    // Its layout found a byte into idat: libheif reads on into the next box, and finds
    // 51200 x 38400 pixels.
    QByteArray gridPastIdat = grid;
    const qsizetype iloc = gridPastIdat.indexOf("iloc") + 4;
    gridPastIdat.replace(iloc + 16, 4, heif_grid::be(1, 4));
    const struct {
        const char* name;
        QByteArray file;
        QSize size; // empty when refused
    } cases[] = {
        {"HEVC as declared", heic, {256, 256}},
        {"AV1 as declared", avif, {256, 256}},
        {"grid as declared", grid, {200, 150}},
        {"HEVC coded larger than declared", declaring(heic, 32, 32), {}},
        {"AV1 coded larger than declared", declaring(avif, 32, 32), {}},
        {"grid laid out larger than declared", gridHuge, {}},
        {"grid layout read past its box", gridPastIdat, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const QSize at : {QSize(), QSize(16, 16)}) {
            const platform::Decoded decoded = platform::decodeHeif(c.file, at);
            EXPECT_EQ(decoded.ok(), !c.size.isEmpty()) << decoded.error.detail.toStdString();
            if (decoded.ok() && !at.isValid()) {
                EXPECT_EQ(decoded.image.size(), c.size);
            }
        }
        EXPECT_EQ(platform::heifEdited(c.file, [](const QImage& i) { return i; }).has_value(),
                  !c.size.isEmpty());
    }
}

TEST_F(HeifDecoding, OwnHevcDecoderEndsAsLibheifsOwnOnDamagedData) {
    const QString png = path("plain.png");
    const QString heic = path("plain.heic");
    // Large enough to be decoded on several threads, where damage is the hardest to meet.
    writeBytes(png, encoded(grain(640, 512), "PNG"));
    ASSERT_TRUE(runTool("heif-enc", {"-q", "90", "-o", heic, png}));
    const QByteArray file = readBytes(heic);
    // heif-enc writes the coded data at the end of the file: bytes flipped there reach the
    // decoder, and a cut there leaves the picture without its last coded units.
    struct Case {
        const char* name;
        QByteArray bytes;
    };
    QByteArray flipped = file;
    for (qsizetype at = file.size() / 2; at < file.size(); at += 97)
        flipped[at] = char(~flipped[at]);
    QByteArray lengthBroken = file;
    lengthBroken[file.size() - 40] = char(0x7F); // inside the last unit: garbage, not a length
    const Case cases[] = {
        {"bytes flipped in the coded data", flipped},
        {"one byte flipped", lengthBroken},
        {"cut before the last byte", file.left(file.size() - 1)},
        {"cut in the middle", file.left(file.size() * 3 / 4)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Planes ours = decodedBy(c.bytes, platform::kOwnHevcDecoderId);
        const Planes theirs = decodedBy(c.bytes, "libde265");
        EXPECT_EQ(ours.channels.isEmpty(), theirs.channels.isEmpty());
    }
}

// Colour codes with primaries libheif does not know: libheif hands over the codes together
// with its error, and they are freed as well (LeakSanitizer shows any that is not). The
// picture is read in full and at screen size, without a profile from those codes. (heif-enc
// writes colour codes into an AVIF's boxes only; a HEIC's go into the coded stream.)
TEST_F(HeifDecoding, ColourCodesLibheifDoesNotKnowAreFreedAndLeftOut) {
    const QString png = path("plain.png");
    const QString avif = path("unknown.avif");
    writeBytes(png, encoded(gradients(64, 48, false, false), "PNG"));
    ASSERT_TRUE(runTool("heif-enc", {"-A", "-o", avif, png}));
    QByteArray file = readBytes(avif);
    const qsizetype codes = file.indexOf("colrnclx");
    ASSERT_GT(codes, 0);
    file[codes + 8] = char(0); // primaries 200, which no standard names
    file[codes + 9] = char(200);
    for (const QSize scaledTo : {QSize(), QSize(32, 24)}) {
        const platform::Decoded decoded = platform::decodeHeif(file, scaledTo);
        ASSERT_TRUE(decoded.ok()) << decoded.error.detail.toStdString();
        EXPECT_EQ(decoded.image.size(), scaledTo.isEmpty() ? QSize(64, 48) : scaledTo);
    }
    EXPECT_TRUE(platform::heifMetadata(file).icc.isEmpty());
}

} // namespace
