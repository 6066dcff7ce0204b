#pragma once

#include "platform/core/room.h"

#include <QByteArrayView>
#include <QLatin1StringView>
#include <QStringView>
#include <array>
#include <cstddef>
#include <span>
#include <string_view>

namespace platform {

// The file formats the viewer writes.
enum class PictureFormat { Jpeg, Png, Bmp, Ico, Gif, Tiff, Heif, Avif, WebP, Jxl };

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
    std::span<const QLatin1StringView> listOrder;
    std::span<const std::string_view> mediaTypes;
    // The marks the content check knows of the kind, any one of them enough; none for a
    // kind whose content is never recognised.
    std::span<const ContentMark> marks;
    bool marksInAnyCase; // the letters of a mark match in either case
    bool listed;         // its files are listed with the folder's pictures
    bool writable;
    // The open dialog: the entry's name; its place among the entries after the one for
    // every picture (kinds of one place share an entry, their names joined by '/'); whether
    // the name is followed by the patterns; and how many of the first extensions the entry
    // for every picture names in its text.
    std::string_view dialogName;
    int dialogPlace;
    bool dialogNamesPatterns;
    std::size_t namedForAllPictures;
    // The name the message panel gives the kind; empty where no message names it.
    std::string_view messageName;
    // The reader: a Qt decoder name (and the other name Qt's reader goes by, if any), or
    // the name of the library reader for a kind read by a library of its own.
    std::string_view decoder;
    std::string_view decoderAlias;
    bool readByLibrary;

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
// its own.
inline constexpr KindFacts kKinds[] = {
    {PictureFormat::Jpeg, kindrows::kJpegExt, kindrows::kJpegList, kindrows::kJpegMedia,
     kindrows::kJpegMarks, true, true, true, "JPEG Files", 1, true, 4, "JPEG", "jpeg", "jpg",
     false},
    {PictureFormat::Png,
     kindrows::kPngExt,
     {},
     kindrows::kPngMedia,
     kindrows::kPngMarks,
     true,
     true,
     true,
     "PNG Files",
     2,
     true,
     1,
     {},
     "png",
     {},
     false},
    {PictureFormat::Gif,
     kindrows::kGifExt,
     {},
     kindrows::kGifMedia,
     kindrows::kGifMarks,
     true,
     true,
     true,
     "GIF Files",
     5,
     true,
     1,
     {},
     "gif",
     {},
     false},
    {PictureFormat::Bmp,
     kindrows::kBmpExt,
     {},
     kindrows::kBmpMedia,
     kindrows::kBmpMarks,
     true,
     true,
     true,
     "Bitmap Files",
     3,
     true,
     1,
     {},
     "bmp",
     {},
     false},
    {PictureFormat::Ico,
     kindrows::kIcoExt,
     {},
     kindrows::kIcoMedia,
     kindrows::kIcoMarks,
     true,
     true,
     true,
     "Icon Files",
     4,
     true,
     1,
     {},
     "ico",
     {},
     false},
    {PictureFormat::Tiff,
     kindrows::kTiffExt,
     {},
     kindrows::kTiffMedia,
     {},
     false,
     false,
     true,
     "TIF File",
     6,
     false,
     0,
     {},
     "tiff",
     "tif",
     false},
    {PictureFormat::Heif,
     kindrows::kHeifExt,
     {},
     kindrows::kHeifMedia,
     kindrows::kHeifMarks,
     false,
     true,
     true,
     "HEIC",
     7,
     true,
     0,
     "HEIF",
     "heif",
     {},
     true},
    {PictureFormat::Avif,
     kindrows::kAvifExt,
     {},
     kindrows::kAvifMedia,
     kindrows::kAvifMarks,
     false,
     true,
     true,
     "AVIF",
     7,
     true,
     0,
     "AVIF",
     "heif",
     {},
     true},
    {PictureFormat::WebP,
     kindrows::kWebpExt,
     {},
     kindrows::kWebpMedia,
     kindrows::kWebpMarks,
     false,
     true,
     true,
     "WebP",
     7,
     true,
     0,
     {},
     "webp",
     {},
     true},
    {PictureFormat::Jxl,
     kindrows::kJxlExt,
     {},
     kindrows::kJxlMedia,
     kindrows::kJxlMarks,
     false,
     true,
     true,
     "JPEG XL",
     7,
     true,
     0,
     {},
     "jxl",
     {},
     true},
};

// Each format has its one row, and the kinds Qt reads are the eleven extensions the viewer
// has always known.
consteval bool eachFormatOnce() {
    for (std::size_t i = 0; i < std::size(kKinds); ++i)
        for (std::size_t j = i + 1; j < std::size(kKinds); ++j)
            if (kKinds[i].format == kKinds[j].format) return false;
    return std::size(kKinds) == 10;
}
static_assert(eachFormatOnce());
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
    const auto named = [decoder](std::string_view name) {
        return !name.empty() && decoder == QByteArrayView(name.data(), qsizetype(name.size()));
    };
    return named(kind.decoder) || named(kind.decoderAlias);
}
inline bool readsKind(QByteArrayView decoder, PictureFormat format) {
    return readsKind(decoder, kindForFormat(format));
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

} // namespace platform
