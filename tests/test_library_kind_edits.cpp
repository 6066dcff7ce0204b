// Turns, mirrors and resizes of HEIC, AVIF, WebP and JPEG XL files: each is written back as
// its own kind, moved as asked, with what it carries besides its pixels, or refused with
// the file untouched. Fixtures are made with the kinds' own command-line encoders, and
// results are read with the kinds' own libraries.
#include "app/editing/picture_writer.h"
#include "app/editing/written_check.h"
#include "app/logic/picture_edits.h"
#include "fixtures.h"
#include "heif_grid_file.h"
#include "kit/pictures.h"
#include "platform/codecs/heif/heif_boxes.h"
#include "platform/codecs/heif/heif_writer.h"
#include "platform/codecs/image_io.h"
#include "platform/codecs/image_writer.h"
#include "platform/system/os.h"

#include <QColorSpace>
#include <QProcess>
#include <QtEndian>
#include <exiv2/exiv2.hpp>
#include <jxl/decode_cxx.h>
#include <libheif/heif.h>
#include <map>
#include <memory>
#include <webp/demux.h>
#include <webp/mux.h>

using kit::meanDifference;

namespace {

using platform::Move;
using Kind = WriteOutcome::Kind;
using Reason = WriteOutcome::Reason;

// Runs a command-line encoder; fails the test when it does not succeed.
void run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    ASSERT_TRUE(process.waitForFinished(120000)) << program.toStdString();
    ASSERT_EQ(process.exitCode(), 0)
        << program.toStdString() << ": " << process.readAllStandardError().toStdString();
}

// A picture with transparency that differs from pixel to pixel.
QImage distinctWithAlpha(int w, int h) {
    QImage image = distinctPicture(w, h).convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y,
                           (image.pixel(x, y) & 0xFFFFFF) | uint((x * 40 + y * 7) & 255) << 24);
    return image;
}

// --- HEIF, read with libheif ---

struct HeifContext {
    std::unique_ptr<heif_context, void (*)(heif_context*)> context{heif_context_alloc(),
                                                                   heif_context_free};
    std::unique_ptr<heif_image_handle, void (*)(const heif_image_handle*)> primary{
        nullptr, heif_image_handle_release};
    explicit HeifContext(const QByteArray& file) {
        if (heif_context_read_from_memory(context.get(), file.constData(), size_t(file.size()),
                                          nullptr)
                .code != heif_error_Ok)
            return;
        heif_image_handle* handle = nullptr;
        if (heif_context_get_primary_image_handle(context.get(), &handle).code == heif_error_Ok)
            primary.reset(handle);
    }
};

// The picture of handle as libheif shows it: upright, 8-bit RGBA.
QImage heifPixels(heif_image_handle* handle) {
    heif_image* decoded = nullptr;
    if (heif_decode_image(handle, &decoded, heif_colorspace_RGB, heif_chroma_interleaved_RGBA,
                          nullptr)
            .code != heif_error_Ok)
        return {};
    std::unique_ptr<heif_image, void (*)(const heif_image*)> image(decoded, heif_image_release);
    int stride = 0;
    const uint8_t* plane =
        heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
    return QImage(plane, heif_image_get_width(image.get(), heif_channel_interleaved),
                  heif_image_get_height(image.get(), heif_channel_interleaved), stride,
                  QImage::Format_RGBA8888)
        .copy();
}

QImage heifDecoded(const QByteArray& file) {
    HeifContext heif(file);
    return heif.primary ? heifPixels(heif.primary.get()) : QImage();
}

// The size of the primary image's first thumbnail as shown; empty when there is none.
QSize heifThumbnailSize(const QByteArray& file) {
    HeifContext heif(file);
    heif_item_id id = 0;
    if (!heif.primary ||
        heif_image_handle_get_list_of_thumbnail_IDs(heif.primary.get(), &id, 1) != 1)
        return {};
    heif_image_handle* thumbnail = nullptr;
    heif_image_handle_get_thumbnail(heif.primary.get(), id, &thumbnail);
    std::unique_ptr<heif_image_handle, void (*)(const heif_image_handle*)> held(
        thumbnail, heif_image_handle_release);
    return heifPixels(thumbnail).size();
}

// The primary image's first metadata block of type ("Exif" or "mime"), as stored.
QByteArray heifMetadata(const QByteArray& file, const char* type) {
    HeifContext heif(file);
    heif_item_id id = 0;
    if (!heif.primary ||
        heif_image_handle_get_list_of_metadata_block_IDs(heif.primary.get(), type, &id, 1) != 1)
        return {};
    QByteArray data(qsizetype(heif_image_handle_get_metadata_size(heif.primary.get(), id)), '\0');
    heif_image_handle_get_metadata(heif.primary.get(), id, data.data());
    return data;
}

QByteArray heifIcc(const QByteArray& file) {
    HeifContext heif(file);
    if (!heif.primary) return {};
    QByteArray icc(qsizetype(heif_image_handle_get_raw_color_profile_size(heif.primary.get())),
                   '\0');
    if (!icc.isEmpty()) heif_image_handle_get_raw_color_profile(heif.primary.get(), icc.data());
    return icc;
}

QString mainBrand(const QByteArray& file) {
    char brand[5] = {};
    heif_brand_to_fourcc(
        heif_read_main_brand(reinterpret_cast<const uint8_t*>(file.constData()), int(file.size())),
        brand);
    return QString::fromLatin1(brand);
}

