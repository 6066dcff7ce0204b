// The pure rules: settings file, size text, extension rule and content marks.
#include "app/logic/picture_kinds.h"
#include "app/logic/save_rules.h"
#include "app/logic/settings_file.h"
#include "app/logic/size_text.h"

#include <gtest/gtest.h>

namespace {

// One row of the parser's table: the bytes of a settings file and the values they must give. The
// name goes into the failure trace, as many rows differ by only one character.
struct SettingsCase {
    const char* name;
    QByteArray file;
    Settings expected;
};

// Builds an expected value from the defaults plus the given change, so that a row states only what
// differs. The comparison still covers the other fields, which catches a line that spills over
// into a key it does not name.
Settings with(std::function<void(Settings&)> change) {
    Settings s;
    change(s);
    return s;
}

TEST(SettingsFile, ParsesLikeTheStoredFilesExpect) {
    // Every row starts from the defaults. A number has to be valid as a whole, so 12x is not read
    // as 12, and 99999999999 does not fit in 32 bits, whose largest signed value is 2147483647.
    // Quality has a range of its own: 250 and 0 both end at 95, which is also the default, as
    // Settings{} is the expected value there.
    const SettingsCase cases[] = {
        {"empty file gives every default", "", Settings{}},
        {"only an out-of-range quality gives defaults and 95", "JPGQuality=250\r\n", Settings{}},
        {"quality 0 is replaced by 95", "JPGQuality=0", Settings{}},
        {"quality 1 and 100 are kept", "JPGQuality=1\r\n",
         with([](Settings& s) { s.JPGQuality = 1; })},
        {"key case is ignored", "top=5\r\n", with([](Settings& s) { s.Top = 5; })},
        {"a blank before the equals sign hides the key", "Top = 5\r\n", Settings{}},
        {"negative positions are kept", "Left=-3000\r\n",
         with([](Settings& s) { s.Left = -3000; })},
        {"not a number gives the default", "Width=abc\r\nHeight=12x\r\n", Settings{}},
        {"beyond 32 bits gives the default", "Width=99999999999\r\n", Settings{}},
        {"the first line of a key wins", "NewW=5\r\nneww=6\r\n",
         with([](Settings& s) { s.NewW = 5; })},
        {"value is everything after the first equals sign", "Lastdir=/a=b/\r\n",
         with([](Settings& s) { s.Lastdir = "/a=b/"; })},
        {"CR alone and LF alone end lines", "NewW=7\rNewH=8\nTop=9",
         with([](Settings& s) { s.NewW = 7, s.NewH = 8, s.Top = 9; })},
        {"a UTF-8 byte order mark is honoured", "\xEF\xBB\xBFTop=3\r\n",
         with([](Settings& s) { s.Top = 3; })},
        {"other keys are ignored", "[Section]\r\nFoo=1\r\nHeight=400\r\n",
         with([](Settings& s) { s.Height = 400; })},
    };
    for (const SettingsCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Settings s = parseSettings(c.file);
        // The fields are compared one by one so that a failure names the key. A field added to
        // Settings needs its own line here, or it goes unchecked.
        EXPECT_EQ(s.Top, c.expected.Top);
        EXPECT_EQ(s.Left, c.expected.Left);
        EXPECT_EQ(s.Width, c.expected.Width);
        EXPECT_EQ(s.Height, c.expected.Height);
        EXPECT_EQ(s.Lastdir, c.expected.Lastdir);
        EXPECT_EQ(s.NewW, c.expected.NewW);
        EXPECT_EQ(s.NewH, c.expected.NewH);
        EXPECT_EQ(s.JPGQuality, c.expected.JPGQuality);
    }
}

TEST(SettingsFile, WritesTheEightKeysInOrderWithCrLfAndReadsThemBack) {
    Settings s;
    s.Top = -4;
    s.Left = 12;
    s.Width = 640;
    s.Height = 480;
    // The blank and the umlauts test the encoding: each umlaut becomes two UTF-8 bytes in the
    // file, for example C3 A4 for the first.
    s.Lastdir = QStringLiteral("/home/anna/Bilder äöü/");
    s.NewW = 800;
    s.NewH = 600;
    s.JPGQuality = 70;
    const QByteArray bytes = formatSettings(s);
    // The whole output is compared, so the order of keys, the line ends and the absence of a byte
    // order mark are all fixed.
    EXPECT_EQ(bytes, QByteArray("Top=-4\r\nLeft=12\r\nWidth=640\r\nHeight=480\r\n"
                                "Lastdir=/home/anna/Bilder \xC3\xA4\xC3\xB6\xC3\xBC/\r\n"
                                "NewW=800\r\nNewH=600\r\nJPGQuality=70\r\n"));
    // Reading back what was written must return the same values, including the negative position
    // and the path with umlauts.
    const Settings back = parseSettings(bytes);
    EXPECT_EQ(back.Top, -4);
    EXPECT_EQ(back.Lastdir, s.Lastdir);
    EXPECT_EQ(back.JPGQuality, 70);
    // An empty folder still gets its line, so the file has the key even before a picture was
    // opened.
    EXPECT_TRUE(formatSettings(Settings{}).contains("Lastdir=\r\n"));
}

TEST(FileSizeText, UsesDecimalUnitsWithTwoDecimals) {
    // Units step at powers of 1000, not 1024: 1536 is 1.536 KB and is shown as 1,54 KB. The unit
    // is chosen before rounding, so 999999 stays in KB and becomes 1000,00 KB, while 1000000 is
    // the first size in MB. Below 1000, negative sizes included, the plain number of bytes is
    // shown without decimals.
    const std::pair<qint64, const char*> cases[] = {
        {0, "0 Byte"},           {-5, "-5 Byte"},
        {512, "512 Byte"},       {999, "999 Byte"},
        {1000, "1,00 KB"},       {1536, "1,54 KB"},
        {999999, "1000,00 KB"},  {1000000, "1,00 MB"},
        {2350000, "2,35 MB"},    {999999999, "1000,00 MB"},
        {1000000000, "1,00 GB"}, {123456789012, "123,46 GB"},
    };
    // The decimal separator is handed in, so the result does not depend on the locale of the
    // machine that runs the test.
    for (const auto& [size, text] : cases)
        EXPECT_EQ(FileSizeText(size, u','), QString::fromUtf8(text)) << size;
}

TEST(PathExtension, TakesTheLastDotOfTheNameOnly) {
    // The name begins after the last slash, backslash or colon, so the dots in /p.alt/Foto and
    // a.b:c do not count, while x:y.png gives .png. A dot that opens the name starts no extension,
    // as in .gif, but a dot that ends it gives an extension of just the dot.
    const std::pair<const char*, const char*> cases[] = {
        {"/p/a.jpg", ".jpg"}, {"/p/a.b.JPEG", ".JPEG"},     {"/p/Bild", ""},
        {"/p.alt/Foto", ""},  {"C:\\Bilder.alt\\Foto", ""}, {"/p/.gif", ""},
        {".png", ""},         {"x:y.png", ".png"},          {"a.b:c", ""},
        {"/p/a.", "."},
    };
    for (const auto& [path, ext] : cases)
        EXPECT_EQ(kinds::pathExtension(QString::fromUtf8(path)), QString::fromUtf8(ext)) << path;
    EXPECT_EQ(kinds::replaceExtension("/p/a.jpg", ".png"), "/p/a.png");
    // Without an old extension to replace, the new one is appended.
    EXPECT_EQ(kinds::replaceExtension("/p/a", ".gif"), "/p/a.gif");
    // Only A to Z are lowered; the capital umlaut stays, so the result does not vary with language
    // rules.
    EXPECT_EQ(kinds::lowerAscii(QStringLiteral("ÄB.JPG")), QStringLiteral("Äb.jpg"));
}

// The function gets the extension a file has now and its first bytes, and returns the one it
// should have. Bytes without a known mark leave the present extension alone, as do bytes whose
// kind the extension already names, so .jpeg and .jfif survive JFIF content.
TEST(ContentMarks, NameTheExtensionTheBytesCallFor) {
    // The samples are built with an explicit length, because several hold zero bytes at which a
    // plain C string would end.
    const QByteArray png("\x89PNG\r\n\x1a\n", 8);
    const QByteArray jfif("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00", 11);
    // The literal is split after \x10 because a hex escape takes in every hex digit that follows,
    // and the E of Exif is one. The ftyp samples below are split for the same reason, as f is a
    // hex digit too.
    const QByteArray exif("\xFF\xD8\xFF\xE1\x00\x10"
                          "Exif\x00\x00",
                          12);
    const QByteArray bmp("BM\x36\x00\x00\x00", 6);
    const QByteArray ico("\x00\x00\x01\x00\x01\x00", 6);
    // Differs from the icon only in the third byte, 2 instead of 1.
    const QByteArray cur("\x00\x00\x02\x00\x01\x00", 6);
    const QByteArray tiff("II*\x00", 4);
    const QByteArray heic("\x00\x00\x00\x18"
                          "ftypheic",
                          12);
    const QByteArray avif("\x00\x00\x00\x1C"
                          "ftypavif",
                          12);
    const QByteArray jxlContainer("\x00\x00\x00\x0CJXL \r\n\x87\n", 12);
    // Several marks can match one sample, and then the order of the tests decides. In xPNGxxJFIF
    // both the PNG and the JFIF mark are found: named .gif it first becomes .png and then .jpg,
    // but named .jpg it ends as .png, because the JFIF test finds a fitting extension and changes
    // nothing. Rows with two marks guard that order, so moving a test changes their results.
    struct Case {
        const char* name;
        // The extension the file has now, with its dot; empty for a name without one.
        const char* own;
        QByteArray sample;
        // Equal to the present extension where no rename should be offered.
        const char* expected;
    } cases[] = {
        {"PNG named .jpg", ".jpg", png, ".png"},
        {"PNG named .png", ".png", png, ".png"},
        {"JFIF named .png", ".png", jfif, ".jpg"},
        {"JFIF named .jpeg keeps it", ".jpeg", jfif, ".jpeg"},
        {"JFIF named .jfif keeps it", ".jfif", jfif, ".jfif"},
        {"Exif JPEG carries no mark", ".png", exif, ".png"},
        {"bitmap named .dib", ".dib", bmp, ".dib"},
        {"bitmap named .gif", ".gif", bmp, ".bmp"},
        {"GIF without extension", "", QByteArray("GIF89a"), ".gif"},
        {"unknown content without extension", "", QByteArray("hello"), ""},
        {"three bytes GIF padded with zeros", ".png", QByteArray("GIF"), ".gif"},
        {"icon named .cur", ".cur", ico, ".ico"},
        {"cursor keeps its own", ".cur", cur, ".cur"},
        {"text starting with bm", ".txt", QByteArray("bm is not a picture"), ".bmp"},
        {"text starting with Gif", ".txt", QByteArray("Gif me"), ".gif"},
        {"TIFF named .jpg", ".jpg", tiff, ".jpg"},
        {"BM with JFIF: the later test wins", ".png", QByteArray("BM\x00\x00\x00\x00JFIF", 10),
         ".bmp"},
        {"mark letters in any case", ".jpg", QByteArray("\x89pNg", 4), ".png"},
        // One sample of each kind, and the order in which marks win over each other.
        {"JPEG", "", jfif, ".jpg"},
        {"PNG", "", png, ".png"},
        {"GIF", "", QByteArray("GIF87a"), ".gif"},
        {"BMP", "", bmp, ".bmp"},
        {"ICO", "", ico, ".ico"},
        {"TIFF is never recognised", "", QByteArray("MM\x00*", 4), ""},
        {"HEIF", "", heic, ".heic"},
        {"HEIF of brand mif1", ".png",
         QByteArray("\x00\x00\x00\x18"
                    "ftypmif1",
                    12),
         ".heic"},
        {"AVIF", ".jpg", avif, ".avif"},
        {"AVIF sequence", "",
         QByteArray("\x00\x00\x00\x1C"
                    "ftypavis",
                    12),
         ".avif"},
        {"WebP", ".jpg", QByteArray("RIFF\x10\x00\x00\x00WEBPVP8 ", 16), ".webp"},
        {"JPEG XL codestream", ".png", QByteArray("\xFF\x0A\x00", 3), ".jxl"},
        {"JPEG XL container", "", jxlContainer, ".jxl"},
        {"AVIF named .heic keeps it: one decoder reads both", ".heic", avif, ".heic"},
        {"HEIF named .hif keeps it", ".hif", heic, ".hif"},
        {"HEIF named .jxl", ".jxl", heic, ".heic"},
        {"PNG mark then JFIF mark: JFIF wins", ".gif", QByteArray("xPNGxxJFIF", 10), ".jpg"},
        {"PNG mark then JFIF mark, named .jpg", ".jpg", QByteArray("xPNGxxJFIF", 10), ".png"},
        {"JPEG XL mark before a HEIF brand: HEIF wins", "",
         QByteArray("\xFF\x0A\x00\x00"
                    "ftypheic",
                    12),
         ".heic"},
        {"the same, named .heic", ".heic",
         QByteArray("\xFF\x0A\x00\x00"
                    "ftypheic",
                    12),
         ".heic"},
        {"HEIF brand letters are exact", "",
         QByteArray("\x00\x00\x00\x18"
                    "FTYPHEIC",
                    12),
         ""},
    };
    // The row's name is added to the message, since many rows expect the same extension.
    for (const Case& c : cases)
        EXPECT_EQ(kinds::extensionForSample(QString::fromUtf8(c.own), c.sample),
                  QString::fromUtf8(c.expected))
            << c.name;
}

// What the kinds table gives the rest of the program: the known extensions and their order,
// the folder masks, the open dialog's entries and the format each extension names in any
// letter case.
TEST(PictureKinds, GiveTheExtensionsMasksFiltersAndFormatsInTheirFixedOrder) {
    // Comparing whole lists fixes the order as well as the members, so a new extension has to be
    // added here at its exact place.
    EXPECT_EQ(QStringList(kinds::PictureExtensions().begin(), kinds::PictureExtensions().end()),
              QStringList({".jpeg", ".jpg", ".jpe", ".jfif", ".png", ".gif", ".bmp", ".dib", ".ico",
                           ".tif", ".tiff"}));
    EXPECT_EQ(QStringList(kinds::ModernExtensions().begin(), kinds::ModernExtensions().end()),
              QStringList({".heic", ".heif", ".hif", ".avif", ".webp", ".jxl", ".svg", ".svgz"}));
    // The masks follow the two lists above, one after the other, but leave out .tif and .tiff: 11
    // + 8 - 2 = 17 masks.
    EXPECT_EQ(kinds::folderMasks(),
              QStringList({"*.jpeg", "*.jpg", "*.jpe", "*.jfif", "*.png", "*.gif", "*.bmp", "*.dib",
                           "*.ico", "*.heic", "*.heif", "*.hif", "*.avif", "*.webp", "*.jxl",
                           "*.svg", "*.svgz"}));
    // Qt takes the patterns from the last pair of brackets, and the text before it is only shown.
    // The first entry therefore accepts more than its visible label names, for example *.dib and
    // *.tif. The word passed in begins that first entry only.
    EXPECT_EQ(kinds::openDialogFilters(QStringLiteral("Grafik")),
              QStringList({"Grafik (*.jpg;*.jpeg;*.jfif;*.jpe;*.png;*.gif;*.bmp;*.ico) "
                           "(*.jpg *.jpeg *.jfif *.jpe *.png *.gif *.bmp *.dib *.ico *.tif *.tiff "
                           "*.heic *.heif *.hif *.avif *.webp *.jxl *.svg *.svgz)",
                           "JPEG Files (*.jpg;*.jpeg;*.jfif;*.jpe) (*.jpg *.jpeg *.jfif *.jpe)",
                           "PNG Files (*.png) (*.png)", "Bitmap Files (*.bmp;*.dib) (*.bmp *.dib)",
                           "Icon Files (*.ico) (*.ico)", "GIF Files (*.gif) (*.gif)",
                           "TIF File (*.tif *.tiff)",
                           "HEIC/AVIF/WebP/JPEG XL/SVG "
                           "(*.heic;*.heif;*.hif;*.avif;*.webp;*.jxl;*.svg;*.svgz) "
                           "(*.heic *.heif *.hif *.avif *.webp *.jxl *.svg *.svgz)"}));
}

TEST(PictureKinds, NameTheFormatOfEveryExtensionInAnyLetterCase) {
    using F = platform::PictureFormat;
    // Whatever the table does not know falls back to JPEG: no extension, .cur, .txt, or .pngx,
    // which merely begins like a known one. In /p.png/a the dot belongs to the folder, and a.jpg.
    // has the bare dot as its extension, so both fall back as well.
    const std::pair<const char*, F> cases[] = {
        {"a.jpeg", F::Jpeg}, {"a.JPG", F::Jpeg},    {"a.jpe", F::Jpeg},  {"a.JfIf", F::Jpeg},
        {"a.png", F::Png},   {"a.PNG", F::Png},     {"a.gif", F::Gif},   {"a.Gif", F::Gif},
        {"a.bmp", F::Bmp},   {"a.DIB", F::Bmp},     {"a.ico", F::Ico},   {"a.ICO", F::Ico},
        {"a.tif", F::Tiff},  {"a.TIFF", F::Tiff},   {"a.heic", F::Heif}, {"a.HEIF", F::Heif},
        {"a.hif", F::Heif},  {"a.AVIF", F::Avif},   {"a.webp", F::WebP}, {"a.WebP", F::WebP},
        {"a.jxl", F::Jxl},   {"a.JXL", F::Jxl},     {"a", F::Jpeg},      {"a.cur", F::Jpeg},
        {"a.txt", F::Jpeg},  {"/p.png/a", F::Jpeg}, {"a.jpg.", F::Jpeg}, {"a.pngx", F::Jpeg},
    };
    // The formats are compared as int so that a failure prints readable numbers.
    for (const auto& [path, format] : cases)
        EXPECT_EQ(int(saving::formatForPath(QString::fromUtf8(path))), int(format)) << path;
}

} // namespace
