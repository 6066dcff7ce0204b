// Turns, mirrors and resizes of WebP and JPEG XL files: each is written back as its own kind,
// moved as asked, with every frame and what it carries besides its pixels, or refused with
// the file untouched; and copies of any library kind as JPEG or PNG carry the file's own
// metadata.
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

// --- WebP and JPEG XL through the writer ---

using WriterEdit = std::function<WriteOutcome(const PictureWriter&, const QString&)>;
// Pairs an edit made through the writer with the same edit done in memory. The expected function
// is given the picture decoded before the edit, so the file is compared with a picture that never
// passed through the writer.
struct EditCase {
    const char* name;
    WriterEdit edit;
    std::function<QImage(const QImage&)> expected;
};
const EditCase kEdits[] = {
    {"turned clockwise",
     [](const PictureWriter& w, const QString& f) { return w.move(platform::kTurnClockwise, f); },
     [](const QImage& p) { return edits::moved(p, platform::kTurnClockwise); }},
    {"mirrored top to bottom",
     [](const PictureWriter& w, const QString& f) { return w.move(platform::kMirrorVertical, f); },
     [](const QImage& p) { return edits::moved(p, platform::kMirrorVertical); }},
    {"resized",
     [](const PictureWriter& w, const QString&) {
         // Resizing takes no path, so the file name is ignored here; the test finds the result in
         // the file the writer was made for. From 30 x 20 the width shrinks to 13 while the height
         // grows to 21, so swapped sides would show.
         return w.resize({13, 21});
     },
     [](const QImage& p) {
         // Must name the same size as the writer call above, or the comparison fails for the wrong
         // reason.
         return edits::resized(p, {13, 21});
     }},
};

// One encoder run and what its result must look like. The lossless flag decides both which source
// picture is drawn and whether the edited pixels must match exactly or only closely.
struct KindCase {
    const char* name;
    const char* program;
    QStringList options;
    bool lossless;
    // Null where there is no such mark to look for; the check is then skipped.
    const char* coding; // a chunk or box only this coding writes
};

// Runs every edit on every kind, twelve rounds in all. Each round encodes its source anew, because
// the edit before it has written over the file.
TEST_F(LibraryKindEdits, WebPAndJxlEditsWriteTheirOwnKindLosslessWhereTheSourceWas) {
    const KindCase kinds[] = {
        {"lossless.webp", "cwebp", {QStringLiteral("-lossless")}, true, "VP8L"},
        {"lossy.webp", "cwebp", {QStringLiteral("-q"), QStringLiteral("90")}, false, "VP8 "},
        {"lossless.jxl", "cjxl", {QStringLiteral("-d"), QStringLiteral("0")}, true, nullptr},
        {"lossy.jxl", "cjxl", {QStringLiteral("-d"), QStringLiteral("1")}, false, nullptr},
    };
    for (const KindCase& kind : kinds) {
        const bool webp = QByteArray(kind.name).endsWith(".webp");
        // The edited file is read by the same decoder as the source, so both sides of a comparison
        // are treated alike.
        const auto decode = [&](const QByteArray& file) {
            return webp ? firstFrame(file) : jxlDecoded(file).pixels;
        };
        for (const EditCase& edit : kEdits) {
            SCOPED_TRACE(std::string(kind.name) + " " + edit.name);
            const QString png = path(QStringLiteral("source.png"));
            (kind.lossless ? distinctPicture(30, 20) : smoothPicture(30, 20)).save(png, "PNG");
            const QString file = path(QString::fromLatin1(kind.name));
            // The three edits of a kind share one file name. Without the removal, a failed encoder
            // run could leave the last round's edited file to be taken for a new source.
            QFile::remove(file);
            const QString program = QString::fromLatin1(kind.program);
            // cwebp gets its options first and its output after -o, while cjxl gets input and
            // output first and its options last.
            run(program, webp ? kind.options + QStringList{png, QStringLiteral("-o"), file}
                              : QStringList{png, file} + kind.options);
            // The expectation starts from the encoded file, not from the PNG, so the loss of the
            // first encoding isn't counted against the edit.
            const QImage shown = decode(readBytes(file));
            ASSERT_FALSE(shown.isNull());

            ASSERT_TRUE(edit.edit(writerOf(file, shown), file).written());
            const QByteArray written = readBytes(file);
            // A RIFF file has its kind at byte 8, after the mark and a four-byte size. JPEG XL may
            // be a bare codestream starting FF 0A, or a container whose first box has its type at
            // byte 4, after the box length.
            EXPECT_TRUE(webp ? written.startsWith("RIFF") && written.mid(8, 4) == "WEBP"
                             : written.startsWith("\xFF\x0A") || written.mid(4, 4) == "JXL ");
            EXPECT_TRUE(!kind.coding || written.contains(kind.coding));
            const QImage expected = edit.expected(shown);
            if (kind.lossless) {
                // QImage takes pictures of different formats as unequal, so both are brought to
                // one format before the exact comparison.
                EXPECT_EQ(decode(written).convertToFormat(QImage::Format_RGBA8888),
                          expected.convertToFormat(QImage::Format_RGBA8888));
            } else {
                EXPECT_LT(meanDifference(decode(written), expected), 4);
            }
        }
    }
}

