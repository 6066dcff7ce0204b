// Writing a picture in the format its path names, through the writer behind the save
// commands: the real format of every written file, the JPEG quality, the icon layout, and
// failures that must leave the user's file exactly as it was.
#include "app/editing/picture_writer.h"
#include "app/logic/settings_file.h"
#include "fixtures.h"
#include "kit/pictures.h"
#include "platform/system/os.h"

#include <QBuffer>
#include <QImageReader>
#include <QtEndian>

#include <cerrno>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using kit::meanDifference;

namespace {

// What a written file must start with, and the format Qt must find in it.
struct Kind {
    // Compared with the name QImageReader reports for the written bytes.
    const char* qtFormat;
    // True makes the test compare every pixel; false allows a mean difference.
    bool lossless;
    // A plain function pointer is enough because the lambdas below capture nothing.
    bool (*startsRight)(const QByteArray& bytes);
};

// Bytes 0 to 2 open the file and its first segment; after the rest of that marker and a two-byte
// length, the JFIF name stands at offset 6.
const Kind kJpeg{"jpeg", false, [](const QByteArray& b) {
                     return b.startsWith("\xff\xd8\xff") && b.mid(6, 4) == "JFIF";
                 }};
const Kind kPng{"png", true, [](const QByteArray& b) { return b.startsWith("\x89PNG\r\n\x1a\n"); }};
const Kind kBmp{"bmp", true, [](const QByteArray& b) { return b.startsWith("BM"); }};
// The length is given because the literal begins with a zero byte. Without it the array would be
// empty, and every file starts with an empty array.
const Kind kIco{"ico", true,
                [](const QByteArray& b) { return b.startsWith(QByteArray("\0\0\1\0", 4)); }};
const Kind kGif{"gif", true, [](const QByteArray& b) { return b.startsWith("GIF8"); }};
// TIFF comes in two byte orders, II with the low byte first and MM with the high byte first, so
// the number 42, the character *, changes places with the zero.
const Kind kTiff{"tiff", true, [](const QByteArray& b) {
                     return b.startsWith(QByteArray("II*\0", 4)) ||
                            b.startsWith(QByteArray("MM\0*", 4));
                 }};

// Decodes bytes by their content alone, as another program would; returns Qt's format name.
QImage decodeByContent(const QByteArray& bytes, QByteArray* format = nullptr) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // The format is asked for before read moves the buffer on from its start.
    if (format) *format = reader.format();
    return reader.read();
}

QStringList filesIn(const QTemporaryDir& dir) {
    // Hidden files are listed too, so that a leftover with a leading dot is noticed and the
    // picture named .gif is counted.
    return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
}

// Writes as the save commands do while no picture is on show: nothing of another file is
// carried over, and no file on show is checked.
class Saving : public ::testing::Test {
protected:
    QTemporaryDir dir;

    QString path(const QString& name) const { return dir.filePath(name); }
    QString picture(const QString& name, const QImage& image, const char* format) {
        const QString file = path(name);
        // The starting file is made by the test helper, not by the writer under test.
        writeBytes(file, encoded(image, format));
        return file;
    }
    WriteOutcome save(const QImage& picture, const QString& file,
                      int jpegQuality = kDefaultJpgQuality) {
        // Each save builds its own PictureWriter, so the quality passed here is the one in force
        // and nothing lasts from one save to the next.
        return PictureWriter({QString(), {}, QImage(), jpegQuality}).write(picture, file);
    }
    // What the message panel says after a write that came to outcome: the system's text of
    // the error a write failed with, nothing after a plain write.
    static QString panelText(const WriteOutcome& outcome) {
        // These checks make every caller also assert that the outcome was an ordinary one. They do
        // not return early, so the text is still handed back for comparison.
        EXPECT_NE(outcome.kind, WriteOutcome::Kind::Refused);
        EXPECT_EQ(outcome.reencodedAt, 0);
        EXPECT_FALSE(outcome.onlyFrameOnShow);
        // A null QString equals "", which is what the callers expect after a plain write.
        return outcome.kind == WriteOutcome::Kind::Failed ? platform::os::errorText(outcome.error)
                                                          : QString();
    }
};

