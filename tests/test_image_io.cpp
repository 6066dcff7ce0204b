/*
 * Builds small picture files, sound and damaged, in a temporary folder and checks what
 * decodePicture makes of them. The byte-patching helpers at the top start from valid fixture
 * pictures and alter one property each, so a refusal can be tied to that property. Two
 * table-driven suites follow: good files are compared by pixel samples, bad ones by error kind and
 * elapsed time. The rest covers the edges of the limits, large pictures compared with Qt's own
 * reader, and error numbers kept per thread. Each test based on the ImageIo fixture writes its
 * file first and then decodes it by path, so the extension takes part in the result.
 */
#include "kit/files.h"
#include "kit/pictures.h"
#include "platform/codecs/image_io.h"
#include "platform/core/picture_limits.h"
#include "platform/system/os.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QTemporaryDir>
#include <QtEndian>

#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <future>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace kit;

using platform::Decoded;
using platform::decodePicture;
using platform::kDecodeBudgetPixels;
using platform::LoadError;
using platform::withinDecodeBudget;

// --- Hostile files -------------------------------------------------------------------------

quint32 crc32(const QByteArray& bytes) {
    // Bitwise CRC-32 as PNG chunks use it: the register starts as all ones, takes each byte into
    // its low end and is inverted on return. In the inner loop 0u - (crc & 1) is a mask. A low bit
    // of 1 gives 0xFFFFFFFF, so the polynomial is mixed in after the shift; a low bit of 0 gives 0
    // and leaves a plain shift.
    quint32 crc = 0xFFFFFFFF;
    for (char c : bytes) {
        crc ^= uchar(c);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320 & (0u - (crc & 1)));
    }
    return ~crc;
}

QByteArray bigEndian32(quint32 value) {
    // The buffer may start uninitialized because qToBigEndian writes all four bytes. For example,
    // 100000 becomes 00 01 86 A0.
    QByteArray bytes(4, Qt::Uninitialized);
    qToBigEndian(value, bytes.data());
    return bytes;
}

// This comes to 33, the offset where the chunk after IHDR begins. The second 8 is the chunk's
// length and type fields, the 13 its data and the 4 its CRC.
constexpr qsizetype kPngHeaderEnd = 8 + 8 + 13 + 4; // signature and IHDR chunk

// The fixture PNG with a text chunk after IHDR whose length field says 2 GiB - 1, the most
// PNG allows. Qt's reader would allocate that and read for seconds before failing.
QByteArray pngWithHugeChunk() {
    QByteArray bytes = png();
    // The explicit 17 is needed because the text holds a zero byte: 4 for the type, 7 for the
    // keyword, 1 for the zero and 5 for the value. Without it the array would end at the zero.
    bytes.insert(kPngHeaderEnd, bigEndian32(0x7FFFFFFFu) + QByteArray("tEXtComment\0hello", 17));
    return bytes;
}

// The fixture PNG with IHDR (and its CRC) saying 100000 x 100000 pixels.
QByteArray pngOfHugeSize() {
    QByteArray bytes = png();
    // Width and height are the first two IHDR fields, at offset 16: 8 bytes of signature, 4 of
    // length and 4 of type come before them.
    const QByteArray size = bigEndian32(100000) + bigEndian32(100000);
    bytes.replace(16, 8, size);
    // The CRC covers the chunk's type and data, 17 bytes from offset 12, and is stored right
    // behind them at 29. It has to be computed after the size was replaced, or a reader could
    // reject the file for its checksum and not for its size.
    bytes.replace(29, 4, bigEndian32(crc32(bytes.mid(12, 4 + 13))));
    return bytes;
}

// The fixture progressive JPEG with its last scan repeated until the file has scans scans.
QByteArray jpegWithScans(int scans) {
    QByteArray bytes = progressiveJpeg();
    const QByteArray sos("\xFF\xDA");
    // A scan is taken to run from its start marker FF DA up to the end marker FF D9, the file's
    // last two bytes. The copies go in before that end marker, so the result still ends as a
    // complete JPEG.
    const qsizetype lastScan = bytes.lastIndexOf(sos);
    const qsizetype eoi = bytes.size() - 2;
    // EXPECT and not ASSERT, since the fatal gtest macros work only in functions returning void.
    EXPECT_TRUE(bytes.endsWith("\xFF\xD9"));
    const QByteArray scan = bytes.mid(lastScan, eoi - lastScan);
    const int present = int(bytes.count(sos));
    EXPECT_LT(present, scans);
    // Only the difference is added: a fixture with 10 scans asked for 101 would get 91 copies.
    bytes.insert(eoi, scan.repeated(scans - present));
    return bytes;
}

