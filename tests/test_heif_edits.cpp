// Turns, mirrors and resizes of HEIC and AVIF files: turned by their properties alone where
// that is sound, whatever the layout of their data, else encoded anew through the picture
// writer, with what they carry besides their pixels, or refused with the file untouched.
#include "app/editing/picture_writer.h"
#include "app/editing/written_check.h"
#include "app/logic/picture_edits.h"
#include "fixtures.h"
#include "heif_grid_file.h"
#include "kit/pictures.h"
#include "library_kind_files.h"
#include "platform/codecs/heif/heif_boxes.h"
#include "platform/codecs/heif/heif_writer.h"
#include "platform/codecs/image_io.h"
#include "platform/codecs/image_writer.h"
#include "platform/system/os.h"

#include <QColorSpace>
#include <QtEndian>
#include <map>

using kit::meanDifference;
using namespace libkinds;

namespace {

using platform::Move;
using Kind = WriteOutcome::Kind;
using Reason = WriteOutcome::Reason;

// --- HEIF turns and mirrors by their properties alone ---

struct MoveCase {
    // Joined to the file name in the trace, so a failing turn can be told from the others of the
    // same file.
    const char* name;
    Move move;
};
// Rotations alone: a mirror is refused by heifMovedLosslessly, so adding one here would fail the
// first assertion on its result.
const MoveCase kTurns[] = {
    {"clockwise", platform::kTurnClockwise},
    {"counter-clockwise", platform::kTurnCounterClockwise},
    {"half", platform::kTurnHalf},
};

// Turns a file in memory in three ways, each from the same original bytes, and compares what it
// then shows with the original's decoded pixels turned by edits::moved. The sides differ (30 x
// 20), so a turn by a quarter that leaves the size as it was cannot pass.
TEST_F(LibraryKindEdits, HeifTurnsByPropertiesKeepTheCodedDataAndShowThePixelsTurned) {
    for (const char* name : {"plain.heic", "alpha.heic", "thumbnailed.heic", "plain.avif"}) {
        // The name selects the case: a name starting with alpha gets a source with transparency,
        // one starting with thumb gets a thumbnail through heif-enc's -t option. Renaming a file
        // here changes what is tested.
        const bool alpha = QByteArray(name).startsWith("alpha");
        const QString file = heif(QString::fromLatin1(name),
                                  alpha ? distinctWithAlpha(30, 20) : distinctPicture(30, 20),
                                  QByteArray(name).startsWith("thumb")
                                      ? QStringList{QStringLiteral("-t"), QStringLiteral("8")}
                                      : QStringList{});
        const QByteArray original = readBytes(file);
        // The reference is the decoded file, not the source picture: encoding may already have
        // changed the pixels, and that loss must not count against the turn.
        const QImage shown = heifDecoded(original);
        ASSERT_FALSE(shown.isNull()) << name;
        for (const MoveCase& c : kTurns) {
            SCOPED_TRACE(std::string(name) + " " + c.name);
            const std::optional<QByteArray> moved = platform::heifMovedLosslessly(original, c.move);
            ASSERT_TRUE(moved);
            EXPECT_EQ(mainBrand(*moved), mainBrand(original));
            // Unchanged coded data is what allows the next comparison to demand equal pixels
            // instead of a small difference.
            EXPECT_EQ(codedData(*moved), codedData(original));
            EXPECT_EQ(heifDecoded(*moved), edits::moved(shown, c.move));
            if (QByteArray(name).startsWith("thumb")) {
                // The thumbnail has to turn with the picture, or a browser of files would show it
                // lying on its side. Its expected size is the original thumbnail's, with the sides
                // swapped for a quarter turn.
                EXPECT_EQ(heifThumbnailSize(*moved),
                          platform::movedSize(c.move, heifThumbnailSize(original)));
            }
        }
    }
}

// The check is built once for a clockwise turn and then given four candidate files. It returns 0
// for the one that shows that turn and kWrittenWrong for the others.
TEST_F(LibraryKindEdits, AHeifTurnPassesItsReadingBackOnlyWhenItShowsTheTurnMeant) {
    for (const char* name : {"plain.heic", "plain.avif"}) {
        SCOPED_TRACE(name);
        const QString file = heif(QString::fromLatin1(name), smoothPicture(48, 32));
        const QByteArray original = readBytes(file);
        const platform::WrittenCheck check = written::edited(
            file, original,
            [](const QImage& frame) { return edits::moved(frame, platform::kTurnClockwise); },
            platform::kTurnClockwise);
        const auto turned = [&](Move move) {
            return platform::heifMovedLosslessly(original, move).value();
        };
        EXPECT_EQ(check(turned(platform::kTurnClockwise)), 0);
        // A clockwise and a counter-clockwise turn of 48 x 32 both give 32 x 48, so a check that
        // looked at the size alone would let this one through.
        EXPECT_EQ(check(turned(platform::kTurnCounterClockwise)), platform::kWrittenWrong);
        EXPECT_EQ(check(original), platform::kWrittenWrong) << "the picture as it was";
        EXPECT_EQ(check(original.left(original.size() / 2)), platform::kWrittenWrong);
    }
}

// Feeds each result into the next turn. Counted in clockwise quarters, the picture stands at 1, 2,
// 1, 3, 0 and 1 after the six steps, so the sequence also passes through upright, where the file
// must show the original again.
TEST_F(LibraryKindEdits, HeifTurnsOneAfterAnotherComposeWithoutPilingUpProperties) {
    const QString file = heif(QStringLiteral("steps.heic"), distinctPicture(24, 14));
    const QByteArray original = readBytes(file);
    const QImage shown = heifDecoded(original);
    QByteArray current = original;
    QImage expected = shown;
    for (const Move turn :
         {platform::kTurnClockwise, platform::kTurnClockwise, platform::kTurnCounterClockwise,
          platform::kTurnHalf, platform::kTurnClockwise, platform::kTurnClockwise}) {
        const std::optional<QByteArray> moved = platform::heifMovedLosslessly(current, turn);
        ASSERT_TRUE(moved);
        current = *moved;
        expected = edits::moved(expected, turn);
        EXPECT_EQ(heifDecoded(current), expected);
    }
    // Each of the three rotations is added once at most and then reused.
    QByteArray turned = original;
    // Eight quarters are two full rounds, so the pixels must be the original's, and the second
    // round can find the rotations the first one left in the file.
    for (int i = 0; i < 8; ++i)
        turned = platform::heifMovedLosslessly(turned, platform::kTurnClockwise).value();
    EXPECT_EQ(heifDecoded(turned), shown);
    // An irot box takes 9 bytes: 4 for its size, 4 for its type and 1 for the angle. Three
    // distinct rotations therefore allow 27 bytes of growth; a box added at each of the eight
    // turns would need 72.
    EXPECT_LE(turned.size(), original.size() + 3 * 9);
}

// The turn is stored as a property, so an orientation left in Exif could make a program that
// applies both turn the picture twice. The tag must become 1, while the camera's make and the XMP
// packet stay as they were.
TEST_F(LibraryKindEdits, HeifTurnSetsTheExifOrientationUprightAndKeepsTheRest) {
    const QString jpeg = path(QStringLiteral("camera.jpg"));
    distinctPicture(32, 16).save(jpeg, "JPEG", 95);
    run(QStringLiteral("exiv2"),
        {QStringLiteral("-M"), QStringLiteral("set Exif.Image.Orientation 6"), QStringLiteral("-M"),
         QStringLiteral("set Exif.Image.Make Luchs"), QStringLiteral("-M"),
         QStringLiteral("set Xmp.dc.title Probe"), jpeg});
    const QString file = path(QStringLiteral("camera.heic"));
    run(QStringLiteral("heif-enc"), {QStringLiteral("-o"), file, jpeg});
    const QByteArray original = readBytes(file);
    // Makes sure the tag came through heif-enc with its value 6; otherwise the 1 expected after
    // the turn could have been there from the start.
    ASSERT_EQ(exifValue(heifMetadata(original, "Exif"), "Exif.Image.Orientation"), "6");

    const std::optional<QByteArray> moved =
        platform::heifMovedLosslessly(original, platform::kTurnClockwise);
    ASSERT_TRUE(moved);
    const QByteArray exif = heifMetadata(*moved, "Exif");
    EXPECT_EQ(exifValue(exif, "Exif.Image.Orientation"), "1");
    EXPECT_EQ(exifValue(exif, "Exif.Image.Make"), "Luchs");
    // The XMP packet is stored as an item of type mime and is compared byte for byte.
    EXPECT_EQ(heifMetadata(*moved, "mime"), heifMetadata(original, "mime"));
}

TEST_F(LibraryKindEdits, HeifBoxEditLeavesToOthersWhatItCannotDoSoundly) {
    const QByteArray heic = readBytes(heif(QStringLiteral("cut.heic"), distinctPicture(16, 16)));
    // Position of the box's type; its four-byte size lies just before it. The cut at meta + 40
    // thus ends 36 bytes behind the type, and the last case replaces the bytes from meta - 4 to
    // meta with a size of 0x7F000000, about two thousand million bytes.
    const qsizetype meta = heic.indexOf("meta");
    const struct {
        const char* name;
        QByteArray file;
    } cases[] = {
        {"nothing", QByteArray()},
        {"a PNG", encoded(distinctPicture(4, 4), "PNG")},
        {"a file cut inside its meta box", heic.left(meta + 40)},
        {"a meta box larger than the file",
         heic.left(meta - 4) + QByteArray("\x7F\0\0\0", 4) + heic.mid(meta)},
    };
    for (const auto& c : cases)
        EXPECT_FALSE(platform::heifMovedLosslessly(c.file, platform::kTurnClockwise)) << c.name;
    // Readers differ in which way a mirror property goes: a mirror is encoded anew.
    EXPECT_FALSE(platform::heifMovedLosslessly(heic, platform::kMirrorHorizontal));
    EXPECT_FALSE(platform::heifMovedLosslessly(heic, platform::kMirrorVertical));
}

// --- HEIF turns of files laid out in other ways ---

using heif_grid::be;
using heif_grid::box;
using heif_grid::boxIn;

// Transformative properties of a picture, applied in the order its item lists them.
QByteArray irot(int anticlockwiseQuarters) {
    // The angle counts anticlockwise, against the direction of kTurnClockwise: irot(1) is a
    // quarter to the left and irot(3) a quarter to the right.
    return box("irot", be(quint64(anticlockwiseQuarters), 1));
}
QByteArray imir(int axis) {
    return box("imir", be(quint64(axis), 1));
}
// A crop to width x height whose centre lies (dx, dy) from the picture's.
QByteArray clap(int width, int height, qint32 dx, qint32 dy) {
    // Each value is a numerator over 1, four bytes apiece. Offsets go through quint32 so that a
    // negative one keeps its two's complement form: -6 is written as FFFFFFFA. On the 64 x 64
    // tile, clap(40, 24, -6, 4) keeps columns 6 to 45 and rows 24 to 47.
    const auto fraction = [](quint64 numerator) { return be(numerator, 4) + be(1, 4); };
    return box("clap", fraction(quint64(width)) + fraction(quint64(height)) +
                           fraction(quint32(dx)) + fraction(quint32(dy)));
}
// Entries of the data references: this file, and another file.
const QByteArray kThisFile = box("url ", be(1, 4));
// Flags of 1 say that the data are in the same file and no location follows; flags of 0 are
// followed by one. The length 21 takes in the string's closing zero, which the box needs.
const QByteArray kOtherFile = box("url ", be(0, 4) + QByteArray("file:///picture.hevc", 21));

// How a HEIC of one coded picture is laid out.
struct HeicLayout {
    // heicOf stores these behind the two properties it takes from the tile, so the first has index
    // 3.
    QList<QByteArray> transforms{};     // in the order they apply
    QList<QByteArray> dataReferences{}; // dref's entries; no dinf when there are none
    // Counts from 1 into dataReferences; 0 means this file without any entry. heicOf writes the
    // number unchecked, which lets a case point at an entry that does not exist.
    quint64 reference = 0;              // iloc's data reference index
    int method = 0; // iloc's construction: 0 in mdat behind meta, 1 in idat behind iprp,
                    // 2 from another item
};

// A HEIC whose one item is the coded tile of encoded, a HEIC of a one-tile grid as
// heif-enc writes it, with the tile's decoder set-up and size, laid out as layout says.
QByteArray heicOf(const QByteArray& encoded, const HeicLayout& layout) {
    // boxIn returns the box with its header, so the 8 bytes of size and type are dropped to leave
    // the coded data.
    const QByteArray data = boxIn(encoded, "mdat").mid(8);
    QByteArray ipco = boxIn(encoded, "hvcC") + boxIn(encoded, "ispe");
    // One entry, for item 1: the number of properties, then a byte for each, with the top bit
    // marking it essential and the rest its index from 1 in ipco. For irot(1), imir(0) this gives
    // 4, 81, 02, 83, 84 in hex: decoder set-up, size, rotation, mirror. The order in ipco and the
    // order here must stay in step.
    QByteArray ipma = be(0, 4) + be(1, 4) + be(1, 2) +
                      be(quint64(2 + layout.transforms.size()), 1) + be(0x81, 1) + be(2, 1);
    for (qsizetype i = 0; i < layout.transforms.size(); ++i) {
        ipco += layout.transforms[i];
        ipma += be(0x80 | quint64(3 + i), 1);
    }
    const QByteArray iprp = box("iprp", box("ipco", ipco) + box("ipma", ipma));
    const QByteArray hdlr = box("hdlr", be(0, 8) + "pict" + QByteArray(13, 0));
    const QByteArray pitm = box("pitm", be(0, 4) + be(1, 2));
    const QByteArray iinf = box("iinf", be(0, 4) + be(1, 2) +
                                            box("infe", be(0x02000000, 4) + be(1, 2) + be(0, 2) +
                                                            "hvc1" + QByteArray(1, 0)));
    const QByteArray dinf =
        layout.dataReferences.isEmpty()
            ? QByteArray()
            : box("dinf", box("dref", be(0, 4) + be(quint64(layout.dataReferences.size()), 4) +
                                          layout.dataReferences.join()));
    const QByteArray idat = layout.method == 1 ? box("idat", data) : QByteArray();
    // Builds the whole meta box for a given data offset. The offset takes four bytes whatever its
    // value, so the box's size does not depend on it and can be measured with an offset of 0
    // first.
    const auto metaWith = [&](quint64 offset) {
        // Version 1, the first with a construction method. 0x4400 sets four-byte offsets and
        // lengths with no base offset; then come one item with id 1, its method, its data
        // reference, and one extent of offset and length.
        const QByteArray iloc =
            box("iloc", be(0x01000000, 4) + be(0x4400, 2) + be(1, 2) + be(1, 2) +
                            be(quint64(layout.method), 2) + be(layout.reference, 2) + be(1, 2) +
                            be(offset, 4) + be(quint64(data.size()), 4));
        return box("meta", be(0, 4) + hdlr + pitm + iloc + iinf + dinf + iprp + idat);
    };
    const QByteArray ftyp = box("ftyp", QByteArray("heic") + be(0, 4) + "mif1heic");
    // With method 1 the offset counts from the start of idat's content, so it is 0 wherever the
    // box lies in the file.
    if (layout.method == 1) return ftyp + metaWith(0);
    // The data start behind ftyp, meta and the 8 bytes of mdat's own header. Method 2 takes this
    // way too: its data lie in mdat, though iloc says they come from another item.
    const QByteArray meta = metaWith(quint64(ftyp.size() + metaWith(0).size() + 8));
    return ftyp + meta + box("mdat", data);
}

struct LayoutCase {
    const char* name;
    HeicLayout layout;
    // Read by the test of refusals; the test of turns runs its own sequence and ignores it.
    Move edit = platform::kTurnClockwise;
};

// A turn after a mirror equals the opposite turn before it. For irot(1), imir(0), turning the
// shown picture clockwise therefore means irot(2) in front of the mirror, not irot(0); a mirror
// listed first leaves the direction as it is. The four turns add up to three clockwise quarters,
// with the pixels compared after each.
TEST_F(LibraryKindEdits, HeifTurnsChangeOnlyTheRotationWhereverTheDataLieAndHoweverItIsMirrored) {
    const LayoutCase cases[] = {
        {"data behind a self-contained data reference",
         {.dataReferences = {kThisFile}, .reference = 1}},
        {"data behind the second data reference",
         {.transforms = {irot(2)}, .dataReferences = {kOtherFile, kThisFile}, .reference = 2}},
        {"data in idat behind the properties", {.transforms = {irot(1)}, .method = 1}},
        {"turned, then mirrored about the vertical axis", {.transforms = {irot(1), imir(0)}}},
        {"turned, then mirrored about the horizontal axis", {.transforms = {irot(3), imir(1)}}},
        {"mirrored, then turned", {.transforms = {imir(1), irot(1)}}},
        {"mirrored only", {.transforms = {imir(0)}}},
        {"cropped, turned and mirrored", {.transforms = {clap(40, 24, -6, 4), irot(1), imir(0)}}},
        {"cropped and mirrored",
         {.transforms = {clap(40, 24, 6, -4), imir(1)},
          .dataReferences = {kThisFile},
          .reference = 1}},
    };
    const QByteArray encoded =
        readBytes(heif(QStringLiteral("tile.heic"), distinctPicture(64, 64)));
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray original = heicOf(encoded, c.layout);
        const char* coded = c.layout.method == 1 ? "idat" : "mdat";
        QImage expected = heifDecoded(original);
        ASSERT_FALSE(expected.isNull());
        QByteArray current = original;
        for (const Move turn : {platform::kTurnClockwise, platform::kTurnClockwise,
                                platform::kTurnHalf, platform::kTurnCounterClockwise}) {
            const std::optional<QByteArray> moved = platform::heifMovedLosslessly(current, turn);
            ASSERT_TRUE(moved);
            current = *moved;
            expected = edits::moved(expected, turn);
            EXPECT_EQ(boxIn(current, coded), boxIn(original, coded));
            EXPECT_EQ(heifDecoded(current), expected);
            for (const QByteArray& transform : c.layout.transforms) {
                // Bytes 4 to 7 of a box are its type. The rotation may change, but a crop or
                // mirror must be found again byte for byte.
                if (transform.mid(4, 4) != "irot") {
                    EXPECT_TRUE(current.contains(transform));
                }
            }
        }
    }
}

