// A colour profile of any size is kept byte for byte by every edit and conversion, and read
// however many segments it spans. The files are made and read back with ImageMagick, so the
// test does not trust the code it checks.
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
