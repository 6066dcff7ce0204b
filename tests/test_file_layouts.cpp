// Files as cameras, scanners and other programs write them: tiny files with absurd values
// open without fault, valid layouts Qt's readers get wrong are read right, and icons stay
// within the size an icon can hold. Pictures cut off, of every kind, are in
// test_damaged_files.cpp.
#include "app/main_window/texts.h"
#include "app/resize_dialog/tform3.h"
#include "fixtures.h"
#include "kit/files.h"
#include "kit/pictures.h"
#include "platform/codecs/colour/colour_transform.h"
#include "platform/codecs/image_io.h"

#include <QBuffer>
#include <QColorSpace>
#include <QImageReader>
#include <QImageWriter>
#include <QTest>
#include <QtEndian>

#include <array>
#include <functional>
#include <tiffio.h>
#include <vector>
#include <zlib.h>

namespace {

using namespace kit;

using platform::decodePicture;
using platform::LoadError;

// A TIFF of 4 x 4 pixels whose resolution is given in dots an inch, as libtiff writes it.
QByteArray tiffWithResolution(const QString& path, float dotsPerInch) {
    return libtiffFile(path, 4, 4, 0, dotsPerInch);
}

// --- Icons ---------------------------------------------------------------------------------

struct IconImage {
    QByteArray data; // a PNG, or a bitmap without file header, height doubled, mask after
    int side;
    int depth;
};

// A 32-bit icon image of side x side in colour, as Qt's icon writer stores it.
IconImage icon32(int side, QRgb colour) {
    const QByteArray file = encoded(filled(side, side, colour), "ICO");
    return {file.mid(qFromLittleEndian<quint32>(file.constData() + 18)), side, 32};
}

// An 8-bit palette icon image of side x side in colour.
IconImage icon8(int side, QRgb colour) {
    QImage indexed(side, side, QImage::Format_Indexed8);
    indexed.setColorTable({colour, qRgb(0, 0, 0)});
    indexed.fill(0);
    QByteArray dib = encoded(indexed, "BMP").mid(14);
    qToLittleEndian<qint32>(2 * side, dib.data() + 8);
    dib += QByteArray(((side + 31) / 32) * 4 * side, '\0'); // mask: every pixel shown
    return {dib, side, 8};
}

QByteArray iconFile(const std::vector<IconImage>& images) {
    QByteArray out;
    le16(out, 0);
    le16(out, 1);
    le16(out, quint32(images.size()));
    quint32 at = quint32(6 + 16 * images.size());
    for (const IconImage& image : images) {
        out += char(image.side % 256);
        out += char(image.side % 256);
        out += char(0);
        out += char(0);
        le16(out, 1);
        le16(out, quint32(image.depth));
        le32(out, quint32(image.data.size()));
        le32(out, at);
        at += quint32(image.data.size());
    }
    for (const IconImage& image : images)
        out += image.data;
    return out;
}

// --- Tiny files with absurd values ----------------------------------------------------------

QByteArray be32(quint32 value) {
    QByteArray out(4, '\0');
    qToBigEndian<quint32>(value, out.data());
    return out;
}

QByteArray box(const char* type, const QByteArray& payload) {
    return be32(quint32(8 + payload.size())) + QByteArray(type, 4) + payload;
}

// An icon whose one image is a PNG whose header claims width x height pixels; its pixel
// data is missing.
QByteArray iconOfHugePng(quint32 width, quint32 height) {
    const QByteArray png =
        QByteArray("\x89PNG\r\n\x1a\n", 8) +
        pngChunk("IHDR", be32(width) + be32(height) + QByteArray("\x08\x06\x00\x00\x00", 5));
    QByteArray ico;
    for (quint32 v : {0u, 1u, 1u}) // reserved, an icon, one image
        le16(ico, v);
    le32(ico, 0); // sides of 256 pixels, no palette
    le16(ico, 1);
    le16(ico, 32);
    le32(ico, quint32(png.size()));
    le32(ico, 22);
    return ico + png;
}

// An AVIF of 64 x 64 pixels whose one item holds no data: its decoder set-up (av1C) has
// no sequence header, and its one extent begins at the end of the file.
QByteArray avifWithEmptyItem() {
    const QByteArray ftyp = box("ftyp", QByteArray("avif") + be32(0) + "mif1avif");
    const QByteArray hdlr = box("hdlr", be32(0) + be32(0) + "pict" + QByteArray(13, '\0'));
    const QByteArray pitm = box("pitm", be32(0) + QByteArray("\x00\x01", 2));
    const QByteArray infe =
        box("infe", be32(0x02000000) + QByteArray("\x00\x01\x00\x00", 4) + "av01" + '\0');
    const QByteArray iinf = box("iinf", be32(0) + QByteArray("\x00\x01", 2) + infe);
    const QByteArray ipco = box("ipco", box("av1C", QByteArray("\x81\x00\x0C\x00", 4)) +
                                            box("ispe", be32(0) + be32(64) + be32(64)));
    const QByteArray ipma = box("ipma", be32(0) + be32(1) + QByteArray("\x00\x01\x02\x81\x02", 5));
    const QByteArray iprp = box("iprp", ipco + ipma);
    // iloc version 0: four-byte offsets and lengths, no base offset; one item, one extent.
    const auto iloc = [](quint32 offset) {
        return box("iloc", be32(0) + QByteArray("\x44\x00\x00\x01\x00\x01\x00\x00\x00\x01", 10) +
                               be32(offset) + be32(0));
    };
    const qsizetype metaSize =
        12 + hdlr.size() + pitm.size() + iloc(0).size() + iinf.size() + iprp.size();
    const quint32 end = quint32(ftyp.size() + metaSize + 8);
    const QByteArray meta = box("meta", be32(0) + hdlr + pitm + iloc(end) + iinf + iprp);
    return ftyp + meta + box("mdat", {});
}

// A BMP of width x 1 pixels of 24 bits, every pixel kColour.
QByteArray wideBmp(quint32 width) {
    const quint32 row = (width * 3 + 3) / 4 * 4;
    const int offset = 14 + 40;
    QByteArray out("BM");
    le32(out, offset + row);
    le32(out, 0);
    le32(out, offset);
    for (quint32 v : {40u, width, 1u})
        le32(out, v);
    le16(out, 1);
    le16(out, 24);
    le32(out, 0); // not compressed
    le32(out, row);
    for (quint32 v : {2835u, 2835u, 0u, 0u})
        le32(out, v);
    QByteArray pixels(row, '\0');
    for (quint32 x = 0; x < width; ++x) {
        pixels[3 * x] = char(qBlue(kColour));
        pixels[3 * x + 1] = char(qGreen(kColour));
        pixels[3 * x + 2] = char(qRed(kColour));
    }
    return out + pixels;
}

class FileLayouts : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString path(const char* name) const { return dir.filePath(QString::fromUtf8(name)); }
};