// The value of an EXIF tag in a block that holds a TIFF structure somewhere; -1 or empty
// when there is none.
std::string exifValue(const QByteArray& block, const char* key) {
    qsizetype tiff = block.indexOf("II*\0");
    if (tiff < 0) tiff = block.indexOf(QByteArray("MM\0*", 4));
    if (tiff < 0) return {};
    Exiv2::ExifData exif;
    Exiv2::ExifParser::decode(exif, reinterpret_cast<const Exiv2::byte*>(block.constData() + tiff),
                              uint32_t(block.size() - tiff));
    const auto it = exif.findKey(Exiv2::ExifKey(key));
    return it == exif.end() ? std::string() : it->toString();
}

// --- WebP, read with libwebp ---

struct WebPAnimation {
    std::vector<QImage> frames; // whole canvases, RGBA
    std::vector<int> durations;
    int loops = -1;
};

WebPAnimation webpDecoded(const QByteArray& file) {
    const WebPData data{reinterpret_cast<const uint8_t*>(file.constData()), size_t(file.size())};
    WebPAnimDecoderOptions options;
    WebPAnimDecoderOptionsInit(&options);
    options.color_mode = MODE_RGBA;
    std::unique_ptr<WebPAnimDecoder, void (*)(WebPAnimDecoder*)> decoder(
        WebPAnimDecoderNew(&data, &options), WebPAnimDecoderDelete);
    WebPAnimation animation;
    WebPAnimInfo info;
    if (!decoder || !WebPAnimDecoderGetInfo(decoder.get(), &info)) return animation;
    animation.loops = int(info.loop_count);
    int previous = 0;
    while (WebPAnimDecoderHasMoreFrames(decoder.get())) {
        uint8_t* canvas = nullptr;
        int end = 0;
        if (!WebPAnimDecoderGetNext(decoder.get(), &canvas, &end)) break;
        animation.frames.push_back(
            QImage(canvas, int(info.canvas_width), int(info.canvas_height), QImage::Format_RGBA8888)
                .copy());
        animation.durations.push_back(end - previous);
        previous = end;
    }
    return animation;
}

QImage firstFrame(const QByteArray& webp) {
    const WebPAnimation animation = webpDecoded(webp);
    return animation.frames.empty() ? QImage() : animation.frames.front();
}

QByteArray webpChunk(const QByteArray& file, const char* name) {
    const WebPData data{reinterpret_cast<const uint8_t*>(file.constData()), size_t(file.size())};
    std::unique_ptr<WebPMux, void (*)(WebPMux*)> mux(WebPMuxCreate(&data, 0), WebPMuxDelete);
    WebPData chunk;
    if (!mux || WebPMuxGetChunk(mux.get(), name, &chunk) != WEBP_MUX_OK) return {};
    return QByteArray(reinterpret_cast<const char*>(chunk.bytes), qsizetype(chunk.size));
}

// --- JPEG XL, read with libjxl ---

struct JxlRead {
    QImage pixels; // upright, RGBA
    QByteArray icc;
};

JxlRead jxlDecoded(const QByteArray& file) {
    JxlDecoderPtr decoder = JxlDecoderMake(nullptr);
    JxlDecoderSubscribeEvents(decoder.get(),
                              JXL_DEC_BASIC_INFO | JXL_DEC_COLOR_ENCODING | JXL_DEC_FULL_IMAGE);
    JxlDecoderSetInput(decoder.get(), reinterpret_cast<const uint8_t*>(file.constData()),
                       size_t(file.size()));
    JxlDecoderCloseInput(decoder.get());
    const JxlPixelFormat format{4, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
    JxlBasicInfo info{};
    JxlRead read;
    for (;;) {
        switch (JxlDecoderProcessInput(decoder.get())) {
        case JXL_DEC_BASIC_INFO:
            JxlDecoderGetBasicInfo(decoder.get(), &info);
            break;
        case JXL_DEC_COLOR_ENCODING: {
            size_t size = 0;
            JxlDecoderGetICCProfileSize(decoder.get(), nullptr, JXL_COLOR_PROFILE_TARGET_ORIGINAL,
                                        &size);
            read.icc.resize(qsizetype(size));
            JxlDecoderGetColorAsICCProfile(decoder.get(), nullptr,
                                           JXL_COLOR_PROFILE_TARGET_ORIGINAL,
                                           reinterpret_cast<uint8_t*>(read.icc.data()), size);
            break;
        }
        case JXL_DEC_NEED_IMAGE_OUT_BUFFER: {
            const bool swapped = info.orientation >= JXL_ORIENT_TRANSPOSE;
            read.pixels = QImage(int(swapped ? info.ysize : info.xsize),
                                 int(swapped ? info.xsize : info.ysize), QImage::Format_RGBA8888);
            JxlDecoderSetImageOutBuffer(decoder.get(), &format, read.pixels.bits(),
                                        size_t(read.pixels.sizeInBytes()));
            break;
        }
        case JXL_DEC_FULL_IMAGE:
            break;
        case JXL_DEC_SUCCESS:
            return read;
        default:
            return {};
        }
    }
}

// The contents of the first top-level box of type in a JPEG XL container; empty when none.
QByteArray jxlBox(const QByteArray& file, const char* type) {
    for (qsizetype at = 0; at + 8 <= file.size();) {
        const qsizetype size = qFromBigEndian<quint32>(file.constData() + at);
        if (size < 8) return {};
        if (file.mid(at + 4, 4) == type) return file.mid(at + 8, size - 8);
        at += size;
    }
    return {};
}

// An EXIF block (TIFF structure) holding the tags given.
QByteArray exifBlock(const std::vector<std::pair<const char*, const char*>>& tags) {
    Exiv2::ExifData exif;
    for (const auto& [key, value] : tags)
        exif[key] = value;
    Exiv2::Blob blob;
    Exiv2::ExifParser::encode(blob, Exiv2::littleEndian, exif);
    return QByteArray(reinterpret_cast<const char*>(blob.data()), qsizetype(blob.size()));
}

// An XMP packet with a title and an orientation.
QByteArray xmpPacket() {
    Exiv2::XmpData xmp;
    xmp["Xmp.dc.title"] = "Probe";
    xmp["Xmp.tiff.Orientation"] = "6";
    std::string packet;
    Exiv2::XmpParser::encode(packet, xmp);
    return QByteArray::fromStdString(packet);
}

std::string xmpValue(const QByteArray& packet, const char* key) {
    Exiv2::XmpData xmp;
    Exiv2::XmpParser::decode(xmp, packet.toStdString());
    const auto it = xmp.findKey(Exiv2::XmpKey(key));
    return it == xmp.end() ? std::string() : it->toString();
}

// The coded data of a HEIF file: everything from its mdat box on.
QByteArray codedData(const QByteArray& file) {
    return file.mid(file.indexOf("mdat"));
}

// The properties of XMP by name, with their values as exiv2 reads them.
std::map<std::string, std::string> xmpProperties(const Exiv2::XmpData& xmp) {
    std::map<std::string, std::string> properties;
    for (const Exiv2::Xmpdatum& datum : xmp)
        properties[datum.key()] = datum.toString();
    return properties;
}

// What exiv2 reads of a picture file: its XMP properties and one EXIF tag.
struct ReadBack {
    std::map<std::string, std::string> xmp;
    std::string make;
};

ReadBack readBack(const QString& file) {
    Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(QFile::encodeName(file).toStdString());
    image->readMetadata();
    const auto make = image->exifData().findKey(Exiv2::ExifKey("Exif.Image.Make"));
    return {xmpProperties(image->xmpData()),
            make == image->exifData().end() ? std::string() : make->toString()};
}

// A picture of smooth gradients, as photographs are, for the lossy paths.
QImage smoothPicture(int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y, qRgb(40 + 160 * x / w, 60 + 120 * y / h, 200 - 100 * x / w));
    return image;
}