TEST_F(Saving, EachNameIsWrittenInTheFormatItsExtensionNames) {
    struct Case {
        const char* name;
        const Kind& kind;
    };
    // Letter case does not matter, and whatever is not a known extension becomes JPEG. The whole
    // extension must match, so jpeg2 is unknown. A name that is only .gif has no extension, a dot
    // before the last backslash does not count, and a closing dot leaves the extension empty. All
    // the names differ, since the count of files at the end relies on it.
    const Case cases[] = {
        {"Bild.JPG", kJpeg},   {"Bild.Jpeg", kJpeg},
        {"Bild.jpe", kJpeg},   {"Bild.jfif", kJpeg},
        {"Bild.PNG", kPng},    {"Bild.bmp", kBmp},
        {"Bild.DIB", kBmp},    {"Bild.ico", kIco},
        {"Bild.gif", kGif},    {"Bild.tif", kTiff},
        {"Bild.TIFF", kTiff},  {"Bild.xcf", kJpeg},
        {"Bild.jpeg2", kJpeg}, {"Bild", kJpeg},
        {".gif", kJpeg},       {"C:\\Bilder.alt\\Foto", kJpeg},
        {"Bild.png.", kJpeg},
    };
    // 15 x 11 is 165 pixels, so there cannot be more than the 256 colours a GIF palette holds.
    const QImage picture = distinctPicture(15, 11); // few enough colours for GIF
    // A deep copy shares no pixels with picture, so a writer that changed them in place would be
    // caught after the loop.
    const QImage before = picture.copy();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = path(QString::fromUtf8(c.name));
        const WriteOutcome outcome = save(picture, file);
        const QByteArray bytes = readBytes(file);
        EXPECT_TRUE(c.kind.startsRight(bytes));
        QByteArray format;
        const QImage decoded = decodeByContent(bytes, &format);
        EXPECT_EQ(format, c.kind.qtFormat);
        // Stops here on a wrong size, because the pixel comparisons below need equal sizes.
        ASSERT_EQ(decoded.size(), picture.size());
        if (c.kind.lossless) {
            // Decoders may return indexed images or images with alpha, and images of different
            // formats do not compare equal, so both sides are brought to one format.
            EXPECT_EQ(decoded.convertToFormat(QImage::Format_RGB32), picture);
        } else {
            // The mean of the four channels: below 40 in the colour channels alone.
            EXPECT_LT(meanDifference(decoded, picture), 30);
        }
        EXPECT_EQ(panelText(outcome), "");
    }
    EXPECT_EQ(picture, before);
    // Nothing but the pictures themselves is left in the folder.
    EXPECT_EQ(filesIn(dir).size(), std::size(cases));
}

TEST_F(Saving, JpegQualityIsReadAtEachSave) {
    const QImage picture = distinctPicture(120, 90);
    ASSERT_TRUE(save(picture, path("fine.jpg"), 95).written());
    // A save in another format stands between the two JPEG saves, so the second quality must take
    // effect whatever was written before.
    ASSERT_TRUE(save(picture, path("between.png"), 95).written());
    ASSERT_TRUE(save(picture, path("coarse.jpg"), 10).written());
    const QByteArray fine = readBytes(path("fine.jpg"));
    const QByteArray coarse = readBytes(path("coarse.jpg"));
    // The coarse file must be less than half the fine one: at 3000 bytes, the fine one needs more
    // than 6000.
    EXPECT_LT(coarse.size() * 2, fine.size());
    // Size alone could shrink for another reason; the larger error of the coarse file shows that
    // quality was what was given up.
    EXPECT_LT(meanDifference(decodeByContent(fine), picture),
              meanDifference(decodeByContent(coarse), picture));
}