bool near(QRgb a, QRgb b, int tolerance) {
    return std::abs(qRed(a) - qRed(b)) <= tolerance &&
           std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
           std::abs(qBlue(a) - qBlue(b)) <= tolerance && qAlpha(a) == qAlpha(b);
}

// --- Tiny files with absurd values open without fault ---------------------------------------

// Each file below once made the viewer compute out of range (under the sanitizers: abort),
// crash or take seconds: the BMPs are wider than Qt's smooth scaler handles (1,048,574
// pixels halved read outside the picture, 3,145,761 took 20 s). Whatever its outcome,
// opening it ends; a picture that is read has the size asked for.
TEST_F(FileLayouts, TinyFilesWithAbsurdValuesOpenWithoutFault) {
    const int unset = QImage(1, 1, QImage::Format_RGB32).dotsPerMeterX();
    const struct {
        const char* name;
        const char* file;
        std::function<QByteArray()> bytes;
        QSize scaledTo;   // empty: the full picture
        bool read;        // whether the picture is read
        int dotsPerMetre; // of a picture read, when not 0
    } cases[] = {
        {"icon of a PNG of 2^31 - 1 pixels a side",
         "huge.ico",
         [] { return iconOfHugePng(0x7FFFFFFF, 0x7FFFFFFF); },
         {},
         false,
         0},
        {"icon of a PNG of 2^32 - 1 pixels a side",
         "huge.ico",
         [] { return iconOfHugePng(0xFFFFFFFF, 0xFFFFFFFF); },
         {},
         false,
         0},
        {"AVIF whose item holds no data", "empty.avif", avifWithEmptyItem, {}, false, 0},
        {"TIFF of 4 billion dots an inch",
         "dense.tif",
         [&] { return tiffWithResolution(path("d.tif"), 4e9f); },
         {},
         true,
         unset},
        {"TIFF of a hundredth of a dot an inch",
         "sparse.tif",
         [&] { return tiffWithResolution(path("s.tif"), 0.01f); },
         {},
         true,
         unset},
        {"TIFF of 300 dots an inch",
         "print.tif",
         [&] { return tiffWithResolution(path("p.tif"), 300); },
         {},
         true,
         11811},
        {"BMP of 1,048,574 x 1 pixels halved",
         "wide.bmp",
         [] { return wideBmp(1048574); },
         {524287, 1},
         true,
         0},
        {"BMP of 3,145,761 x 1 pixels halved",
         "wider.bmp",
         [] { return wideBmp(3145761); },
         {1572880, 1},
         true,
         0},
        {"BMP of 3,145,761 x 1 pixels doubled in height",
         "taller.bmp",
         [] { return wideBmp(3145761); },
         {3145761, 2},
         true,
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = path(c.file);
        writeBytes(file, c.bytes());
        const platform::PictureFile read = platform::readPictureFile(file);
        platform::Decoded decoded = platform::decodePictureFile(read, c.scaledTo);
        EXPECT_EQ(decoded.ok(), c.read) << decoded.error.detail.toStdString();
        if (!decoded.ok()) continue;
        EXPECT_EQ(decoded.image.size(), c.scaledTo.isEmpty() ? read.size : c.scaledTo);
        if (c.dotsPerMetre != 0) {
            EXPECT_EQ(decoded.image.dotsPerMeterX(), c.dotsPerMetre);
        }
        platform::colour::convertForScreen(decoded, platform::colour::srgbProfile());
        EXPECT_FALSE(decoded.image.isNull());
    }
}

// --- Valid files that Qt's readers refuse or show wrong -------------------------------------

TEST_F(FileLayouts, ValidLayoutsAreReadWithTheirTrueColours) {
    const QImage source = kit::noise(128, 777);
    const struct {
        const char* name;
        const char* file;
        std::function<QByteArray()> bytes;
        QSize size;
        QRgb colour; // at the centre; 0: the noise picture, pixel for pixel
    } cases[] = {
        {"tiled TIFF whose one tile is larger than the picture",
         "tile.tif",
         [&] { return libtiffFile(path("w.tif"), 100, 40, 256); },
         {100, 40},
         kColour},
        {"tiled TIFF of several tiles larger than the picture",
         "tiles.tif",
         [&] { return libtiffFile(path("w.tif"), 20, 10, 16); },
         {20, 10},
         kColour},
        {"PNG whose end chunk is missing",
         "noend.png",
         [&] { return encoded(source, "PNG").chopped(12); },
         {128, 128},
         0},
        {"PNG cut in its end chunk",
         "noend.png",
         [&] { return encoded(source, "PNG").chopped(5); },
         {128, 128},
         0},
        {"PNG cut in a text chunk after its pixel data",
         "cuttext.png",
         [&] {
             return encoded(source, "PNG").chopped(12) +
                    pngChunk("tEXt", QByteArray("Comment\0", 8) + QByteArray(200, 'x')).left(60);
         },
         {128, 128},
         0},
        {"run-length BMP", "rle.bmp", rleBmp, {4, 2}, kColour},
        {"16-bit BMP with 5-6-5 masks",
         "565.bmp",
         [] {
             return bitFieldsBmp(16, {0xF800, 0x07E0, 0x001F, 0}, 40, 3, 0xCB26);
         },
         {5, 3},
         qRgb(206, 101, 49)},
        {"32-bit BMP with 10-10-10 masks",
         "101010.bmp",
         [] {
             return bitFieldsBmp(32, {0x3FF00000, 0xFFC00, 0x3FF, 0}, 40, 3,
                                 (803u << 20) | (401u << 10) | 201u);
         },
         {5, 3},
         kColour},
        {"32-bit BMP with 10-10-10 masks and a 2-bit alpha in a long header",
         "v4.bmp",
         [] {
             return bitFieldsBmp(32, {0x3FF00000, 0xFFC00, 0x3FF, 0xC0000000}, 108, 3,
                                 0xC0000000u | (803u << 20) | (401u << 10) | 201u);
         },
         {5, 3},
         kColour},
        {"32-bit BMP with masks in red-green-blue-alpha order and alpha",
         "abf.bmp",
         [] {
             return bitFieldsBmp(32, {0xFF, 0xFF00, 0xFF0000, 0xFF000000}, 40, 6,
                                 0xFF000000u | (50u << 16) | (100u << 8) | 200u);
         },
         {5, 3},
         kColour},
        {"32-bit BMP with an alpha mask left all zero",
         "zero.bmp",
         [] {
             return bitFieldsBmp(32, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}, 108, 3,
                                 (200u << 16) | (100u << 8) | 50u);
         },
         {5, 3},
         kColour},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = path(c.file);
        writeBytes(file, c.bytes());
        const platform::Decoded decoded = decodePicture(file);
        ASSERT_TRUE(decoded.ok()) << decoded.error.detail.toStdString();
        ASSERT_EQ(decoded.image.size(), c.size);
        if (c.colour == 0) {
            EXPECT_EQ(decoded.image.convertToFormat(QImage::Format_RGB32), source);
            continue;
        }
        for (QPoint at : {QPoint(0, 0), QPoint(c.size.width() / 2, c.size.height() / 2),
                          QPoint(c.size.width() - 1, c.size.height() - 1)})
            EXPECT_TRUE(near(decoded.image.pixel(at), c.colour, 1))
                << at.x() << "," << at.y() << ": " << std::hex << decoded.image.pixel(at);
    }
}

