// The writer of the picture on show, without a window: each edit's outcome, and the file on
// disk after it.
#include "app/editing/picture_writer.h"
#include "app/editing/written_check.h"
#include "fixtures.h"
#include "kit/pictures.h"
#include "platform/codecs/image_io.h"
#include "platform/codecs/image_writer.h"
#include "platform/codecs/jpeg/jpeg_transform.h"
#include "platform/system/safe_write.h"

#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>

namespace {

using Kind = WriteOutcome::Kind;
using Reason = WriteOutcome::Reason;

// One edit of a 9 x 6 PNG and the result it must have. The two hooks differ only in when they run:
// before comes ahead of the stamp given to the writer, so its change belongs to the known state,
// while meanwhile comes after it and makes the stamp stale. A null hook is skipped.
struct WriterCase {
    const char* name;
    std::function<void(const QString& file)> before;    // done to the file before it is shown
    std::function<void(const QString& file)> meanwhile; // done to it while it is shown
    std::function<WriteOutcome(const PictureWriter&, const QString&)> edit;
    Kind kind;
    Reason reason;
    // The errno expected, or 0 where the outcome carries no system reason, which includes a Failed
    // resize that is simply too large.
    int error;
    QSize onDisk; // the picture in the file afterwards
};

// Makes the file look changed without altering its bytes: only the times move, to a fixed moment
// in January 1970 that cannot equal that of a file just written. A refusal after this therefore
// rests on the time stamp, not on size or content.
void touch(const QString& file) {
    // The first entry is the access time and the second the modification time, each as seconds and
    // nanoseconds.
    const timespec times[2] = {{1'000'000, 0}, {1'000'000, 0}};
    ::utimensat(AT_FDCWD, platform::os::nativePath(file).constData(), times, 0);
}

// Takes write permission from the file but not from its folder, where a rename over the file would
// still succeed. The EACCES expected in the table thus depends on the file's own mode being
// respected. A user whom mode bits do not bind, such as root, would not meet it.
void readOnly(const QString& file) {
    ::chmod(platform::os::nativePath(file).constData(), 0444);
}

using Edit = std::function<WriteOutcome(const PictureWriter&, const QString& file)>;
const Edit kTurn = [](const PictureWriter& w, const QString& f) {
    return w.move(platform::kTurnClockwise, f);
};
const Edit kMirror = [](const PictureWriter& w, const QString& f) {
    return w.move(platform::kMirrorVertical, f);
};
// Captures size by value because the returned function is kept in the static table and runs long
// after this call has ended.
Edit resizeTo(QSize size) {
    return [size](const PictureWriter& w, const QString&) { return w.resize(size); };
}

// clang-format off
const WriterCase kCases[] = {
    {"a turn is written", nullptr, nullptr, kTurn, Kind::Written, Reason::None, 0, {6, 9}},
    {"a turn of a file changed meanwhile is refused", nullptr, touch, kTurn,
     Kind::Refused, Reason::ChangedMeanwhile, 0, {9, 6}},
    {"a resize of a file changed meanwhile is refused", nullptr, touch, resizeTo({3, 2}),
     Kind::Refused, Reason::ChangedMeanwhile, 0, {9, 6}},
    {"a mirror of a read-only file fails with the system's reason", readOnly, nullptr, kMirror,
     Kind::Failed, Reason::None, EACCES, {9, 6}},
    {"a resize too large to make fails before anything is written", nullptr, nullptr,
     resizeTo({100000, 100000}), Kind::Failed, Reason::None, 0, {9, 6}},
    {"a resize is written", nullptr, nullptr, resizeTo({3, 2}), Kind::Written, Reason::None, 0,
     {3, 2}},
};
// clang-format on

TEST(PictureWriter, EachEditEndsInOneOutcomeAndTheFileShowsIt) {
    for (const WriterCase& c : kCases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("Bild.png"));
        // The sides differ so that a turn shows in the size alone: 9 x 6 becomes 6 x 9. A mirror
        // leaves the size as it is.
        const QImage picture = distinctPicture(9, 6);
        writeBytes(file, encoded(picture, "PNG"));
        if (c.before) c.before(file);
        // The stamp must be taken here, between the two hooks. Taken after meanwhile, it would
        // already match the touched file and the ChangedMeanwhile cases could not be refused.
        const PictureWriter writer({file, platform::stampOf(file), picture, 90});
        if (c.meanwhile) c.meanwhile(file);
        const WriteOutcome outcome = c.edit(writer, file);
        EXPECT_EQ(outcome.kind, c.kind);
        EXPECT_EQ(outcome.reason, c.reason);
        EXPECT_EQ(outcome.error, c.error);
        EXPECT_EQ(platform::decodePicture(file).image.size(), c.onDisk);
        // One entry means the picture alone is left, whatever the outcome. Hidden files are
        // counted too, so a temporary file with a leading dot would be noticed.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
    }
}