class LibraryKindEdits : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString path(const QString& name) const { return dir.filePath(name); }

    // A HEIF file made by heif-enc (HEIC) or avifenc (AVIF) from a PNG of picture.
    QString heif(const QString& name, const QImage& picture, const QStringList& options = {}) {
        const QString png = path(name + QStringLiteral(".png"));
        picture.save(png, "PNG");
        const QString file = path(name);
        if (name.endsWith(QStringLiteral(".avif")))
            run(QStringLiteral("avifenc"), options + QStringList{png, file});
        else
            run(QStringLiteral("heif-enc"), options + QStringList{QStringLiteral("-o"), file, png});
        return file;
    }

    // The picture writer of file on show, its picture decoded as shown.
    PictureWriter writerOf(const QString& file, const QImage& shown) const {
        return PictureWriter({file, platform::os::stampOf(file), shown, 95});
    }
};

// --- HEIF turns and mirrors by their properties alone ---

struct MoveCase {
    const char* name;
    Move move;
};
const MoveCase kTurns[] = {
    {"clockwise", platform::kTurnClockwise},
    {"counter-clockwise", platform::kTurnCounterClockwise},
    {"half", platform::kTurnHalf},
};

TEST_F(LibraryKindEdits, HeifTurnsByPropertiesKeepTheCodedDataAndShowThePixelsTurned) {
    for (const char* name : {"plain.heic", "alpha.heic", "thumbnailed.heic", "plain.avif"}) {
        const bool alpha = QByteArray(name).startsWith("alpha");
        const QString file = heif(QString::fromLatin1(name),
                                  alpha ? distinctWithAlpha(30, 20) : distinctPicture(30, 20),
                                  QByteArray(name).startsWith("thumb")
                                      ? QStringList{QStringLiteral("-t"), QStringLiteral("8")}
                                      : QStringList{});
        const QByteArray original = readBytes(file);
        const QImage shown = heifDecoded(original);
        ASSERT_FALSE(shown.isNull()) << name;
        for (const MoveCase& c : kTurns) {
            SCOPED_TRACE(std::string(name) + " " + c.name);
            const std::optional<QByteArray> moved = platform::heifMovedLosslessly(original, c.move);
            ASSERT_TRUE(moved);
            EXPECT_EQ(mainBrand(*moved), mainBrand(original));
            EXPECT_EQ(codedData(*moved), codedData(original));
            EXPECT_EQ(heifDecoded(*moved), edits::moved(shown, c.move));
            if (QByteArray(name).startsWith("thumb")) {
                EXPECT_EQ(heifThumbnailSize(*moved),
                          platform::movedSize(c.move, heifThumbnailSize(original)));
            }
        }
    }
}

TEST_F(LibraryKindEdits, AHeifTurnPassesItsReadingBackOnlyWhenItShowsTheTurnMeant) {
    for (const char* name : {"plain.heic", "plain.avif"}) {
        SCOPED_TRACE(name);
        const QString file = heif(QString::fromLatin1(name), smoothPicture(48, 32));
        const QByteArray original = readBytes(file);
        const platform::WrittenCheck check = written::edited(
            file, original,
            [](const QImage& frame) { return edits::moved(frame, platform::kTurnClockwise); },
            platform::kTurnClockwise);
        const auto turned = [&](Move move) {
            return platform::heifMovedLosslessly(original, move).value();
        };
        EXPECT_EQ(check(turned(platform::kTurnClockwise)), 0);
        EXPECT_EQ(check(turned(platform::kTurnCounterClockwise)), platform::kWrittenWrong);
        EXPECT_EQ(check(original), platform::kWrittenWrong) << "the picture as it was";
        EXPECT_EQ(check(original.left(original.size() / 2)), platform::kWrittenWrong);
    }
}