// An 8-bit RGB TIFF, read through libtiff as the faster reader, comes out as Qt's reader
// makes it: the same pixels and the same colour profile.
TEST_F(FileLayouts, PlainRgbTiffReadsAsQtsReaderReadsIt) {
    QImage source = kit::noise(128, 777);
    source.setColorSpace(QColorSpace(QColorSpace::AdobeRgb));
    const QString file = path("photo.tif");
    {
        QImageWriter writer(file, "tiff");
        writer.setCompression(1);
        ASSERT_TRUE(writer.write(source));
    }
    const QImage expected = QImageReader(file).read();
    ASSERT_FALSE(expected.isNull());
    const platform::Decoded decoded = decodePicture(file);
    ASSERT_TRUE(decoded.ok()) << decoded.error.detail.toStdString();
    EXPECT_EQ(decoded.image.convertToFormat(QImage::Format_RGB32),
              expected.convertToFormat(QImage::Format_RGB32));
    EXPECT_TRUE(decoded.image.colorSpace().isValid());
    EXPECT_EQ(decoded.image.colorSpace(), expected.colorSpace());
}

// --- Icons ---------------------------------------------------------------------------------

TEST_F(FileLayouts, AnIconIsShownFromItsLargestThenDeepestImage) {
    const QRgb small = qRgb(10, 20, 30), large = qRgb(30, 150, 60), shallow = qRgb(200, 0, 0);
    const struct {
        const char* name;
        std::vector<IconImage> images;
        int side;
        QRgb colour;
    } cases[] = {
        {"16, 32 and 48 pixels",
         {icon32(16, small), icon32(32, small), icon32(48, large)},
         48,
         large},
        {"48 pixels first", {icon32(48, large), icon32(16, small), icon32(32, small)}, 48, large},
        {"two of 32 pixels, the deeper second",
         {icon8(32, shallow), icon32(32, large), icon32(16, small)},
         32,
         large},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = path("icon.ico");
        writeBytes(file, iconFile(c.images));
        const platform::Decoded decoded = decodePicture(file);
        ASSERT_TRUE(decoded.ok()) << decoded.error.detail.toStdString();
        EXPECT_EQ(decoded.image.size(), QSize(c.side, c.side));
        EXPECT_EQ(decoded.image.pixel(c.side / 2, c.side / 2), c.colour);
        const platform::PictureFile read = platform::readPictureFile(file);
        EXPECT_EQ(read.size, QSize(c.side, c.side));
    }
}

