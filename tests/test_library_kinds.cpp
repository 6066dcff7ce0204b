// HEIF/HEIC, AVIF, WebP and JPEG XL: read to the pixels their own reference decoders give,
// listed and stepped through with every other picture, offered the rename when named
// ".jpg", played when animated, converted with their metadata, and refused at once when
// their headers claim huge sizes (their damaged files are in test_damaged_files.cpp).
// Fixtures are made at run time with the command-line encoders of each kind.
#include "app/logic/picture_kinds.h"
#include "app/main_window/texts.h"
#include "fixtures.h"
#include "kit/kind_fixtures.h"
#include "kit/pictures.h"
#include "photo_fixtures.h"
#include "platform/codecs/heif/heif_writer.h"
#include "platform/codecs/image_io.h"
#include "platform/codecs/metadata.h"
#include "platform/picture/frame_player.h"

#include <QColorSpace>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

using kit::gradients;
using kit::largestDifference;

namespace {

using platform::Answer;
using platform::Decoded;
using platform::LoadError;

class LibraryKinds : public WindowTest {
protected:
    // A PNG source of w x h, with alpha or an Adobe RGB profile when asked.
    QString source(const QString& name, int w, int h, bool alpha = false, bool profile = false) {
        QImage image = gradients(w, h, alpha);
        if (profile) image.setColorSpace(QColorSpace(QColorSpace::AdobeRgb));
        const QString file = path(name);
        writeBytes(file, encoded(image, "PNG"));
        return file;
    }
    // A JPEG photo with camera metadata, an Adobe RGB profile and EXIF orientation.
    QString cameraJpeg(const QString& name, int orientation = 1) {
        const QString file = path(name);
        writeBytes(file, encoded(storedFor(fourColours(64, 48), orientation), "JPEG", 95));
        Tags tags = cameraTags();
        tags["Exif.Image.Orientation"] = std::to_string(orientation);
        addMetadata(file, tags, {}, adobeRgbProfile());
        return file;
    }
    // Encodes from into a file named name with the kind's own encoder; extra arguments
    // come before the file names.
    QString encode(const QString& from, const QString& name, QStringList extra = {}) {
        const QString to = path(name);
        kit::referenceEncode(from, to, extra);
        return to;
    }
};

TEST_F(LibraryKinds, EachKindDecodesToWhatItsReferenceDecoderGives) {
    const QString plain = source("plain.png", 48, 32);
    const QString alpha = source("alpha.png", 48, 32, true);
    const QString profiled = source("profiled.png", 48, 32, false, true);
    const QString turned = cameraJpeg("turned.jpg", 6);
    struct Case {
        const char* name;
        QString from;
        QStringList extra;
        QSize upright;
        std::optional<QColorSpace::Primaries> profile; // none: taken for sRGB
        int tolerance;                                 // the reference decodes with another library
    };
    const auto none = std::nullopt;
    const auto adobe = QColorSpace::Primaries::AdobeRgb;
    const Case cases[] = {
        {"plain.heic", plain, {}, {48, 32}, none, 0},
        {"alpha.heic", alpha, {}, {48, 32}, none, 0},
        {"profiled.heic", profiled, {}, {48, 32}, adobe, 0},
        {"plain.avif", plain, {}, {48, 32}, none, 0},
        {"alpha.avif", alpha, {}, {48, 32}, none, 0},
        // Colour codes (nclx) of Display P3 with sRGB's curve, as some phones write them.
        {"p3.avif", plain, {"--cicp", "12/13/6"}, {48, 32}, QColorSpace::Primaries::DciP3D65, 0},
        // A quarter turn to the left, then mirrored top to bottom.
        {"turned.avif", plain, {"--irot", "1", "--imir", "0"}, {32, 48}, none, 0},
        {"plain.webp", plain, {"-q", "90"}, {48, 32}, none, 0},
        {"alpha.webp", alpha, {"-q", "90"}, {48, 32}, none, 0},
        {"lossless.webp", alpha, {"-lossless"}, {48, 32}, none, 0},
        {"profiled.webp", profiled, {}, {48, 32}, adobe, 0},
        {"plain.jxl", plain, {}, {48, 32}, none, 0},
        {"alpha.jxl", alpha, {}, {48, 32}, none, 0},
        {"profiled.jxl", profiled, {"-d", "0"}, {48, 32}, adobe, 0},
        // From a JPEG with EXIF orientation 6, kept as the codestream's orientation.
        {"turned.jxl", turned, {}, {64, 48}, adobe, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = encode(c.from, c.name, c.extra);
        const Decoded decoded = platform::decodePicture(file);
        ASSERT_TRUE(decoded.ok()) << decoded.error.detail.toStdString();
        EXPECT_EQ(decoded.image.size(), c.upright);
        const QImage expected = kit::referenceDecoded(file);
        ASSERT_EQ(expected.size(), c.upright);
        EXPECT_LE(largestDifference(decoded.image, expected), c.tolerance);
        // The header tells the upright size before decoding.
        EXPECT_EQ(platform::readPictureFile(file).size, c.upright);
        if (c.profile) {
            EXPECT_EQ(QColorSpace::fromIccProfile(decoded.iccProfile).primaries(), *c.profile);
        } else {
            EXPECT_TRUE(decoded.iccProfile.isEmpty());
        }
    }
}

TEST_F(LibraryKinds, ContentMarksCallForTheirOwnExtensions) {
    const struct {
        const char* own;
        QByteArray head;
        const char* expected;
    } cases[] = {
        {".jpg",
         QByteArray("\0\0\0\x18"
                    "ftypheic",
                    12),
         ".heic"},
        {".jpg",
         QByteArray("\0\0\0\x18"
                    "ftypmif1",
                    12),
         ".heic"},
        {".png",
         QByteArray("\0\0\0\x1c"
                    "ftypavif",
                    12),
         ".avif"},
        {".jpg", QByteArray("RIFF\x10\0\0\0WEBPVP8 ", 16), ".webp"},
        {".jpg", QByteArray("\xFF\x0A\xFA\x1F", 4), ".jxl"},
        {".png", QByteArray("\0\0\0\x0CJXL \r\n\x87\n", 12), ".jxl"},
        // Extensions of the same reader stay: an AVIF named .heic, a HEIC named .hif.
        {".heic",
         QByteArray("\0\0\0\x1c"
                    "ftypavif",
                    12),
         ".heic"},
        {".hif",
         QByteArray("\0\0\0\x18"
                    "ftypheic",
                    12),
         ".hif"},
        {".webp", QByteArray("RIFF\x10\0\0\0WEBPVP8 ", 16), ".webp"},
        // Another box first, or another RIFF kind, is no mark.
        {".jpg",
         QByteArray("\0\0\0\x18"
                    "moovheic",
                    12),
         ".jpg"},
        {".jpg", QByteArray("RIFF\x10\0\0\0WAVEfmt ", 16), ".jpg"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(kinds::extensionForSample(c.own, c.head), c.expected);
    }
}

TEST_F(LibraryKinds, WebpAndHeicNamedJpgAreOfferedTheRename) {
    const QString plain = source("quelle.png", 24, 16);
    const struct {
        const char* made;
        const char* named;
        const char* renamed;
        const char* shownKind;
    } cases[] = {{"web.webp", "web.jpg", "web.webp", ".WEBP"},
                 {"handy.heic", "handy.jpg", "handy.heic", ".HEIC"}};
    start();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.named);
        const QString made = encode(plain, c.made);
        const QString named = path(c.named);
        ASSERT_TRUE(QFile::rename(made, named));
        prompts.asked.clear();
        prompts.answers = {Answer::Yes};
        load(named);
        ASSERT_EQ(prompts.asked.size(), 1u);
        EXPECT_TRUE(prompts.asked[0].text.contains(
            QStringLiteral("scheint eine %1 Datei zu sein").arg(c.shownKind)));
        EXPECT_EQ(form->currentFile(), path(c.renamed));
        EXPECT_TRUE(QFile::exists(path(c.renamed)));
        EXPECT_EQ(form->Image1->pictureWidth(), 24);
    }
}

TEST_F(LibraryKinds, AMixedFolderIsSteppedThroughInOrderBothWays) {
    const QString plain = source("quelle.png", 20, 12);
    const QStringList names = {"a.jpg", "b.heic", "C.avif", "d.webp", "e.JXL", "f.png", "g.hif"};
    for (const QString& name : names) {
        const QString suffix = QFileInfo(name).suffix().toLower();
        if (suffix == "jpg" || suffix == "png") {
            picture(name, gradients(20, 12, false), suffix == "jpg" ? "JPEG" : "PNG");
        } else {
            const QString made =
                encode(plain, "made." + (suffix == "hif" ? QString("heic") : suffix));
            ASSERT_TRUE(QFile::rename(made, path(name)));
        }
    }
    QDir(dir.path()).remove("quelle.png");
    start();
    load(path(names[0]));
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->FileList().size() == names.size(); }, 10000));
    for (const int direction : {1, -1}) {
        for (int step = 1; step <= names.size(); ++step) {
            if (direction > 0)
                form->SpeedButton5Click();
            else
                form->SpeedButton4Click();
            const qsizetype at = ((direction * step) % names.size() + names.size()) % names.size();
            EXPECT_EQ(form->currentFile(), path(names[at])) << direction << " " << step;
            EXPECT_EQ(form->Image1->pictureWidth(), 20);
            EXPECT_TRUE(form->StatusBar1->text(1).contains(QString::number(at + 1)));
        }
    }
    EXPECT_TRUE(prompts.asked.empty());
}