TEST_F(LibraryKindEdits, HeifTurnsOneAfterAnotherComposeWithoutPilingUpProperties) {
    const QString file = heif(QStringLiteral("steps.heic"), distinctPicture(24, 14));
    const QByteArray original = readBytes(file);
    const QImage shown = heifDecoded(original);
    QByteArray current = original;
    QImage expected = shown;
    for (const Move turn :
         {platform::kTurnClockwise, platform::kTurnClockwise, platform::kTurnCounterClockwise,
          platform::kTurnHalf, platform::kTurnClockwise, platform::kTurnClockwise}) {
        const std::optional<QByteArray> moved = platform::heifMovedLosslessly(current, turn);
        ASSERT_TRUE(moved);
        current = *moved;
        expected = edits::moved(expected, turn);
        EXPECT_EQ(heifDecoded(current), expected);
    }
    // Each of the three rotations is added once at most and then reused.
    QByteArray turned = original;
    for (int i = 0; i < 8; ++i)
        turned = platform::heifMovedLosslessly(turned, platform::kTurnClockwise).value();
    EXPECT_EQ(heifDecoded(turned), shown);
    EXPECT_LE(turned.size(), original.size() + 3 * 9);
}

TEST_F(LibraryKindEdits, HeifTurnSetsTheExifOrientationUprightAndKeepsTheRest) {
    const QString jpeg = path(QStringLiteral("camera.jpg"));
    distinctPicture(32, 16).save(jpeg, "JPEG", 95);
    run(QStringLiteral("exiv2"),
        {QStringLiteral("-M"), QStringLiteral("set Exif.Image.Orientation 6"), QStringLiteral("-M"),
         QStringLiteral("set Exif.Image.Make Luchs"), QStringLiteral("-M"),
         QStringLiteral("set Xmp.dc.title Probe"), jpeg});
    const QString file = path(QStringLiteral("camera.heic"));
    run(QStringLiteral("heif-enc"), {QStringLiteral("-o"), file, jpeg});
    const QByteArray original = readBytes(file);
    ASSERT_EQ(exifValue(heifMetadata(original, "Exif"), "Exif.Image.Orientation"), "6");

    const std::optional<QByteArray> moved =
        platform::heifMovedLosslessly(original, platform::kTurnClockwise);
    ASSERT_TRUE(moved);
    const QByteArray exif = heifMetadata(*moved, "Exif");
    EXPECT_EQ(exifValue(exif, "Exif.Image.Orientation"), "1");
    EXPECT_EQ(exifValue(exif, "Exif.Image.Make"), "Luchs");
    EXPECT_EQ(heifMetadata(*moved, "mime"), heifMetadata(original, "mime"));
}

TEST_F(LibraryKindEdits, HeifBoxEditLeavesToOthersWhatItCannotDoSoundly) {
    const QByteArray heic = readBytes(heif(QStringLiteral("cut.heic"), distinctPicture(16, 16)));
    const qsizetype meta = heic.indexOf("meta");
    const struct {
        const char* name;
        QByteArray file;
    } cases[] = {
        {"nothing", QByteArray()},
        {"a PNG", encoded(distinctPicture(4, 4), "PNG")},
        {"a file cut inside its meta box", heic.left(meta + 40)},
        {"a meta box larger than the file",
         heic.left(meta - 4) + QByteArray("\x7F\0\0\0", 4) + heic.mid(meta)},
    };
    for (const auto& c : cases)
        EXPECT_FALSE(platform::heifMovedLosslessly(c.file, platform::kTurnClockwise)) << c.name;
    // Readers differ in which way a mirror property goes: a mirror is encoded anew.
    EXPECT_FALSE(platform::heifMovedLosslessly(heic, platform::kMirrorHorizontal));
    EXPECT_FALSE(platform::heifMovedLosslessly(heic, platform::kMirrorVertical));
}

// --- HEIF turns of files laid out in other ways ---

using heif_grid::be;
using heif_grid::box;
using heif_grid::boxIn;

// Transformative properties of a picture, applied in the order its item lists them.
QByteArray irot(int anticlockwiseQuarters) {
    return box("irot", be(quint64(anticlockwiseQuarters), 1));
}
QByteArray imir(int axis) {
    return box("imir", be(quint64(axis), 1));
}
// A crop to width x height whose centre lies (dx, dy) from the picture's.
QByteArray clap(int width, int height, qint32 dx, qint32 dy) {
    const auto fraction = [](quint64 numerator) { return be(numerator, 4) + be(1, 4); };
    return box("clap", fraction(quint64(width)) + fraction(quint64(height)) +
                           fraction(quint32(dx)) + fraction(quint32(dy)));
}
// Entries of the data references: this file, and another file.
const QByteArray kThisFile = box("url ", be(1, 4));
const QByteArray kOtherFile = box("url ", be(0, 4) + QByteArray("file:///picture.hevc", 21));

// How a HEIC of one coded picture is laid out.
struct HeicLayout {
    QList<QByteArray> transforms{};     // in the order they apply
    QList<QByteArray> dataReferences{}; // dref's entries; no dinf when there are none
    quint64 reference = 0;              // iloc's data reference index
    int method = 0; // iloc's construction: 0 in mdat behind meta, 1 in idat behind iprp,
                    // 2 from another item
};