TEST_F(Saving, IconHoldsOneImageAtThePicturesOwnSize) {
    struct Case {
        int width, height;
        quint8 listedWidth, listedHeight; // 0 stands for 256, the most an icon holds
    };
    // Unequal sides reveal a swapped width and height. The listed sizes are single bytes, which is
    // why 256 appears as 0. Both 256-wide cases use the same file name, so the last one also
    // replaces an existing icon.
    const Case cases[] = {{48, 32, 48, 32}, {256, 20, 0, 20}, {256, 256, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        // The picture needs an alpha channel before setPixel, or the transparency would be lost.
        QImage picture = distinctPicture(c.width, c.height).convertToFormat(QImage::Format_ARGB32);
        picture.setPixel(1, 1, qRgba(10, 20, 30, 0)); // one transparent pixel
        const QString file = path(QStringLiteral("icon%1.ico").arg(c.width));
        ASSERT_TRUE(save(picture, file).written());
        const QByteArray bytes = readBytes(file);
        // 22 bytes are the 6-byte header and one 16-byte directory entry; the raw reads below end
        // at byte 21, so they stay inside the file.
        ASSERT_GE(bytes.size(), 22);
        const auto* b = reinterpret_cast<const uchar*>(bytes.constData());
        EXPECT_EQ(qFromLittleEndian<quint16>(b + 4), 1) << "one image";
        EXPECT_EQ(b[6], c.listedWidth);
        EXPECT_EQ(b[7], c.listedHeight);
        // The entry holds the data's length at 14 and its offset at 18. Their sum must be the
        // file's size, so the one image runs exactly to the end: offset 22 with 1000 bytes of data
        // means a file of 1022.
        EXPECT_EQ(qFromLittleEndian<quint32>(b + 18) + qFromLittleEndian<quint32>(b + 14),
                  quint32(bytes.size()));
        // QBuffer wants a pointer it could write through; opened for reading only, it leaves the
        // const bytes alone.
        QBuffer buffer(const_cast<QByteArray*>(&bytes));
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer, "ico");
        EXPECT_EQ(reader.imageCount(), 1);
        const QImage decoded = reader.read().convertToFormat(QImage::Format_ARGB32);
        ASSERT_EQ(decoded.size(), picture.size());
        // Only the alpha is compared here, since the colour beneath a fully transparent pixel is
        // not visible. The neighbour and the far corner are then compared whole, which catches a
        // shifted mask or rows in the wrong order.
        EXPECT_EQ(qAlpha(decoded.pixel(1, 1)), 0);
        EXPECT_EQ(decoded.pixel(2, 1), picture.pixel(2, 1));
        EXPECT_EQ(decoded.pixel(c.width - 1, c.height - 1),
                  picture.pixel(c.width - 1, c.height - 1));
    }
}

TEST_F(Saving, MissingFolderWritesNothingAndShowsTheSystemText) {
    const WriteOutcome outcome = save(distinctPicture(8, 8), path("nicht da/Bild.png"));
    // The save must not create the folder on its own.
    EXPECT_FALSE(QFileInfo::exists(path("nicht da")));
    EXPECT_EQ(outcome.error, ENOENT);
    EXPECT_EQ(panelText(outcome), platform::os::errorText(ENOENT));
}