TEST_F(LibraryKinds, AnAnimatedWebpPlaysWithItsOwnDelaysAndLoops) {
    const QString first = path("f1.png"), second = path("f2.png");
    writeBytes(first, encoded(gradients(16, 10, false), "PNG"));
    writeBytes(second, encoded(distinctPicture(16, 10), "PNG"));
    const QString file = path("anim.webp");
    ASSERT_TRUE(runTool("img2webp", {"-loop", "2", "-lossless", "-d", "120", first, "-d", "250",
                                     second, "-o", file}));
    start();
    load(file);
    const platform::FramePlayer* player = form->Image1->animation();
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(player->frameCount(), 2);
    struct Shown {
        int index;
        QImage picture;
        int delayMs;
    };
    std::vector<Shown> shown;
    auto record = [&] {
        shown.push_back({player->frameIndex(), form->Image1->picture(), player->nextDelayMs()});
    };
    record();
    QObject::connect(player, &platform::FramePlayer::frameShown, form.get(), record);
    // Two runs of two frames, then the last frame stays.
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown.size() >= 4; }, 5000));
    QTest::qWait(400);
    ASSERT_EQ(shown.size(), 4u);
    const QImage frames[] = {QImage(first), QImage(second)};
    const int delays[] = {120, 250};
    for (size_t i = 0; i < shown.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(shown[i].index, int(i % 2));
        EXPECT_EQ(largestDifference(shown[i].picture, frames[i % 2]), 0);
        EXPECT_EQ(shown[i].delayMs, i == 3 ? -1 : delays[i % 2]);
    }
    EXPECT_FALSE(player->running());
    EXPECT_EQ(form->Image1->pictureWidth(), 16);
}

