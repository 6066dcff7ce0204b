// HEIC pictures decoded through our HEVC decoder, which libheif picks above its own: the
// same samples as libheif's own decoder gives, in every layout heif-enc writes.
#include "fixtures.h"
#include "platform/codecs/hevc_decoder.h"

#include <QProcess>
#include <QRandomGenerator>
#include <gtest/gtest.h>
#include <libheif/heif.h>

#include <memory>

namespace {

// Soft gradients with fine detail, in 16 bits a channel when deep (heif-enc then writes 10
// bits), with an alpha ramp when asked.
QImage gradients(int w, int h, bool alpha, bool deep) {
    QImage image(w, h, deep ? QImage::Format_RGBA64 : QImage::Format_ARGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixelColor(x, y,
                                QColor::fromRgbF(float(x) / w, float(y) / h,
                                                 float((x * 7 + y * 13) % 64) / 64,
                                                 alpha ? float(x + y) / (w + h) : 1.0f));
    return image;
}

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

TEST_F(HeifDecoding, LibheifPicksOurHevcDecoderBeforeItsOwn) {
    platform::useOwnHevcDecoder();
    const heif_decoder_descriptor* decoders[8] = {};
    const int count = heif_get_decoder_descriptors(heif_compression_HEVC, decoders, 8);
    ASSERT_GE(count, 1);
    EXPECT_STREQ(heif_decoder_descriptor_get_id_name(decoders[0]), platform::kOwnHevcDecoderId);
}

TEST_F(HeifDecoding, OwnHevcDecoderGivesTheSamplesOfLibheifsOwn) {
    struct Case {
        const char* name;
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
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString png = path(QString::fromUtf8(c.name) + ".png");
        const QString heic = path(QString::fromUtf8(c.name));
        writeBytes(png, encoded(c.source, "PNG"));
        ASSERT_TRUE(runTool("heif-enc", QStringList{"-q", "60"} << c.extra << "-o" << heic << png));
        const QByteArray file = readBytes(heic);
        ASSERT_GE(file.size(), c.leastBytes);
        const Planes theirs = decodedBy(file, "libde265");
        const Planes ours = decodedBy(file, platform::kOwnHevcDecoderId);
        ASSERT_FALSE(theirs.channels.isEmpty());
        EXPECT_EQ(theirs.bits, c.bits);
        EXPECT_EQ(ours.bits, theirs.bits);
        ASSERT_EQ(ours.channels.size(), theirs.channels.size());
        for (qsizetype i = 0; i < ours.channels.size(); ++i)
            EXPECT_TRUE(ours.channels[i] == theirs.channels[i]) << "plane " << i;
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

} // namespace