// A HEIC whose one item is the coded tile of encoded, a HEIC of a one-tile grid as
// heif-enc writes it, with the tile's decoder set-up and size, laid out as layout says.
QByteArray heicOf(const QByteArray& encoded, const HeicLayout& layout) {
    const QByteArray data = boxIn(encoded, "mdat").mid(8);
    QByteArray ipco = boxIn(encoded, "hvcC") + boxIn(encoded, "ispe");
    QByteArray ipma = be(0, 4) + be(1, 4) + be(1, 2) +
                      be(quint64(2 + layout.transforms.size()), 1) + be(0x81, 1) + be(2, 1);
    for (qsizetype i = 0; i < layout.transforms.size(); ++i) {
        ipco += layout.transforms[i];
        ipma += be(0x80 | quint64(3 + i), 1);
    }
    const QByteArray iprp = box("iprp", box("ipco", ipco) + box("ipma", ipma));
    const QByteArray hdlr = box("hdlr", be(0, 8) + "pict" + QByteArray(13, 0));
    const QByteArray pitm = box("pitm", be(0, 4) + be(1, 2));
    const QByteArray iinf = box("iinf", be(0, 4) + be(1, 2) +
                                            box("infe", be(0x02000000, 4) + be(1, 2) + be(0, 2) +
                                                            "hvc1" + QByteArray(1, 0)));
    const QByteArray dinf =
        layout.dataReferences.isEmpty()
            ? QByteArray()
            : box("dinf", box("dref", be(0, 4) + be(quint64(layout.dataReferences.size()), 4) +
                                          layout.dataReferences.join()));
    const QByteArray idat = layout.method == 1 ? box("idat", data) : QByteArray();
    const auto metaWith = [&](quint64 offset) {
        const QByteArray iloc =
            box("iloc", be(0x01000000, 4) + be(0x4400, 2) + be(1, 2) + be(1, 2) +
                            be(quint64(layout.method), 2) + be(layout.reference, 2) + be(1, 2) +
                            be(offset, 4) + be(quint64(data.size()), 4));
        return box("meta", be(0, 4) + hdlr + pitm + iloc + iinf + dinf + iprp + idat);
    };
    const QByteArray ftyp = box("ftyp", QByteArray("heic") + be(0, 4) + "mif1heic");
    if (layout.method == 1) return ftyp + metaWith(0);
    const QByteArray meta = metaWith(quint64(ftyp.size() + metaWith(0).size() + 8));
    return ftyp + meta + box("mdat", data);
}

struct LayoutCase {
    const char* name;
    HeicLayout layout;
    Move edit = platform::kTurnClockwise;
};

TEST_F(LibraryKindEdits, HeifTurnsChangeOnlyTheRotationWhereverTheDataLieAndHoweverItIsMirrored) {
    const LayoutCase cases[] = {
        {"data behind a self-contained data reference",
         {.dataReferences = {kThisFile}, .reference = 1}},
        {"data behind the second data reference",
         {.transforms = {irot(2)}, .dataReferences = {kOtherFile, kThisFile}, .reference = 2}},
        {"data in idat behind the properties", {.transforms = {irot(1)}, .method = 1}},
        {"turned, then mirrored about the vertical axis", {.transforms = {irot(1), imir(0)}}},
        {"turned, then mirrored about the horizontal axis", {.transforms = {irot(3), imir(1)}}},
        {"mirrored, then turned", {.transforms = {imir(1), irot(1)}}},
        {"mirrored only", {.transforms = {imir(0)}}},
        {"cropped, turned and mirrored", {.transforms = {clap(40, 24, -6, 4), irot(1), imir(0)}}},
        {"cropped and mirrored",
         {.transforms = {clap(40, 24, 6, -4), imir(1)},
          .dataReferences = {kThisFile},
          .reference = 1}},
    };
    const QByteArray encoded =
        readBytes(heif(QStringLiteral("tile.heic"), distinctPicture(64, 64)));
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray original = heicOf(encoded, c.layout);
        const char* coded = c.layout.method == 1 ? "idat" : "mdat";
        QImage expected = heifDecoded(original);
        ASSERT_FALSE(expected.isNull());
        QByteArray current = original;
        for (const Move turn : {platform::kTurnClockwise, platform::kTurnClockwise,
                                platform::kTurnHalf, platform::kTurnCounterClockwise}) {
            const std::optional<QByteArray> moved = platform::heifMovedLosslessly(current, turn);
            ASSERT_TRUE(moved);
            current = *moved;
            expected = edits::moved(expected, turn);
            EXPECT_EQ(boxIn(current, coded), boxIn(original, coded));
            EXPECT_EQ(heifDecoded(current), expected);
            for (const QByteArray& transform : c.layout.transforms) {
                if (transform.mid(4, 4) != "irot") {
                    EXPECT_TRUE(current.contains(transform));
                }
            }
        }
    }
}

TEST_F(LibraryKindEdits, HeifEditThatCannotFollowTheDataOrKeepTheCropIsRefusedAndTheFileUntouched) {
    const LayoutCase cases[] = {
        {"data in another file", {.dataReferences = {kOtherFile}, .reference = 1}},
        {"a data reference with no entry", {.dataReferences = {kThisFile}, .reference = 2}},
        {"a data reference without data references", {.reference = 46080}},
        {"data built from another item", {.method = 2}},
        {"a rotation before a crop", {.transforms = {irot(1), clap(40, 24, 0, 0)}}},
        {"a mirror of a cropped picture",
         {.transforms = {clap(40, 24, 0, 0)}},
         platform::kMirrorHorizontal},
    };
    const QByteArray encoded =
        readBytes(heif(QStringLiteral("tile.heic"), distinctPicture(64, 64)));
    const QString file = path(QStringLiteral("refused.heic"));
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray original = heicOf(encoded, c.layout);
        EXPECT_FALSE(platform::heifMovedLosslessly(original, c.edit));
        writeBytes(file, original);
        const WriteOutcome outcome = writerOf(file, distinctPicture(8, 8)).move(c.edit, file);
        EXPECT_EQ(outcome.kind, Kind::Refused);
        EXPECT_EQ(outcome.reason, Reason::KindNotWritable);
        EXPECT_EQ(readBytes(file), original);
    }
}