// An animation larger than the window is shown first from its first frame at the window's
// size, then plays at its own size; no full decode of the still picture is left behind.
TEST_F(LibraryKinds, ALargeAnimatedWebpShownFromItsPreviewPlays) {
    const QString first = path("f1.png"), second = path("f2.png");
    writeBytes(first, encoded(distinctPicture(1600, 1200), "PNG"));
    writeBytes(second, encoded(gradients(1600, 1200, false), "PNG"));
    const QString file = path("anim.webp");
    ASSERT_TRUE(
        runTool("img2webp", {"-loop", "0", "-q", "50", "-d", "200", first, second, "-o", file}));
    start();
    bool previewPainted = false;
    QObject::connect(form->Image1, &platform::PictureControl::firstPainted, form.get(),
                     [&] { previewPainted = form->Image1->isPreview(); });
    load(file);
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->Image1->animation() != nullptr; }));
    EXPECT_TRUE(previewPainted);
    EXPECT_FALSE(form->Image1->isPreview());
    EXPECT_EQ(form->Image1->picture().size(), QSize(1600, 1200));
    EXPECT_FALSE(form->shownPicture().fullPending());
    EXPECT_TRUE(prompts.asked.empty());
}

TEST_F(LibraryKinds, ConversionFromEachKindCarriesMetadataAndProfile) {
    const QString jpeg = cameraJpeg("kamera.jpg");
    const QString kinds[] = {"kamera.heic", "kamera.avif", "kamera.webp", "kamera.jxl"};
    start();
    for (const QString& name : kinds) {
        SCOPED_TRACE(name.toStdString());
        const QString file = encode(jpeg, name);
        load(file);
        ASSERT_EQ(form->currentFile(), file);
        const struct {
            const char* target;
            bool keeps;
        } targets[] = {{"jpg", true},  {"png", true},  {"tif", true},
                       {"gif", false}, {"bmp", false}, {"ico", false}};
        for (const auto& t : targets) {
            SCOPED_TRACE(t.target);
            const QString target = path(QFileInfo(name).suffix() + "-kopie." + t.target);
            prompts.onSave = [&](const platform::SaveDialogRequest&) {
                return platform::SaveDialogResult{target, 1, QString()};
            };
            form->Button5Click();
            ASSERT_TRUE(QFile::exists(target));
            const Decoded copy = platform::decodePicture(target);
            ASSERT_TRUE(copy.ok());
            EXPECT_EQ(cornerColours(copy.image), "red green blue yellow");
            if (!t.keeps) continue;
            const Tags after = metadataOf(target);
            EXPECT_EQ(after.count("Exif.Image.Make") ? after.at("Exif.Image.Make") : "",
                      cameraTags().at("Exif.Image.Make"));
            EXPECT_EQ(iccOf(target), adobeRgbProfile()) << "colour profile lost";
        }
    }
}