// --- In the window -------------------------------------------------------------------------

class FileLayoutsShown : public WindowTest {
protected:
    // The text of the last message box shown.
    QString lastMessage() const {
        for (auto at = prompts.asked.rbegin(); at != prompts.asked.rend(); ++at)
            if (at->kind == ScriptedPrompts::Kind::Message) return at->text;
        return {};
    }
};

// A picture cut off gets the report a JPEG without its end gets, and no command can write
// over it.
TEST_F(FileLayoutsShown, CutOffBmpIsReportedAndNeverWritten) {
    const QByteArray whole = encoded(distinctPicture(12, 18), "BMP");
    const QString file = path("cut.bmp");
    writeBytes(file, whole.first(273));
    prompts.answers = {platform::Answer::Cancel};
    load(file);
    ASSERT_EQ(prompts.count(ScriptedPrompts::Kind::OkCancel), 1);
    EXPECT_EQ(prompts.asked.back().caption, texts::kLoadFailedCaption);
    EXPECT_EQ(prompts.asked.back().text, texts::loadFailedText(file));
    EXPECT_EQ(form->StatusBar1->text(0), texts::damagedStatus(file));
    EXPECT_FALSE(form->Image1->hasPicture());
    form->SpeedButton1Click();
    form->FliphorizontallClick();
    EXPECT_EQ(readBytes(file), whole.first(273));
}