// --- Through the picture writer ---

TEST_F(LibraryKindEdits, HeifEditsThroughTheWriterStayHeifTurnedLosslesslyElseEncodedAnew) {
    for (const char* name : {"photo.heic", "photo.avif"}) {
        SCOPED_TRACE(name);
        QImage picture = smoothPicture(40, 30);
        picture.setColorSpace(QColorSpace::DisplayP3);
        const QString file = heif(QString::fromLatin1(name), picture);
        const QByteArray original = readBytes(file);
        ASSERT_FALSE(heifIcc(original).isEmpty());
        const QImage shown = heifDecoded(original);

        const WriteOutcome turn = writerOf(file, shown).move(platform::kTurnClockwise, file);
        ASSERT_TRUE(turn.written());
        EXPECT_EQ(turn.reencodedAt, 0);
        const QByteArray turned = readBytes(file);
        EXPECT_EQ(codedData(turned), codedData(original));
        const QImage upright = heifDecoded(turned);
        EXPECT_EQ(upright, edits::moved(shown, platform::kTurnClockwise));

        const WriteOutcome mirror = writerOf(file, upright).move(platform::kMirrorHorizontal, file);
        ASSERT_TRUE(mirror.written());
        EXPECT_EQ(mirror.reencodedAt, platform::kHeifReencodeQuality);
        EXPECT_EQ(mirror.reencodedAs, QByteArray(name).endsWith(".avif")
                                          ? platform::PictureFormat::Avif
                                          : platform::PictureFormat::Heif);
        const QByteArray mirrored = readBytes(file);
        EXPECT_EQ(mainBrand(mirrored), mainBrand(original));
        const QImage flipped = heifDecoded(mirrored);
        EXPECT_LT(meanDifference(flipped, edits::moved(upright, platform::kMirrorHorizontal)), 4);
        EXPECT_EQ(heifIcc(mirrored), heifIcc(original));

        ASSERT_TRUE(writerOf(file, flipped).resize({15, 20}).written());
        const QByteArray resized = readBytes(file);
        EXPECT_EQ(mainBrand(resized), mainBrand(original));
        EXPECT_LT(meanDifference(heifDecoded(resized), edits::resized(flipped, {15, 20})), 4);
        EXPECT_EQ(heifIcc(resized), heifIcc(original));
    }
}

// --- WebP and JPEG XL through the writer ---

using WriterEdit = std::function<WriteOutcome(const PictureWriter&, const QString&)>;
struct EditCase {
    const char* name;
    WriterEdit edit;
    std::function<QImage(const QImage&)> expected;
};
const EditCase kEdits[] = {
    {"turned clockwise",
     [](const PictureWriter& w, const QString& f) { return w.move(platform::kTurnClockwise, f); },
     [](const QImage& p) { return edits::moved(p, platform::kTurnClockwise); }},
    {"mirrored top to bottom",
     [](const PictureWriter& w, const QString& f) { return w.move(platform::kMirrorVertical, f); },
     [](const QImage& p) { return edits::moved(p, platform::kMirrorVertical); }},
    {"resized",
     [](const PictureWriter& w, const QString&) {
         return w.resize({13, 21});
     },
     [](const QImage& p) {
         return edits::resized(p, {13, 21});
     }},
};

struct KindCase {
    const char* name;
    const char* program;
    QStringList options;
    bool lossless;
    const char* coding; // a chunk or box only this coding writes
};

TEST_F(LibraryKindEdits, WebPAndJxlEditsWriteTheirOwnKindLosslessWhereTheSourceWas) {
    const KindCase kinds[] = {
        {"lossless.webp", "cwebp", {QStringLiteral("-lossless")}, true, "VP8L"},
        {"lossy.webp", "cwebp", {QStringLiteral("-q"), QStringLiteral("90")}, false, "VP8 "},
        {"lossless.jxl", "cjxl", {QStringLiteral("-d"), QStringLiteral("0")}, true, nullptr},
        {"lossy.jxl", "cjxl", {QStringLiteral("-d"), QStringLiteral("1")}, false, nullptr},
    };
    for (const KindCase& kind : kinds) {
        const bool webp = QByteArray(kind.name).endsWith(".webp");
        const auto decode = [&](const QByteArray& file) {
            return webp ? firstFrame(file) : jxlDecoded(file).pixels;
        };
        for (const EditCase& edit : kEdits) {
            SCOPED_TRACE(std::string(kind.name) + " " + edit.name);
            const QString png = path(QStringLiteral("source.png"));
            (kind.lossless ? distinctPicture(30, 20) : smoothPicture(30, 20)).save(png, "PNG");
            const QString file = path(QString::fromLatin1(kind.name));
            QFile::remove(file);
            const QString program = QString::fromLatin1(kind.program);
            run(program, webp ? kind.options + QStringList{png, QStringLiteral("-o"), file}
                              : QStringList{png, file} + kind.options);
            const QImage shown = decode(readBytes(file));
            ASSERT_FALSE(shown.isNull());

            ASSERT_TRUE(edit.edit(writerOf(file, shown), file).written());
            const QByteArray written = readBytes(file);
            EXPECT_TRUE(webp ? written.startsWith("RIFF") && written.mid(8, 4) == "WEBP"
                             : written.startsWith("\xFF\x0A") || written.mid(4, 4) == "JXL ");
            EXPECT_TRUE(!kind.coding || written.contains(kind.coding));
            const QImage expected = edit.expected(shown);
            if (kind.lossless) {
                EXPECT_EQ(decode(written).convertToFormat(QImage::Format_RGBA8888),
                          expected.convertToFormat(QImage::Format_RGBA8888));
            } else {
                EXPECT_LT(meanDifference(decode(written), expected), 4);
            }
        }
    }
}

