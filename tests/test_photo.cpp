// Photos as cameras and phones write them: shown upright as the EXIF orientation says,
// and every edit and conversion keeps what they carry besides their pixels.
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

namespace {

const QString kUpright = QStringLiteral("red green blue yellow");

// A JPEG or TIFF file holding the stored pixels of a 64 x 48 upright picture with EXIF
// orientation n.
QString orientedFile(const QTemporaryDir& dir, const char* format, int n, QSize size = {64, 48}) {
    const QString path = dir.filePath(QStringLiteral("o%1.%2").arg(n).arg(format));
    writeBytes(path, encoded(storedFor(fourColours(size.width(), size.height()), n), format, 95));
    addMetadata(path, {{"Exif.Image.Orientation", std::to_string(n)}});
    return path;
}

} // namespace

TEST(Orientation, EveryOrientationIsDecodedUprightFullAndScaled) {
    QTemporaryDir dir;
    for (const char* format : {"jpg", "tif"}) {
        for (int n = 1; n <= 8; ++n) {
            SCOPED_TRACE(QStringLiteral("%1 with orientation %2").arg(format).arg(n).toStdString());
            const QString path = orientedFile(dir, format, n);
            const platform::PictureFile file = platform::readPictureFile(path);
            ASSERT_TRUE(file.ok());
            EXPECT_EQ(file.size, QSize(64, 48));
            const QImage full = platform::decodePicture(path).image;
            EXPECT_EQ(full.size(), QSize(64, 48));
            EXPECT_EQ(cornerColours(full), kUpright);
            const QImage scaled = platform::decodePictureFile(file, QSize(32, 24)).image;
            EXPECT_EQ(scaled.size(), QSize(32, 24));
            EXPECT_EQ(cornerColours(scaled), kUpright);
        }
    }
}

class UprightWindow : public WindowTest {};

TEST_F(UprightWindow, APhoneInPortraitIsShownUprightFromPreviewToFullPicture) {
    start();
    // Larger than the window, so the first picture is a scaled decode with the full one
    // behind it.
    const QString photo = orientedFile(dir, "jpg", 6, QSize(1200, 1600));
    load(photo);
    EXPECT_EQ(form->Image1->pictureWidth(), 1200);
    EXPECT_EQ(form->Image1->pictureHeight(), 1600);
    EXPECT_TRUE(form->StatusBar1->text(0).contains(QStringLiteral("1200 x 1600 Pixel")));
    EXPECT_EQ(cornerColours(form->Image1->picture()), kUpright);
    ASSERT_TRUE(form->WaitForFullPicture());
    EXPECT_EQ(form->Image1->picture().size(), QSize(1200, 1600));
    EXPECT_EQ(cornerColours(form->Image1->picture()), kUpright);
}

TEST_F(UprightWindow, PicturesDecodedAheadAreUpright) {
    start();
    const QString first = picture(QStringLiteral("a.png"), fourColours(40, 30), "PNG");
    orientedFile(dir, "jpg", 8);
    load(first);
    QTest::qWait(50);
    form->SpeedButton5Click();
    EXPECT_TRUE(form->currentFile().endsWith(QStringLiteral("o8.jpg")));
    EXPECT_EQ(form->Image1->picture().size(), QSize(64, 48));
    EXPECT_EQ(cornerColours(form->Image1->picture()), kUpright);
}

// Turns, mirrors, resizes and conversions keep what a photo carries.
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

// Quarter turns and mirrors of a JPEG move its compressed data: no pixel changes value.
namespace {

QImage decodedRgb(const QString& file) {
    return platform::decodePicture(file).image.convertToFormat(QImage::Format_RGB32);
}

// jpegtran's perfect transform of in, written to out: the reference for moved coefficients.
bool jpegtran(const QStringList& transform, const QString& in, const QString& out) {
    QProcess tool;
    tool.start(QStringLiteral("jpegtran"), QStringList{"-copy", "all", "-perfect"} + transform +
                                               QStringList{"-outfile", out, in});
    return tool.waitForFinished(30000) && tool.exitStatus() == QProcess::NormalExit &&
           tool.exitCode() == 0;
}

class Lossless : public WindowTest {
protected:
    // A photo of whole blocks (16 x 16 with halved chroma) at quality 75.
    QString jpeg(const QString& name, QSize size = {256, 160}) {
        const QString p = path(name);
        writeBytes(p, encoded(distinctPicture(size.width(), size.height()), "JPEG", 75));
        return p;
    }
};

} // namespace