TEST_F(FileLayoutsShown, IconsLargerThanAnIconCanHoldAreRefusedUnwritten) {
    const QString icon = path("symbol.ico");
    writeBytes(icon, encoded(distinctPicture(48, 48), "ICO"));
    const QByteArray before = readBytes(icon);
    load(icon);
    prompts.onDialog = [](QDialog& d) {
        auto& dialog = static_cast<TForm3&>(d);
        dialog.Edit1->setText(QStringLiteral("1000"));
        QTest::mouseClick(dialog.Button1, Qt::LeftButton);
        return d.result();
    };
    form->SpeedButton7Click();
    ASSERT_EQ(prompts.count(ScriptedPrompts::Kind::Message), 1);
    EXPECT_EQ(lastMessage(), texts::iconTooLarge(icon));
    EXPECT_TRUE(lastMessage().contains("höchstens 256 x 256 Pixel"));
    EXPECT_EQ(readBytes(icon), before);
    EXPECT_EQ(form->Image1->picture().size(), QSize(48, 48));

    // A picture larger than an icon, converted to one: refused, no file made; 256 fits.
    const QString photo = path("foto.png");
    writeBytes(photo, encoded(distinctPicture(300, 200), "PNG"));
    load(photo);
    for (const char* name : {"gross.ico", "passt.ico"}) {
        if (QByteArray(name) == "passt.ico") {
            writeBytes(photo, encoded(distinctPicture(256, 100), "PNG"));
            load(photo);
        }
        prompts.onSave = [&](const platform::SaveDialogRequest&) {
            return std::optional(platform::SaveDialogResult{path(name), 5, QString()});
        };
        form->Button5Click();
    }
    EXPECT_EQ(prompts.count(ScriptedPrompts::Kind::Message), 2);
    EXPECT_EQ(lastMessage(), texts::iconTooLarge(path("gross.ico")));
    EXPECT_FALSE(QFile::exists(path("gross.ico")));
    const platform::Decoded fits = decodePicture(path("passt.ico"));
    ASSERT_TRUE(fits.ok());
    EXPECT_EQ(fits.image.size(), QSize(256, 100));
}

} // namespace