TEST(PictureWriter, ACopyIsWrittenWhateverBecameOfTheFileOnShow) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("Bild.png"));
    const QImage picture = distinctPicture(9, 6);
    writeBytes(file, encoded(picture, "PNG"));
    const PictureWriter writer({file, platform::stampOf(file), picture, 90});
    // The stamp held by the writer is stale from here on. That must not stop a copy to another
    // path, but it must stop a copy whose target is the file on show itself.
    touch(file);
    const QString copy = dir.filePath(QStringLiteral("Kopie.bmp"));
    EXPECT_TRUE(writer.saveCopy(copy).written());
    EXPECT_EQ(platform::decodePicture(copy).image.size(), QSize(9, 6));
    EXPECT_EQ(writer.saveCopy(file).reason, Reason::ChangedMeanwhile)
        << "but never over a changed file on show";
}

// What a write over the file on show may put there: the check reads the new bytes as the
// viewer reads the file and lets only the picture meant through.
struct ReadBackCase {
    const char* name;
    // Serves twice: as the extension in the path given to the check and as the format name given
    // to the encoder.
    const char* format; // of the file on show, named by its extension
    QSize size;
    // None demands the exact pixels back, while Coded allows for what JPEG coding changes.
    written::Loss loss;
    // Makes the bytes that are supposedly written. It receives the picture meant, so a case can
    // spoil the picture, the encoding or the format separately.
    std::function<QByteArray(const QImage& meant, const char* format)> bytes;
    bool passes;
};

QByteArray meantBytes(const QImage& meant, const char* format) {
    return encoded(meant, format, 90);
}

// Keeps the size and flips left and right, so a check that compared only dimensions would let it
// through.
QImage otherPicture(QSize size) {
    QImage other = distinctPicture(size.width(), size.height()).mirrored(true, false);
    return other;
}

// clang-format off
const ReadBackCase kReadBack[] = {
    {"a PNG of the picture meant passes", "png", {40, 40}, written::Loss::None,
     meantBytes, true},
    {"a PNG cut off in the middle is refused", "png", {40, 40}, written::Loss::None,
     [](const QImage& m, const char* f) { return meantBytes(m, f).left(300); }, false},
    {"no bytes at all are refused", "png", {40, 40}, written::Loss::None,
     [](const QImage&, const char*) { return QByteArray(); }, false},
    {"a PNG of the picture turned the other way is refused", "png", {40, 40},
     written::Loss::None,
     [](const QImage& m, const char* f) { return meantBytes(m.mirrored(true, true), f); }, false},
    {"a PNG of another size is refused", "png", {40, 40}, written::Loss::None,
     [](const QImage& m, const char* f) { return meantBytes(m.copy(0, 0, 40, 39), f); }, false},
    {"a BMP of another picture is refused", "bmp", {40, 40}, written::Loss::None,
     [](const QImage& m, const char* f) { return meantBytes(otherPicture(m.size()), f); },
     false},
    {"a JPEG of the picture meant passes within its loss", "jpg", {40, 40},
     written::Loss::Coded, meantBytes, true},
    {"a JPEG at the lowest quality still passes", "jpg", {40, 40}, written::Loss::Coded,
     [](const QImage& m, const char*) { return encoded(m, "JPEG", 1); }, true},
    {"a large JPEG is read back small and passes", "jpg", {800, 640}, written::Loss::Coded,
     meantBytes, true},
    {"a large JPEG of the picture mirrored is refused", "jpg", {800, 640}, written::Loss::Coded,
     [](const QImage& m, const char* f) { return meantBytes(m.mirrored(true, false), f); },
     false},
    {"a JPEG with a PNG inside is refused", "jpg", {40, 40}, written::Loss::Coded,
     [](const QImage& m, const char*) { return encoded(m, "PNG"); }, false},
};
// clang-format on

TEST(WrittenCheck, OnlyBytesThatReadAsThePictureMeantPass) {
    for (const ReadBackCase& c : kReadBack) {
        SCOPED_TRACE(c.name);
        // A photo-like picture for the large ones: smooth areas, as a JPEG expects.
        QImage meant = distinctPicture(c.size.width(), c.size.height());
        // For 800 x 640 the picture is first shrunk to 50 x 40 and then smoothly enlarged again,
        // which leaves no hard pixel edges. The 40 x 40 cases keep their sharp pixels.
        if (c.size.width() > 100)
            meant = meant.scaled(c.size / 16)
                        .scaled(c.size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        // The file is never created. The bytes go straight to the check, so the path contributes
        // nothing but its name.
        const QString path = QStringLiteral("/nirgends/Bild.") + QLatin1String(c.format);
        const int result = written::picture(path, meant, c.loss)(c.bytes(meant, c.format));
        EXPECT_EQ(result, c.passes ? 0 : platform::kWrittenWrong);
    }
}

// A kind that keeps every pixel is read back in full, even where its decoder makes a
// smaller picture: averaged, pixels swapped in pairs look the same.
TEST(WrittenCheck, ALargePngIsReadBackInFull) {
    const QImage meant = kit::noise(512, 7);
    // Format_RGB32 stores each pixel as one 32-bit QRgb, which the cast of the scan line below
    // relies on.
    QImage swapped = meant.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < swapped.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(swapped.scanLine(y));
        // Pixels a b c d become b a d c, so the mean of each pair stays the same and a half-width
        // reading could not tell the pictures apart. The bound x + 1 keeps the swap inside the
        // line if the width is odd.
        for (int x = 0; x + 1 < swapped.width(); x += 2)
            std::swap(line[x], line[x + 1]);
    }
    const QString path = QStringLiteral("/nirgends/Bild.png");
    EXPECT_EQ(written::picture(path, meant, written::Loss::None)(encoded(meant, "PNG")), 0);
    EXPECT_EQ(written::picture(path, meant, written::Loss::None)(encoded(swapped, "PNG")),
              platform::kWrittenWrong);
}