TEST_F(Lossless, OneTurnMovesTheCoefficientsAsJpegtranDoes) {
    const struct {
        const char* name;
        QToolButton* (TForm1::*button)() const;
        QStringList jpegtranArgs;
    } cases[] = {{"clockwise", &TForm1::SpeedButton2, {"-rotate", "90"}},
                 {"counter-clockwise", &TForm1::SpeedButton1, {"-rotate", "270"}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = jpeg(QString::fromLatin1(c.name) + ".jpg");
        ASSERT_TRUE(jpegtran(c.jpegtranArgs, file, path("reference.jpg")));
        load(file);
        (form.get()->*c.button)()->click();
        EXPECT_EQ(decodedRgb(file), decodedRgb(path("reference.jpg")));
    }
}

TEST_F(Lossless, FourTurnsOrTwoMirrorsGiveBackTheVeryPixels) {
    const QString file = jpeg(QStringLiteral("a.jpg"));
    const QImage original = decodedRgb(file);
    load(file);
    for (int i = 0; i < 4; ++i)
        form->SpeedButton2()->click();
    EXPECT_EQ(decodedRgb(file), original);
    form->FliphorizontallClick();
    EXPECT_NE(decodedRgb(file), original);
    form->FliphorizontallClick();
    form->Flipvertical1Click();
    form->Flipvertical1Click();
    EXPECT_EQ(decodedRgb(file), original);
    EXPECT_EQ(form->Image1->picture().convertToFormat(QImage::Format_RGB32), original);
}

TEST_F(Lossless, APhotoTakenInAnyOrientationIsTurnedAsShown) {
    for (int n = 1; n <= 8; ++n) {
        SCOPED_TRACE(n);
        const QString file = path(QStringLiteral("o%1.jpg").arg(n));
        writeBytes(file, encoded(storedFor(fourColours(64, 48), n), "JPEG", 95));
        addMetadata(file, {{"Exif.Image.Orientation", std::to_string(n)}});
        const QByteArray before = readBytes(file);
        load(file);
        form->SpeedButton2()->click();
        EXPECT_EQ(metadataOf(file).at("Exif.Image.Orientation"), "1");
        const QImage after = decodedRgb(file);
        EXPECT_EQ(after.size(), QSize(48, 64));
        EXPECT_EQ(cornerColours(after), "blue red yellow green");
        // Moved, not encoded again: the stored pixels are the very ones of a reference turn.
        if (n == 1) {
            writeBytes(path("before.jpg"), before);
            ASSERT_TRUE(jpegtran({"-rotate", "90"}, path("before.jpg"), path("reference.jpg")));
            EXPECT_EQ(after, decodedRgb(path("reference.jpg")));
        }
    }
}

TEST_F(Lossless, KeepsNoSizeOfTheOldPixelsInTheExif) {
    const QString file = jpeg(QStringLiteral("a.jpg"), {64, 48});
    addMetadata(file, {{"Exif.Image.ImageWidth", "64"},
                       {"Exif.Image.ImageLength", "48"},
                       {"Exif.Image.Make", "Canon"}});
    load(file);
    form->SpeedButton2()->click();
    ASSERT_EQ(decodedRgb(file).size(), QSize(48, 64));
    const Tags after = metadataOf(file);
    EXPECT_EQ(after.count("Exif.Image.ImageWidth"), 0u);
    EXPECT_EQ(after.count("Exif.Image.ImageLength"), 0u);
    EXPECT_EQ(after.at("Exif.Image.Make"), "Canon");
}

TEST_F(Lossless, KeepsPermissionsAndLeavesTheOriginalWhenTheWriteFails) {
    const QString file = jpeg(QStringLiteral("a.jpg"), {512, 512});
    ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0640), 0);
    load(file);
    const QByteArray before = readBytes(file);
    {
        FileSizeLimit limit(4096);
        form->SpeedButton2()->click();
    }
    EXPECT_EQ(readBytes(file), before);
    EXPECT_EQ(form->StatusBar1->text(3), platform::os::errorText(EFBIG));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"a.jpg"});
    form->SpeedButton2()->click();
    EXPECT_NE(readBytes(file), before);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// The coefficients of every kind of JPEG move as jpegtran moves them, for each of the
