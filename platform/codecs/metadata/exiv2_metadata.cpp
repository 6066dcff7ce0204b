// What a picture file carries besides its pixels, read and written with exiv2: the metadata
// module, loaded when a picture is first edited or written (metadata.cpp).
#include "platform/codecs/metadata/metadata_module.h"

#include "platform/codecs/picture_kind.h"
#include "platform/core/picture_limits.h"
#include "platform/system/os.h"

#include <QColorSpace>
#include <QFile>
#include <QImage>
#include <QtEndian>
#include <array>
#include <exception>
#include <exiv2/exiv2.hpp>
#include <mutex>
#include <string_view>

namespace platform {

struct Metadata::Data {
    Exiv2::ExifData exif;
    Exiv2::XmpData xmp;
    std::string unreadXmp; // a packet exiv2 could not parse, carried as it is
    Exiv2::IptcData iptc;
    std::string comment;
    QByteArray icc;
};

// Everything here has internal linkage: the program that loads the module has functions of the
// same names (Metadata's), which would otherwise stand in for these.
namespace {

// Whether profile can go with pixels as the encoders write them, colour (RGB) or grey: a
// printing profile of a CMYK file whose inks were shown as colours, and then encoded anew
// as such, would misname every colour of the new file.
bool describesWrittenPixels(const QByteArray& profile) {
    if (profile.size() < 20) return false;
    const QByteArray space = profile.mid(16, 4);
    return space == "RGB " || space == "GRAY";
}

// EXIF tags that describe how the source file stores its pixels, not the picture; the
// encoder of the new file writes its own.
constexpr const char* kLayoutTags[] = {
    "Exif.Image.NewSubfileType",
    "Exif.Image.SubfileType",
    "Exif.Image.ImageWidth",
    "Exif.Image.ImageLength",
    "Exif.Image.BitsPerSample",
    "Exif.Image.Compression",
    "Exif.Image.PhotometricInterpretation",
    "Exif.Image.FillOrder",
    "Exif.Image.StripOffsets",
    "Exif.Image.SamplesPerPixel",
    "Exif.Image.RowsPerStrip",
    "Exif.Image.StripByteCounts",
    "Exif.Image.PlanarConfiguration",
    "Exif.Image.Predictor",
    "Exif.Image.TileWidth",
    "Exif.Image.TileLength",
    "Exif.Image.TileOffsets",
    "Exif.Image.TileByteCounts",
    "Exif.Image.ExtraSamples",
    "Exif.Image.SampleFormat",
    "Exif.Image.SubIFDs",
    "Exif.Image.JPEGInterchangeFormat",
    "Exif.Image.JPEGInterchangeFormatLength",
    "Exif.Image.InterColorProfile",
};

// exiv2 speaks of what it cannot read on the standard error stream; the viewer keeps quiet.
void muteExiv2() {
    static std::once_flag muted;
    std::call_once(muted, [] { Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute); });
}

bool canWrite(const Exiv2::Image& image, Exiv2::MetadataId what) {
    return (image.checkMode(what) & Exiv2::amWrite) != 0;
}

// Whether exiv2 took a file for a film or a sound: its readers of those make XMP up from
// the file's name and place and what they take the file for, and some never end on a few
// damaged bytes. None of the pictures the viewer opens is one.
bool readAsFilm(const Exiv2::Image& image) {
    const std::string mime = image.mimeType();
    return mime.rfind("video/", 0) == 0 || mime.rfind("audio/", 0) == 0;
}

// Reads what image carries. exiv2 reports damaged data by throwing exceptions of many
// kinds; damaged metadata counts as none.
std::shared_ptr<const Metadata::Data> readData(Exiv2::Image::AutoPtr image) {
    try {
        if (readAsFilm(*image)) return nullptr;
        image->readMetadata();
        auto data = std::make_shared<Metadata::Data>();
        data->exif = image->exifData();
        data->xmp = image->xmpData();
        if (data->xmp.empty()) data->unreadXmp = image->xmpPacket();
        data->iptc = image->iptcData();
        data->comment = image->comment();
        if (image->iccProfileDefined()) {
            const Exiv2::DataBuf* icc = image->iccProfile();
            data->icc = QByteArray(reinterpret_cast<const char*>(icc->pData_), int(icc->size_));
        }
        return data;
    } catch (const std::exception&) {
        return nullptr;
    }
}

// The kind of the file whose first bytes head are, when that kind's own library gives its
// EXIF, XMP and profile as they are stored; nullptr for a file whose metadata exiv2 reads.
const PictureKind* blocksKindOf(const QByteArray& head) {
    QByteArray sample = head.left(16);
    sample.append(QByteArray(16 - sample.size(), '\0'));
    const KindFacts* marked = libraryKindMarkedBy(sample.constData());
    if (!marked) return nullptr;
    const PictureKind& kind = pictureKind(marked->format);
    return kind.readsMetadataBlocks() ? &kind : nullptr;
}

// What a file carries, from the blocks its kind's library gives.
std::shared_ptr<const Metadata::Data> libraryData(const QByteArray& file, const PictureKind& kind) {
    const EmbeddedMetadata blocks = kind.metadataBlocks(file);
    auto data = std::make_shared<Metadata::Data>();
    try {
        if (!blocks.exif.isEmpty())
            Exiv2::ExifParser::decode(data->exif,
                                      reinterpret_cast<const Exiv2::byte*>(blocks.exif.constData()),
                                      uint32_t(blocks.exif.size()));
    } catch (const std::exception&) {
        data->exif.clear(); // damaged EXIF counts as none
    }
    try {
        if (!blocks.xmp.isEmpty()) {
            const std::string packet = blocks.xmp.toStdString();
            if (Exiv2::XmpParser::decode(data->xmp, packet) != 0) {
                data->xmp.clear();
                data->unreadXmp = packet;
            }
        }
    } catch (const std::exception&) {
        data->xmp.clear();
        data->unreadXmp = blocks.xmp.toStdString();
    }
    data->icc = blocks.icc;
    return data;
}

void setIfPresent(Exiv2::ExifData& exif, const char* key, uint32_t value) {
    const auto it = exif.findKey(Exiv2::ExifKey(key));
    if (it != exif.end()) it->setValue(std::to_string(value));
}

void setIfPresent(Exiv2::XmpData& xmp, const char* key, uint32_t value) {
    const auto it = xmp.findKey(Exiv2::XmpKey(key));
    if (it != xmp.end()) it->setValue(std::to_string(value));
}

// The EXIF made true for upright pixels of size: orientation 1, the new pixel size, no
// thumbnail of the old pixels and none of the old file's layout.
Exiv2::ExifData exifFor(Exiv2::ExifData exif, QSize size) {
    Exiv2::ExifThumb(exif).erase();
    for (const char* key : kLayoutTags) {
        const auto it = exif.findKey(Exiv2::ExifKey(key));
        if (it != exif.end()) exif.erase(it);
    }
    setIfPresent(exif, "Exif.Image.Orientation", 1);
    setIfPresent(exif, "Exif.Photo.PixelXDimension", uint32_t(size.width()));
    setIfPresent(exif, "Exif.Photo.PixelYDimension", uint32_t(size.height()));
    return exif;
}

Exiv2::XmpData xmpFor(Exiv2::XmpData xmp, QSize size) {
    setIfPresent(xmp, "Xmp.tiff.Orientation", 1);
    setIfPresent(xmp, "Xmp.tiff.ImageWidth", uint32_t(size.width()));
    setIfPresent(xmp, "Xmp.tiff.ImageLength", uint32_t(size.height()));
    setIfPresent(xmp, "Xmp.exif.PixelXDimension", uint32_t(size.width()));
    setIfPresent(xmp, "Xmp.exif.PixelYDimension", uint32_t(size.height()));
    return xmp;
}

bool isLayoutTag(const std::string& key) {
    for (const char* layout : kLayoutTags)
        if (key == layout) return true;
    return false;
}

void putInto(Exiv2::Image& image, PictureFormat format, const Metadata::Data& data, QSize size) {
    if (canWrite(image, Exiv2::mdExif)) {
        // What the encoder wrote about its own pixels stays (a TIFF's layout, its colour
        // profile); everything else comes from the source. A JPEG encoder writes no EXIF,
        // and a JPEG moved without decoding still holds the source's, layout of the old
        // pixels included, which is replaced whole.
        Exiv2::ExifData exif;
        if (format != PictureFormat::Jpeg)
            for (const Exiv2::Exifdatum& datum : image.exifData())
                if (isLayoutTag(datum.key())) exif.add(datum);
        for (const Exiv2::Exifdatum& datum : exifFor(data.exif, size))
            exif.add(datum);
        image.setExifData(exif);
    }
    if (canWrite(image, Exiv2::mdXmp)) {
        image.setXmpData(xmpFor(data.xmp, size));
        // Cameras and editors write packets that exiv2 rejects (a property given twice);
        // one is kept unchanged unless it says how the old pixels were turned.
        if (data.xmp.empty() && !data.unreadXmp.empty() &&
            data.unreadXmp.find("Orientation") == std::string::npos) {
            image.xmpPacket() = data.unreadXmp; // setXmpPacket would parse it and fail
            image.writeXmpFromPacket(true);
        }
    }
    if (canWrite(image, Exiv2::mdIptc)) image.setIptcData(data.iptc);
    if (canWrite(image, Exiv2::mdComment) && !data.comment.empty()) image.setComment(data.comment);
    // The file's own profile replaces whatever the encoder made of the picture's colour
    // space, which may be smaller, nameless or missing (exiv2 does not list profiles among
    // what it writes to a JPEG, but writes them, split over as many segments as needed).
    // Not to a PNG, where exiv2 0.27 writes the profile under an empty name that readers
    // reject: that one gets its profile chunk afterwards.
    if (describesWrittenPixels(data.icc) && format != PictureFormat::Png) {
        Exiv2::DataBuf icc(reinterpret_cast<const Exiv2::byte*>(data.icc.constData()),
                           long(data.icc.size()));
        image.setIccProfile(icc, false);
    }
}

std::shared_ptr<const Metadata::Data> readPath(const QString& path) {
    muteExiv2();
    const std::optional<QByteArray> head = os::readHead(path, 16);
    if (const PictureKind* kind = head && head->size() >= 12 ? blocksKindOf(*head) : nullptr) {
        if (const std::optional<QByteArray> file = os::readWholeFile(path, kMaxFileBytes))
            return libraryData(*file, *kind);
        return nullptr;
    }
    try {
        return readData(Exiv2::ImageFactory::open(os::nativePath(path).toStdString()));
    } catch (const std::exception&) {
        // Not a picture exiv2 knows, or not readable: no metadata.
    }
    return nullptr;
}

std::shared_ptr<const Metadata::Data> readBytes(const QByteArray& file) {
    muteExiv2();
    if (const PictureKind* kind = blocksKindOf(file)) return libraryData(file, *kind);
    try {
        return readData(Exiv2::ImageFactory::open(
            reinterpret_cast<const Exiv2::byte*>(file.constData()), long(file.size())));
    } catch (const std::exception&) {
    }
    return nullptr;
}

bool isEmpty(const Metadata::Data& data) {
    return data.exif.empty() && data.xmp.empty() && data.unreadXmp.empty() && data.iptc.empty() &&
           data.comment.empty() && data.icc.isEmpty();
}

QByteArray iccProfile(const Metadata::Data& data) {
    return data.icc;
}

namespace {

// CRC-32 of a PNG chunk's type and data.
quint32 pngCrc(const char* bytes, qsizetype size) {
    static const std::array<quint32, 256> table = [] {
        std::array<quint32, 256> t{};
        for (quint32 n = 0; n < 256; ++n) {
            quint32 c = n;
            for (int k = 0; k < 8; ++k)
                c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    quint32 crc = 0xFFFFFFFFu;
    for (qsizetype i = 0; i < size; ++i)
        crc = table[(crc ^ uchar(bytes[i])) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

void appendPngChunk(QByteArray& out, const char* type, const QByteArray& data) {
    char number[4];
    qToBigEndian<quint32>(quint32(data.size()), number);
    out.append(number, 4);
    const qsizetype start = out.size();
    out.append(type, 4);
    out.append(data);
    qToBigEndian<quint32>(pngCrc(out.constData() + start, out.size() - start), number);
    out.append(number, 4);
}

// The PNG file png with profile as its colour profile: one iCCP chunk right after the
// header (a name, the compression method 0 and the profile compressed with zlib), in place
// of any profile or sRGB chunk the encoder wrote. Nothing when png's chunks do not lead
// from its header to its end.
std::optional<QByteArray> withPngProfile(const QByteArray& png, const QByteArray& profile) {
    constexpr qsizetype kSignatureSize = 8;
    if (!png.startsWith("\x89PNG\r\n\x1a\n")) return std::nullopt;
    QByteArray chunk("ICC profile");
    chunk.append('\0');                         // end of the name
    chunk.append('\0');                         // compressed with zlib
    chunk.append(qCompress(profile, 9).mid(4)); // without Qt's length in front
    QByteArray out;
    out.reserve(png.size() + chunk.size() + 12);
    out.append(png.constData(), kSignatureSize);
    qsizetype at = kSignatureSize;
    while (png.size() - at >= 12) {
        const quint32 length = qFromBigEndian<quint32>(png.constData() + at);
        if (length > quint64(png.size() - at - 12)) return std::nullopt;
        const QByteArray type = png.mid(at + 4, 4);
        const qsizetype whole = 12 + qsizetype(length);
        if (type != "iCCP" && type != "sRGB") out.append(png.constData() + at, whole);
        if (at == kSignatureSize && type == "IHDR") appendPngChunk(out, "iCCP", chunk);
        at += whole;
        if (type == "IEND") return out;
    }
    return std::nullopt;
}

} // namespace

QByteArray withOwnProfile(const Metadata::Data& data, const QByteArray& file,
                          PictureFormat format) {
    if (format != PictureFormat::Png || !describesWrittenPixels(data.icc)) return file;
    return withPngProfile(file, data.icc).value_or(file);
}

namespace {

// Where the first scan of a JPEG file begins (its SOS marker); -1 when the markers before
// it do not lead there.
qsizetype firstScanOf(const QByteArray& jpeg) {
    const auto byte = [&](qsizetype at) { return uchar(jpeg[at]); };
    if (jpeg.size() < 4 || byte(0) != 0xFF || byte(1) != 0xD8) return -1;
    qsizetype at = 2;
    while (at + 4 <= jpeg.size() && byte(at) == 0xFF) {
        const uchar marker = byte(at + 1);
        if (marker == 0xDA) return at;
        if (marker == 0xFF) { // fill byte
            ++at;
            continue;
        }
        at += 2 + ((byte(at + 2) << 8) | byte(at + 3));
    }
    return -1;
}

} // namespace

std::optional<QByteArray> embeddedWithExiv2(const Metadata::Data& data, const QByteArray& encoded,
                                            PictureFormat format, QSize size) {
    muteExiv2();
    try {
        Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(
            reinterpret_cast<const Exiv2::byte*>(encoded.constData()), long(encoded.size()));
        image->readMetadata();
        putInto(*image, format, data, size);
        image->writeMetadata();
        Exiv2::BasicIo& io = image->io();
        if (io.open() != 0) return std::nullopt;
        const Exiv2::DataBuf bytes = io.read(long(io.size()));
        io.close();
        if (bytes.size_ <= 0) return std::nullopt;
        return QByteArray(reinterpret_cast<const char*>(bytes.pData_), int(bytes.size_));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<QByteArray> tryEmbeddingIn(const Metadata::Data& data, const QByteArray& encoded,
                                         PictureFormat format, QSize size) {
    // exiv2 copies a whole JPEG (several times) to change the markers at its start; it is
    // given those markers alone, and the scans follow them unchanged.
    const qsizetype scan = format == PictureFormat::Jpeg ? firstScanOf(encoded) : -1;
    if (scan > 0) {
        const char* const sos = "\xFF\xDA";
        std::optional<QByteArray> head = embeddedWithExiv2(
            data, QByteArray::fromRawData(encoded.constData(), scan + 2), format, size);
        if (head && head->endsWith(sos)) {
            head->append(encoded.constData() + scan + 2, encoded.size() - scan - 2);
            return head;
        }
    }
    std::optional<QByteArray> kept = embeddedWithExiv2(data, encoded, format, size);
    if (kept) return withOwnProfile(data, *kept, format);
    return kept;
}

namespace {

std::optional<QByteArray> exifMadeUpright(const QByteArray& tiff, QSize size) {
    Exiv2::ExifData exif;
    const Exiv2::ByteOrder order = Exiv2::ExifParser::decode(
        exif, reinterpret_cast<const Exiv2::byte*>(tiff.constData()), uint32_t(tiff.size()));
    if (order == Exiv2::invalidByteOrder || exif.empty()) return std::nullopt;
    Exiv2::Blob blob;
    Exiv2::ExifParser::encode(blob, order, exifFor(exif, size));
    if (blob.empty()) return std::nullopt;
    return QByteArray(reinterpret_cast<const char*>(blob.data()), qsizetype(blob.size()));
}

std::optional<QByteArray> xmpMadeUpright(const QByteArray& packet, QSize size) {
    Exiv2::XmpData xmp;
    if (Exiv2::XmpParser::decode(xmp, packet.toStdString()) != 0) return std::nullopt;
    std::string out;
    if (Exiv2::XmpParser::encode(out, xmpFor(xmp, size), Exiv2::XmpParser::useCompactFormat) != 0)
        return std::nullopt;
    return QByteArray::fromStdString(out);
}

} // namespace

void makeUpright(QByteArray& exif, QByteArray& xmp, QSize size) {
    muteExiv2();
    try {
        if (!exif.isEmpty()) exif = exifMadeUpright(exif, size).value_or(QByteArray());
    } catch (const std::exception&) {
        exif.clear();
    }
    try {
        if (!xmp.isEmpty()) {
            if (const std::optional<QByteArray> made = xmpMadeUpright(xmp, size))
                xmp = *made;
            else if (xmp.contains("Orientation"))
                xmp.clear();
        }
    } catch (const std::exception&) {
        if (xmp.contains("Orientation")) xmp.clear();
    }
}

const MetadataOperations kOperations{readPath,       readBytes,      isEmpty,    iccProfile,
                                     tryEmbeddingIn, withOwnProfile, makeUpright};

} // namespace
} // namespace platform

extern "C" __attribute__((visibility("default"))) const platform::MetadataOperations*
fotoluchs_metadata_operations(const char* interface) {
    return std::string_view(interface) == FOTOLUCHS_KIND_INTERFACE ? &platform::kOperations
                                                                   : nullptr;
}
