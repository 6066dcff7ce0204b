/*
 * Builds, for each picture kind, a table of a good file, damaged files with the error some of them
 * must give, and a picture for a write-and-read-back test. A table holds makers, functions that
 * take a folder and return a file's bytes, so most files are built only when a test calls the
 * maker. Qt's kinds get bytes from the kit's own writers; HEIF, AVIF, WebP and JPEG XL run
 * external command-line encoders, chosen by the target's suffix. Tests reach the tables through
 * fixturesFor, which builds them all on its first call and keeps them. The reference encoder and
 * decoder can also be called directly.
 */
#include "kit/kind_fixtures.h"

#include "bench/photo_like.h"
#include "fixtures.h"
#include "kit/files.h"
#include "kit/pictures.h"

#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <gtest/gtest.h>

namespace kit {

using platform::LoadError;
using platform::PictureFormat;

namespace {

// Each of these makes its bytes anew, so that every row stands alone.
FileMaker bytesOf(QByteArray (*make)()) {
    return [make](const QString&) { return make(); };
}
// Chains two makers: the good file is made afresh in the test's folder at each call, and damage
// gets it by value, so it may change the bytes in place without touching another row.
FileMaker damagedBy(FileMaker good, std::function<QByteArray(QByteArray)> damage) {
    return [good = std::move(good), damage = std::move(damage)](const QString& folder) {
        return damage(good(folder));
    };
}

// --- Kinds Qt reads --------------------------------------------------------------------------

// Lossless kinds are written a picture of few enough colours for GIF, every pixel unlike
// its neighbours; lossy kinds soft shapes, as photos show.
RoundTrip exact() {
    // 15 x 11 is 165 pixels, so even with a colour for each pixel the picture fits GIF's palette
    // of 256. A loss of 0 leaves no room for a changed pixel.
    return {distinctPicture(15, 11), 0};
}
RoundTrip lossy(double loss) {
    return {photo_like::softShapes(48, 32), loss};
}

// A row that names no LoadError takes the default of DamagedFile. The same holds in the tables of
// the other kinds.
KindFixtures jpegFixtures() {
    return {
        PictureFormat::Jpeg,
        bytesOf(jpeg),
        {
            {"holding_a_png", "shot.jpg", bytesOf(png)},
            // Pictures cut off: the decoders would paint the missing part grey.
            {"cut_in_its_data", "cut.jpg",
             [](const QString&) { return cutToTwoThirds(encode(noise(256, 12345), "jpeg", 90)); }},
            {"progressive_cut", "cut.jpg",
             [](const QString&) {
                 // A progressive file spreads the picture over several scans, so a cut can leave a
                 // coarse version of the whole area instead of a missing lower part.
                 return cutToTwoThirds(encode(noise(256, 12345), "jpeg", 90, true));
             }},
            {"cut_after_a_thumbnails_end", "cut.jpg",
             [](const QString&) {
                 // The thumbnail lies in the metadata ahead of the main picture, so cutting 40
                 // bytes off the end removes the main end marker but keeps the thumbnail's. A
                 // check that accepts an end marker anywhere in the file would take this one for
                 // complete.
                 return jpegWithThumbnail().first(jpegWithThumbnail().size() - 40);
             }},
            {"garbage", "noise.jpg", bytesOf(garbage)},
        },
        lossy(2)};
}

// The truncated row keeps 60 bytes: the 8 of the signature, the 25 of the header chunk and 27 of
// what follows. The row with only a true signature before the noise must give Refused.
KindFixtures pngFixtures() {
    return {PictureFormat::Png,
            bytesOf(png),
            {
                {"holding_a_gif", "anim.png", bytesOf(gif)},
                {"empty", "empty.png", [](const QString&) { return QByteArray(); }},
                {"truncated", "cut.png", [](const QString&) { return png().first(60); }},
                {"cut_after_a_data_chunk", "cut.png", bytesOf(pngCutAfterFirstData)},
                {"whose_pixel_data_ends_early", "cut.png", bytesOf(pngWithHalfItsData)},
                {"garbage", "noise.png", bytesOf(garbage)},
                {"signature_then_garbage", "noise.png",
                 [](const QString&) { return png().first(8) + garbage(); }, LoadError::Refused},
            },
            exact()};
}

// The good file codes 256 pixels as two 3-bit codes each, plus the end code: 1539 bits, or 193
// bytes in one block. Chopping 20 bytes takes the trailer, the block terminator and the last 18
// code bytes; chopping 1 takes the trailer alone and leaves the picture whole.
KindFixtures gifFixtures() {
    return {PictureFormat::Gif,
            bytesOf(gif),
            {
                {"cut_in_its_picture", "cut.gif", [](const QString&) { return gif().chopped(20); }},
                {"without_its_trailer", "cut.gif", [](const QString&) { return gif().chopped(1); }},
                {"whose_coded_pixels_end_early", "cut.gif", bytesOf(gifWithHalfItsPixels)},
            },
            exact()};
}

KindFixtures bmpFixtures() {
    return {PictureFormat::Bmp,
            bytesOf(bmp),
            {
                {"cut_in_its_rows", "cut.bmp", [](const QString&) { return bmp().chopped(100); }},
                {"24_bit_cut_after_a_quarter", "cut.bmp",
                 [](const QString&) {
                     const QByteArray bmp24 = encoded(filled(20, 12), "BMP");
                     // 20 pixels of 3 bytes make rows of 60 bytes, so the file has 54 + 12 * 60 =
                     // 774 bytes. A quarter is 193: the headers, two whole rows and part of a
                     // third.
                     return bmp24.first(bmp24.size() / 4);
                 }},
                {"palette_missing_its_last_row", "cut.bmp",
                 [](const QString&) {
                     // At one byte a pixel a row of 20 needs no padding, so the 20 bytes chopped
                     // off are exactly one row and the cut falls on a row's edge.
                     return encoded(filled(20, 12).convertToFormat(QImage::Format_Indexed8), "BMP")
                         .chopped(20);
                 }},
                {"palette_ending_in_its_colour_table", "cut.dib",
                 [](const QString&) {
                     // The two headers take 54 bytes, which leaves 6 bytes of the colour table:
                     // one entry of 4 bytes and half of the next.
                     return encoded(filled(20, 12).convertToFormat(QImage::Format_Indexed8), "BMP")
                         .first(60);
                 }},
                {"run_length_without_its_end_code", "cut.bmp",
                 [](const QString&) { return rleBmp().chopped(2); }},
                {"bit_fields_cut_in_its_rows", "cut.bmp",
                 [](const QString&) {
                     // Ten bits for each colour, no alpha. Rows are 5 * 4 = 20 bytes, so the cut
                     // takes the last two pixels of the last row stored.
                     return bitFieldsBmp(32, {0x3FF00000, 0xFFC00, 0x3FF, 0}, 40, 3, 0).chopped(8);
                 }},
            },
            exact()};
}

KindFixtures icoFixtures() {
    return {PictureFormat::Ico,
            bytesOf(ico),
            {
                {"cut_in_its_pixels", "cut.ico", [](const QString&) { return ico().chopped(100); }},
                {"garbage", "noise.ico", bytesOf(garbage)},
            },
            exact()};
}

KindFixtures tiffFixtures() {
    return {PictureFormat::Tiff,
            bytesOf(tiff),
            {
                {"holding_a_bmp", "scan.tif", bytesOf(bmp)},
                {"cut_in_its_strips", "cut.tif", bytesOf(tiffWithStripsBeyondItsEnd)},
                {"striped_with_a_strip_beyond_its_end", "cut.tif",
                 [](const QString& folder) {
                     // 30 rows in strips of 8 make four strips, so their offsets are stored
                     // outside the directory entry. The last strip needs 6 * 120 = 720 bytes but
                     // is moved to 16 bytes before the end. libtiff writes to a path, hence the
                     // use of the folder.
                     return lastStripBeyondTheEnd(libtiffFile(folder + "/s.tif", 40, 30, 0));
                 }},
                {"tiled_with_its_tile_beyond_its_end", "cut.tif",
                 [](const QString& folder) {
                     // One 256 x 256 tile covers the whole 100 x 40 picture. With a single tile
                     // the offset sits in the directory entry itself, the other case
                     // lastStripBeyondTheEnd handles.
                     return lastStripBeyondTheEnd(libtiffFile(folder + "/t.tif", 100, 40, 256));
                 }},
            },
            exact()};
}

// --- Kinds read by libraries of their own ------------------------------------------------------

// A 64 x 48 picture encoded by the kind's own reference encoder.
FileMaker referenceEncoded(const QString& extension) {
    // Each call writes the source PNG and the encoded file into the folder, replacing earlier ones
    // of the same name. The extension must be one referenceEncode knows, since it picks the tool
    // by it.
    return [extension](const QString& folder) {
        const QString from = folder + QStringLiteral("/quelle.png");
        const QString to = folder + QStringLiteral("/good.") + extension;
        writeBytes(from, encoded(gradients(64, 48, false), "PNG"));
        referenceEncode(from, to);
        return readBytes(to);
    };
}

// The ways a file of any kind comes damaged; the decoders must report each, or at least
// end at once where the damage may hide in the coded data.
std::vector<DamagedFile> damagedLikeAnyFile(const QString& extension) {
    // Each row copies this maker and so runs the encoder again when called. The cuts use left(),
    // which accepts a length outside the file's, where first() requires one within it.
    const FileMaker good = referenceEncoded(extension);
    const QString bad = QStringLiteral("bad.") + extension;
    return {
        {"cut_after_its_header", bad, damagedBy(good, [](QByteArray b) { return b.left(40); }),
         LoadError::None},
        {"cut_in_half", bad, damagedBy(good, [](QByteArray b) { return b.left(b.size() / 2); }),
         LoadError::None},
        {"cut_before_its_last_bytes", bad,
         damagedBy(good, [](QByteArray b) { return b.left(b.size() - 20); }), LoadError::None},
        {"bytes_flipped_in_its_data", bad,
         damagedBy(good,
                   [](QByteArray b) {
                       // Inverts every seventh byte of the middle third; in 3000 bytes that is
                       // 1000, 1007 and so on to 1994. The file keeps its length and both outer
                       // thirds, and inverting, unlike writing a fixed value, is sure to change
                       // each byte it touches.
                       for (qsizetype i = b.size() / 3; i < b.size() * 2 / 3; i += 7)
                           b[i] = char(~b[i]);
                       return b;
                   }),
         LoadError::None, true},
        {"only_its_signature", bad, damagedBy(good, [](QByteArray b) { return b.left(12); }),
         LoadError::None},
        // The extension picks the reader, whatever the content.
        {"holding_a_png", "shot." + extension, bytesOf(png)},
        {"empty", "empty." + extension, [](const QString&) { return QByteArray(); }},
        {"garbage", "noise." + extension, bytesOf(garbage)},
    };
}

KindFixtures libraryFixtures(PictureFormat format, const QString& extension, double loss) {
    return {format, referenceEncoded(extension), damagedLikeAnyFile(extension), lossy(loss)};
}

// --- Drawings ---------------------------------------------------------------------------------

QByteArray drawing() {
    return "<?xml version=\"1.0\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"64\" "
           "height=\"48\"><rect width=\"32\" height=\"48\" fill=\"red\"/><rect x=\"32\" "
           "width=\"32\" height=\"48\" fill=\"blue\"/></svg>";
}

// Entities that expand each to ten of the one before, twelve times over.
QByteArray billionLaughs() {
    QByteArray markup = "<?xml version=\"1.0\"?><!DOCTYPE svg [<!ENTITY l0 \"hahahahahaha\">";
    // Each level holds ten references to the one below, so l11 stands for 10^11 copies of the 12
    // characters in l0, while the markup itself stays small. The text element must name the last
    // level this loop defines.
    for (int i = 1; i < 12; ++i) {
        markup += "<!ENTITY l" + QByteArray::number(i) + " \"";
        for (int j = 0; j < 10; ++j)
            markup += "&l" + QByteArray::number(i - 1) + ";";
        markup += "\">";
    }
    return markup + "]><svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\">"
                    "<text>&l11;</text></svg>";
}

// Drawings have an empty round trip. The huge view box asks for 100000 x 100000, or 10^10, pixels
// and must give TooLarge. A gzip file ends in 8 bytes of checksum and length, so chopping 9 from
// the packed drawing also reaches its compressed data.
KindFixtures svgFixtures() {
    // Unlike bytesOf, this keeps bytes worked out while the table is built and returns a copy at
    // each call.
    const auto markup = [](QByteArray bytes) { return [bytes](const QString&) { return bytes; }; };
    return {
        PictureFormat::Svg,
        bytesOf(drawing),
        {
            {"not_well_formed", "bad.svg", markup("<svg width=\"10\" height=\"10\"><rect></svg")},
            {"cut_in_half", "cut.svg", markup(drawing().left(drawing().size() / 2))},
            {"empty", "empty.svg", markup(QByteArray())},
            {"garbage", "noise.svg", bytesOf(garbage)},
            {"holding_a_png", "shot.svg", bytesOf(png)},
            {"of_another_root", "page.svg",
             markup("<html><svg width=\"10\" height=\"10\"/></html>")},
            {"without_a_size", "sizeless.svg",
             markup("<svg xmlns=\"http://www.w3.org/2000/svg\"/>")},
            {"expanding_a_billion_laughs", "laughs.svg", bytesOf(billionLaughs)},
            {"of_a_huge_view_box", "huge.svg",
             markup("<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 100000 100000\">"
                    "<rect width=\"10\" height=\"10\"/></svg>"),
             LoadError::TooLarge},
            {"packed_and_cut_short", "cut.svgz", markup(gzipped(drawing()).chopped(9))},
        },
        {}};
}

std::vector<KindFixtures> allFixtures() {
    std::vector<KindFixtures> all = {jpegFixtures(), pngFixtures(), gifFixtures(),
                                     bmpFixtures(),  icoFixtures(), tiffFixtures()};
    // The extension becomes the suffix of the file to encode, so it must match one referenceEncode
    // compares with. No encoder runs here, only when a maker is called.
    all.push_back(libraryFixtures(PictureFormat::Heif, "heic", 2));
    all.push_back(libraryFixtures(PictureFormat::Avif, "avif", 2));
    all.push_back(libraryFixtures(PictureFormat::WebP, "webp", 2));
    all.push_back(libraryFixtures(PictureFormat::Jxl, "jxl", 2));
    all.push_back(svgFixtures());
    return all;
}

} // namespace

// The suffix of to picks the tool, compared case-sensitively. The caller's extra options go ahead
// of the fixed ones. An unknown suffix is a test failure and returns false.
bool referenceEncode(const QString& from, const QString& to, QStringList extra) {
    const QString kind = QFileInfo(to).suffix();
    if (kind == "heic")
        return runTool("heif-enc", extra << "-q"
                                         << "90"
                                         << "-o" << to << from);
    if (kind == "avif")
        return runTool("avifenc", extra << "-s"
                                        << "8" << from << to);
    // cwebp drops metadata unless told to keep it, so a profile or Exif block in the source would
    // otherwise be missing from the result.
    if (kind == "webp")
        return runTool("cwebp", extra << "-quiet"
                                      << "-metadata"
                                      << "all" << from << "-o" << to);
    if (kind == "jxl") return runTool("cjxl", extra << "--quiet" << from << to);
    ADD_FAILURE() << "no reference encoder for " << to.toStdString();
    return false;
}

QImage referenceDecoded(const QString& file) {
    // The suffix is added to the full name, so a.heic gives a.heic.ref.png and files that differ
    // only in kind do not share an output.
    const QString png = file + ".ref.png";
    const QString kind = QFileInfo(file).suffix();
    if (kind == "heic" || kind == "avif")
        runTool("heif-convert", {file, png});
    else if (kind == "webp")
        runTool("dwebp", {"-quiet", file, "-o", png});
    else if (kind == "jxl")
        runTool("djxl", {file, png});
    else
        return QImageReader(file).read();
    // A null image results when the tool left no readable PNG.
    return QImage(png);
}

// Returns null for a format without fixtures. The pointer stays valid until the program ends,
// since the vector is static and const. The first match wins, so a format should have one entry.
const KindFixtures* fixturesFor(PictureFormat format) {
    static const std::vector<KindFixtures> all = allFixtures();
    for (const KindFixtures& fixtures : all)
        if (fixtures.format == format) return &fixtures;
    return nullptr;
}

std::string kindName(const platform::KindFacts& kind) {
    // Drops the first character, so ".jpg" gives "jpg"; googletest allows no dot in a parameter's
    // name.
    return QString(kind.canonicalExtension()).mid(1).toStdString();
}

} // namespace kit