// eight turns and mirrors; a move that jpegtran refuses as imperfect is refused too.
namespace {

// jpeg with its JFIF marker replaced by an EXIF marker and a comment and an IPTC marker
// after it, as cameras and editors write them.
QByteArray withCameraMarkers(QByteArray jpeg) {
    const int jfifLength = (uchar(jpeg[4]) << 8) | uchar(jpeg[5]);
    jpeg.remove(2, 2 + jfifLength);
    const QByteArray markers("\xFF\xE1\x00\x16"
                             "Exif\0\0II*\0\x08\0\0\0\0\0\0\0\0\0"
                             "\xFF\xFE\x00\x0C"
                             "Leuchtturm"
                             "\xFF\xED\x00\x06"
                             "Ort",
                             2 + 0x16 + 2 + 0x0C + 2 + 6);
    return jpeg.insert(2, markers);
}

struct MoveCase {
    const char* name;
    platform::Move turn;
    QStringList jpegtranArgs;
};

const MoveCase kMoves[] = {
    {"unmoved", platform::clockwise(0), {}},
    {"clockwise", platform::clockwise(1), {"-rotate", "90"}},
    {"half turn", platform::clockwise(2), {"-rotate", "180"}},
    {"counter-clockwise", platform::clockwise(3), {"-rotate", "270"}},
    {"mirrored", platform::kMirrorHorizontal, {"-flip", "horizontal"}},
    {"mirrored, then clockwise", {true, 1}, {"-transverse"}},
    {"upside down", platform::kMirrorVertical, {"-flip", "vertical"}},
    {"mirrored, then counter-clockwise", {true, 3}, {"-transpose"}},
};

} // namespace

// Moves source by each of the eight turns and mirrors and expects jpegtran's coefficients
// and markers; counts into refused the moves that both refuse as imperfect.
void expectEveryMoveAsJpegtran(const QTemporaryDir& dir, const QByteArray& source, int& refused) {
    writeBytes(dir.filePath("source.jpg"), source);
    // The moved file keeps the source's coding, which jpegtran keeps only when told.
    const JpegCoding coding = jpegCodingOf(source);
    QStringList keepCoding;
    if (coding.progressive) keepCoding << QStringLiteral("-progressive");
    if (coding.arithmetic) keepCoding << QStringLiteral("-arithmetic");
    for (const MoveCase& move : kMoves) {
        SCOPED_TRACE(move.name);
        const bool perfect = jpegtran(keepCoding + move.jpegtranArgs, dir.filePath("source.jpg"),
                                      dir.filePath("ref.jpg"));
        const auto moved = platform::transformJpegLosslessly(source, move.turn);
        ASSERT_EQ(moved.has_value(), perfect);
        if (!perfect) {
            ++refused;
            continue;
        }
        const JpegCoding ours = jpegCodingOf(moved->file);
        ASSERT_FALSE(ours.components.empty());
        EXPECT_EQ(firstDifference(ours, jpegCodingOf(readBytes(dir.filePath("ref.jpg")))), "");
        EXPECT_EQ(moved->size, QSize(ours.width, ours.height));
    }
}

TEST(LosslessCoefficients, MoveAsJpegtranMovesThemForEveryKindOfJpeg) {
    QTemporaryDir dir;
    const struct {
        const char* name;
        QStringList cjpegArgs;
        bool cameraMarkers;
    } kinds[] = {
        {"4:2:0", {"-sample", "2x2"}, false},
        {"4:2:2", {"-sample", "2x1"}, false},
        {"4:4:4", {"-sample", "1x1"}, false},
        {"grey", {"-grayscale"}, false},
        {"progressive", {"-progressive"}, false},
        {"restart markers", {"-restart", "1"}, false},
        {"arithmetic coding", {"-arithmetic"}, false},
        {"EXIF first, comment, IPTC", {"-sample", "2x2"}, true},
    };
    // Whole MCUs; partial MCUs at the right and bottom for halved chroma only; partial
    // blocks at the bottom.
    const QSize sizes[] = {{64, 48}, {40, 56}, {64, 44}};
    int refused = 0;
    for (const auto& kind : kinds) {
        for (const QSize size : sizes) {
            SCOPED_TRACE(std::string(kind.name) + ", " + std::to_string(size.width()) + " x " +
                         std::to_string(size.height()));
            QByteArray source =
                kit::cjpeg(distinctPicture(size.width(), size.height()),
                           QStringList{"-quality", "75"} + kind.cjpegArgs, dir.path());
            ASSERT_FALSE(source.isEmpty());
            if (kind.cameraMarkers) source = withCameraMarkers(source);
            expectEveryMoveAsJpegtran(dir, source, refused);
        }
    }
    EXPECT_GT(refused, 0) << "no imperfect move was tried";
}