// The writer is given only the first frame, yet the turn has to reach all three frames in the
// file.
TEST_F(LibraryKindEdits, AnimatedWebPKeepsEveryFrameItsTimesAndLoops) {
    QStringList arguments{QStringLiteral("-loop"), QStringLiteral("3")};
    // Three different times, so that frames written in another order or with one common time would
    // be noticed.
    const int durations[] = {70, 120, 90};
    for (int i = 0; i < 3; ++i) {
        const QString frame = path(QStringLiteral("frame%1.png").arg(i));
        QImage picture = distinctPicture(20, 12);
        picture.fill(QColor::fromHsv(i * 100, 200, 200));
        // A plain colour looks the same however it is turned, apart from its size. The black pixel
        // shows the direction: a counterclockwise turn of 20 x 12 takes (1, 1) to (1, 18).
        picture.setPixel(i, i, qRgb(0, 0, 0)); // one pixel that moves
        picture.save(frame, "PNG");
        // img2webp applies -d to the frames that follow it, so each time has to stand before its
        // own frame.
        arguments << QStringLiteral("-d") << QString::number(durations[i]) << frame;
    }
    const QString file = path(QStringLiteral("moving.webp"));
    run(QStringLiteral("img2webp"), arguments << QStringLiteral("-o") << file);
    const WebPAnimation before = webpDecoded(readBytes(file));
    ASSERT_EQ(before.frames.size(), 3u);

    const PictureWriter writer = writerOf(file, before.frames[0]);
    EXPECT_TRUE(writer.framesKept().written());
    ASSERT_TRUE(writer.move(platform::kTurnCounterClockwise, file).written());
    const WebPAnimation after = webpDecoded(readBytes(file));
    ASSERT_EQ(after.frames.size(), 3u);
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(after.frames[i], edits::moved(before.frames[i], platform::kTurnCounterClockwise))
            << "frame " << i;
    EXPECT_EQ(after.durations, std::vector<int>(std::begin(durations), std::end(durations)));
    EXPECT_EQ(after.loops, 3);
}

