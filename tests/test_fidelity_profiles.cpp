// What a picture file holds is kept by every edit and conversion: a colour profile of any
// size byte for byte, and a JPEG whose size does not allow a lossless turn keeps its own
// coding when it is encoded anew. The files are made and read back with other programs'
// codecs (ImageMagick, cjpeg, libjpeg), so the test does not trust the code it checks.
#include "app/main_window/texts.h"
#include "bench/photo_like.h"
#include "fixtures.h"
#include "jpeg_coding.h"
#include "kit/pictures.h"
#include "platform/codecs/image_io.h"

#include <QColorSpace>
#include <QProcess>
#include <QtEndian>
#include <functional>
#include <optional>

namespace {

// Runs a program of the system's picture tools; its standard output, or nothing when it
// failed.
std::optional<QByteArray> run(const QString& program, const QStringList& arguments) {
    QProcess tool;
    tool.start(program, arguments);
    if (!tool.waitForFinished(60000) || tool.exitStatus() != QProcess::NormalExit ||
        tool.exitCode() != 0)
        return std::nullopt;
    return tool.readAllStandardOutput();
}

// A valid ICC profile of exactly size bytes and the device class given ("mntr" for a
// display, "prtr" for a printer, which Qt does not read): Qt's sRGB profile with one more
// tag, a private one that fills the profile up. Its data is a table of 16-bit values near
// white, as the large colour tables of printer profiles hold, so it is full of the byte
// pair FF DA that marks the start of a JPEG scan.
QByteArray paddedProfile(qsizetype size, const char* deviceClass) {
    const QByteArray base = QColorSpace(QColorSpace::SRgb).iccProfile();
    const quint32 tags = qFromBigEndian<quint32>(base.constData() + 128);
    const qsizetype table = 132;
    QByteArray out = base.left(table);
    qToBigEndian<quint32>(tags + 1, out.data() + 128);
    out.replace(12, 4, deviceClass);
    out.replace(84, 16, QByteArray(16, '\0')); // no profile ID: the bytes change
    // The tag table grows by one entry: every tag's data moves 12 bytes on.
    for (quint32 t = 0; t < tags; ++t) {
        QByteArray entry = base.mid(table + 12 * t, 12);
        qToBigEndian<quint32>(qFromBigEndian<quint32>(entry.constData() + 4) + 12,
                              entry.data() + 4);
        out.append(entry);
    }
    QByteArray data = base.mid(table + 12 * tags);
    data.append(QByteArray((4 - data.size() % 4) % 4, '\0'));
    const qsizetype privateAt = out.size() + 12 + data.size();
    char entry[12] = {'f', 'L', 'p', 'd'};
    qToBigEndian<quint32>(quint32(privateAt), entry + 4);
    qToBigEndian<quint32>(quint32(size - privateAt), entry + 8);
    out.append(entry, 12);
    out.append(data);
    out.append("data\0\0\0\0\0\0\0\1", 12); // the data type, binary
    while (out.size() + 1 < size) {
        char value[2];
        qToBigEndian<quint16>(quint16(0xFF00 | (out.size() / 2 & 0xFF)), value);
        out.append(value, 2);
    }
    out.append(QByteArray(size - out.size(), '\0'));
    qToBigEndian<quint32>(quint32(size), out.data());
    return out;
}

// The colour profile of a picture file as ImageMagick reads it; empty when it finds none.
QByteArray profileOf(const QString& file) {
    return run(QStringLiteral("convert"), {file, QStringLiteral("icc:-")}).value_or(QByteArray());
}

// Writes picture to path with ImageMagick, with the profile and options given.
bool writeWithMagick(const QImage& picture, const QString& path, const QByteArray& profile,
                     const QStringList& options = {}) {
    const QString pixels = path + QStringLiteral(".ppm");
    const QString icc = path + QStringLiteral(".icc");
    if (!picture.save(pixels, "PPM")) return false;
    QFile out(icc);
    if (!out.open(QIODevice::WriteOnly) || out.write(profile) != profile.size()) return false;
    out.close();
    const bool written = run(QStringLiteral("convert"),
                             QStringList{pixels, "-profile", icc} + options + QStringList{path})
                             .has_value();
    QFile::remove(pixels);
    QFile::remove(icc);
    return written;
}

struct ProfileCase {
    const char* name;
    qsizetype size;
    const char* deviceClass;
};

const ProfileCase kProfiles[] = {
    {"display profile of 5 kB", 5000, "mntr"},
    {"display profile of 1.6 MB", 1600000, "mntr"},
    {"printer profile of 1.6 MB", 1600000, "prtr"},
};

struct SourceCase {
    const char* name;
    const char* extension;
    QSize size;
    QStringList options;
};

const SourceCase kSources[] = {
    {"JPEG of whole blocks", "jpg", {64, 48}, {"-quality", "90", "-sampling-factor", "2x2"}},
    {"JPEG of partial blocks", "jpg", {60, 44}, {"-quality", "90", "-sampling-factor", "2x2"}},
    {"PNG", "png", {60, 44}, {}},
    {"TIFF", "tif", {60, 44}, {"-compress", "lzw"}},
};

class ProfileKept : public WindowTest {};

} // namespace

TEST_F(ProfileKept, EveryTurnAndConversionKeepsTheProfileByteForByte) {
    start();
    const char* const targets[] = {"jpg", "png", "tif"};
    for (const ProfileCase& profileCase : kProfiles) {
        const QByteArray profile = paddedProfile(profileCase.size, profileCase.deviceClass);
        ASSERT_EQ(profile.size(), profileCase.size);
        for (const SourceCase& source : kSources) {
            SCOPED_TRACE(std::string(source.name) + " with a " + profileCase.name);
            const QString file = path(QStringLiteral("quelle.%1").arg(source.extension));
            ASSERT_TRUE(writeWithMagick(distinctPicture(source.size.width(), source.size.height()),
                                        file, profile, source.options));
            ASSERT_EQ(profileOf(file), profile) << "the fixture holds another profile";
            load(file);
            if (!form->Image1->hasPicture()) {
                ADD_FAILURE() << "not opened";
                continue;
            }
            for (const char* target : targets) {
                SCOPED_TRACE(std::string("converted to ") + target);
                const QString copy = path(QStringLiteral("kopie.%1").arg(target));
                prompts.onSave = [&](const platform::SaveDialogRequest&) {
                    return platform::SaveDialogResult{copy, 1, QString()};
                };
                form->Button5Click();
                EXPECT_EQ(profileOf(copy), profile);
                EXPECT_TRUE(platform::decodePicture(copy).ok());
                QFile::remove(copy);
            }
            SCOPED_TRACE("turned");
            form->SpeedButton2()->click();
            EXPECT_EQ(form->Image1->picture().size(), source.size.transposed()) << "not reopened";
            EXPECT_EQ(profileOf(file), profile);
        }
    }
}

TEST(ProfileRead, AJpegWithItsProfileInManySegmentsOpens) {
    QTemporaryDir dir;
    const QByteArray profile = paddedProfile(1600000, "mntr");
    const QString file = dir.filePath(QStringLiteral("profil.jpg"));
    ASSERT_TRUE(writeWithMagick(distinctPicture(91, 61), file, profile));
    const platform::Decoded decoded = platform::decodePicture(file);
    EXPECT_TRUE(decoded.ok()) << decoded.error.detail.toStdString();
    EXPECT_EQ(decoded.image.size(), QSize(91, 61));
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