TEST_F(LibraryKindEdits, AnimatedWebPKeepsEveryFrameItsTimesAndLoops) {
    QStringList arguments{QStringLiteral("-loop"), QStringLiteral("3")};
    const int durations[] = {70, 120, 90};
    for (int i = 0; i < 3; ++i) {
        const QString frame = path(QStringLiteral("frame%1.png").arg(i));
        QImage picture = distinctPicture(20, 12);
        picture.fill(QColor::fromHsv(i * 100, 200, 200));
        picture.setPixel(i, i, qRgb(0, 0, 0)); // one pixel that moves
        picture.save(frame, "PNG");
        arguments << QStringLiteral("-d") << QString::number(durations[i]) << frame;
    }
    const QString file = path(QStringLiteral("moving.webp"));
    run(QStringLiteral("img2webp"), arguments << QStringLiteral("-o") << file);
    const WebPAnimation before = webpDecoded(readBytes(file));
    ASSERT_EQ(before.frames.size(), 3u);

    const PictureWriter writer = writerOf(file, before.frames[0]);
    EXPECT_TRUE(writer.framesKept().written());
    ASSERT_TRUE(writer.move(platform::kTurnCounterClockwise, file).written());
    const WebPAnimation after = webpDecoded(readBytes(file));
    ASSERT_EQ(after.frames.size(), 3u);
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(after.frames[i], edits::moved(before.frames[i], platform::kTurnCounterClockwise))
            << "frame " << i;
    EXPECT_EQ(after.durations, std::vector<int>(std::begin(durations), std::end(durations)));
    EXPECT_EQ(after.loops, 3);
}

TEST_F(LibraryKindEdits, WebPAndJxlKeepProfileExifAndXmpMadeUpright) {
    const QByteArray icc = QColorSpace(QColorSpace::DisplayP3).iccProfile();
    const QByteArray exif =
        exifBlock({{"Exif.Image.Orientation", "6"}, {"Exif.Image.Make", "Luchs"}});
    const QString png = path(QStringLiteral("source.png"));
    distinctPicture(16, 10).save(png, "PNG");
    // WebP: the chunks put in with webpmux.
    const QString webp = path(QStringLiteral("tagged.webp"));
    const QString bare = path(QStringLiteral("bare.webp"));
    run(QStringLiteral("cwebp"), {QStringLiteral("-lossless"), png, QStringLiteral("-o"), bare});
    const struct {
        const char* option;
        QByteArray contents;
    } chunks[] = {{"icc", icc}, {"exif", exif}, {"xmp", xmpPacket()}};
    QString from = bare;
    for (const auto& chunk : chunks) {
        const QString block = path(QString::fromLatin1(chunk.option));
        writeBytes(block, chunk.contents);
        run(QStringLiteral("webpmux"), {QStringLiteral("-set"), QString::fromLatin1(chunk.option),
                                        block, from, QStringLiteral("-o"), webp});
        from = webp;
    }
    ASSERT_TRUE(
        writerOf(webp, firstFrame(readBytes(webp))).move(platform::kTurnClockwise, webp).written());
    const QByteArray turned = readBytes(webp);
    EXPECT_EQ(webpChunk(turned, "ICCP"), icc);
    EXPECT_EQ(exifValue(webpChunk(turned, "EXIF"), "Exif.Image.Orientation"), "1");
    EXPECT_EQ(exifValue(webpChunk(turned, "EXIF"), "Exif.Image.Make"), "Luchs");
    EXPECT_EQ(xmpValue(webpChunk(turned, "XMP "), "Xmp.tiff.Orientation"), "1");
    EXPECT_EQ(xmpValue(webpChunk(turned, "XMP "), "Xmp.dc.title"), "lang=\"x-default\" Probe");

    // JPEG XL: a JPEG recompressed by cjxl keeps its EXIF in a box; its pixels are edited.
    const QString jpeg = path(QStringLiteral("camera.jpg"));
    QImage photo = smoothPicture(32, 16);
    photo.setColorSpace(QColorSpace::DisplayP3);
    photo.save(jpeg, "JPEG", 95);
    run(QStringLiteral("exiv2"),
        {QStringLiteral("-M"), QStringLiteral("set Exif.Image.Make Luchs"), jpeg});
    const QString jxl = path(QStringLiteral("camera.jxl"));
    run(QStringLiteral("cjxl"), {jpeg, jxl});
    const JxlRead original = jxlDecoded(readBytes(jxl));
    ASSERT_TRUE(writerOf(jxl, original.pixels).move(platform::kTurnClockwise, jxl).written());
    const QByteArray written = readBytes(jxl);
    const JxlRead result = jxlDecoded(written);
    EXPECT_EQ(exifValue(jxlBox(written, "Exif"), "Exif.Image.Make"), "Luchs");
    EXPECT_EQ(result.icc, original.icc);
    EXPECT_LT(
        meanDifference(result.pixels, edits::moved(original.pixels, platform::kTurnClockwise)), 4);
}

