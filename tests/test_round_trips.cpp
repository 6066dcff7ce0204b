// Every kind the viewer writes, each row coming from the kind's fixtures: a picture of known
// pixels written through the real writer is a file of its kind, and reads back within the
// kind's loss through the viewer's reader and through another decoder of the kind.
#include "fixtures.h"
#include "kit/kind_fixtures.h"
#include "kit/pictures.h"
#include "platform/codecs/image_io.h"
#include "platform/codecs/image_writer.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <vector>

namespace {

using platform::KindFacts;
using platform::PictureFormat;

// Takes the writable formats out of the kind table and runs one parameterised test on each. The
// test writes the fixtures' picture into a temporary folder, checks how the file starts, then
// decodes it with the viewer's reader and with a reference decoder. Both results are held to the
// same loss, so a writer and reader that share a mistake still fail against the reference.
std::vector<PictureFormat> writableKinds() {
    std::vector<PictureFormat> formats;
    for (const KindFacts& kind : platform::kKinds)
        if (kind.writable) formats.push_back(kind.format);
    return formats;
}

class RoundTrip : public ::testing::TestWithParam<PictureFormat> {
protected:
    QTemporaryDir dir;
};

TEST_P(RoundTrip, ReadsBackWithinTheKindsLoss) {
    const KindFacts& kind = platform::kindForFormat(GetParam());
    const kit::KindFixtures* fixtures = kit::fixturesFor(GetParam());
    // The pointer is tested before it is used, and the assertion leaves the test before the
    // reference below is bound to the fixtures.
    ASSERT_TRUE(fixtures && !fixtures->roundTrip.picture.isNull())
        << "no fixtures for kind " << kit::kindName(kind)
        << ": give it a round trip in kit::fixturesFor";
    const kit::RoundTrip& trip = fixtures->roundTrip;
    if (platform::pictureKind(GetParam()).keepsPixels()) {
        EXPECT_EQ(trip.loss, 0) << "a kind that keeps its pixels is held to them";
    }

    const QString file = dir.filePath(QStringLiteral("Bild") + kind.canonicalExtension());
    ASSERT_EQ(platform::writePicture(trip.picture, file, GetParam(), 90), 0);
    QByteArray start = readBytes(file).left(16);
    // A shorter file is padded with zero bytes, so the mark check has 16 bytes to read.
    start.resize(16, '\0');
    if (!kind.marks.empty()) {
        EXPECT_TRUE(platform::carriesMark(start.constData(), kind)) << "a file of its kind";
    }

    const platform::Decoded decoded = platform::decodePicture(file);
    ASSERT_TRUE(decoded.ok()) << decoded.error.detail.toStdString();
    ASSERT_EQ(decoded.image.size(), trip.picture.size());
    const QImage reference = kit::referenceDecoded(file);
    ASSERT_EQ(reference.size(), trip.picture.size());
    // Without loss a single differing pixel fails; with loss only the average counts, so single
    // pixels may stray further.
    if (trip.loss == 0) {
        EXPECT_EQ(kit::largestDifference(decoded.image, trip.picture), 0);
        EXPECT_EQ(kit::largestDifference(reference, trip.picture), 0);
    } else {
        EXPECT_LE(kit::meanDifference(decoded.image, trip.picture), trip.loss);
        EXPECT_LE(kit::meanDifference(reference, trip.picture), trip.loss);
    }
}

INSTANTIATE_TEST_SUITE_P(EveryWrittenKind, RoundTrip, ::testing::ValuesIn(writableKinds()),
                         [](const auto& info) {
                             return kit::kindName(platform::kindForFormat(info.param));
                         });

} // namespace
