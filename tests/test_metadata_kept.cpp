// Every edit and conversion of a photo keeps what it carries besides its pixels (EXIF, XMP,
// IPTC, comments, its colour profile), making true what the edit changed.
#include "app/main_window/texts.h"
#include "app/resize_dialog/tform3.h"
#include "fixtures.h"
#include "jpeg_coding.h"
#include "kit/pictures.h"
#include "photo_fixtures.h"
#include "platform/codecs/image_io.h"
#include "platform/codecs/image_writer.h"
#include "platform/codecs/jpeg/jpeg_blocks.h"
#include "platform/codecs/jpeg/jpeg_encoder.h"
#include "platform/codecs/jpeg/jpeg_transform.h"
#include "platform/codecs/metadata.h"
#include "platform/system/os.h"

#include <QBuffer>
#include <QColorSpace>
#include <QImageReader>
#include <QProcess>
#include <QTest>
#include <QTransform>
#include <functional>
#include <set>
#include <sys/stat.h>

// Turns, mirrors, resizes and conversions keep what a photo carries.
using kit::decodedRgb;

namespace {

struct Edit {
    const char* name;
    std::function<void(WindowTest&, TForm1&, ScriptedPrompts&)> run;
    QSize size;          // of the 64 x 48 picture afterwards
    const char* corners; // of the picture afterwards
};

void resizeTo(TForm1& form, ScriptedPrompts& prompts, int width) {
    prompts.onDialog = [width](QDialog& dialog) {
        auto& d = static_cast<TForm3&>(dialog);
        d.Edit1->setText(QString::number(width));
        QTest::mouseClick(d.Button1, Qt::LeftButton);
        return d.result();
    };
    form.SpeedButton7Click();
}

const Edit kEdits[] = {
    {"turned clockwise",
     [](auto&, TForm1& f, auto&) { f.SpeedButton2()->click(); },
     {48, 64},
     "blue red yellow green"},
    {"turned counter-clockwise",
     [](auto&, TForm1& f, auto&) { f.SpeedButton1()->click(); },
     {48, 64},
     "green yellow red blue"},
    {"mirrored left and right",
     [](auto&, TForm1& f, auto&) { f.FliphorizontallClick(); },
     {64, 48},
     "green red yellow blue"},
    {"mirrored top and bottom",
     [](auto&, TForm1& f, auto&) { f.Flipvertical1Click(); },
     {64, 48},
     "blue yellow red green"},
    {"resized",
     [](auto&, TForm1& f, auto& p) { resizeTo(f, p, 32); },
     {32, 24},
     "red green blue yellow"},
};

// The tags a write must make true rather than keep.
const std::set<std::string> kMadeTrue = {"Exif.Photo.PixelXDimension", "Exif.Photo.PixelYDimension",
                                         "Exif.Image.Orientation"};

class KeptOnEdit : public WindowTest {
protected:
    // A camera photo of 64 x 48 in format with every kind of metadata and a thumbnail.
    QString photo(const QString& name, const char* format, QSize size = {64, 48}) {
        const QString p = path(name);
        QImage pixels = fourColours(size.width(), size.height());
        // 300 dpi, as the EXIF says; a PNG's profile is written by Qt (exiv2 0.27 names it
        // so that PNG readers reject it).
        pixels.setDotsPerMeterX(11811);
        pixels.setDotsPerMeterY(11811);
        const bool png = QByteArray(format) == "png", jpeg = QByteArray(format) == "jpg";
        if (png) pixels.setColorSpace(QColorSpace(QColorSpace::AdobeRgb));
        writeBytes(p, encoded(pixels, format, 90));
        Tags tags = cameraTags();
        tags["Exif.Image.Orientation"] = "1";
        tags["Exif.Photo.PixelXDimension"] = std::to_string(size.width());
        tags["Exif.Photo.PixelYDimension"] = std::to_string(size.height());
        addMetadata(p, tags, jpeg ? "Leuchtturm bei Nacht" : "", png ? "" : adobeRgbProfile());
        if (jpeg) addThumbnail(p);
        return p;
    }