// --- Helpers -------------------------------------------------------------------------------

bool writeFile(const QString& path, const QByteArray& bytes) {
    // WriteOnly empties a file that already exists. The QFile closes on return, which flushes its
    // buffer before the caller decodes the path.
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Gives each test its own temporary folder, deleted with the fixture, so cases can reuse a file
// name such as photo.jpg without meeting each other's files.
class ImageIo : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running without a usable folder.
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    QString path(const char* name) const { return dir.filePath(QString::fromUtf8(name)); }

    QTemporaryDir dir;
};

// --- Good files ----------------------------------------------------------------------------

struct GoodCase {
    // Also becomes the last part of the test's name, so it must be unique within the suite and
    // hold only letters, digits and underscores.
    const char* name;
    // Relative to the temporary folder; it may contain a folder of its own.
    const char* fileName;
    // A plain function pointer: fixture functions fit directly and lambdas fit as long as they
    // capture nothing.
    QByteArray (*bytes)();
    // Zero for the lossless formats; JPEG changes colours slightly, so its cases allow 8 or 12.
    int tolerance; // per colour channel
};

// gtest finds this by argument-dependent lookup and prints the case's name in reports instead of
// the raw bytes of the struct.
void PrintTo(const GoodCase& c, std::ostream* out) {
    *out << c.name;
}

class GoodFile : public ImageIo, public ::testing::WithParamInterface<GoodCase> {};

TEST_P(GoodFile, DecodesWithItsPixels) {
    const GoodCase& c = GetParam();
    const QString file = path(c.fileName);
    // Creates the parent folder, which matters for album.jpg/picture. A backslash is an ordinary
    // character in a file name here, so those cases need no folder.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(file).path()));
    ASSERT_TRUE(writeFile(file, c.bytes()));

    const Decoded decoded = decodePicture(file);
    // Fatal, because the size and pixel checks below make sense only for a decoded image.
    ASSERT_TRUE(decoded.ok()) << decoded.error.detail.toStdString();
    EXPECT_FALSE(decoded.error.failed());
    ASSERT_EQ(decoded.image.size(), QSize(kSide, kSide));
    // Samples one point in each quadrant, at a quarter and three quarters of each side. That is
    // far from the borders between colours, where JPEG compression would blend them.
    for (int y : {kSide / 4, 3 * kSide / 4}) {
        for (int x : {kSide / 4, 3 * kSide / 4}) {
            const QRgb want = kQuadrantColours[quadrantAt(x, y)];
            const QRgb got = decoded.image.pixel(x, y);
            EXPECT_NEAR(qRed(got), qRed(want), c.tolerance) << x << "," << y;
            EXPECT_NEAR(qGreen(got), qGreen(want), c.tolerance) << x << "," << y;
            EXPECT_NEAR(qBlue(got), qBlue(want), c.tolerance) << x << "," << y;
            EXPECT_EQ(qAlpha(got), 255) << x << "," << y;
        }
    }
}