TEST_F(LibraryKindEdits, HeifEditThatCannotFollowTheDataOrKeepTheCropIsRefusedAndTheFileUntouched) {
    // The first four give no data that can be followed within the file. In the fifth, the crop is
    // measured on the picture already turned, so changing the rotation before it would cut out
    // another area. In the last, a mirror needs encoding anew, which the writer must refuse as
    // well for a cropped picture.
    const LayoutCase cases[] = {
        {"data in another file", {.dataReferences = {kOtherFile}, .reference = 1}},
        {"a data reference with no entry", {.dataReferences = {kThisFile}, .reference = 2}},
        {"a data reference without data references", {.reference = 46080}},
        {"data built from another item", {.method = 2}},
        {"a rotation before a crop", {.transforms = {irot(1), clap(40, 24, 0, 0)}}},
        {"a mirror of a cropped picture",
         {.transforms = {clap(40, 24, 0, 0)}},
         platform::kMirrorHorizontal},
    };
    const QByteArray encoded =
        readBytes(heif(QStringLiteral("tile.heic"), distinctPicture(64, 64)));
    const QString file = path(QStringLiteral("refused.heic"));
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray original = heicOf(encoded, c.layout);
        EXPECT_FALSE(platform::heifMovedLosslessly(original, c.edit));
        writeBytes(file, original);
        // The writer has a picture in hand that it could encode, 8 x 8 and unlike the file's. It
        // must still refuse rather than fall back on that, and leave the bytes on disk as they
        // were.
        const WriteOutcome outcome = writerOf(file, distinctPicture(8, 8)).move(c.edit, file);
        EXPECT_EQ(outcome.kind, Kind::Refused);
        EXPECT_EQ(outcome.reason, Reason::KindNotWritable);
        EXPECT_EQ(readBytes(file), original);
    }
}