TEST_F(Saving, ReadOnlyFileStaysUnwrittenAlsoForRoot) {
    const QString file = picture("Bild.png", distinctPicture(5, 5), "PNG");
    const QByteArray before = readBytes(file);
    // The folder stays writable, so swapping in a new file would succeed, and root is not held
    // back by mode bits at all. The save therefore has to heed the file's own permissions.
    ASSERT_TRUE(
        QFile::setPermissions(file, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    const WriteOutcome outcome = save(distinctPicture(9, 9), file);
    EXPECT_EQ(readBytes(file), before);
    // The wording itself is pinned here, where the other failures take theirs from errorText.
    EXPECT_EQ(panelText(outcome), "Zugriff verweigert.");
    EXPECT_EQ(filesIn(dir), QStringList{"Bild.png"});
}

TEST_F(Saving, FolderOrEmptyPictureIsRefusedWithoutAWrite) {
    // The folder's name ends in a known extension, so only its being a folder can stop the save.
    QDir(dir.path()).mkdir("Ordner.png");
    EXPECT_EQ(panelText(save(distinctPicture(4, 4), path("Ordner.png"))),
              platform::os::errorText(EISDIR));
    const WriteOutcome empty = save(QImage(), path("leer.png"));
    EXPECT_FALSE(QFileInfo::exists(path("leer.png")));
    EXPECT_EQ(panelText(empty), platform::os::errorText(EINVAL));
}

TEST_F(Saving, WriteFailingPartWayLeavesTheOriginalIntactInEveryFormat) {
    const QImage large = distinctPicture(256, 256); // as large as an icon can be
    for (const char* name : {"a.jpg", "a.png", "a.bmp", "a.ico", "a.gif", "a.tif"}) {
        SCOPED_TRACE(name);
        const QString file = path(QString::fromUtf8(name));
        // PNG bytes go under every name, because the old content only has to survive unchanged,
        // not match its extension.
        writeBytes(file, encoded(distinctPicture(6, 4), "PNG"));
        const QByteArray before = readBytes(file);
        WriteOutcome outcome;
        {
            // The limit holds for this block alone, so the checks and the removal below run
            // without it. The small original fits under 4096 bytes; the large picture must exceed
            // that in each format for the write to break off.
            FileSizeLimit limit(4096);
            outcome = save(large, file);
        }
        EXPECT_EQ(readBytes(file), before);
        EXPECT_EQ(panelText(outcome), platform::os::errorText(EFBIG));
        // Removing the original leaves the folder empty unless the failed save left something, and
        // gives the next format a clean start.
        EXPECT_TRUE(QFile::remove(file));
        EXPECT_EQ(filesIn(dir), QStringList()) << "no temporary file is left";
    }
}

TEST_F(Saving, ReplacedFileKeepsItsPermissionsOwnerAndGroup) {
    const QString file = picture("Bild.png", distinctPicture(5, 5), "PNG");
    // 0640 differs from the 0644 a new file usually gets, so a replacement with default
    // permissions would show.
    ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0640), 0);
    // Only root may give a file to another owner, so for other users the test covers the mode
    // alone.
    const bool root = ::geteuid() == 0;
    if (root) {
        ASSERT_EQ(::chown(QFile::encodeName(file).constData(), 1234, 5678), 0);
    }
    ASSERT_TRUE(save(distinctPicture(7, 7), file).written());
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &st), 0);
    // The mask keeps the setuid, setgid and sticky bits in the comparison, so none may appear.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    if (root) {
        EXPECT_EQ(st.st_uid, 1234u);
        EXPECT_EQ(st.st_gid, 5678u);
    }
    // Shows that the content really was replaced, since an untouched file would keep its
    // attributes as well.
    EXPECT_EQ(decodeByContent(readBytes(file)).size(), QSize(7, 7));
}

TEST_F(Saving, NewFileGetsTheUsualModeAndALinkIsFollowed) {
    // The mask belongs to the whole process, so it is fixed for one save and put back before any
    // assertion can leave the test. With 022, the usual 0666 becomes 0644.
    const mode_t mask = ::umask(022);
    const WriteOutcome outcome = save(distinctPicture(3, 3), path("neu.png"));
    ::umask(mask);
    ASSERT_TRUE(outcome.written());
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path("neu.png")).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);

    ASSERT_TRUE(QFile::link(path("neu.png"), path("Verweis.png")));
    ASSERT_TRUE(save(distinctPicture(6, 2), path("Verweis.png")).written());
    // Renaming a new file over the link would turn it into a plain file and leave the target old,
    // so both the link and the target's new size are checked.
    EXPECT_TRUE(QFileInfo(path("Verweis.png")).isSymLink());
    EXPECT_EQ(decodeByContent(readBytes(path("neu.png"))).size(), QSize(6, 2));
}

} // namespace
