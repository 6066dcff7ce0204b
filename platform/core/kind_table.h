#pragma once

#include "platform/core/room.h"

#include <QByteArrayView>
#include <QLatin1StringView>
#include <QStringView>
#include <cstddef>
#include <span>
#include <string_view>

namespace platform {

// The file formats the viewer writes.
enum class PictureFormat { Jpeg, Png, Bmp, Ico, Gif, Tiff, Heif, Avif, WebP, Jxl, Svg };

// Bytes a file carries at a distance from its start.
struct MarkBytes {
    int offset = 0;
    std::string_view bytes;
};

// A content mark: its first bytes and, where it has them, a second run further on. A file
// carries the mark when both are there.
struct ContentMark {
    MarkBytes first;
    MarkBytes second;
};

// What is particular to one kind of picture file.
struct KindFacts {
    PictureFormat format;
    // Lowered, with their dot, in the order the open dialog names them; the first is the
    // one a file of this kind is renamed to when its content contradicts its name.
    std::span<const QLatin1StringView> extensions;
    // The same extensions in the order of the folder masks and of the known extensions,
    // where that differs; empty when it is the order above.
    std::span<const QLatin1StringView> listOrder = {};
    std::span<const std::string_view> mediaTypes;
    // The marks the content check knows of the kind, any one of them enough; none for a
    // kind whose content is never recognised.
    std::span<const ContentMark> marks = {};
    bool marksInAnyCase = false; // the letters of a mark match in either case
    // For a kind whose files are markup: the start of its root element, which a file of
    // the kind holds among its first kTextSampleSize bytes after nothing but the markup's
    // prologue (an XML declaration, comments, a document type); empty for other kinds.
    std::string_view textMark = {};
    bool listed = true; // its files are listed with the folder's pictures
    bool writable = true;
    // The open dialog: the entry's name; its place among the entries after the one for
    // every picture (kinds of one place share an entry, their names joined by '/'); whether
    // the name is followed by the patterns; and how many of the first extensions the entry
    // for every picture names in its text.
    QLatin1StringView dialogName;
    int dialogPlace;
    bool dialogNamesPatterns = true;
    std::size_t namedForAllPictures = 0;
    // The name the message panel gives the kind; empty where no message names it.
    QLatin1StringView messageName = {};
    // The reader: a Qt decoder name (and the other name Qt's reader goes by, if any), or
    // the name of the library reader for a kind read by a library of its own.
    QByteArrayView decoder;
    QByteArrayView decoderAlias = {};
    bool readByLibrary = false;