// Each component here takes more than 2 MiB of coefficients, which are held in huge pages.
TEST(LosslessCoefficients, ALargePictureMovesAsJpegtranMovesIt) {
    QTemporaryDir dir;
    const QByteArray source =
        kit::cjpeg(distinctPicture(1152, 960), {"-quality", "75", "-sample", "1x1"}, dir.path());
    ASSERT_FALSE(source.isEmpty());
    int refused = 0;
    expectEveryMoveAsJpegtran(dir, source, refused);
    EXPECT_EQ(refused, 0);
}

TEST(LosslessCoefficients, DamagedFilesAreRefusedWithoutHarm) {
    QTemporaryDir dir;
    const QByteArray good =
        kit::cjpeg(distinctPicture(64, 48), {"-quality", "75", "-sample", "2x2"}, dir.path());
    ASSERT_FALSE(good.isEmpty());
    const qsizetype frame = good.indexOf("\xFF\xC0");
    const qsizetype scan = good.indexOf("\xFF\xDA");
    ASSERT_TRUE(frame > 0 && scan > frame);
    // A frame claiming 60000 x 60000 pixels, far more than the viewer decodes.
    QByteArray huge = good;
    huge.replace(frame + 5, 4, QByteArray("\xEA\x60\xEA\x60", 4));
    const struct {
        const char* name;
        QByteArray file;
    } cases[] = {
        {"empty", QByteArray()},
        {"no JPEG", QByteArray("GIF89a and then nothing")},
        {"cut before the scan", good.left(scan)},
        {"cut inside the frame header", good.left(frame + 6)},
        {"far too large", huge},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const MoveCase& move : kMoves)
            EXPECT_FALSE(platform::transformJpegLosslessly(c.file, move.turn).has_value());
    }
    // Scan data cut short is read as far as it goes, as when the picture is shown.
    const auto cut =
        platform::transformJpegLosslessly(good.left(scan + 40), platform::clockwise(1));
    ASSERT_TRUE(cut.has_value());
    EXPECT_EQ(cut->size, QSize(48, 64));
}

// The check a lossless move makes of its own result: the moved file must hold the DC of
// the block read that each move sends to each of its blocks, for chroma halved both ways or
// across only and for a photo that stores its picture turned (its orientation and the edit
// move the blocks together), coded in one scan or several. A correct move is written; bytes
// of any other move are refused.
TEST(LosslessCoefficients, TheMovedBlocksAreCheckedAgainstTheBlocksRead) {
    QTemporaryDir dir;
    const QImage upright = fourColours(64, 48);
    const struct {
        const char* name;
        platform::JpegSettings::Sampling luma;
        int orientation;
        bool progressive; // several scans, read whole before the check
    } sources[] = {
        {"4:2:0", {2, 2}, 1, false},
        {"4:2:2", {2, 1}, 1, false},
        {"4:2:0, stored turned", {2, 2}, 6, false},
        {"4:2:2, progressive", {2, 1}, 1, true},
    };
    const platform::Move edits[] = {platform::kTurnClockwise, platform::kTurnHalf,
                                    platform::kMirrorHorizontal, platform::kMirrorVertical,
                                    platform::Move{true, 3}};
    for (const auto& source : sources) {
        SCOPED_TRACE(source.name);
        const QString path = dir.filePath(QStringLiteral("Foto.jpg"));
        platform::JpegSettings settings;
        settings.sampling[0] = source.luma;
        settings.progressive = source.progressive;
        QByteArray stored;
        QBuffer buffer(&stored);
        ASSERT_TRUE(buffer.open(QIODevice::WriteOnly));
        ASSERT_EQ(platform::encodeJpeg(storedFor(upright, source.orientation), settings, buffer),
                  0);
        for (const platform::Move edit : edits) {
            SCOPED_TRACE(testing::Message() << "edit " << edit.mirrored << edit.quarters);
            writeBytes(path, stored);
            if (source.orientation != 1)
                addMetadata(path, {{"Exif.Image.Orientation", std::to_string(source.orientation)}});
            const platform::FileStamp stamp = platform::stampOf(path);
            ASSERT_EQ(platform::rewriteJpegLosslessly(path, edit, &stamp), 0);
            QImage meant = edit.mirrored ? upright.mirrored(true, false) : upright;
            meant = meant.transformed(QTransform().rotate(90 * edit.quarters));
            EXPECT_EQ(cornerColours(QImageReader(path).read()), cornerColours(meant));
        }
        // Every move of the stored blocks against the bytes of every move: only its own pass.
        // The moved file of one scan is also checked while it is written.
        for (const MoveCase& made : kMoves) {
            platform::JpegDc read;
            std::optional<int> streamed;
            const auto moved = platform::moveJpegBlocks(stored, made.turn, false, &read, &streamed);
            ASSERT_TRUE(moved.has_value());
            EXPECT_EQ(streamed, source.progressive ? std::nullopt : std::optional(0)) << made.name;
            for (const MoveCase& meant : kMoves)
                EXPECT_EQ(platform::checkMovedDc(read, meant.turn, moved->file),
                          meant.turn == made.turn ? 0 : platform::kWrittenWrong)
                    << made.name << " checked as " << meant.name;
        }
        EXPECT_EQ(platform::checkMovedDc(platform::JpegDc{}, platform::kUnmoved, stored.left(200)),
                  platform::kWrittenWrong)
            << "a file cut short";
    }
}