TEST_F(LibraryKindEdits, AnEditThatCannotBeWrittenSoundlyIsRefusedAndTheFileUntouched) {
    const struct {
        const char* name;
        QByteArray file;
    } cases[] = {
        {"damaged.webp", QByteArray("RIFF\x20\0\0\0WEBPVP8L", 16) + QByteArray(20, 'x')},
        {"damaged.jxl", QByteArray("\xFF\x0A", 2) + QByteArray(40, '\x55')},
        {"damaged.heic", QByteArray("\0\0\0\x18"
                                    "ftypheic\0\0\0\0mif1heic",
                                    24) +
                             QByteArray(30, 'y')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = path(QString::fromLatin1(c.name));
        writeBytes(file, c.file);
        const PictureWriter writer = writerOf(file, distinctPicture(8, 8));
        for (const WriteOutcome& outcome :
             {writer.move(platform::kTurnClockwise, file), writer.resize({4, 4})}) {
            EXPECT_EQ(outcome.kind, Kind::Refused);
            EXPECT_EQ(outcome.reason, Reason::KindNotWritable);
        }
        EXPECT_EQ(readBytes(file), c.file);
    }
}

TEST_F(LibraryKindEdits, AHeifOfSeveralPicturesIsTurnedByPropertiesButNotEncodedAnew) {
    const QString first = path(QStringLiteral("first.png"));
    const QString second = path(QStringLiteral("second.png"));
    distinctPicture(16, 12).save(first, "PNG");
    smoothPicture(16, 12).save(second, "PNG");
    const QString file = path(QStringLiteral("burst.heic"));
    run(QStringLiteral("heif-enc"), {QStringLiteral("-o"), file, first, second});
    const QImage shown = heifDecoded(readBytes(file));

    ASSERT_TRUE(writerOf(file, shown).move(platform::kTurnClockwise, file).written());
    const QByteArray turned = readBytes(file);
    HeifContext heif(turned);
    EXPECT_EQ(heif_context_get_number_of_top_level_images(heif.context.get()), 2);
    EXPECT_EQ(heifDecoded(turned), edits::moved(shown, platform::kTurnClockwise));

    const PictureWriter writer = writerOf(file, heifDecoded(turned));
    for (const WriteOutcome& outcome :
         {writer.move(platform::kMirrorHorizontal, file), writer.resize({8, 6})}) {
        EXPECT_EQ(outcome.kind, Kind::Refused);
        EXPECT_EQ(outcome.reason, Reason::KindNotWritable);
    }
    EXPECT_EQ(readBytes(file), turned);
}

// --- Copies in other kinds carry what the file itself carries ---

// An editor's XMP packet of 23 properties and a camera's EXIF, in a HEIC, an AVIF, a WebP
// and a JPEG XL: a copy as JPEG or PNG carries exactly those properties, and nothing of the
// file's name or place.
TEST_F(LibraryKindEdits, ACopyInAnotherKindCarriesTheFilesOwnXmpAndExifAndNoPath) {
    const QString jpeg = path(QStringLiteral("editor.jpg"));
    distinctPicture(32, 16).save(jpeg, "JPEG", 95);
    QStringList tagging;
    const char* const properties[] = {
        "Xmp.xmp.CreatorTool",
        "Xmp.xmp.Label",
        "Xmp.xmp.Nickname",
        "Xmp.photoshop.City",
        "Xmp.photoshop.State",
        "Xmp.photoshop.Country",
        "Xmp.photoshop.Credit",
        "Xmp.photoshop.Source",
        "Xmp.photoshop.Headline",
        "Xmp.photoshop.Instructions",
        "Xmp.photoshop.AuthorsPosition",
        "Xmp.photoshop.CaptionWriter",
        "Xmp.photoshop.TransmissionReference",
        "Xmp.photoshop.Category",
        "Xmp.Iptc4xmpCore.Location",
        "Xmp.Iptc4xmpCore.CountryCode",
        "Xmp.Iptc4xmpCore.IntellectualGenre",
        "Xmp.xmpRights.WebStatement",
        "Xmp.xmpMM.DocumentID",
        "Xmp.xmpMM.InstanceID",
        "Xmp.xmpMM.OriginalDocumentID",
        "Xmp.dc.title",
        "Xmp.dc.description",
    };
    for (const char* property : properties)
        tagging << QStringLiteral("-M")
                << QStringLiteral("set %1 Luchs %2")
                       .arg(QString::fromLatin1(property))
                       .arg(tagging.size() / 2);
    tagging << QStringLiteral("-M") << QStringLiteral("set Exif.Image.Make Luchs") << jpeg;
    run(QStringLiteral("exiv2"), tagging);

    const struct {
        const char* name;
        QString program;
        QStringList arguments; // the source file follows
    } sources[] = {
        {"editor.heic", QStringLiteral("heif-enc"), {jpeg, QStringLiteral("-o")}},
        {"editor.avif",
         QStringLiteral("heif-enc"),
         {QStringLiteral("-A"), jpeg, QStringLiteral("-o")}},
        {"editor.webp",
         QStringLiteral("cwebp"),
         {QStringLiteral("-metadata"), QStringLiteral("all"), jpeg, QStringLiteral("-o")}},
        {"editor.jxl", QStringLiteral("cjxl"), {jpeg}},
    };
    const std::map<std::string, std::string> own = readBack(jpeg).xmp;
    ASSERT_EQ(own.size(), std::size(properties));
    for (const auto& source : sources) {
        SCOPED_TRACE(source.name);
        const QString file = path(QString::fromLatin1(source.name));
        run(source.program, source.arguments + QStringList{file});
        const platform::Decoded shown = platform::decodePicture(file);
        ASSERT_TRUE(shown.ok()) << shown.error.detail.toStdString();
        for (const char* copy : {"copy.jpg", "copy.png"}) {
            SCOPED_TRACE(copy);
            const QString target = path(QString::fromLatin1(copy));
            ASSERT_TRUE(writerOf(file, shown.image).saveCopy(target).written());
            const ReadBack read = readBack(target);
            EXPECT_EQ(read.xmp, own);
            EXPECT_EQ(read.make, "Luchs");
            const QByteArray written = readBytes(target);
            EXPECT_FALSE(written.contains(QFile::encodeName(dir.path())));
            EXPECT_FALSE(written.contains("quicktime"));
        }
    }
}

} // namespace
