// CMYK JPEGs, as Photoshop writes them (Adobe marker, inks stored inverted), are shown in
// the colours they mean: through their embedded CMYK profile, without one through the
// system's press profile, or the plain ink formula where there is none; damaged ones end in
// the failure report.
#include "fixtures.h"
#include "platform/codecs/image_io.h"
#include "platform/codecs/jpeg/cmyk_jpeg.h"

#include <QTemporaryDir>

#include <lcms2.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>
// clang-format off
#include <jpeglib.h>
// clang-format on

namespace {

constexpr int kBlock = 16; // whole JPEG blocks of one colour decode to that colour

// Colours from across the gamut, one block each, side by side.
const std::array<QRgb, 8> kColours = {qRgb(220, 30, 40),   qRgb(40, 180, 60),  qRgb(30, 60, 200),
                                      qRgb(128, 128, 128), qRgb(250, 160, 20), qRgb(20, 20, 30),
                                      qRgb(255, 255, 255), qRgb(90, 200, 230)};

// The ink values (0 = none) the plain formula gives for an RGB colour.
std::array<unsigned char, 4> inksOf(QRgb colour) {
    const double r = qRed(colour) / 255.0, g = qGreen(colour) / 255.0, b = qBlue(colour) / 255.0;
    const double k = 1 - std::max({r, g, b});
    const auto ink = [k](double v) { return k >= 1 ? 0.0 : (1 - v - k) / (1 - k); };
    const auto byte = [](double v) { return static_cast<unsigned char>(std::lround(v * 255)); };
    return {byte(ink(r)), byte(ink(g)), byte(ink(b)), byte(k)};
}

// A CMYK JPEG of the colours' blocks, inks stored inverted under an Adobe marker as
// Photoshop writes them (YCCK when asked), with the ICC profile embedded when there is one.
QByteArray cmykJpeg(const QByteArray& icc, bool ycck, int height = kBlock) {
    const int width = kBlock * int(kColours.size());
    std::vector<unsigned char> pixels(size_t(width) * height * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const auto inks = inksOf(kColours[size_t(x / kBlock)]);
            for (int i = 0; i < 4; ++i)
                pixels[(size_t(y) * width + x) * 4 + i] = static_cast<unsigned char>(255 - inks[i]);
        }
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = JDIMENSION(width);
    info.image_height = JDIMENSION(height);
    info.input_components = 4;
    info.in_color_space = JCS_CMYK;
    jpeg_set_defaults(&info);
    if (ycck) jpeg_set_colorspace(&info, JCS_YCCK);
    jpeg_set_quality(&info, 100, TRUE);
    jpeg_start_compress(&info, TRUE);
    if (!icc.isEmpty())
        jpeg_write_icc_profile(&info, reinterpret_cast<const JOCTET*>(icc.constData()),
                               unsigned(icc.size()));
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = &pixels[size_t(info.next_scanline) * width * 4];
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    QByteArray file(reinterpret_cast<const char*>(buffer), qsizetype(size));
    std::free(buffer);
    return file;
}

// A CMYK printing profile of a made-up press whose inks are not the plain formula's: cyan
// takes some green, magenta some blue, and black is heavier.
int pressInks(const cmsUInt16Number in[], cmsUInt16Number out[], void* toLab) {
    const double c = in[0] / 65535.0, m = in[1] / 65535.0, y = in[2] / 65535.0, k = in[3] / 65535.0;
    const double paper = std::pow(1 - k, 1.4);
    const double rgb[3] = {(1 - c) * paper, (1 - m) * (1 - 0.2 * c) * paper,
                           (1 - y) * (1 - 0.2 * m) * paper};
    cmsCIELab lab;
    cmsDoTransform(toLab, rgb, &lab, 1);
    cmsFloat2LabEncodedV2(out, &lab);
    return TRUE;
}

QByteArray pressProfile() {
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    cmsHTRANSFORM toLab =
        cmsCreateTransform(srgb, TYPE_RGB_DBL, lab, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC, 0);
    cmsHPROFILE press = cmsCreateProfilePlaceholder(nullptr);
    cmsSetProfileVersion(press, 2.1); // its lut16 table takes a bare CLUT
    cmsSetDeviceClass(press, cmsSigOutputClass);
    cmsSetColorSpace(press, cmsSigCmykData);
    cmsSetPCS(press, cmsSigLabData);
    cmsPipeline* toPcs = cmsPipelineAlloc(nullptr, 4, 3);
    cmsStage* table = cmsStageAllocCLut16bit(nullptr, 9, 4, 3, nullptr);
    cmsStageSampleCLut16bit(table, pressInks, toLab, 0);
    cmsPipelineInsertStage(toPcs, cmsAT_BEGIN, table);
    cmsWriteTag(press, cmsSigAToB0Tag, toPcs);
    cmsWriteTag(press, cmsSigMediaWhitePointTag, cmsD50_XYZ());
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(press, nullptr, &size);
    QByteArray icc(qsizetype(size), '\0');
    cmsSaveProfileToMem(press, icc.data(), &size);
    cmsPipelineFree(toPcs);
    cmsCloseProfile(press);
    cmsDeleteTransform(toLab);
    cmsCloseProfile(lab);
    cmsCloseProfile(srgb);
    return icc;
}

// lcms2's own conversion of an ink colour through the profile to sRGB.
QRgb throughProfile(const QByteArray& icc, std::array<unsigned char, 4> inks) {
    cmsHPROFILE source = cmsOpenProfileFromMem(icc.constData(), cmsUInt32Number(icc.size()));
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsHTRANSFORM transform =
        cmsCreateTransform(source, TYPE_CMYK_8, srgb, TYPE_RGB_8, INTENT_PERCEPTUAL, 0);
    unsigned char rgb[3] = {};
    cmsDoTransform(transform, inks.data(), rgb, 1);
    cmsDeleteTransform(transform);
    cmsCloseProfile(srgb);
    cmsCloseProfile(source);
    return qRgb(rgb[0], rgb[1], rgb[2]);
}

int levelsApart(QRgb a, QRgb b) {
    return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                     std::abs(qBlue(a) - qBlue(b))});
}