    // Everything the photo carried, with what the edit makes untrue made true.
    void expectKept(const QString& file, QSize size, bool comment) {
        const Tags after = metadataOf(file);
        for (const auto& [key, value] : cameraTags()) {
            if (kMadeTrue.count(key)) continue;
            const auto it = after.find(key);
            EXPECT_TRUE(it != after.end() && it->second == value) << key << " lost or changed";
        }
        EXPECT_EQ(after.at("Exif.Image.Orientation"), "1");
        EXPECT_EQ(after.at("Exif.Photo.PixelXDimension"), std::to_string(size.width()));
        EXPECT_EQ(after.at("Exif.Photo.PixelYDimension"), std::to_string(size.height()));
        EXPECT_FALSE(hasThumbnail(file));
        EXPECT_EQ(iccOf(file), adobeRgbProfile()) << "colour profile lost";
        if (comment) {
            EXPECT_EQ(commentOf(file), "Leuchtturm bei Nacht");
        }
    }
};

} // namespace

TEST_F(KeptOnEdit, EveryEditOfEveryFormatKeepsTheMetadataAndMakesItTrue) {
    start();
    const struct {
        const char* format;
        QSize size;
        bool comment;
    } formats[] = {{"jpg", {64, 48}, true},
                   {"jpg", {60, 44}, true}, // not whole blocks: decoded, moved, encoded
                   {"png", {64, 48}, false},
                   {"tif", {64, 48}, false}};
    for (const auto& f : formats) {
        for (const Edit& edit : kEdits) {
            const QString what = QStringLiteral("%1 %2x%3 %4")
                                     .arg(f.format)
                                     .arg(f.size.width())
                                     .arg(f.size.height())
                                     .arg(edit.name);
            SCOPED_TRACE(what.toStdString());
            const QString file = photo(what + "." + f.format, f.format, f.size);
            load(file);
            edit.run(*this, *form, prompts);
            QSize expected = edit.size;
            if (f.size != QSize(64, 48)) // the odd picture turns to its own size
                expected = edit.size.width() < edit.size.height() ? f.size.transposed()
                           : edit.size.width() == 32              ? QSize(32, 23)
                                                                  : f.size;
            const QImage onDisk = platform::decodePicture(file).image;
            EXPECT_EQ(onDisk.size(), expected);
            EXPECT_EQ(cornerColours(onDisk), edit.corners);
            expectKept(file, expected, f.comment);
        }
    }
}

TEST_F(KeptOnEdit, ConversionKeepsWhatTheTargetFormatCanHold) {
    load(photo("kamera.jpg", "jpg"));
    const struct {
        const char* name;
        bool keeps;
    } targets[] = {{"kopie.jpg", true},  {"kopie.png", true},  {"kopie.tif", true},
                   {"kopie.gif", false}, {"kopie.bmp", false}, {"kopie.ico", false}};
    for (const auto& t : targets) {
        SCOPED_TRACE(t.name);
        const QString target = path(t.name);
        prompts.onSave = [&](const platform::SaveDialogRequest&) {
            return platform::SaveDialogResult{target, 1, QString()};
        };
        form->Button5Click();
        ASSERT_TRUE(QFile::exists(target));
        if (t.keeps) {
            expectKept(target, {64, 48}, QByteArray(t.name).endsWith(".jpg"));
        } else {
            const QByteArray bytes = readBytes(target);
            EXPECT_FALSE(bytes.contains("Mustermann") || bytes.contains("Canon"));
        }
        EXPECT_EQ(cornerColours(platform::decodePicture(target).image), kUpright);
    }
}