// A HEIC or AVIF is turned without new pixels and says nothing; a mirror encodes it anew,
// and the message panel says so, as for a JPEG that cannot be moved losslessly.
TEST_F(LibraryKinds, AHeifEncodedAnewByAnEditSaysSoInTheMessagePanel) {
    const QString plain = source("quelle.png", 64, 48);
    start();
    for (const char* kind : {"heic", "avif"}) {
        SCOPED_TRACE(kind);
        const QString file = encode(plain, QStringLiteral("bild.%1").arg(kind));
        load(file);
        form->SpeedButton2()->click();
        EXPECT_EQ(form->StatusBar1->text(3), QString());
        form->FliphorizontallClick();
        EXPECT_EQ(form->StatusBar1->text(3),
                  texts::notLossless(texts::kMirrored, platform::kHeifReencodeQuality,
                                     QString::fromLatin1(kind) == "heic" ? "HEIF" : "AVIF"));
        EXPECT_EQ(form->Image1->pictureWidth(), 48);
    }
}

// A header claiming a picture far beyond the budget ends in the failure report at once,
// without the decoder allocating for it.
TEST_F(LibraryKinds, HugeClaimedSizesAreRefused) {
    // JPEG XL: a codestream of 2^30 x 2^30 pixels (size header: 30-bit height, ratio 1:1).
    const QByteArray jxl("\xFF\x0A\xFE\xFF\xFF\xFF\x13\x00\x00\x00\x00\x00", 12);
    // WebP: an extended header stating a canvas of 2^24 x 2^24.
    QByteArray webp("RIFF\0\0\0\0WEBPVP8X\x0A\0\0\0\0\0\0\0\xFF\xFF\xFF\xFF\xFF\xFF", 30);
    webp.append(QByteArray("VP8L\x05\0\0\0\x2F\0\0\0\0\0", 14));
    const quint32 riff = quint32(webp.size() - 8);
    webp.replace(4, 4, QByteArray(reinterpret_cast<const char*>(&riff), 4));
    // HEIF: the size property of a real file rewritten to 60000 x 60000.
    QImage one(1, 1, QImage::Format_RGB32);
    one.fill(Qt::red);
    writeBytes(path("one.png"), encoded(one, "PNG"));
    QByteArray heic = readBytes(encode(path("one.png"), "one.heic"));
    const qsizetype ispe = heic.indexOf("ispe");
    ASSERT_GT(ispe, 0);
    heic.replace(ispe + 8, 8, QByteArray("\0\0\xEA\x60\0\0\xEA\x60", 8));

    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {{"riesig.jxl", jxl}, {"riesig.webp", webp}, {"riesig.heic", heic}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeBytes(path(c.name), c.bytes);
        const platform::PictureFile file = platform::readPictureFile(path(c.name));
        EXPECT_FALSE(file.ok());
        EXPECT_TRUE(file.error.kind == LoadError::TooLarge || file.error.kind == LoadError::Damaged)
            << int(file.error.kind);
        EXPECT_FALSE(platform::decodePicture(path(c.name)).ok());
    }
}

} // namespace