    std::span<const QLatin1StringView> inListOrder() const {
        return listOrder.empty() ? extensions : listOrder;
    }
    QLatin1StringView canonicalExtension() const { return extensions.front(); }
};

namespace kindrows {

using namespace std::string_view_literals;
using L = QLatin1StringView;

inline constexpr L kJpegExt[] = {L(".jpg"), L(".jpeg"), L(".jfif"), L(".jpe")};
inline constexpr L kJpegList[] = {L(".jpeg"), L(".jpg"), L(".jpe"), L(".jfif")};
inline constexpr L kPngExt[] = {L(".png")};
inline constexpr L kGifExt[] = {L(".gif")};
// A ".dib" file holds BMP data with a file header, which Qt's "dib" reader does not expect.
inline constexpr L kBmpExt[] = {L(".bmp"), L(".dib")};
inline constexpr L kIcoExt[] = {L(".ico")};
inline constexpr L kTiffExt[] = {L(".tif"), L(".tiff")};
inline constexpr L kHeifExt[] = {L(".heic"), L(".heif"), L(".hif")};
inline constexpr L kAvifExt[] = {L(".avif")};
inline constexpr L kWebpExt[] = {L(".webp")};
inline constexpr L kJxlExt[] = {L(".jxl")};
inline constexpr L kSvgExt[] = {L(".svg"), L(".svgz")};

inline constexpr std::string_view kJpegMedia[] = {"image/jpeg"sv};
inline constexpr std::string_view kPngMedia[] = {"image/png"sv};
inline constexpr std::string_view kGifMedia[] = {"image/gif"sv};
inline constexpr std::string_view kBmpMedia[] = {"image/bmp"sv};
inline constexpr std::string_view kIcoMedia[] = {"image/vnd.microsoft.icon"sv};
inline constexpr std::string_view kTiffMedia[] = {"image/tiff"sv};
inline constexpr std::string_view kHeifMedia[] = {"image/heic"sv, "image/heif"sv};
inline constexpr std::string_view kAvifMedia[] = {"image/avif"sv};
inline constexpr std::string_view kWebpMedia[] = {"image/webp"sv};
inline constexpr std::string_view kJxlMedia[] = {"image/jxl"sv};
inline constexpr std::string_view kSvgMedia[] = {"image/svg+xml"sv, "image/svg+xml-compressed"sv};

// The marks of the kinds Qt reads: a JFIF segment's name, a PNG or GIF signature's
// letters, a bitmap's "BM", an icon directory's reserved and type words.
inline constexpr ContentMark kJpegMarks[] = {{{6, "jfif"sv}, {}}};
inline constexpr ContentMark kPngMarks[] = {{{1, "png"sv}, {}}};
inline constexpr ContentMark kGifMarks[] = {{{0, "gif"sv}, {}}};
inline constexpr ContentMark kBmpMarks[] = {{{0, "bm"sv}, {}}};
inline constexpr ContentMark kIcoMarks[] = {{{0, "\0\0\1\0"sv}, {}}};
// An ISO-BMFF "ftyp" box of a HEIF or AVIF brand, "RIFF....WEBP", a JPEG XL codestream or
// container.
inline constexpr ContentMark kHeifMarks[] = {
    {{4, "ftyp"sv}, {8, "heic"sv}}, {{4, "ftyp"sv}, {8, "heix"sv}}, {{4, "ftyp"sv}, {8, "hevc"sv}},
    {{4, "ftyp"sv}, {8, "heim"sv}}, {{4, "ftyp"sv}, {8, "heis"sv}}, {{4, "ftyp"sv}, {8, "hevm"sv}},
    {{4, "ftyp"sv}, {8, "hevs"sv}}, {{4, "ftyp"sv}, {8, "mif1"sv}}, {{4, "ftyp"sv}, {8, "msf1"sv}},
};
inline constexpr ContentMark kAvifMarks[] = {{{4, "ftyp"sv}, {8, "avif"sv}},
                                             {{4, "ftyp"sv}, {8, "avis"sv}}};
inline constexpr ContentMark kWebpMarks[] = {{{0, "RIFF"sv}, {8, "WEBP"sv}}};
inline constexpr ContentMark kJxlMarks[] = {{{0, "\xFF\x0A"sv}, {}},
                                            {{0, "\0\0\0\x0CJXL \r\n\x87\n"sv}, {}}};

} // namespace kindrows

// Every kind of picture the viewer knows, in the order of the folder masks. The kinds Qt
// reads come first; TIFF files are read and written but not listed with the folder's
// pictures. The kinds of today's phones and web pages follow, each read by a library of
// its own; drawings last, read and drawn but never written.
inline constexpr KindFacts kKinds[] = {
    {.format = PictureFormat::Jpeg,
     .extensions = kindrows::kJpegExt,
     .listOrder = kindrows::kJpegList,
     .mediaTypes = kindrows::kJpegMedia,
     .marks = kindrows::kJpegMarks,
     .marksInAnyCase = true,
     .dialogName = QLatin1StringView("JPEG Files"),
     .dialogPlace = 1,
     .namedForAllPictures = 4,
     .messageName = QLatin1StringView("JPEG"),
     .decoder = "jpeg",
     .decoderAlias = "jpg"},
    {.format = PictureFormat::Png,
     .extensions = kindrows::kPngExt,
     .mediaTypes = kindrows::kPngMedia,
     .marks = kindrows::kPngMarks,
     .marksInAnyCase = true,
     .dialogName = QLatin1StringView("PNG Files"),
     .dialogPlace = 2,
     .namedForAllPictures = 1,
     .decoder = "png"},
    {.format = PictureFormat::Gif,
     .extensions = kindrows::kGifExt,
     .mediaTypes = kindrows::kGifMedia,
     .marks = kindrows::kGifMarks,
     .marksInAnyCase = true,
     .dialogName = QLatin1StringView("GIF Files"),
     .dialogPlace = 5,
     .namedForAllPictures = 1,
     .decoder = "gif"},
    {.format = PictureFormat::Bmp,
     .extensions = kindrows::kBmpExt,
     .mediaTypes = kindrows::kBmpMedia,
     .marks = kindrows::kBmpMarks,
     .marksInAnyCase = true,
     .dialogName = QLatin1StringView("Bitmap Files"),
     .dialogPlace = 3,
     .namedForAllPictures = 1, // ".bmp" alone
     .decoder = "bmp"},
    {.format = PictureFormat::Ico,
     .extensions = kindrows::kIcoExt,
     .mediaTypes = kindrows::kIcoMedia,
     .marks = kindrows::kIcoMarks,
     .marksInAnyCase = true,
     .dialogName = QLatin1StringView("Icon Files"),
     .dialogPlace = 4,
     .namedForAllPictures = 1,
     .decoder = "ico"},
    {.format = PictureFormat::Tiff,
     .extensions = kindrows::kTiffExt,
     .mediaTypes = kindrows::kTiffMedia,
     .listed = false,
     .dialogName = QLatin1StringView("TIF File"),
     .dialogPlace = 6,
     .dialogNamesPatterns = false,
     .decoder = "tiff",
     .decoderAlias = "tif"},
    {.format = PictureFormat::Heif,
     .extensions = kindrows::kHeifExt,
     .mediaTypes = kindrows::kHeifMedia,
     .marks = kindrows::kHeifMarks,
     .dialogName = QLatin1StringView("HEIC"),
     .dialogPlace = 7,
     .messageName = QLatin1StringView("HEIF"),
     .decoder = "heif",
     .readByLibrary = true},
    {.format = PictureFormat::Avif,
     .extensions = kindrows::kAvifExt,
     .mediaTypes = kindrows::kAvifMedia,
     .marks = kindrows::kAvifMarks,
     .dialogName = QLatin1StringView("AVIF"),
     .dialogPlace = 7,
     .messageName = QLatin1StringView("AVIF"),
     .decoder = "heif",
     .readByLibrary = true},
    {.format = PictureFormat::WebP,
     .extensions = kindrows::kWebpExt,
     .mediaTypes = kindrows::kWebpMedia,
     .marks = kindrows::kWebpMarks,
     .dialogName = QLatin1StringView("WebP"),
     .dialogPlace = 7,
     .decoder = "webp",
     .readByLibrary = true},
    {.format = PictureFormat::Jxl,
     .extensions = kindrows::kJxlExt,
     .mediaTypes = kindrows::kJxlMedia,
     .marks = kindrows::kJxlMarks,
     .dialogName = QLatin1StringView("JPEG XL"),
     .dialogPlace = 7,
     .decoder = "jxl",
     .readByLibrary = true},
    {.format = PictureFormat::Svg,
     .extensions = kindrows::kSvgExt,
     .mediaTypes = kindrows::kSvgMedia,
     .textMark = std::string_view("<svg"),
     .writable = false,
     .dialogName = QLatin1StringView("SVG"),
     .dialogPlace = 7,
     .decoder = "svg",
     .readByLibrary = true},
};

// Each format has its one row, and the kinds Qt reads are the eleven extensions the viewer
// has always known.
consteval bool eachFormatOnce() {
    for (std::size_t i = 0; i < std::size(kKinds); ++i)
        for (std::size_t j = i + 1; j < std::size(kKinds); ++j)
            if (kKinds[i].format == kKinds[j].format) return false;
    return std::size(kKinds) == 11;
}
static_assert(eachFormatOnce());
// Each kind has an extension, and its list order, where given, holds the same ones.
consteval bool listOrdersAgree() {
    const auto same = [](QLatin1StringView a, QLatin1StringView b) {
        return std::string_view(a.data(), std::size_t(a.size())) ==
               std::string_view(b.data(), std::size_t(b.size()));
    };
    for (const KindFacts& kind : kKinds) {
        if (kind.extensions.empty()) return false;
        if (kind.listOrder.empty()) continue;
        if (kind.listOrder.size() != kind.extensions.size()) return false;
        for (QLatin1StringView listed : kind.listOrder) {
            bool found = false;
            for (QLatin1StringView extension : kind.extensions)
                found = found || same(listed, extension);
            if (!found) return false;
        }
    }
    return true;
}
static_assert(listOrdersAgree());
// The number of extensions of the kinds read by libraries of their own (library true) or
// by Qt.
consteval std::size_t extensionCount(bool library) {
    std::size_t count = 0;
    for (const KindFacts& kind : kKinds)
        if (kind.readByLibrary == library) count += kind.extensions.size();
    return count;
}
static_assert(extensionCount(false) == 11);

// The kind a lowered extension (with its dot) names; nullptr for one the viewer does not know.
inline const KindFacts* kindForExtension(QStringView lowered) {
    for (const KindFacts& kind : kKinds)
        for (QLatin1StringView extension : kind.extensions)
            if (lowered == extension) return &kind;
    return nullptr;
}

inline const KindFacts& kindForFormat(PictureFormat format) {
    for (const KindFacts& kind : kKinds)
        if (kind.format == format) return kind;
    return kKinds[0]; // unreachable: every format has its row (eachFormatOnce)
}

// Whether decoder is the name of the reader of a kind.
inline bool readsKind(QByteArrayView decoder, const KindFacts& kind) {
    return decoder == kind.decoder ||
           (!kind.decoderAlias.isEmpty() && decoder == kind.decoderAlias);
}

// Whether sample, a file's first bytes (at least 16 of them, padded with zeros), carries
// a content mark of kind.
inline bool carriesMark(const char* sample, const KindFacts& kind) {
    const auto at = [&](const MarkBytes& mark) {
        for (std::size_t i = 0; i < mark.bytes.size(); ++i) {
            char c = sample[std::size_t(mark.offset) + i];
            if (kind.marksInAnyCase && c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
            if (c != mark.bytes[i]) return false;
        }
        return true;
    };
    for (const ContentMark& mark : kind.marks)
        if (at(mark.first) && at(mark.second)) return true;
    return false;
}

// The first kind read by a library of its own whose content mark sample (as for
// carriesMark) carries; nullptr for none.
inline const KindFacts* libraryKindMarkedBy(const char* sample) {
    for (const KindFacts& kind : kKinds)
        if (kind.readByLibrary && carriesMark(sample, kind)) return &kind;
    return nullptr;
}

// How many of a file's first bytes a kind whose files are markup is recognised by.
inline constexpr std::size_t kTextSampleSize = 1024;

// Whether head, a file's first bytes, is markup whose root element starts with kind's text
// mark: after an optional UTF-8 byte order mark, nothing before the mark but blanks, an XML
// declaration or processing instructions, comments and a document type, all complete
// within head.
inline bool carriesTextMark(std::string_view head, const KindFacts& kind) {
    if (kind.textMark.empty()) return false;
    head = head.substr(0, kTextSampleSize);
    std::size_t at = head.starts_with("\xEF\xBB\xBF") ? 3 : 0;
    const auto skipPast = [&](std::string_view end) {
        const std::size_t found = head.find(end, at);
        at = found == std::string_view::npos ? head.size() : found + end.size();
        return found != std::string_view::npos;
    };
    while (at < head.size()) {
        const char c = head[at];
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            ++at;
        } else if (head.substr(at).starts_with(kind.textMark)) {
            const std::size_t after = at + kind.textMark.size();
            return after < head.size() &&
                   std::string_view(" \t\r\n>/").find(head[after]) != std::string_view::npos;
        } else if (head.substr(at).starts_with("<?")) {
            if (!skipPast("?>")) return false;
        } else if (head.substr(at).starts_with("<!--")) {
            if (!skipPast("-->")) return false;
        } else if (head.substr(at).starts_with("<!DOCTYPE")) {
            // A document type's internal subset is bracketed; its end is the '>' after it.
            const std::size_t open = head.find('[', at);
            const std::size_t close = head.find('>', at);
            if (open != std::string_view::npos && open < close) {
                at = open;
                if (!skipPast("]")) return false;
            }
            if (!skipPast(">")) return false;
        } else {
            return false;
        }
    }
    return false;
}

// The first kind whose text mark head (as for carriesTextMark) carries; nullptr for none.
inline const KindFacts* textKindMarkedBy(std::string_view head) {
    for (const KindFacts& kind : kKinds)
        if (carriesTextMark(head, kind)) return &kind;
    return nullptr;
}

} // namespace platform