TEST(WrittenCheck, AJpegMovedWithoutLossPassesAndItsOldBytesDoNot) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("Foto.jpg"));
    // Both sides are multiples of 16, so the JPEG consists of whole blocks and can be turned or
    // mirrored without a partial block at an edge.
    const QImage photo =
        distinctPicture(64, 48).scaled(1024, 768, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const QByteArray old = encoded(photo, "JPEG", 90);
    // The half turn and the mirror keep 1024 x 768, so there the old bytes can be refused only for
    // their content. The quarter turn changes the size as well.
    for (const platform::Move move :
         {platform::kTurnClockwise, platform::kTurnHalf, platform::kMirrorVertical}) {
        const std::optional<platform::TransformedJpeg> moved =
            platform::transformJpegLosslessly(old, move);
        ASSERT_TRUE(moved);
        // The check is built from the old bytes and the move, not from the transformed result, so
        // it judges that result independently.
        const platform::WrittenCheck check = written::moved(file, old, move);
        EXPECT_EQ(check(moved->file), 0);
        EXPECT_EQ(check(old), platform::kWrittenWrong) << "the picture as it was";
    }
}

TEST(PictureWriter, AWriteThatDoesNotReadBackAsMeantLeavesTheFileAsItWas) {
    const struct {
        const char* name;
        const char* file;
        platform::PictureFormat format;
        Edit edit;
    } cases[] = {
        {"a turn of a PNG", "Bild.png", platform::PictureFormat::Png, kTurn},
        {"a resize of a PNG", "Bild.png", platform::PictureFormat::Png, resizeTo({3, 2})},
        {"a turn of a JPEG moved without loss", "Bild.jpg", platform::PictureFormat::Jpeg, kTurn},
        {"a mirror of a GIF", "Bild.gif", platform::PictureFormat::Gif, kMirror},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString file = dir.filePath(QLatin1String(c.file));
        // A turn makes this 8 x 16, the very size of the wrong picture below, so in the turn cases
        // only the pixels can give the mismatch away. The resize and the mirror differ from it in
        // size too.
        const QImage picture = distinctPicture(16, 8);
        ASSERT_EQ(platform::writePicture(picture, file, c.format, 90), 0);
        const QByteArray before = readBytes(file);
        // The real check, but against a picture other than the one written.
        const platform::WrittenCheck wrong =
            written::picture(file, otherPicture({8, 16}), written::Loss::None);
        // The second argument puts this check in place of the writer's own, which makes a correct
        // write look wrong. The stamp is current, so ChangedMeanwhile cannot be the reason for the
        // refusal.
        const PictureWriter writer({file, platform::stampOf(file), picture, 90}, wrong);
        const WriteOutcome outcome = c.edit(writer, file);
        EXPECT_EQ(outcome.kind, Kind::Refused);
        EXPECT_EQ(outcome.reason, Reason::WrittenWrong);
        // Comparing bytes rather than pixels also rules out that the old picture was merely
        // encoded afresh.
        EXPECT_EQ(readBytes(file), before);
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
                  QStringList{QLatin1String(c.file)})
            << "no temporary file is left";
    }
}

TEST(PictureWriter, NewBytesThatDoNotDecodeReplaceNothing) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("Bild.png"));
    writeBytes(file, encoded(distinctPicture(9, 6), "PNG"));
    const QByteArray before = readBytes(file);
    const platform::FileStamp stamp = platform::stampOf(file);
    // The callback writes all 9 bytes of the text and returns 0, and the stamp matches the file.
    // Neither step gives a reason to stop, so the error must come from reading the bytes back.
    const int error = platform::writeFile(
        file, [](QIODevice& device) { return device.write("kein Bild") == 9 ? 0 : EIO; },
        {&stamp, written::picture(file, distinctPicture(6, 9), written::Loss::None)});
    EXPECT_EQ(error, platform::kWrittenWrong);
    EXPECT_EQ(readBytes(file), before);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"Bild.png"});
}

} // namespace
