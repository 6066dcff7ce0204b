// Quarter turns and mirrors of a JPEG: its compressed data moved without a pixel changing
// value where its size allows, checked against jpegtran, else encoded anew with the file's
// own coding. Reference files come from cjpeg and jpegtran, so the test does not trust the
// code it checks.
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

#include "bench/photo_like.h"
#include <QBuffer>
#include <QColorSpace>
#include <QImageReader>
#include <QProcess>
#include <QTest>
#include <QTransform>
#include <functional>
#include <set>
#include <sys/stat.h>

// Quarter turns and mirrors of a JPEG move its compressed data: no pixel changes value.
using kit::decodedRgb;

namespace {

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

// JPEGs whose sides are not whole blocks, turned and mirrored: encoded anew as the file was.
namespace {

struct CodingCase {
    const char* name;
    int quality;
    QStringList cjpeg; // how cjpeg makes the file besides its quality
    bool grey = false;
};

const CodingCase kCodings[] = {
    {"4:4:4 at quality 100", 100, {"-sample", "1x1"}},
    {"4:2:0 at quality 75", 75, {"-sample", "2x2"}},
    {"4:2:2 at quality 90", 90, {"-sample", "2x1"}},
    {"progressive", 85, {"-progressive"}},
    {"arithmetic", 80, {"-arithmetic"}},
    {"progressive arithmetic", 92, {"-arithmetic", "-progressive"}},
    {"grey", 70, {"-grayscale"}, true},
};

// A JPEG file of picture made by cjpeg as coding says.
QByteArray cjpeg(const QImage& picture, const CodingCase& coding, const QTemporaryDir& dir) {
    return kit::cjpeg(picture,
                      QStringList{"-quality", QString::number(coding.quality)} + coding.cjpeg,
                      dir.path());
}

class NotLossless : public WindowTest {};

} // namespace

TEST_F(NotLossless, ATurnOrMirrorEncodesAnewWithTheFilesOwnCoding) {
    start();
    const QString file = path(QStringLiteral("bild.jpg"));
    for (const CodingCase& coding : kCodings) {
        const QByteArray original = cjpeg(photo_like::softShapes(91, 61), coding, dir);
        ASSERT_FALSE(original.isEmpty());
        const JpegCoding before = jpegCodingOf(original);
        ASSERT_EQ(before.components.size(), coding.grey ? 1u : 3u);
        const struct {
            const char* name;
            std::function<void()> run;
            bool turned;
        } edits[] = {
            {"turned clockwise", [&] { form->SpeedButton2()->click(); }, true},
            {"mirrored left and right", [&] { form->FliphorizontallClick(); }, false},
        };
        for (const auto& edit : edits) {
            SCOPED_TRACE(std::string(coding.name) + ", " + edit.name);
            writeBytes(file, original);
            load(file);
            edit.run();
            const JpegCoding after = jpegCodingOf(readBytes(file));
            ASSERT_EQ(after.components.size(), before.components.size());
            EXPECT_EQ(after.width, edit.turned ? 61 : 91);
            EXPECT_EQ(after.progressive, before.progressive);
            EXPECT_EQ(after.arithmetic, before.arithmetic);
            for (std::size_t c = 0; c < before.components.size(); ++c) {
                const JpegCoding::Component& was = before.components[c];
                const JpegCoding::Component& is = after.components[c];
                // A quarter turn turns the chroma resolution with the picture.
                EXPECT_EQ(is.hSampling, edit.turned ? was.vSampling : was.hSampling) << c;
                EXPECT_EQ(is.vSampling, edit.turned ? was.hSampling : was.vSampling) << c;
                // The same quality: the tables of the standard scaling at the file's own.
                EXPECT_EQ(is.quantisation, was.quantisation) << "component " << c;
            }
            EXPECT_EQ(form->StatusBar1->text(3),
                      texts::notLossless(edit.turned ? texts::kTurned : texts::kMirrored,
                                         coding.quality));
        }
    }
}

TEST_F(NotLossless, FourTurnsKeepSizeAndPicture) {
    start();
    const QString file = path(QStringLiteral("bild.jpg"));
    for (const CodingCase& coding : kCodings) {
        SCOPED_TRACE(coding.name);
        const QByteArray original = cjpeg(photo_like::softShapes(91, 61), coding, dir);
        writeBytes(file, original);
        const QImage first = platform::decodePicture(file).image;
        load(file);
        for (int turn = 0; turn < 4; ++turn)
            form->SpeedButton2()->click();
        const QByteArray after = readBytes(file);
        EXPECT_LT(after.size(), original.size() * 5 / 4);
        EXPECT_GT(photo_like::psnr(first, platform::decodePicture(file).image), 36.0);
    }
}

TEST_F(NotLossless, ALosslessTurnLeavesNoNote) {
    const QString file = path(QStringLiteral("ganz.jpg"));
    writeBytes(file, encoded(photo_like::softShapes(64, 48), "JPEG", 80));
    load(file);
    form->SpeedButton2()->click();
    EXPECT_EQ(form->Image1->picture().size(), QSize(48, 64));
    EXPECT_EQ(form->StatusBar1->text(3), QString());
}

TEST_F(NotLossless, TablesOfAnotherEncoderAreNeverQuantisedMoreCoarsely) {
    // A camera's tables, finer at low frequencies than any standard table near them: the
    // step grows by one with each frequency across and down, from 1 (luminance) and 2
    // (chrominance).
    QString tables;
    for (const int first : {1, 2})
        for (int row = 0; row < 8; ++row)
            for (int column = 0; column < 8; ++column)
                tables += QString::number(first + row + column) + (column == 7 ? "\n" : " ");
    const QString tableFile = path(QStringLiteral("tabellen.txt"));
    writeBytes(tableFile, tables.toLatin1());
    const QByteArray original = kit::cjpeg(photo_like::softShapes(91, 61),
                                           {"-qtables", tableFile, "-sample", "2x2"}, dir.path());
    const JpegCoding before = jpegCodingOf(original);
    ASSERT_EQ(before.components.size(), 3u);
    ASSERT_EQ(before.components[0].quantisation[0], 1);
    const QString file = path(QStringLiteral("kamera.jpg"));
    writeBytes(file, original);
    load(file);
    form->SpeedButton2()->click();
    const JpegCoding after = jpegCodingOf(readBytes(file));
    ASSERT_EQ(after.components.size(), 3u);
    for (std::size_t c = 0; c < 3; ++c)
        for (std::size_t i = 0; i < 64; ++i)
            EXPECT_LE(after.components[c].quantisation[i], before.components[c].quantisation[i])
                << "component " << c << ", frequency " << i;
}