std::string named(QRgb colour) {
    return QStringLiteral("#%1").arg(colour & 0xffffff, 6, 16, QLatin1Char('0')).toStdString();
}

// Each block's middle pixel in a decode of the whole row of blocks at any size.
void expectBlocks(const QImage& shown, const std::function<QRgb(QRgb)>& meant, int tolerance) {
    ASSERT_FALSE(shown.isNull());
    EXPECT_FALSE(shown.hasAlphaChannel());
    const double across = double(shown.width()) / double(kColours.size());
    for (size_t i = 0; i < kColours.size(); ++i) {
        const QRgb pixel = shown.pixel(int((double(i) + 0.5) * across), shown.height() / 2);
        EXPECT_LE(levelsApart(pixel, meant(kColours[i])), tolerance)
            << "block " << i << " shown " << named(pixel) << ", meant "
            << named(meant(kColours[i]));
    }
}

} // namespace

TEST(CmykJpeg, WithoutAnyProfileShowsTheColoursOfThePlainInkFormula) {
    const QSize whole(kBlock * int(kColours.size()), kBlock);
    for (const bool ycck : {false, true}) {
        SCOPED_TRACE(ycck ? "YCCK" : "CMYK");
        const QByteArray file = cmykJpeg({}, ycck);
        // A system without a press profile, and one whose profile is damaged.
        for (const QByteArray& assumed : {QByteArray(), QByteArray(500, '\x33')}) {
            const std::optional<QImage> shown =
                platform::readCmykJpeg(file, QSize(), QImageIOHandler::TransformationNone, assumed);
            ASSERT_TRUE(shown);
            EXPECT_EQ(shown->size(), whole);
            expectBlocks(
                *shown, [](QRgb c) { return c; }, 3);
            // The first paint decodes smaller and keeps the colours.
            const std::optional<QImage> small = platform::readCmykJpeg(
                file, whole / 2, QImageIOHandler::TransformationNone, assumed);
            ASSERT_TRUE(small);
            EXPECT_EQ(small->size(), whole / 2);
            expectBlocks(
                *small, [](QRgb c) { return c; }, 3);
        }
    }
}

// Without a profile of its own, a CMYK JPEG means the inks of a standard press: shown
// through the press profile the system has, at every size the viewer decodes.
TEST(CmykJpeg, WithoutAProfileShowsWhatTheSystemsPressProfileMeans) {
    const QByteArray press = platform::assumedCmykProfile();
    if (press.isEmpty()) GTEST_SKIP() << "no press profile installed (libgs-common)";
    // A press prints darker and duller than the plain formula's inks.
    EXPECT_GT(levelsApart(throughProfile(press, inksOf(kColours[0])), kColours[0]), 20);
    QTemporaryDir dir;
    const QSize whole(kBlock * int(kColours.size()), kBlock);
    for (const bool ycck : {false, true}) {
        SCOPED_TRACE(ycck ? "YCCK" : "CMYK");
        const QString file = dir.filePath(QStringLiteral("druck.jpg"));
        writeBytes(file, cmykJpeg({}, ycck));
        const auto meant = [&press](QRgb c) { return throughProfile(press, inksOf(c)); };
        const platform::Decoded decoded = platform::decodePicture(file);
        ASSERT_TRUE(decoded.ok()) << decoded.error.detail.toStdString();
        EXPECT_EQ(decoded.image.size(), whole);
        EXPECT_TRUE(decoded.iccProfile.isEmpty()); // already sRGB: not converted again
        expectBlocks(decoded.image, meant, 2);
        const platform::Decoded small =
            platform::decodePictureFile(platform::readPictureFile(file), whole / 2);
        ASSERT_TRUE(small.ok());
        EXPECT_EQ(small.image.size(), whole / 2);
        expectBlocks(small.image, meant, 3);
    }
}