// Damaged metadata is dropped; the pixels are the user's and are turned all the same.
TEST_F(KeptOnEdit, DamagedExifNeverStopsAnEdit) {
    // An EXIF segment whose first directory lies far beyond its end.
    QByteArray exif("\xFF\xE1\x00\x16"
                    "Exif\0\0II*\0\xFF\xFF\xFF\x7F\x01\x00\x12\x01\x03\x00",
                    24);
    for (const QSize size : {QSize(64, 48), QSize(60, 44)}) {
        SCOPED_TRACE(size.width());
        const QString file = path(QStringLiteral("kaputt%1.jpg").arg(size.width()));
        QByteArray bytes = encoded(fourColours(size.width(), size.height()), "JPEG", 90);
        bytes.insert(2, exif);
        writeBytes(file, bytes);
        load(file);
        ASSERT_EQ(form->Image1->pictureWidth(), size.width());
        form->SpeedButton2()->click();
        // No error; the picture of partial blocks is encoded anew, and the note says so.
        EXPECT_EQ(form->StatusBar1->text(3),
                  size.width() == 64 ? QString() : texts::notLossless(texts::kTurned, 90));
        EXPECT_TRUE(prompts.asked.empty() ||
                    prompts.asked.back().kind != ScriptedPrompts::Kind::Message);
        const QImage after = decodedRgb(file);
        EXPECT_EQ(after.size(), size.transposed());
        EXPECT_EQ(cornerColours(after), "blue red yellow green");
    }
}

// A profile Qt cannot read (here a made-up one) still travels, written by exiv2.
// An XMP packet that exiv2 rejects (a property given twice, as some editors write it) is
// carried as it is.
TEST_F(KeptOnEdit, AnXmpPacketExiv2CannotReadIsKept) {
    const std::string packet =
        "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?><x:xmpmeta xmlns:x='adobe:ns:meta/'>"
        "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
        "<rdf:Description xmlns:xmp='http://ns.adobe.com/xap/1.0/'><xmp:Rating>5</xmp:Rating>"
        "</rdf:Description><rdf:Description xmlns:xmp='http://ns.adobe.com/xap/1.0/'>"
        "<xmp:Rating>5</xmp:Rating></rdf:Description></rdf:RDF></x:xmpmeta>"
        "<?xpacket end='w'?>";
    for (const QSize size : {QSize(64, 48), QSize(60, 44)}) {
        SCOPED_TRACE(size.width());
        const QString file = path(QStringLiteral("xmp%1.jpg").arg(size.width()));
        writeBytes(file, encoded(fourColours(size.width(), size.height()), "JPEG", 90));
        addRawXmp(file, packet);
        load(file);
        form->SpeedButton2()->click();
        EXPECT_EQ(decodedRgb(file).size(), size.transposed());
        EXPECT_TRUE(readBytes(file).contains("<xmp:Rating>5</xmp:Rating>"));
    }
}

TEST(ColourProfile, AProfileTheEncoderDidNotWriteIsAdded) {
    QTemporaryDir dir;
    QByteArray profile = adobeRgbProfile();
    profile.replace(12, 4, "prtr"); // a printer profile: Qt reads display profiles only
    for (const char* format : {"jpg", "tif"}) {
        SCOPED_TRACE(format);
        const QString source = dir.filePath(QStringLiteral("quelle.") + format);
        writeBytes(source, encoded(fourColours(16, 16), format));
        addMetadata(source, {{"Exif.Image.Artist", "Erika"}}, {}, profile);
        const platform::Metadata kept = platform::Metadata::readFrom(source);
        EXPECT_EQ(kept.iccProfile(), profile);
        const QString target = dir.filePath(QStringLiteral("ziel.") + format);
        const platform::PictureFormat kind = QByteArray(format) == "jpg"
                                                 ? platform::PictureFormat::Jpeg
                                                 : platform::PictureFormat::Tiff;
        ASSERT_EQ(platform::writePicture(fourColours(16, 16), target, kind, 90, kept), 0);
        EXPECT_EQ(iccOf(target), profile);
        EXPECT_EQ(metadataOf(target).at("Exif.Image.Artist"), "Erika");
    }
}