// The WebP half checks each metadata chunk separately; the JPEG XL half starts from a JPEG and
// checks that EXIF and profile outlive new pixels.
TEST_F(LibraryKindEdits, WebPAndJxlKeepProfileExifAndXmpMadeUpright) {
    const QByteArray icc = QColorSpace(QColorSpace::DisplayP3).iccProfile();
    const QByteArray exif =
        exifBlock({{"Exif.Image.Orientation", "6"}, {"Exif.Image.Make", "Luchs"}});
    const QString png = path(QStringLiteral("source.png"));
    distinctPicture(16, 10).save(png, "PNG");
    // WebP: the chunks put in with webpmux.
    const QString webp = path(QStringLiteral("tagged.webp"));
    const QString bare = path(QStringLiteral("bare.webp"));
    run(QStringLiteral("cwebp"), {QStringLiteral("-lossless"), png, QStringLiteral("-o"), bare});
    const struct {
        const char* option;
        QByteArray contents;
    } chunks[] = {{"icc", icc}, {"exif", exif}, {"xmp", xmpPacket()}};
    // Each webpmux run adds one chunk to the result of the run before: the profile goes from bare
    // to tagged, then EXIF and XMP go from tagged to tagged. Starting from bare each time would
    // keep only the last chunk.
    QString from = bare;
    for (const auto& chunk : chunks) {
        const QString block = path(QString::fromLatin1(chunk.option));
        writeBytes(block, chunk.contents);
        run(QStringLiteral("webpmux"), {QStringLiteral("-set"), QString::fromLatin1(chunk.option),
                                        block, from, QStringLiteral("-o"), webp});
        from = webp;
    }
    ASSERT_TRUE(
        writerOf(webp, firstFrame(readBytes(webp))).move(platform::kTurnClockwise, webp).written());
    const QByteArray turned = readBytes(webp);
    EXPECT_EQ(webpChunk(turned, "ICCP"), icc);
    // Orientation 6 asks a viewer for a quarter turn. Once the pixels are stored as they should be
    // seen, it has to read 1 in both EXIF and XMP, or viewers would turn the picture again.
    EXPECT_EQ(exifValue(webpChunk(turned, "EXIF"), "Exif.Image.Orientation"), "1");
    EXPECT_EQ(exifValue(webpChunk(turned, "EXIF"), "Exif.Image.Make"), "Luchs");
    EXPECT_EQ(xmpValue(webpChunk(turned, "XMP "), "Xmp.tiff.Orientation"), "1");
    EXPECT_EQ(xmpValue(webpChunk(turned, "XMP "), "Xmp.dc.title"), "lang=\"x-default\" Probe");

    // JPEG XL: a JPEG recompressed by cjxl keeps its EXIF in a box; its pixels are edited.
    const QString jpeg = path(QStringLiteral("camera.jpg"));
    QImage photo = smoothPicture(32, 16);
    photo.setColorSpace(QColorSpace::DisplayP3);
    photo.save(jpeg, "JPEG", 95);
    run(QStringLiteral("exiv2"),
        {QStringLiteral("-M"), QStringLiteral("set Exif.Image.Make Luchs"), jpeg});
    const QString jxl = path(QStringLiteral("camera.jxl"));
    run(QStringLiteral("cjxl"), {jpeg, jxl});
    const JxlRead original = jxlDecoded(readBytes(jxl));
    ASSERT_TRUE(writerOf(jxl, original.pixels).move(platform::kTurnClockwise, jxl).written());
    const QByteArray written = readBytes(jxl);
    const JxlRead result = jxlDecoded(written);
    EXPECT_EQ(exifValue(jxlBox(written, "Exif"), "Exif.Image.Make"), "Luchs");
    // Compared with the profile the decoder gave before the edit, not with the JPEG's own bytes.
    EXPECT_EQ(result.icc, original.icc);
    EXPECT_LT(
        meanDifference(result.pixels, edits::moved(original.pixels, platform::kTurnClockwise)), 4);
}