// The lambda at the end turns each case's name into the test name, giving for instance
// ImageIo/GoodFile.DecodesWithItsPixels/png.
INSTANTIATE_TEST_SUITE_P(
    ImageIo, GoodFile,
    ::testing::Values(
        GoodCase{"png", "picture.png", png, 0}, GoodCase{"png_upper", "PICTURE.PNG", png, 0},
        GoodCase{"jpg", "photo.jpg", jpeg, 8}, GoodCase{"jpeg_upper", "photo.JPEG", jpeg, 8},
        GoodCase{"jpe", "photo.jpe", jpeg, 8}, GoodCase{"jfif_mixed", "photo.Jfif", jpeg, 8},
        GoodCase{"progressive_jpg", "photo.jpg", progressiveJpeg, 12},
        GoodCase{"bmp", "picture.bmp", bmp, 0}, GoodCase{"dib_holding_bmp", "picture.dib", bmp, 0},
        GoodCase{"dib_upper_holding_bmp", "PICTURE.DIB", bmp, 0},
        GoodCase{"gif", "anim.gif", gif, 0}, GoodCase{"ico", "icon.ico", ico, 0},
        GoodCase{"tif", "scan.tif", tiff, 0}, GoodCase{"tiff", "scan.tiff", tiff, 0},
        GoodCase{"tif_upper", "scan.TIF", tiff, 0}, GoodCase{"tiff_upper", "scan.TIFF", tiff, 0},
        // Without an extension the content decides.
        GoodCase{"gif_without_extension", "anim", gif, 0},
        GoodCase{"png_named_only_dot_jpg", ".jpg", png, 0},
        GoodCase{"png_in_folder_with_dot", "album.jpg/picture", png, 0},
        GoodCase{"png_after_backslash_dot", "album\\.jpg", png, 0},
        GoodCase{"jpeg_with_colon_after_dot", "photo.gif:large", jpeg, 8},
        GoodCase{"bmp_after_backslash", "picture.jpg\\raw", bmp, 0},
        // Bytes after the end of a complete picture do no harm.
        GoodCase{"jpeg_with_bytes_after_its_end", "photo.jpg",
                 [] { return jpeg() + QByteArray(100, '\x55'); }, 8},
        GoodCase{"jpeg_with_a_thumbnail_in_its_metadata", "photo.jpg", jpegWithThumbnail, 8},
        // All of its pixel data is there; only the end chunk is missing.
        GoodCase{"png_without_its_end_chunk", "cut.png", [] { return png().chopped(12); }, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ImageIo, FollowsLinkToPicture) {
    ASSERT_TRUE(writeFile(path("picture.png"), png()));
    // The target is relative, so it resolves against the folder holding the link and not the
    // working directory.
    ASSERT_EQ(::symlink("picture.png", QFile::encodeName(path("link.png")).constData()), 0);
    const Decoded decoded = decodePicture(path("link.png"));
    EXPECT_TRUE(decoded.ok()) << decoded.error.detail.toStdString();
}

// --- Files that must fail ------------------------------------------------------------------

enum class Make { File, Pipe, Folder, LinkToDevice, DanglingLink, OverOneGiB, Nothing };

struct BadCase {
    const char* name;
    const char* fileName;
    // Says what to create at fileName before decoding; bytes is used only for Make::File.
    Make make;
    LoadError kind;
    // May stay empty for the other kinds; calling an empty std::function throws, so each
    // Make::File case must supply one. Being a function, it builds the contents while its test
    // runs, and failed EXPECTs inside it count against that test.
    std::function<QByteArray()> bytes = {};
};

void PrintTo(const BadCase& c, std::ostream* out) {
    *out << c.name;
}

class BadFile : public ImageIo, public ::testing::WithParamInterface<BadCase> {};

TEST_P(BadFile, FailsAtOnce) {
    const BadCase& c = GetParam();
    const QString file = path(c.fileName);
    // The POSIX calls below need the path in the file system's encoding.
    const QByteArray native = QFile::encodeName(file);
    switch (c.make) {
    case Make::File:
        ASSERT_TRUE(writeFile(file, c.bytes()));
        break;
    // No one writes to this pipe, so an ordinary blocking open for reading would hang.
    case Make::Pipe:
        ASSERT_EQ(::mkfifo(native.constData(), 0600), 0);
        break;
    case Make::Folder:
        ASSERT_TRUE(QDir().mkpath(file));
        break;
    // /dev/zero never ends, so reading it to the end would never finish.
    case Make::LinkToDevice:
        ASSERT_EQ(::symlink("/dev/zero", native.constData()), 0);
        break;
    // gone.png is not created, so the link exists but leads nowhere.
    case Make::DanglingLink:
        ASSERT_EQ(::symlink("gone.png", native.constData()), 0);
        break;
    case Make::OverOneGiB: // sparse: costs no disk
        ASSERT_TRUE(writeFile(file, png()));
        // Extends the small PNG to exactly one byte past kMaxFileBytes, the smallest size over the
        // limit.
        ASSERT_EQ(::truncate(native.constData(), off_t(platform::kMaxFileBytes) + 1), 0);
        break;
    case Make::Nothing:
        break;
    }

    const Timed timed = decodeTimed(file);
    EXPECT_FALSE(timed.decoded.ok());
    EXPECT_TRUE(timed.decoded.image.isNull());
    EXPECT_EQ(timed.decoded.error.kind, c.kind) << timed.decoded.error.detail.toStdString();
    // The time limit is part of the result: the right error reported only after long reading or
    // allocating still fails the test.
    EXPECT_LT(timed.ms, 1000) << timed.decoded.error.detail.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    ImageIo, BadFile,
    ::testing::Values(
        // The extension picks the decoder; one the viewer does not know has none.
        BadCase{"unknown_extension", "picture.xyz", Make::File, LoadError::NoDecoder, png},
        BadCase{"bare_dot_extension", "picture.", Make::File, LoadError::NoDecoder, png},
        BadCase{"garbage_without_extension", "noise", Make::File, LoadError::NoDecoder, garbage},
        // Not a regular file.
        BadCase{"pipe", "x.png", Make::Pipe, LoadError::NotRegular},
        BadCase{"folder", "x.jpg", Make::Folder, LoadError::NotRegular},
        BadCase{"link_to_device", "zero.jpg", Make::LinkToDevice, LoadError::NotRegular},
        BadCase{"dangling_link", "link.png", Make::DanglingLink, LoadError::NotRegular},
        BadCase{"missing", "missing.png", Make::Nothing, LoadError::NotRegular},
        // Files that would make a decoder allocate or work without bound.
        BadCase{"png_chunk_declaring_2_gib", "text.png", Make::File, LoadError::Refused,
                pngWithHugeChunk},
        BadCase{"file_over_1_gib", "big.png", Make::OverOneGiB, LoadError::TooLarge},
        BadCase{"png_of_100000_squared", "huge.png", Make::File, LoadError::TooLarge,
                pngOfHugeSize},
        BadCase{"jpeg_with_101_scans", "scans.jpg", Make::File, LoadError::Refused,
                [] { return jpegWithScans(101); }},
        BadCase{"jpeg_with_20000_scans", "scans.jpg", Make::File, LoadError::Refused,
                [] { return jpegWithScans(20000); }}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Limits --------------------------------------------------------------------------------

TEST_F(ImageIo, OpensJpegWithHundredScans) {
    // Pairs with the jpeg_with_101_scans case above: 100 scans still open, one more is refused.
    ASSERT_TRUE(writeFile(path("scans.jpg"), jpegWithScans(100)));
    const Decoded decoded = decodePicture(path("scans.jpg"));
    EXPECT_TRUE(decoded.ok()) << decoded.error.detail.toStdString();
}

// Every reader asks one rule whether a header's size may be decoded: up to the budget
// exactly, and without overflow for the largest sides a header can claim.
TEST(DecodeBudget, AdmitsUpToTheBudgetAndNoFurther) {
    // One more than a 32-bit size field can hold, so kMaxSide - 1 is the largest side it can
    // state.
    constexpr qint64 kMaxSide = qint64(1) << 32;
    // The budget is tested in bytes as well as pixels: 16384 x 16384 x 4 is 2^30 bytes, and at
    // eight bytes a pixel 16384 x 8192 reaches the same total. Two sides of 2^32 multiply to 2^64,
    // which is 0 in 64 bits, so a check that simply multiplied would admit them. A zero width must
    // pass even beside a huge height.
    const struct {
        const char* name;
        qint64 width, height, bytesPerPixel;
        bool fits;
    } cases[] = {
        {"a 12000 x 8000 photo", 12000, 8000, 4, true},
        {"exactly the budget", 16384, 16384, 4, true},
        {"one row beyond it", 16384, 16385, 4, false},
        {"one pixel beyond it", kDecodeBudgetPixels + 1, 1, 4, false},
        {"the budget in one row", kDecodeBudgetPixels, 1, 4, true},
        {"the budget at eight bytes a pixel", 16384, 8192, 8, true},
        {"beyond it at eight bytes a pixel", 16384, 8193, 8, false},
        {"the largest sides a header holds", kMaxSide - 1, kMaxSide - 1, 4, false},
        {"sides whose product wraps to zero", kMaxSide, kMaxSide, 8, false},
        {"no pixels", 0, kMaxSide, 4, true},
        {"a negative side", -1, 100, 4, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(withinDecodeBudget(c.width, c.height, c.bytesPerPixel), c.fits) << c.name;
    EXPECT_TRUE(withinDecodeBudget(QSize(16384, 16384)));
    EXPECT_FALSE(withinDecodeBudget(QSize(16385, 16384)));
    // The product of these sides is +1, so the signs must be checked on their own. Qt uses this
    // size for one that is not known.
    EXPECT_FALSE(withinDecodeBudget(QSize(-1, -1)));
}

// A 12000 x 8000 photo needs 366 MiB decoded, more than Qt allows by default.
TEST_F(ImageIo, OpensTwelveThousandByEightThousand) {
    {
        // The inner scope frees this image, 384,000,000 bytes, before the decode allocates its
        // own.
        QImage big(12000, 8000, QImage::Format_RGB32);
        big.fill(qRgb(20, 120, 220));
        ASSERT_TRUE(writeFile(path("big.jpg"), encode(big, "jpeg", 5)));
    }
    const Decoded decoded = decodePicture(path("big.jpg"));
    ASSERT_TRUE(decoded.ok()) << decoded.error.detail.toStdString();
    EXPECT_EQ(decoded.image.size(), QSize(12000, 8000));
}

// Large pictures are decoded into memory of their own; what lands there must be exactly
// what Qt's reader makes of the file by itself, for every layout of stored pixels.
struct LargeCase {
    // As in the other tables, this ends up in the test's name.
    const char* name;
    const char* fileName;
    // The pixel layout the source is converted to before encoding; format below names the encoder.
    QImage::Format stored;
    const char* format;
};

void PrintTo(const LargeCase& c, std::ostream* out) {
    *out << c.name;
}

class LargePicture : public ImageIo, public ::testing::WithParamInterface<LargeCase> {};

TEST_P(LargePicture, DecodesAsQtReadsIt) {
    const LargeCase& c = GetParam();
    // Wide enough that even one byte per pixel needs more than a few large pages.
    QImage source(3100, 2900, QImage::Format_ARGB32);
    for (int y = 0; y < source.height(); ++y) {
        // Each channel follows its own formula, so swapped channels, shifted rows or misplaced
        // pixels change the result. At x = 10, y = 3 the values are red 73, green 9, blue 9 and
        // alpha 13.
        auto* row = reinterpret_cast<QRgb*>(source.scanLine(y));
        for (int x = 0; x < source.width(); ++x)
            row[x] = qRgba((x * 7 + y) & 0xFF, (y * 3) & 0xFF, (x ^ y) & 0xFF, (x + y) & 0xFF);
    }
    QImage stored = source.convertToFormat(c.stored);
    // ThresholdDither picks each palette entry from the pixel's own colour and position, without
    // carrying errors over from its neighbours.
    if (c.stored == QImage::Format_Indexed8)
        stored = source.convertToFormat(c.stored, Qt::ThresholdDither);
    ASSERT_TRUE(writeFile(path(c.fileName), encode(stored, c.format, 90)));

    // The expected image is read back from the same file and not taken from source, because
    // encoding may lose detail, alpha or depth. Auto-transform applies any orientation stored in
    // the file.
    QImageReader qt(path(c.fileName));
    qt.setAutoTransform(true);
    const QImage expected = qt.read();
    // Stops here if Qt itself cannot read the file, since there would be nothing to compare with.
    ASSERT_FALSE(expected.isNull());
    const Decoded decoded = decodePicture(path(c.fileName));
    ASSERT_TRUE(decoded.ok()) << decoded.error.detail.toStdString();
    // Checked apart from the pixels, so that a wrong layout is reported by its format value.
    EXPECT_EQ(decoded.image.format(), expected.format());
    EXPECT_TRUE(decoded.image == expected);
}

INSTANTIATE_TEST_SUITE_P(
    ImageIo, LargePicture,
    ::testing::Values(LargeCase{"png_rgb", "a.png", QImage::Format_RGB32, "png"},
                      LargeCase{"png_alpha", "a.png", QImage::Format_ARGB32, "png"},
                      LargeCase{"png_grey", "a.png", QImage::Format_Grayscale8, "png"},
                      LargeCase{"png_sixteen_bit", "a.png", QImage::Format_RGBA64, "png"},
                      LargeCase{"png_palette", "a.png", QImage::Format_Indexed8, "png"},
                      LargeCase{"jpeg", "a.jpg", QImage::Format_RGB32, "jpeg"},
                      LargeCase{"jpeg_grey", "a.jpg", QImage::Format_Grayscale8, "jpeg"},
                      LargeCase{"tiff", "a.tif", QImage::Format_ARGB32, "tiff"},
                      LargeCase{"bmp", "a.bmp", QImage::Format_RGB32, "bmp"}),
    [](const auto& info) { return std::string(info.param.name); });

// A failed read on a decode thread leaves the error number of the window's thread alone.
TEST(OsErrors, AreKeptPerThread) {
    namespace os = platform::os;
    // Gives this thread a known value, so the last check can tell whether the other thread
    // disturbed it.
    os::setLastError(0);
    // Joining at once makes sure the failed read is over before this thread's value is checked.
    std::thread([] {
        EXPECT_FALSE(os::readWholeFile(QStringLiteral("/nonexistent/x.jpg"), 10));
        // Must be asked inside the thread that failed, as the value belongs to it.
        EXPECT_EQ(os::lastError(), ENOENT);
    }).join();
    EXPECT_EQ(os::lastError(), 0);
}

} // namespace
