// Damaged files of every kind the viewer reads, each kind's rows coming from its fixtures:
// reading ends at once in the failure the damage calls for, the first paint's smaller decode
// fails as well, and the file is left as it was.
#include "fixtures.h"
#include "kit/files.h"
#include "kit/kind_fixtures.h"
#include "platform/codecs/image_io.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using platform::Decoded;
using platform::KindFacts;
using platform::LoadError;

// One damaged file of one kind; index -1 for a kind that has no fixtures.
struct Row {
    platform::PictureFormat format;
    int index;
    std::string name;
};

void PrintTo(const Row& row, std::ostream* out) {
    *out << row.name;
}

std::string missingFixtures(platform::PictureFormat format) {
    return "no fixtures for kind " + kit::kindName(platform::kindForFormat(format)) +
           ": give it a good file, damaged files and a round trip in kit::fixturesFor";
}

// Every row of every kind of the kinds table.
std::vector<Row> damagedRows() {
    std::vector<Row> rows;
    for (const KindFacts& kind : platform::kKinds) {
        const kit::KindFixtures* fixtures = kit::fixturesFor(kind.format);
        if (!fixtures || fixtures->damaged.empty()) {
            rows.push_back({kind.format, -1, kit::kindName(kind) + "_has_no_fixtures"});
            continue;
        }
        for (std::size_t i = 0; i < fixtures->damaged.size(); ++i)
            rows.push_back(
                {kind.format, int(i), kit::kindName(kind) + "_" + fixtures->damaged[i].name});
    }
    return rows;
}

class DamagedFile : public ::testing::TestWithParam<Row> {
protected:
    QTemporaryDir dir;
};

TEST_P(DamagedFile, FailsAtOnceAndIsLeftAsItWas) {
    const Row& row = GetParam();
    const kit::KindFixtures* fixtures = kit::fixturesFor(row.format);
    ASSERT_TRUE(fixtures && row.index >= 0) << missingFixtures(row.format);
    const kit::DamagedFile& damaged = fixtures->damaged[std::size_t(row.index)];
    const QString file = dir.filePath(damaged.fileName);
    const QByteArray bytes = damaged.bytes(dir.path());
    writeBytes(file, bytes);

    const kit::Timed timed = kit::decodeTimed(file);
    // The first paint's decode at half the size shown, for the kinds that decode smaller.
    const platform::PictureFile read = platform::readPictureFile(file);
    const Decoded smaller =
        read.ok() ? platform::decodePictureFile(read, read.size.isValid() ? read.size / 2 : QSize())
                  : Decoded();
    const std::string detail = timed.decoded.error.detail.toStdString();
    EXPECT_EQ(readBytes(file), bytes);
    EXPECT_LT(timed.ms, 1000) << detail;
    if (damaged.mayStillDecode && timed.decoded.ok()) return;
    EXPECT_FALSE(timed.decoded.ok());
    EXPECT_TRUE(timed.decoded.image.isNull());
    if (damaged.error == LoadError::None) {
        EXPECT_NE(timed.decoded.error.kind, LoadError::None);
    } else {
        EXPECT_EQ(timed.decoded.error.kind, damaged.error) << detail;
    }
    EXPECT_FALSE(smaller.ok());
}

INSTANTIATE_TEST_SUITE_P(EveryKind, DamagedFile, ::testing::ValuesIn(damagedRows()),
                         [](const auto& info) { return info.param.name; });

// The good file each kind's damaged files are made from, and the kind itself, read well:
// the damaged rows fail for their damage alone.
class KindsGoodFile : public ::testing::TestWithParam<platform::PictureFormat> {
protected:
    QTemporaryDir dir;
};

TEST_P(KindsGoodFile, OfTheKindsFixturesDecodes) {
    const kit::KindFixtures* fixtures = kit::fixturesFor(GetParam());
    ASSERT_TRUE(fixtures) << missingFixtures(GetParam());
    const KindFacts& kind = platform::kindForFormat(GetParam());
    const QString file = dir.filePath(QStringLiteral("gut") + kind.canonicalExtension());
    writeBytes(file, fixtures->good(dir.path()));
    const Decoded decoded = platform::decodePicture(file);
    EXPECT_TRUE(decoded.ok()) << decoded.error.detail.toStdString();
    EXPECT_FALSE(decoded.image.isNull());
}

std::vector<platform::PictureFormat> everyKind() {
    std::vector<platform::PictureFormat> formats;
    for (const KindFacts& kind : platform::kKinds)
        formats.push_back(kind.format);
    return formats;
}

INSTANTIATE_TEST_SUITE_P(EveryKind, KindsGoodFile, ::testing::ValuesIn(everyKind()),
                         [](const auto& info) {
                             return kit::kindName(platform::kindForFormat(info.param));
                         });

} // namespace