TEST_F(LibraryKindEdits, AnEditThatCannotBeWrittenSoundlyIsRefusedAndTheFileUntouched) {
    // Each file opens with the marks of its kind and goes on with filler, so it is recognised but
    // can't be decoded. The lengths are given because the heads of the WebP and HEIC hold zero
    // bytes, at which a plain C string would end.
    const struct {
        const char* name;
        QByteArray file;
    } cases[] = {
        {"damaged.webp", QByteArray("RIFF\x20\0\0\0WEBPVP8L", 16) + QByteArray(20, 'x')},
        {"damaged.jxl", QByteArray("\xFF\x0A", 2) + QByteArray(40, '\x55')},
        {"damaged.heic", QByteArray("\0\0\0\x18"
                                    "ftypheic\0\0\0\0mif1heic",
                                    24) +
                             QByteArray(30, 'y')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = path(QString::fromLatin1(c.name));
        writeBytes(file, c.file);
        // The picture handed over is sound, so the refusal has to come from the file's contents.
        const PictureWriter writer = writerOf(file, distinctPicture(8, 8));
        // Both edits have run before the first outcome is checked, so the byte comparison after
        // the loop covers them both.
        for (const WriteOutcome& outcome :
             {writer.move(platform::kTurnClockwise, file), writer.resize({4, 4})}) {
            EXPECT_EQ(outcome.kind, Kind::Refused);
            EXPECT_EQ(outcome.reason, Reason::KindNotWritable);
        }
        EXPECT_EQ(readBytes(file), c.file);
    }
}

// --- Copies in other kinds carry what the file itself carries ---

// An editor's XMP packet of 23 properties and a camera's EXIF, in a HEIC, an AVIF, a WebP
// and a JPEG XL: a copy as JPEG or PNG carries exactly those properties, and nothing of the
// file's name or place.
TEST_F(LibraryKindEdits, ACopyInAnotherKindCarriesTheFilesOwnXmpAndExifAndNoPath) {
    const QString jpeg = path(QStringLiteral("editor.jpg"));
    distinctPicture(32, 16).save(jpeg, "JPEG", 95);
    QStringList tagging;
    const char* const properties[] = {
        "Xmp.xmp.CreatorTool",
        "Xmp.xmp.Label",
        "Xmp.xmp.Nickname",
        "Xmp.photoshop.City",
        "Xmp.photoshop.State",
        "Xmp.photoshop.Country",
        "Xmp.photoshop.Credit",
        "Xmp.photoshop.Source",
        "Xmp.photoshop.Headline",
        "Xmp.photoshop.Instructions",
        "Xmp.photoshop.AuthorsPosition",
        "Xmp.photoshop.CaptionWriter",
        "Xmp.photoshop.TransmissionReference",
        "Xmp.photoshop.Category",
        "Xmp.Iptc4xmpCore.Location",
        "Xmp.Iptc4xmpCore.CountryCode",
        "Xmp.Iptc4xmpCore.IntellectualGenre",
        "Xmp.xmpRights.WebStatement",
        "Xmp.xmpMM.DocumentID",
        "Xmp.xmpMM.InstanceID",
        "Xmp.xmpMM.OriginalDocumentID",
        "Xmp.dc.title",
        "Xmp.dc.description",
    };
    // Every property adds two arguments, so half the list's size numbers them: the values run from
    // "Luchs 0" to "Luchs 22". As no two are alike, values swapped between properties would show.
    for (const char* property : properties)
        tagging << QStringLiteral("-M")
                << QStringLiteral("set %1 Luchs %2")
                       .arg(QString::fromLatin1(property))
                       .arg(tagging.size() / 2);
    tagging << QStringLiteral("-M") << QStringLiteral("set Exif.Image.Make Luchs") << jpeg;
    run(QStringLiteral("exiv2"), tagging);

    // The output name is appended last, which is why the lists for heif-enc and cwebp end in -o.
    // cwebp drops metadata unless told to copy it.
    const struct {
        const char* name;
        QString program;
        QStringList arguments; // the source file follows
    } sources[] = {
        {"editor.heic", QStringLiteral("heif-enc"), {jpeg, QStringLiteral("-o")}},
        {"editor.avif",
         QStringLiteral("heif-enc"),
         {QStringLiteral("-A"), jpeg, QStringLiteral("-o")}},
        {"editor.webp",
         QStringLiteral("cwebp"),
         {QStringLiteral("-metadata"), QStringLiteral("all"), jpeg, QStringLiteral("-o")}},
        {"editor.jxl", QStringLiteral("cjxl"), {jpeg}},
    };
    // Read back from the tagged JPEG rather than built from the list, so both sides have the form
    // the reader gives them. The count check makes sure the tagging worked; otherwise two empty
    // maps would pass as equal.
    const std::map<std::string, std::string> own = readBack(jpeg).xmp;
    ASSERT_EQ(own.size(), std::size(properties));
    for (const auto& source : sources) {
        SCOPED_TRACE(source.name);
        const QString file = path(QString::fromLatin1(source.name));
        run(source.program, source.arguments + QStringList{file});
        const platform::Decoded shown = platform::decodePicture(file);
        ASSERT_TRUE(shown.ok()) << shown.error.detail.toStdString();
        for (const char* copy : {"copy.jpg", "copy.png"}) {
            SCOPED_TRACE(copy);
            const QString target = path(QString::fromLatin1(copy));
            ASSERT_TRUE(writerOf(file, shown.image).saveCopy(target).written());
            const ReadBack read = readBack(target);
            // The whole maps are compared, so an added property fails the test just as a lost one
            // does.
            EXPECT_EQ(read.xmp, own);
            EXPECT_EQ(read.make, "Luchs");
            const QByteArray written = readBytes(target);
            // The folder is searched for in the byte form used for file names on disk, anywhere in
            // the copy.
            EXPECT_FALSE(written.contains(QFile::encodeName(dir.path())));
            EXPECT_FALSE(written.contains("quicktime"));
        }
    }
}

} // namespace
