// The writer of the picture on show, without a window: each edit's outcome, and the file on
// disk after it.
#include "app/editing/picture_writer.h"
#include "fixtures.h"
#include "platform/codecs/image_io.h"
#include "platform/system/safe_write.h"

#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>

namespace {

using Kind = WriteOutcome::Kind;
using Reason = WriteOutcome::Reason;

struct WriterCase {
    const char* name;
    std::function<void(const QString& file)> before;    // done to the file before it is shown
    std::function<void(const QString& file)> meanwhile; // done to it while it is shown
    std::function<WriteOutcome(const PictureWriter&, const QString&)> edit;
    Kind kind;
    Reason reason;
    int error;
    QSize onDisk; // the picture in the file afterwards
};

void touch(const QString& file) {
    const timespec times[2] = {{1'000'000, 0}, {1'000'000, 0}};
    ::utimensat(AT_FDCWD, platform::os::nativePath(file).constData(), times, 0);
}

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
        const QImage picture = distinctPicture(9, 6);
        writeBytes(file, encoded(picture, "PNG"));
        if (c.before) c.before(file);
        const PictureWriter writer({file, platform::stampOf(file), picture, 90});
        if (c.meanwhile) c.meanwhile(file);
        const WriteOutcome outcome = c.edit(writer, file);
        EXPECT_EQ(outcome.kind, c.kind);
        EXPECT_EQ(outcome.reason, c.reason);
        EXPECT_EQ(outcome.error, c.error);
        EXPECT_EQ(platform::decodePicture(file).image.size(), c.onDisk);
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
    }
}

TEST(PictureWriter, ACopyIsWrittenWhateverBecameOfTheFileOnShow) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("Bild.png"));
    const QImage picture = distinctPicture(9, 6);
    writeBytes(file, encoded(picture, "PNG"));
    const PictureWriter writer({file, platform::stampOf(file), picture, 90});
    touch(file);
    const QString copy = dir.filePath(QStringLiteral("Kopie.bmp"));
    EXPECT_TRUE(writer.saveCopy(copy).written());
    EXPECT_EQ(platform::decodePicture(copy).image.size(), QSize(9, 6));
    EXPECT_EQ(writer.saveCopy(file).reason, Reason::ChangedMeanwhile)
        << "but never over a changed file on show";
}

} // namespace