// A moved file is read as it is written, also when it outgrows the room made for it (its
// source coded with tables of its own, the move with the standard ones), and its check
// holds only for the move made.
TEST(LosslessCoefficients, AMovedFileLargerThanItsSourceIsCheckedAsItIsWritten) {
    const QByteArray stored = tightlyCodedJpeg(320, 240);
    for (const platform::Move move : {platform::kTurnClockwise, platform::kMirrorHorizontal}) {
        SCOPED_TRACE(testing::Message() << "move " << move.mirrored << move.quarters);
        platform::JpegDc read;
        std::optional<int> streamed;
        const auto moved = platform::moveJpegBlocks(stored, move, true, &read, &streamed);
        ASSERT_TRUE(moved.has_value());
        ASSERT_GT(moved->file.size(), stored.size() * 3 / 2 + 65536);
        EXPECT_EQ(streamed, std::optional(0));
        EXPECT_EQ(platform::checkMovedDc(read, move, moved->file), 0);
        EXPECT_EQ(moved->file, platform::moveJpegBlocks(stored, move, true)->file);
    }
}

// Files that differ only in what their APP and COM segments say code the same picture;
// a byte changed in a scan or a table, or a file cut short, does not.
TEST(LosslessCoefficients, TheCodingOfAFileIsToldFromItsMetadata) {
    const QByteArray file = encoded(fourColours(64, 48), "jpeg", 90);
    const qsizetype scan = file.indexOf("\xFF\xDA");
    const qsizetype table = file.indexOf("\xFF\xDB");
    ASSERT_GT(scan, 0);
    ASSERT_GT(table, 0);
    const QByteArray comment = QByteArray("\xFF\xFE\x00\x07notiz", 9);
    const QByteArray app = QByteArray("\xFF\xE5\x00\x04\x01\x02", 6);
    QByteArray scanChanged = file;
    scanChanged[scan + 40] = char(scanChanged[scan + 40] ^ 0x10);
    QByteArray tableChanged = file;
    tableChanged[table + 10] = char(tableChanged[table + 10] ^ 0x01);
    const struct {
        const char* name;
        QByteArray other;
        bool same;
    } cases[] = {
        {"itself", file, true},
        {"a comment added", QByteArray(file).insert(2, comment), true},
        {"an APP segment added before the scan", QByteArray(file).insert(scan, app), true},
        {"a byte of the scan changed", scanChanged, false},
        {"a quantisation step changed", tableChanged, false},
        {"cut short", file.left(file.size() - 10), false},
        {"not a JPEG", QByteArray("GIF89a") + file.mid(6), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::sameCoding(file, c.other), c.same) << c.name;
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