// --- Through the picture writer ---

TEST_F(LibraryKindEdits, HeifEditsThroughTheWriterStayHeifTurnedLosslesslyElseEncodedAnew) {
    // Three edits follow one another on the same file: a turn without encoding, then a mirror and
    // a resize that encode. Each is compared with the picture decoded after the edit before it, so
    // the losses of two encodings do not add up in one comparison.
    for (const char* name : {"photo.heic", "photo.avif"}) {
        SCOPED_TRACE(name);
        QImage picture = smoothPicture(40, 30);
        picture.setColorSpace(QColorSpace::DisplayP3);
        const QString file = heif(QString::fromLatin1(name), picture);
        const QByteArray original = readBytes(file);
        // Without a profile at the start, the later comparisons of profiles would hold between two
        // empty ones.
        ASSERT_FALSE(heifIcc(original).isEmpty());
        const QImage shown = heifDecoded(original);

        const WriteOutcome turn = writerOf(file, shown).move(platform::kTurnClockwise, file);
        ASSERT_TRUE(turn.written());
        // A quality of 0 reports that nothing was encoded; the mirror below reports the quality
        // and format it used.
        EXPECT_EQ(turn.reencodedAt, 0);
        const QByteArray turned = readBytes(file);
        EXPECT_EQ(codedData(turned), codedData(original));
        const QImage upright = heifDecoded(turned);
        EXPECT_EQ(upright, edits::moved(shown, platform::kTurnClockwise));

        const WriteOutcome mirror = writerOf(file, upright).move(platform::kMirrorHorizontal, file);
        ASSERT_TRUE(mirror.written());
        EXPECT_EQ(mirror.reencodedAt, platform::kHeifReencodeQuality);
        EXPECT_EQ(mirror.reencodedAs, QByteArray(name).endsWith(".avif")
                                          ? platform::PictureFormat::Avif
                                          : platform::PictureFormat::Heif);
        const QByteArray mirrored = readBytes(file);
        EXPECT_EQ(mainBrand(mirrored), mainBrand(original));
        const QImage flipped = heifDecoded(mirrored);
        // Encoding loses a little, so the mirrored picture is held to a mean difference instead of
        // equality.
        EXPECT_LT(meanDifference(flipped, edits::moved(upright, platform::kMirrorHorizontal)), 4);
        EXPECT_EQ(heifIcc(mirrored), heifIcc(original));

        // The turned picture is 30 x 40, so 15 x 20 halves it and keeps its proportions.
        ASSERT_TRUE(writerOf(file, flipped).resize({15, 20}).written());
        const QByteArray resized = readBytes(file);
        EXPECT_EQ(mainBrand(resized), mainBrand(original));
        EXPECT_LT(meanDifference(heifDecoded(resized), edits::resized(flipped, {15, 20})), 4);
        EXPECT_EQ(heifIcc(resized), heifIcc(original));
    }
}

