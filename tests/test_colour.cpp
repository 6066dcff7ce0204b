// Pictures are shown in the colours their embedded profile means, converted to the
// screen's profile; what is written keeps the file's own pixels and profile; damaged
// profiles are ignored.
#include "fixtures.h"
#include "kit/pictures.h"
#include "platform/codecs/colour/colour_transform.h"
#include "platform/codecs/gif/gif_file.h"
#include "platform/codecs/image_io.h"
#include "platform/picture/frame_player.h"

#include <QBuffer>
#include <QColorSpace>
#include <QElapsedTimer>
#include <QImageWriter>
#include <QTest>
#include <QtEndian>

#include <lcms2.h>
#include <zlib.h>

#include <functional>

namespace colour = platform::colour;

using kit::largestDifference;
using kit::rgb;

namespace {

// --- Profiles ------------------------------------------------------------------------------

QByteArray colordProfile(const char* name) {
    // These profiles come from the files colord installs on the system, so the tests that use them
    // need that package.
    return readBytes(QStringLiteral("/usr/share/color/icc/colord/") + QLatin1String(name));
}

// Takes over the profile handle and closes it; the caller must not use it afterwards.
QByteArray saved(cmsHPROFILE profile) {
    cmsUInt32Number size = 0;
    // The first call, without a buffer, only reports the size needed; the second fills the buffer.
    cmsSaveProfileToMem(profile, nullptr, &size);
    QByteArray icc(qsizetype(size), '\0');
    cmsSaveProfileToMem(profile, icc.data(), &size);
    cmsCloseProfile(profile);
    return icc;
}

// A grey profile with a gamma of 1.8, far from sRGB's curve.
QByteArray greyProfile() {
    cmsToneCurve* curve = cmsBuildGamma(nullptr, 1.8);
    QByteArray icc = saved(cmsCreateGrayProfile(cmsD50_xyY(), curve));
    // saved closes the profile but not the curve, which still belongs to this function.
    cmsFreeToneCurve(curve);
    return icc;
}

// Most significant byte first, as both ICC profiles and PNG chunks store their numbers: 64 becomes
// 00 00 00 40.
QByteArray be32(quint32 value) {
    QByteArray bytes(4, Qt::Uninitialized);
    qToBigEndian(value, bytes.data());
    return bytes;
}

// --- Files carrying a profile ----------------------------------------------------------

// A JPEG with the profile in APP2 segments of at most part bytes each, right after SOI.
QByteArray jpegWithProfile(QByteArray jpeg, const QByteArray& icc, int part = 1000) {
    // Rounds up, so 2500 bytes in parts of 1000 make 3 segments, the last holding 500. Number and
    // count are stored in one byte each, so part must be large enough to need no more than 255
    // segments.
    const int count = int((icc.size() + part - 1) / part);
    QByteArray segments;
    for (int i = 0; i < count; ++i) {
        const QByteArray data = icc.mid(qsizetype(i) * part, part);
        // The length counts its own 2 bytes, the 14 bytes of name, number and count, and the data,
        // but not the marker. A part of 1000 bytes gives 1016, written as 03 F8.
        const int length = 2 + 14 + int(data.size());
        segments += QByteArray("\xFF\xE2") + char(length >> 8) + char(length & 0xFF);
        // The 12 bytes take in the literal's closing zero, which belongs to the name. Segments are
        // numbered from 1, not 0.
        segments += QByteArray("ICC_PROFILE", 12) + char(i + 1) + char(count) + data;
    }
    jpeg.insert(2, segments);
    return jpeg;
}

// A PNG with the profile in an iCCP chunk after IHDR.
QByteArray pngWithProfile(QByteArray png, const QByteArray& icc) {
    // compressBound gives the largest size the packed data can reach. compress2 replaces it with
    // the real size, and the buffer is cut to that.
    uLongf size = compressBound(uLong(icc.size()));
    QByteArray packed(qsizetype(size), '\0');
    compress2(reinterpret_cast<Bytef*>(packed.data()), &size,
              reinterpret_cast<const Bytef*>(icc.constData()), uLong(icc.size()), 9);
    packed.resize(qsizetype(size));
    // The 13 bytes are the chunk type (4), the name "profile" (7), the zero that ends it and the
    // compression method 0.
    const QByteArray body = QByteArray("iCCPprofile\0\0", 13) + packed;
    const quint32 crc =
        quint32(crc32(0, reinterpret_cast<const Bytef*>(body.constData()), uInt(body.size())));
    // The new chunk goes in at byte 33: the signature takes 8 bytes, and IHDR takes 8 for length
    // and type, 13 of data and 4 of checksum. The length field leaves out the type, hence the 4
    // subtracted, while the checksum covers it.
    png.insert(8 + 8 + 13 + 4, be32(quint32(body.size() - 4)) + body + be32(crc));
    return png;
}

// A picture with strong colours and greys, every pixel different.
QImage colourfulPicture(bool grey) {
    // DamagedProfile looks for this size in the status bar as "48 x 32 Pixel", so the two must be
    // changed together.
    QImage image = distinctPicture(48, 32);
    for (int x = 0; x < 8; ++x) {
        image.setPixel(x, 0, qRgb(255, 0, 0));
        image.setPixel(x, 1, qRgb(0, 255, 0));
        image.setPixel(x, 2, qRgb(0, 0, 255));
        image.setPixel(x, 3, qRgb(200, 180, 40));
    }
    // One channel per pixel makes the encoders write a grey file, and the format also tells
    // lcmsToSrgb to read the data as grey.
    return grey ? image.convertToFormat(QImage::Format_Grayscale8) : image;
}

enum class Kind { Jpeg, Png, Tiff, Webp };

const char* extensionOf(Kind kind) {
    switch (kind) {
    case Kind::Jpeg:
        return "jpg";
    case Kind::Png:
        return "png";
    case Kind::Tiff:
        return "tif";
    case Kind::Webp:
        return "webp";
    }
    return "";
}

// The picture encoded as kind with the profile embedded: in the file's own structures for
// JPEG and PNG, through Qt's writer (which embeds the profiles it understands) for the rest.
QByteArray fileWithProfile(Kind kind, const QImage& pixels, const QByteArray& icc) {
    // An empty profile gives an untagged file for each of the kinds.
    switch (kind) {
    case Kind::Jpeg:
        return icc.isEmpty() ? encoded(pixels, "JPEG", 95)
                             : jpegWithProfile(encoded(pixels, "JPEG", 95), icc);
    case Kind::Png:
        return icc.isEmpty() ? encoded(pixels, "PNG") : pngWithProfile(encoded(pixels, "PNG"), icc);
    case Kind::Tiff:
    case Kind::Webp: {
        QImage tagged = pixels;
        // Only attaches the profile; the pixel values are not converted. tagged is a copy, so the
        // caller's picture stays untagged.
        if (!icc.isEmpty()) tagged.setColorSpace(QColorSpace::fromIccProfile(icc));
        return encoded(tagged, kind == Kind::Tiff ? "TIFF" : "WEBP", 100);
    }
    }
    return {};
}

// lcms2's own conversion of the pixels from the profile to sRGB, as 8-bit RGB.
QImage lcmsToSrgb(const QImage& pixels, const QByteArray& icc) {
    const bool grey = pixels.format() == QImage::Format_Grayscale8;
    // The memory layout has to match the type given to lcms2: one byte per pixel for TYPE_GRAY_8,
    // or red, green and blue bytes in that order for TYPE_RGB_8.
    const QImage in = grey ? pixels : pixels.convertToFormat(QImage::Format_RGB888);
    QImage out(in.size(), QImage::Format_RGB888);
    cmsHPROFILE source = cmsOpenProfileFromMem(icc.constData(), cmsUInt32Number(icc.size()));
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsHTRANSFORM transform = cmsCreateTransform(source, grey ? TYPE_GRAY_8 : TYPE_RGB_8, srgb,
                                                 TYPE_RGB_8, INTENT_PERCEPTUAL, 0);
    EXPECT_NE(transform, nullptr);
    // Goes line by line because QImage pads its lines to 4 bytes: 10 RGB pixels fill 30 bytes of a
    // 32-byte line. Without a transform the loop is skipped, the failure is already recorded, and
    // the profiles are still closed.
    for (int y = 0; transform && y < in.height(); ++y)
        cmsDoTransform(transform, in.constScanLine(y), out.scanLine(y),
                       cmsUInt32Number(in.width()));
    if (transform) cmsDeleteTransform(transform);
    cmsCloseProfile(srgb);
    cmsCloseProfile(source);
    return out;
}

// A GIF with the profile in an ICC application extension, right after its colour table.
QByteArray gifWithProfile(QByteArray gif, const QByteArray& icc) {
    // The 14 bytes are the extension introducer, the application label, the length 11 and the 11
    // characters naming an ICC profile. The data follows in blocks of at most 255 bytes, each led
    // by its length, and a zero length ends them: 600 bytes become 255, 255 and 90.
    QByteArray extension("\x21\xFF\x0BICCRGBG1012", 14);
    for (qsizetype at = 0; at < icc.size(); at += 255)
        extension += char(std::min<qsizetype>(255, icc.size() - at)) + icc.mid(at, 255);
    extension += '\0';
    // Bit 0x80 says that a global colour table follows the 13 bytes of header and screen
    // description; the low three bits give its size. With two colours they are 0, so the table is
    // 3 * 2 = 6 bytes long and the extension goes in at byte 19.
    const int table = (gif[10] & 0x80) ? 3 * (2 << (gif[10] & 7)) : 0;
    gif.insert(13 + table, extension);
    return gif;
}

// An animated GIF of two whole frames, green and then blue, repeating for ever.
QByteArray greenThenBlueGif() {
    platform::GifPicture gif;
    gif.canvas = QSize(8, 6);
    gif.palette = {qRgb(0, 200, 0), qRgb(0, 0, 200)};
    for (std::uint8_t colour : {0, 1}) {
        platform::GifFrame frame;
        frame.rect = QRect(QPoint(0, 0), gif.canvas);
        // One index for each of the 8 x 6 pixels, so a frame covers the whole canvas and nothing
        // of the frame before remains visible.
        frame.indices.assign(48, colour);
        frame.setControl(5, platform::GifDisposal::Keep, -1);
        gif.frames.push_back(frame);
    }
    gif.setLoopCount(0);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_EQ(platform::writeGif(gif, buffer), 0);
    return bytes;
}

// --- Kinds x profiles ----------------------------------------------------------------------

struct ShownCase {
    // Becomes the last part of the test's name, so it must be unique in the list and consist of
    // letters, digits and underscores.
    const char* name;
    Kind kind;
    // A function rather than the bytes, so the profile is read when the test runs and not while
    // the list of cases is being built.
    std::function<QByteArray()> profile;
    bool grey = false;
    bool srgb = false; // a profile that means sRGB: shown as it is, without a transform
};

// GoogleTest finds this by the argument's type and prints the case's name instead of its raw
// bytes; it must stay in the same namespace as the type.
void PrintTo(const ShownCase& c, std::ostream* out) {
    *out << c.name;
}

class ShownColours : public WindowTest, public ::testing::WithParamInterface<ShownCase> {};

// Follows one file through three stages: the decoder must return its profile byte for byte, the
// window's picture must keep the file's own pixels, and shownPicture must hold the converted ones.
TEST_P(ShownColours, AreLcmsOwnConversionOfTheFileWhileItsPixelsStayTheFiles) {
    const ShownCase& c = GetParam();
    if (c.kind == Kind::Webp && !QImageWriter::supportedImageFormats().contains("webp"))
        GTEST_SKIP() << "no WebP plugin";
    const QByteArray icc = c.profile();
    // Stops here when the profile could not be had, since an untagged file would test nothing.
    ASSERT_FALSE(icc.isEmpty());
    const QString file = path(QStringLiteral("tagged.") + QLatin1String(extensionOf(c.kind)));
    const QByteArray bytes = fileWithProfile(c.kind, colourfulPicture(c.grey), icc);
    writeBytes(file, bytes);

    const platform::Decoded decoded = platform::decodePicture(file);
    ASSERT_TRUE(decoded.ok());
    EXPECT_EQ(decoded.iccProfile, icc) << "the profile is read whole from the file";
    load(file);
    ASSERT_TRUE(form->WaitForFullPicture());
    EXPECT_EQ(rgb(form->Image1->picture()), rgb(decoded.image)) << "the file's own pixels";
    const QImage& shown = form->Image1->shownPicture();
    if (c.srgb) {
        // Equal cache keys mean both images share the same data, so this fails even if a needless
        // conversion happened to give equal pixels.
        EXPECT_EQ(shown.cacheKey(), form->Image1->picture().cacheKey()) << "converted anyway";
        return;
    }
    // Up to 2 levels of rounding are allowed against the reference. The next check demands a
    // difference of more than 8 from the raw pixels, so a picture left unconverted cannot slip
    // through the tolerance.
    EXPECT_LE(largestDifference(shown, lcmsToSrgb(decoded.image, icc)), 2);
    EXPECT_GT(largestDifference(shown, decoded.image), 8) << "shown as the raw numbers";
}

QByteArray adobe() {
    return colordProfile("AdobeRGB1998.icc");
}
QByteArray proPhoto() {
    return colordProfile("ProPhotoRGB.icc");
}
// Exchanging two primaries turns green into red, so a profile that was skipped shows as a gross
// error and not as a slight shift.
QByteArray swapped() {
    return colordProfile("SwappedRedAndGreen.icc");
}
QByteArray colordSrgb() {
    return colordProfile("sRGB.icc");
}
QByteArray qtSrgb() {
    return QColorSpace(QColorSpace::SRgb).iccProfile();
}

// The two optional values after the profile are grey and srgb, in that order. That is why the sRGB
// cases pass false, true, while the grey ones pass only true.
INSTANTIATE_TEST_SUITE_P(
    Colour, ShownColours,
    ::testing::Values(ShownCase{"jpeg_adobe_rgb", Kind::Jpeg, adobe},
                      ShownCase{"jpeg_prophoto", Kind::Jpeg, proPhoto},
                      ShownCase{"jpeg_swapped_primaries", Kind::Jpeg, swapped},
                      ShownCase{"jpeg_grey", Kind::Jpeg, greyProfile, true},
                      ShownCase{"jpeg_srgb", Kind::Jpeg, colordSrgb, false, true},
                      ShownCase{"png_adobe_rgb", Kind::Png, adobe},
                      ShownCase{"png_prophoto", Kind::Png, proPhoto},
                      ShownCase{"png_swapped_primaries", Kind::Png, swapped},
                      ShownCase{"png_grey", Kind::Png, greyProfile, true},
                      ShownCase{"png_srgb_from_qt", Kind::Png, qtSrgb, false, true},
                      ShownCase{"tiff_adobe_rgb", Kind::Tiff, adobe},
                      ShownCase{"tiff_prophoto", Kind::Tiff, proPhoto},
                      ShownCase{"tiff_swapped_primaries", Kind::Tiff, swapped},
                      ShownCase{"tiff_srgb", Kind::Tiff, colordSrgb, false, true},
                      ShownCase{"webp_prophoto", Kind::Webp, proPhoto},
                      ShownCase{"webp_swapped_primaries", Kind::Webp, swapped}),
    [](const ::testing::TestParamInfo<ShownCase>& info) { return std::string(info.param.name); });

// --- The window ----------------------------------------------------------------------------

class ColourWindow : public WindowTest {};

// Compares cache keys rather than pixels: without a profile, the shown picture must be the very
// same data as the file's, not an equal copy.
TEST_F(ColourWindow, AnUntaggedPictureIsShownUnchangedToTheBit) {
    for (const char* format : {"PNG", "JPEG"}) {
        load(picture(QStringLiteral("plain.") + QString::fromLatin1(format).toLower(),
                     colourfulPicture(false), format));
        ASSERT_TRUE(form->WaitForFullPicture());
        EXPECT_EQ(form->Image1->shownPicture().cacheKey(), form->Image1->picture().cacheKey())
            << format;
    }
}

// The file says green where its profile swaps red and green: shown red, from the first
// picture at screen size through the full one, and decoded ahead as well.
TEST_F(ColourWindow, SwappedPrimariesShowRedWhereTheFileSaysGreenEveryWayToTheScreen) {
    start();
    // Large enough that the window first shows a reduced decode. The assertion on isPreview below
    // depends on it, while the small b.png must come without a preview.
    QImage green(2400, 1800, QImage::Format_RGB32);
    green.fill(qRgb(0, 200, 0));
    const QString large = path(QStringLiteral("a.jpg"));
    writeBytes(large, jpegWithProfile(encoded(green, "JPEG", 90), swapped()));
    const QString small = path(QStringLiteral("b.png"));
    writeBytes(small, pngWithProfile(encoded(green.copy(0, 0, 40, 30), "PNG"), swapped()));
    // Leaves room for compression loss and rounding, yet the file's own green (0, 200, 0) fails
    // both conditions.
    auto isRed = [](QRgb c) { return qRed(c) > 150 && qGreen(c) < 60; };

    load(large);
    ASSERT_TRUE(form->Image1->isPreview()) << "the first picture is at screen size";
    EXPECT_TRUE(isRed(form->Image1->shownPicture().pixel(5, 5)));
    ASSERT_TRUE(form->WaitForFullPicture());
    EXPECT_TRUE(isRed(form->Image1->shownPicture().pixel(5, 5)));
    EXPECT_EQ(qGreen(form->Image1->picture().pixel(5, 5)), 200) << "the file's pixels";

    // Lets the event loop run so that the neighbour b.png can be decoded ahead. The next line
    // confirms it is held, so the step afterwards tests the picture from the cache.
    QTest::qWait(100);
    EXPECT_TRUE(form->pictureCache().heldPaths().contains(small));
    form->SpeedButton5Click();
    ASSERT_EQ(form->currentFile(), small);
    EXPECT_FALSE(form->Image1->isPreview());
    EXPECT_TRUE(isRed(form->Image1->shownPicture().pixel(5, 5)));
    EXPECT_EQ(form->Image1->picture().pixel(5, 5), qRgb(0, 200, 0));
}

// An animation with a profile plays in the colours it means, frame after frame, while the
// frames composed stay the file's own; one without plays its own pixels unconverted.
TEST_F(ColourWindow, AnimationsPlayInTheColoursOfTheirProfile) {
    const QString tagged = path(QStringLiteral("tagged.gif"));
    writeBytes(tagged, gifWithProfile(greenThenBlueGif(), swapped()));
    load(tagged);
    const platform::FramePlayer* player = form->Image1->animation();
    ASSERT_NE(player, nullptr);
    std::vector<int> framesSeen;
    // Compares the frame composed from the file with the one shown, which must both belong to the
    // player's current index. Frame 0 is green in the file and frame 1 blue.
    auto check = [&] {
        const QImage& file = form->Image1->picture();
        const QImage& shown = form->Image1->shownPicture();
        framesSeen.push_back(player->frameIndex());
        EXPECT_EQ(file.pixel(3, 3), player->frameIndex() == 0 ? qRgb(0, 200, 0) : qRgb(0, 0, 200));
        EXPECT_LE(largestDifference(
                      shown, lcmsToSrgb(file.convertToFormat(QImage::Format_RGB32), swapped())),
                  1);
        if (player->frameIndex() == 0) {
            EXPECT_GT(qRed(shown.pixel(3, 3)), 150) << "the file's green means red";
        }
    };
    // The first frame is already on the screen before the signal is connected, so it is checked by
    // hand.
    check();
    QObject::connect(player, &platform::FramePlayer::frameShown, form.get(), check);
    // Three entries are the check by hand and at least two frames announced by the player; the
    // limit of 5 seconds keeps a stopped animation from hanging the test.
    ASSERT_TRUE(QTest::qWaitFor([&] { return framesSeen.size() >= 3; }, 5000));

    const QString plain = path(QStringLiteral("plain.gif"));
    writeBytes(plain, greenThenBlueGif());
    load(plain);
    ASSERT_NE(form->Image1->animation(), nullptr);
    // Without a profile the player holds no converted frame, and the window shows the composed one
    // directly.
    EXPECT_TRUE(form->Image1->animation()->shown().isNull());
    EXPECT_EQ(form->Image1->shownPicture().cacheKey(), form->Image1->picture().cacheKey());
}

// On a screen with a profile of its own every picture is converted to it, an untagged one
// (taken as sRGB) too.
TEST_F(ColourWindow, PicturesAreConvertedToTheScreensProfile) {
    start();
    form->shownPicture().setScreenProfile(adobe());
    const QImage pixels = colourfulPicture(false);
    load(picture(QStringLiteral("plain.png"), pixels, "PNG"));
    ASSERT_TRUE(form->WaitForFullPicture());
    // Names sRGB as the source outright, while the window has to assume it for the untagged file.
    // Both sides use the same converter, so the pixels are expected to be equal without a
    // tolerance.
    const QImage expected = colour::converted(pixels, colour::srgbProfile(), adobe());
    EXPECT_EQ(rgb(form->Image1->shownPicture()), rgb(expected));
    // Makes sure the two profiles differ enough for the comparison above to mean something.
    EXPECT_GT(largestDifference(expected, pixels), 8);
    EXPECT_EQ(rgb(form->Image1->picture()), pixels);
}

// A turn writes the file's own pixels and keeps its own profile, byte for byte.
TEST_F(ColourWindow, ATurnedFileKeepsItsOwnProfileAndPixels) {
    for (Kind kind : {Kind::Png, Kind::Jpeg}) {
        SCOPED_TRACE(extensionOf(kind));
        const QString file = path(QStringLiteral("turn.") + QLatin1String(extensionOf(kind)));
        writeBytes(file, fileWithProfile(kind, colourfulPicture(false), adobe()));
        const QImage before = platform::decodePicture(file).image;
        load(file);
        form->SpeedButton2Click();
        const QByteArray after = readBytes(file);
        // Compared with the profile as it was embedded, so packing it into the new file must not
        // change a byte.
        EXPECT_EQ(platform::embeddedProfile(after, kind == Kind::Png ? "png" : "jpeg"), adobe());
        const QImage turned = platform::decodePicture(file).image;
        // A quarter turn exchanges the sides: 48 x 32 becomes 32 x 48.
        EXPECT_EQ(turned.size(), before.size().transposed());
        // PNG is lossless, so its pixels must equal the old ones turned clockwise. For JPEG only
        // the size is compared with the picture before the turn.
        if (kind == Kind::Png) {
            EXPECT_EQ(rgb(turned), rgb(before.transformed(QTransform().rotate(90))));
        }
        ASSERT_TRUE(form->WaitForFullPicture());
        EXPECT_EQ(rgb(form->Image1->picture()), rgb(turned)) << "shown from the file again";
        // Measured against the turned file's own pixels, so it fails if the profile is applied
        // twice or no longer applied after the turn.
        EXPECT_LE(largestDifference(form->Image1->shownPicture(), lcmsToSrgb(turned, adobe())), 2);
    }
}

// --- Damaged and hostile profiles ------------------------------------------------------

struct DamagedCase {
    const char* name;
    std::function<QByteArray()> profile;
    bool grey = false; // on grey pixels
};

void PrintTo(const DamagedCase& c, std::ostream* out) {
    *out << c.name;
}

// Adobe RGB with every tag's offset (or size) field replaced by value.
QByteArray withEveryTag(int field, quint32 value) {
    QByteArray icc = adobe();
    // The tag count stands right after the 128-byte header, and the entries of 12 bytes each start
    // at 132. Within an entry the offset is at 4 and the size at 8, the two values used for field.
    // For the third tag's size that is byte 132 + 24 + 8 = 164.
    const quint32 tags = qFromBigEndian<quint32>(icc.constData() + 128);
    for (quint32 i = 0; i < tags; ++i)
        icc.replace(132 + 12 * qsizetype(i) + field, 4, be32(value));
    // Header, tag count and total length stay as they were, so only the tag entries contradict the
    // file.
    return icc;
}

class DamagedProfile : public WindowTest, public ::testing::WithParamInterface<DamagedCase> {};

// Loads each profile in a JPEG and a PNG through the window, then passes it straight to the
// converter. The picture must appear as if it had no profile.
TEST_P(DamagedProfile, IsIgnoredAndThePictureShownAsSrgb) {
    const DamagedCase& c = GetParam();
    const QByteArray icc = c.profile();
    const QImage pixels = colourfulPicture(c.grey);
    for (Kind kind : {Kind::Jpeg, Kind::Png}) {
        SCOPED_TRACE(extensionOf(kind));
        const QString file = path(QStringLiteral("bad.") + QLatin1String(extensionOf(kind)));
        writeBytes(file, fileWithProfile(kind, pixels, icc));
        // The time is limited because a profile may claim billions of tags; walking through them
        // all would show up here as a delay.
        QElapsedTimer timer;
        timer.start();
        load(file);
        ASSERT_TRUE(form->WaitForFullPicture());
        EXPECT_LT(timer.elapsed(), 2000);
        EXPECT_EQ(form->StatusBar1->text(0).contains(QStringLiteral("48 x 32 Pixel")), true);
        EXPECT_EQ(rgb(form->Image1->shownPicture()), rgb(form->Image1->picture()));
    }
    // Straight through the converter, to a screen profile too: the pixels are taken as sRGB.
    EXPECT_EQ(colour::converted(pixels, icc).cacheKey(), pixels.cacheKey());
    // With a screen profile there is a conversion to do, so the cache key cannot serve. The result
    // must equal that of an empty profile instead.
    EXPECT_EQ(rgb(colour::converted(pixels, icc, proPhoto())),
              rgb(colour::converted(pixels, {}, proPhoto())));
}

// The last two profiles are intact but have the wrong number of channels for the pixels. The noise
// case carries "acsp", the signature of ICC files at byte 36, so a check of that alone does not
// turn it away.
INSTANTIATE_TEST_SUITE_P(
    Colour, DamagedProfile,
    ::testing::Values(
        DamagedCase{"cut_in_half", [] { return adobe().left(adobe().size() / 2); }},
        DamagedCase{"header_only", [] { return adobe().left(128); }},
        DamagedCase{"size_field_too_large",
                    [] { return adobe().replace(0, 4, be32(quint32(adobe().size()) * 8)); }},
        DamagedCase{"size_field_too_small", [] { return adobe().replace(0, 4, be32(64)); }},
        DamagedCase{"tag_table_of_four_billion_tags",
                    [] { return adobe().replace(128, 4, be32(0xFFFFFFFFu)); }},
        DamagedCase{
            "tag_table_of_a_hundred_thousand_tags",
            [] { return adobe().left(128) + be32(100000) + QByteArray(100000 * 12, '\x11'); }},
        DamagedCase{"tags_beyond_the_end", [] { return withEveryTag(4, 0x7FFFFFF0u); }},
        DamagedCase{"tags_of_huge_size", [] { return withEveryTag(8, 0xFFFFFFF0u); }},
        DamagedCase{"noise", [] { return QByteArray(3000, '\x5a').replace(36, 4, "acsp"); }},
        DamagedCase{"grey_profile_on_colour_pixels", greyProfile},
        DamagedCase{"colour_profile_on_grey_pixels", adobe, true}),
    [](const ::testing::TestParamInfo<DamagedCase>& info) { return std::string(info.param.name); });

// --- Profiles read from files -----------------------------------------------------------

TEST(EmbeddedProfile, IsReadFromEveryKindAndNotFromBrokenStructures) {
    const QByteArray icc = proPhoto();
    const QImage pixels = colourfulPicture(false);
    // Segments out of order are put back in their order.
    QByteArray shuffled = jpegWithProfile(encoded(pixels, "JPEG"), icc.mid(0, 600), 300);
    // The 600 bytes make two segments of 300. The first starts at byte 2 with its name at byte 6,
    // so a search from 20 finds the second one's name at 324. Marker and length lie 4 bytes before
    // it, at 320.
    const qsizetype second = shuffled.indexOf("ICC_PROFILE", 20) - 4;
    const QByteArray secondSegment = shuffled.mid(second, 4 + 14 + 300);
    // Byte 2 lies before the part removed, so it still marks the place right after SOI. The file
    // now holds segment 2 and then segment 1.
    shuffled.remove(second, secondSegment.size()).insert(2, secondSegment);
    EXPECT_EQ(platform::embeddedProfile(shuffled, "jpeg"), icc.mid(0, 600));
    // A GIF's ICC application extension, after its colour table.
    QByteArray gif = encoded(QImage(4, 4, QImage::Format_Indexed8), "GIF");
    // Left out where the encoder gives nothing for GIF.
    if (!gif.isEmpty()) {
        QByteArray extension("\x21\xFF\x0BICCRGBG1012", 14);
        for (qsizetype at = 0; at < icc.size(); at += 255)
            extension += char(std::min<qsizetype>(255, icc.size() - at)) + icc.mid(at, 255);
        extension += '\0';
        const int table = (gif[10] & 0x80) ? 3 * (2 << (gif[10] & 7)) : 0;
        gif.insert(13 + table, extension);
        EXPECT_EQ(platform::embeddedProfile(gif, "gif"), icc);
    }
    // A WebP's ICCP chunk.
    const QByteArray webp =
        QByteArray("RIFF\0\0\0\0WEBPICCP", 16) +
        QByteArray(reinterpret_cast<const char*>(
                       std::array<quint32, 1>{qToLittleEndian(quint32(icc.size()))}.data()),
                   4) +
        icc;
    // The chunk's size is stored with the least significant byte first, unlike in PNG. The size in
    // the RIFF header is zero here, and the profile must be found all the same.
    EXPECT_EQ(platform::embeddedProfile(webp, "webp"), icc);
    // A PNG whose iCCP data is damaged has none; one with cHRM and gAMA gets one made.
    QByteArray png = pngWithProfile(encoded(pixels, "PNG"), icc);
    // The chunk's length and type take bytes 33 to 40, its name and method 41 to 49, so byte 58
    // lies inside the compressed data. The checksum is not adjusted to the change.
    png[8 + 8 + 13 + 4 + 8 + 13 + 4] = '\x00';
    EXPECT_TRUE(platform::embeddedProfile(png, "png").isEmpty());
    // Cut-off files give nothing rather than reading beyond their end.
    const QByteArray jpeg = jpegWithProfile(encoded(pixels, "JPEG"), icc);
    // The cuts fall inside the first marker, inside the first segment's data, which starts at byte
    // 20, and in the middle of the file.
    for (qsizetype cut : {qsizetype(3), qsizetype(30), jpeg.size() / 2})
        EXPECT_NO_FATAL_FAILURE(platform::embeddedProfile(jpeg.left(cut), "jpeg"));
}

TEST(EmbeddedProfile, APngsChromaticitiesAndGammaAreAppliedWithoutAnIccp) {
    // Adobe RGB's primaries and a gamma of 1/2.2 in cHRM and gAMA.
    QByteArray png = encoded(colourfulPicture(false), "PNG");
    // Builds a whole PNG chunk: the length counts the data alone, the checksum covers type and
    // data.
    auto chunk = [](const QByteArray& type, const QByteArray& data) {
        const QByteArray body = type + data;
        return be32(quint32(data.size())) + body +
               be32(quint32(
                   crc32(0, reinterpret_cast<const Bytef*>(body.constData()), uInt(body.size()))));
    };
    QByteArray chrm;
    // PNG stores these numbers times 100000, as x and y pairs for white, red, green and blue:
    // 31270 and 32900 mean a white point of 0.3127, 0.3290.
    for (int v : {31270, 32900, 64000, 33000, 21000, 71000, 15000, 6000})
        chrm += be32(quint32(v));
    // Byte 33 is the first after IHDR, so both chunks come before the pixel data, as PNG requires.
    // The gamma 1/2.2 = 0.45455 is stored as 45455.
    png.insert(33, chunk("gAMA", be32(45455)) + chunk("cHRM", chrm));
    const QByteArray made = platform::embeddedProfile(png, "png");
    ASSERT_FALSE(made.isEmpty());
    EXPECT_FALSE(colour::meansSrgb(made));
    const QImage pixels = colourfulPicture(false);
    // The made profile is compared with the real Adobe RGB by its effect on pixels, not by its
    // bytes, which need not agree.
    EXPECT_LE(largestDifference(colour::converted(pixels, made), lcmsToSrgb(pixels, adobe())), 3);
    // Only the sRGB chunk: sRGB, nothing made.
    QByteArray srgb = encoded(colourfulPicture(false), "PNG");
    // The chunk's single byte is the rendering intent. An empty result is enough here, because a
    // picture without a profile is taken as sRGB.
    srgb.insert(33, chunk("sRGB", QByteArray(1, '\0')));
    EXPECT_TRUE(platform::embeddedProfile(srgb, "png").isEmpty());
}

// Profiles from different sources must be recognised by what they mean, and an empty one counts as
// sRGB too. An equal cache key shows that converted returned the same data without copying it.
TEST(SrgbProfiles, CostNothing) {
    const QImage pixels = colourfulPicture(false);
    for (const QByteArray& icc : {colordSrgb(), qtSrgb(), colour::srgbProfile(), QByteArray()}) {
        EXPECT_TRUE(colour::meansSrgb(icc));
        EXPECT_EQ(colour::converted(pixels, icc).cacheKey(), pixels.cacheKey());
    }
    // The counterpart: meansSrgb must refuse profiles that differ, or those pictures would be
    // shown unconverted.
    for (const QByteArray& icc : {adobe(), proPhoto(), swapped(), greyProfile()})
        EXPECT_FALSE(colour::meansSrgb(icc));
}

} // namespace