TEST(CmykJpeg, WithAProfileShowsWhatTheProfileMeans) {
    QTemporaryDir dir;
    const QByteArray icc = pressProfile();
    ASSERT_FALSE(icc.isEmpty());
    // The made-up press is far from the plain formula, so the profile visibly matters.
    EXPECT_GT(levelsApart(throughProfile(icc, inksOf(kColours[3])), kColours[3]), 20);
    const QString file = dir.filePath(QStringLiteral("druck.jpg"));
    writeBytes(file, cmykJpeg(icc, false));
    const platform::Decoded decoded = platform::decodePicture(file);
    ASSERT_TRUE(decoded.ok()) << decoded.error.detail.toStdString();
    EXPECT_TRUE(decoded.iccProfile.isEmpty());
    expectBlocks(
        decoded.image, [&icc](QRgb c) { return throughProfile(icc, inksOf(c)); }, 2);
}

TEST(CmykJpeg, DamagedEndsInTheFailureReport) {
    QTemporaryDir dir;
    const QByteArray whole = cmykJpeg({}, false);
    QByteArray badPrecision = whole;
    const qsizetype frame = badPrecision.indexOf(QByteArray("\xff\xc0", 2));
    ASSERT_GT(frame, 0);
    badPrecision[frame + 4] = 3; // a sample precision libjpeg does not read
    QByteArray badTables = whole;
    const qsizetype tables = badTables.indexOf(QByteArray("\xff\xc4", 2));
    ASSERT_GT(tables, 0);
    badTables[tables + 4] = char(0x37); // a Huffman table of a class and slot that do not exist
    for (const QByteArray& bytes : {whole.left(whole.size() / 2), badPrecision, badTables}) {
        const QString file = dir.filePath(QStringLiteral("kaputt.jpg"));
        writeBytes(file, bytes);
        const platform::Decoded decoded = platform::decodePicture(file);
        EXPECT_FALSE(decoded.ok());
        EXPECT_TRUE(decoded.error.failed());
    }
}

class CmykWindow : public WindowTest {};

// A turn moves the stored ink blocks: the file stays a CMYK JPEG with its Adobe marker and
// profile, and is shown turned in the same colours, on the screen as from the file.
TEST_F(CmykWindow, ATurnedFileKeepsItsInksAndProfile) {
    const QByteArray icc = pressProfile();
    const QString file = path(QStringLiteral("druck.jpg"));
    writeBytes(file, cmykJpeg(icc, false));
    const QImage before = platform::decodePicture(file).image;
    load(file);
    form->SpeedButton2Click();
    const QByteArray after = readBytes(file);
    EXPECT_EQ(platform::embeddedProfile(after, "jpeg"), icc);
    EXPECT_TRUE(after.contains("Adobe"));
    const QImage turned = platform::decodePicture(file).image;
    ASSERT_EQ(turned.size(), before.size().transposed());
    const QImage upright = turned.transformed(QTransform().rotate(-90));
    expectBlocks(
        upright, [&icc](QRgb c) { return throughProfile(icc, inksOf(c)); }, 2);
    ASSERT_TRUE(form->WaitForFullPicture());
    EXPECT_EQ(form->Image1->picture().convertToFormat(QImage::Format_RGB32),
              turned.convertToFormat(QImage::Format_RGB32));
}

// A turn that cannot move whole blocks encodes the shown colours anew as an ordinary colour
// JPEG: the printing profile, which would misname those colours, is not written with them.
TEST_F(CmykWindow, AFileTurnedByEncodingAnewLosesItsInksProfileButNotItsColours) {
    const QByteArray icc = pressProfile();
    const QString file = path(QStringLiteral("schmal.jpg"));
    writeBytes(file, cmykJpeg(icc, false, kBlock + 3));
    load(file);
    form->SpeedButton2Click();
    const QByteArray after = readBytes(file);
    EXPECT_FALSE(form->StatusBar1->text(3).isEmpty()) << "said to be encoded anew";
    EXPECT_TRUE(platform::embeddedProfile(after, "jpeg").isEmpty());
    const QImage turned = platform::decodePicture(file).image;
    ASSERT_EQ(turned.size(), QSize(kBlock + 3, kBlock * int(kColours.size())));
    expectBlocks(
        turned.transformed(QTransform().rotate(-90)),
        [&icc](QRgb c) { return throughProfile(icc, inksOf(c)); }, 6);
}