// The writer is handed one decoded picture, so encoding the file anew from it would lose the
// second. A turn by properties leaves both in place.
TEST_F(LibraryKindEdits, AHeifOfSeveralPicturesIsTurnedByPropertiesButNotEncodedAnew) {
    const QString first = path(QStringLiteral("first.png"));
    const QString second = path(QStringLiteral("second.png"));
    distinctPicture(16, 12).save(first, "PNG");
    smoothPicture(16, 12).save(second, "PNG");
    const QString file = path(QStringLiteral("burst.heic"));
    run(QStringLiteral("heif-enc"), {QStringLiteral("-o"), file, first, second});
    const QImage shown = heifDecoded(readBytes(file));

    ASSERT_TRUE(writerOf(file, shown).move(platform::kTurnClockwise, file).written());
    const QByteArray turned = readBytes(file);
    HeifContext heif(turned);
    EXPECT_EQ(heif_context_get_number_of_top_level_images(heif.context.get()), 2);
    EXPECT_EQ(heifDecoded(turned), edits::moved(shown, platform::kTurnClockwise));

    const PictureWriter writer = writerOf(file, heifDecoded(turned));
    // Both edits are carried out before the loop's first expectation, and the file is compared
    // once after them.
    for (const WriteOutcome& outcome :
         {writer.move(platform::kMirrorHorizontal, file), writer.resize({8, 6})}) {
        EXPECT_EQ(outcome.kind, Kind::Refused);
        EXPECT_EQ(outcome.reason, Reason::KindNotWritable);
    }
    EXPECT_EQ(readBytes(file), turned);
}

} // namespace
