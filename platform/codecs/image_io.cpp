#include "platform/codecs/image_io.h"

#include "platform/codecs/bmp_reader.h"
#include "platform/codecs/cmyk_jpeg.h"
#include "platform/codecs/gif_codes.h"
#include "platform/codecs/heif_reader.h"
#include "platform/codecs/icc_extract.h"
#include "platform/codecs/icon_file.h"
#include "platform/codecs/image_memory.h"
#include "platform/codecs/jxl_reader.h"
#include "platform/codecs/png_reader.h"
#include "platform/codecs/tiff_reader.h"
#include "platform/codecs/webp_reader.h"
#include "platform/core/kind_table.h"
#include "platform/core/picture_limits.h"
#include "platform/system/os.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QtEndian>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <sys/stat.h>

namespace platform {
namespace {

// A progressive JPEG normally has about ten scans. Each scan makes the decoder go over the
// whole picture again, so a small file repeating one scan thousands of times decodes for
// seconds; no real picture needs more than this.
constexpr int kMaxJpegScans = 100;

constexpr char kPngSignature[] = "\x89PNG\r\n\x1a\n";

std::once_flag limitApplied;

void applyDecodeLimit() {
    std::call_once(limitApplied, [] { QImageReader::setAllocationLimit(kDecodeLimitMiB); });
}

bool isSeparator(QChar c) {
    return c == u'/' || c == u'\\';
}

// The extension of path with its dot: from the last '.' to the end, unless a separator or
// ':' follows that dot; a dot at the start of the path or of a name begins no extension
// (".jpg" is a hidden file without extension). Empty when path has no extension.
QString extensionOf(const QString& path) {
    const qsizetype dot = path.lastIndexOf(u'.');
    if (dot <= 0 || isSeparator(path.at(dot - 1))) return {};
    for (qsizetype i = dot + 1; i < path.size(); ++i) {
        if (isSeparator(path.at(i)) || path.at(i) == u':') return {};
    }
    return path.mid(dot);
}

// The Qt decoder for an extension, letter case ignored. Extensions we do not know go to the
// reader Qt registers for them, if any.
QByteArray decoderFor(const QString& extension) {
    const QString lower = extension.toLower();
    if (const KindFacts* kind = kindForExtension(lower)) return kind->decoder.toByteArray();
    return lower.mid(1).toLatin1();
}

// The readers of the kinds that libraries of their own read, by the decoder name the kinds
// table gives them. Each takes the picture upright from its file and checks its size from
// the header against the decoding budget before it allocates the pixels.
struct LibraryReader {
    const char* decoder;
    PictureHeader (*header)(const QByteArray& file);
    Decoded (*decode)(const QByteArray& file, QSize scaledTo);
    bool scalesWhileDecoding; // the library itself decodes a smaller picture, much faster
};

constexpr LibraryReader kLibraryReaders[] = {
    {"heif", readHeifHeader, decodeHeif, true},
    {"webp", readWebpHeader, decodeWebp, true},
    {"jxl", readJxlHeader, decodeJxl, false},
};

const LibraryReader* libraryReaderFor(const QByteArray& decoder) {
    for (const LibraryReader& reader : kLibraryReaders)
        if (decoder == reader.decoder) return &reader;
    return nullptr;
}

// The decoder a path without an extension is read by when its first bytes carry the mark
// of a kind that a library of its own reads; empty otherwise.
QByteArray libraryDecoderForContent(const QByteArray& data) {
    QByteArray sample = data.left(16);
    sample.append(QByteArray(16 - sample.size(), '\0'));
    const KindFacts* kind = libraryKindMarkedBy(sample.constData());
    return kind ? kind->decoder.toByteArray() : QByteArray();
}

// How a PNG's chunks lie in the file. Qt's PNG reader allocates a chunk's declared length
// before noticing that the file is shorter, so a tiny file declaring a 2 GiB text chunk
// would cost gigabytes and seconds; and Qt's reader refuses a file that ends before its
// IEND chunk, even one whose pixel data is all there.
enum class PngChunks { Whole, TooLong, NoEnd };

PngChunks walkPngChunks(const QByteArray& data) {
    const char* bytes = data.constData();
    qsizetype at = sizeof kPngSignature - 1;
    while (data.size() - at >= 8) {
        const quint32 length = qFromBigEndian<quint32>(bytes + at);
        const bool last = std::memcmp(bytes + at + 4, "IEND", 4) == 0;
        at += 8;
        if (length > quint64(data.size() - at)) return PngChunks::TooLong;
        at += qsizetype(length) + 4; // chunk data and its CRC
        if (last) return at <= data.size() ? PngChunks::Whole : PngChunks::NoEnd;
    }
    return PngChunks::NoEnd;
}

// What walking a JPEG's structure finds: how many scans it holds, and whether it reaches
// its end-of-image marker.
struct JpegStructure {
    int scans = 0;
    bool reachesEnd = false;
};

// Walks a JPEG's marker segments by their lengths and each scan's coded data to the marker
// that ends it, stopping once there are more than scanLimit scans. Metadata segments are
// skipped whole, so the bytes of a large colour profile or of a thumbnail inside them
// (its own scan and end marker) do not count; bytes after the end do not matter.
JpegStructure walkJpeg(const QByteArray& data, int scanLimit) {
    JpegStructure found;
    const auto* p = reinterpret_cast<const uchar*>(data.constData());
    const qsizetype n = data.size();
    if (n < 4 || p[0] != 0xFF || p[1] != 0xD8) return found;
    qsizetype at = 2;
    while (at + 1 < n) {
        if (p[at] != 0xFF) { // stray bytes before a marker, which decoders skip too
            ++at;
            continue;
        }
        const uchar marker = p[at + 1];
        if (marker == 0xFF) { // a fill byte
            ++at;
            continue;
        }
        at += 2;
        if (marker == 0xD9) {
            found.reachesEnd = true;
            return found;
        }
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue; // no length
        if (n - at < 2) return found;
        at += (qsizetype(p[at]) << 8) | p[at + 1];
        if (marker != 0xDA) continue;
        if (++found.scans > scanLimit) return found;
        // The coded data of a scan: an FF is followed by 00, a restart marker, or the
        // marker after the scan.
        while (at < n) {
            const auto* ff = static_cast<const uchar*>(std::memchr(p + at, 0xFF, size_t(n - at)));
            if (!ff || ff + 1 >= p + n) return found;
            at = ff - p;
            const uchar next = p[at + 1];
            if (next != 0x00 && !(next >= 0xD0 && next <= 0xD7) && next != 0xFF) break;
            at += next == 0xFF ? 1 : 2;
        }
    }
    return found;
}

// True when a GIF's blocks are all complete, the coded data of each picture fills it, and
// its trailer follows them. Qt's reader paints the pixels of a picture whose coded data
// ends early black.
bool gifReachesEnd(const QByteArray& data) {
    const auto* p = reinterpret_cast<const uchar*>(data.constData());
    const qsizetype n = data.size();
    if (n < 13) return false;
    auto colourTable = [](uchar flags) { return flags & 0x80 ? 3 * (2 << (flags & 7)) : 0; };
    qsizetype at = 13 + colourTable(p[10]);
    QByteArray codes; // a picture's data blocks, joined
    auto subBlocks = [&](QByteArray* joined) {
        while (at < n) {
            const uchar length = p[at++];
            if (length == 0) return true;
            if (joined) joined->append(data.constData() + at, qMin<qsizetype>(length, n - at));
            at += length;
        }
        return false;
    };
    while (at < n) {
        const uchar block = p[at++];
        if (block == 0x3B) return true;
        if (block == 0x21) { // extension: its label, then data blocks
            ++at;
            if (!subBlocks(nullptr)) return false;
        } else if (block == 0x2C && n - at >= 10) { // image: descriptor, palette, code size
            const qint64 pixels = qint64(qFromLittleEndian<quint16>(p + at + 4)) *
                                  qFromLittleEndian<quint16>(p + at + 6);
            at += 9 + colourTable(p[at + 8]);
            const int codeSize = at < n ? p[at] : 0;
            ++at;
            codes.clear();
            if (!subBlocks(&codes) || gifCodedPixels(codeSize, codes) < pixels) return false;
        } else {
            return false;
        }
    }
    return false;
}

bool isTiff(const QByteArray& decoder) {
    return readsKind(decoder, PictureFormat::Tiff);
}

// Why a file is not decoded: a structure that would make the decoder work without bound,
// or a picture cut off before its end, which the decoders would fill up silently.
LoadFailure refusal(const QByteArray& decoder, const QByteArray& data) {
    if (readsKind(decoder, PictureFormat::Png) && data.startsWith(kPngSignature)) {
        const PngChunks chunks = walkPngChunks(data);
        if (chunks == PngChunks::TooLong)
            return {LoadError::Refused, QStringLiteral("PNG chunk longer than the file")};
        // Without its end chunk the picture is read only as far as its pixel data goes:
        // whole when all of it is there, else it fails as damaged (decodePictureFile).
    }
    if (readsKind(decoder, PictureFormat::Jpeg)) {
        const JpegStructure jpeg = walkJpeg(data, kMaxJpegScans);
        if (jpeg.scans > kMaxJpegScans)
            return {LoadError::Refused,
                    QStringLiteral("JPEG with more than %1 scans").arg(kMaxJpegScans)};
        if (!jpeg.reachesEnd) return {LoadError::Damaged, QStringLiteral("JPEG without its end")};
    }
    if (readsKind(decoder, PictureFormat::Gif) && data.startsWith("GIF8") && !gifReachesEnd(data))
        return {LoadError::Damaged, QStringLiteral("GIF without all its pixels or its end")};
    if (readsKind(decoder, PictureFormat::Bmp) && bmpCutShort(data))
        return {LoadError::Damaged, QStringLiteral("BMP without all its rows")};
    if (isTiff(decoder) && tiffCutShort(data))
        return {LoadError::Damaged, QStringLiteral("TIFF with strips beyond its end")};
    return {};
}

Decoded failure(LoadError kind, const QString& detail) {
    return {QImage(), {kind, detail}};
}

// The kind of a failed decode, from what the reader says and the picture's size.
LoadError decodeFailureKind(const QImageReader& reader, QSize size) {
    if (size.isValid() && !withinDecodeBudget(size)) return LoadError::TooLarge;
    switch (reader.error()) {
    case QImageReader::UnsupportedFormatError:
        return LoadError::NoDecoder;
    case QImageReader::InvalidDataError:
        return LoadError::Damaged;
    default:
        return LoadError::DecoderFailed;
    }
}

} // namespace

void configureImageReaders() {
    applyDecodeLimit();
}

namespace {

// A reader over the file's bytes, bound to the decoder chosen for it and the image shown.
void prepareReader(QImageReader& reader, const PictureFile& file) {
    reader.setAutoTransform(true);
    reader.setDecideFormatFromContent(false);
    reader.setAutoDetectImageFormat(false);
    reader.setFormat(file.decoder);
    if (file.image > 0) reader.jumpToImage(file.image);
}

// Our own readers, for files Qt's readers get wrong or read slowly. Before Qt's reader
// (qtFailed false): a BMP packed by bit masks, a PNG without its end chunk, which Qt's
// readers show wrong or refuse, and an 8-bit RGB TIFF, which libtiff reads faster. After
// Qt's reader failed: any TIFF, through libtiff, which reads layouts Qt's reader refuses.
// None when Qt's reader is to decide; a null picture when ours failed.
std::optional<QImage> ownReading(const PictureFile& file, bool qtFailed) {
    if (qtFailed) return isTiff(file.decoder) ? std::optional(readTiff(file.data)) : std::nullopt;
    if (isTiff(file.decoder) && tiffIsPlainRgb(file.data)) return readTiff(file.data);
    if (readsKind(file.decoder, PictureFormat::Bmp) && bmpHasBitFields(file.data))
        return readBitFieldsBmp(file.data);
    if (readsKind(file.decoder, PictureFormat::Png) && walkPngChunks(file.data) == PngChunks::NoEnd)
        return readPngPixels(file.data);
    return std::nullopt;
}

// A picture from our own readers at the size asked for, scaled as Qt's readers scale for a
// decoder that cannot decode smaller.
QImage scaledAsAsked(QImage image, QSize scaledTo) {
    if (!scaledTo.isValid() || scaledTo.isEmpty() || image.size() == scaledTo) return image;
    return image.scaled(scaledTo, Qt::IgnoreAspectRatio, scalingMode(image.size(), scaledTo));
}

// Memory for a full decode, laid out for it; Qt's readers decode into a picture given to
// them when its size and format are those of the stored pixels. Only for pictures within
// the readers' allocation limit: Qt checks it only for the memory it allocates itself.
QImage memoryForFullDecode(QImageReader& reader) {
    const QSize size = reader.size();
    const QImage::Format format = reader.imageFormat();
    if (!size.isValid() || format == QImage::Format_Invalid) return QImage();
    const qint64 bits =
        qint64(size.width()) * size.height() * QImage::toPixelFormat(format).bitsPerPixel();
    const int limitMiB = QImageReader::allocationLimit();
    if (limitMiB > 0 && bits / 8 > qint64(limitMiB) << 20) return QImage();
    return largeImage(size, format);
}

} // namespace

PictureFile readPictureFile(const QString& path) {
    // Only regular files are read: a pipe would block the reader, a device never ends.
    std::optional<QByteArray> data = os::readWholeFile(path, kMaxFileBytes);
    if (!data) {
        const int error = os::lastError();
        PictureFile file;
        file.error = {error == EFBIG ? LoadError::TooLarge : LoadError::NotRegular,
                      os::errorText(error)};
        return file;
    }
    return pictureFileOf(std::move(*data), path);
}

PictureFile pictureFileOf(QByteArray data, const QString& path) {
    applyDecodeLimit();
    PictureFile file;
    file.data = std::move(data);

    const QString extension = extensionOf(path);
    const QByteArray decoder =
        extension.isEmpty() ? libraryDecoderForContent(file.data) : decoderFor(extension);
    if (const LibraryReader* library = libraryReaderFor(decoder)) {
        // The library turns the picture upright itself; its header gives the upright size.
        file.decoder = decoder;
        const PictureHeader header = library->header(file.data);
        file.size = header.size;
        file.error = header.error;
        return file;
    }

    QBuffer buffer(&file.data);
    if (!buffer.open(QIODevice::ReadOnly)) {
        file.error = {LoadError::DecoderFailed, QStringLiteral("cannot open buffer")};
        return file;
    }
    QImageReader reader(&buffer);
    reader.setAutoTransform(false);
    if (extension.isEmpty()) {
        reader.setDecideFormatFromContent(true);
    } else {
        // The extension alone decides; Qt must not fall back to guessing from the content.
        reader.setDecideFormatFromContent(false);
        reader.setAutoDetectImageFormat(false);
        reader.setFormat(decoderFor(extension));
    }
    // For a path without extension this looks at the header to pick the decoder.
    file.decoder = reader.format();
    if (file.decoder.isEmpty()) {
        file.error = {LoadError::NoDecoder, QStringLiteral("no decoder for this file type")};
        return file;
    }
    file.error = refusal(file.decoder, file.data);
    if (!file.ok()) return file;
    if (readsKind(file.decoder, PictureFormat::Ico)) {
        file.image = largestIconImage(file.data);
        reader.jumpToImage(file.image);
    }
    // The header's size is that of the stored pixels; the picture is shown upright.
    file.orientation = reader.transformation();
    file.size = reader.size();
    if (file.orientation.testFlag(QImageIOHandler::TransformationRotate90)) file.size.transpose();
    return file;
}

bool decodesScaled(const PictureFile& file) {
    if (!file.ok() || file.size.isEmpty()) return false;
    const LibraryReader* library = libraryReaderFor(file.decoder);
    if (library ? !library->scalesWhileDecoding : !readsKind(file.decoder, PictureFormat::Jpeg))
        return false;
    return withinDecodeBudget(file.size);
}

Decoded decodePictureFile(const PictureFile& file, QSize scaledTo) {
    if (!file.ok()) return {QImage(), file.error};
    if (const LibraryReader* library = libraryReaderFor(file.decoder)) {
        try {
            return library->decode(file.data, scaledTo);
        } catch (const std::bad_alloc&) {
            return failure(LoadError::TooLarge, QStringLiteral("out of memory"));
        }
    }
    applyDecodeLimit();
    QByteArray data = file.data; // shared, read only
    QBuffer buffer(&data);
    if (!buffer.open(QIODevice::ReadOnly))
        return failure(LoadError::DecoderFailed, QStringLiteral("cannot open buffer"));
    // Whichever reader made the pixels, the profile is the one the file embeds.
    const auto decoded = [&file](QImage image) {
        return Decoded{std::move(image), {}, embeddedProfile(file.data, file.decoder)};
    };
    if (std::optional<QImage> own = ownReading(file, false)) {
        if (own->isNull())
            return failure(LoadError::Damaged, QStringLiteral("%1 data cut off or damaged")
                                                   .arg(QString::fromLatin1(file.decoder)));
        return decoded(scaledAsAsked(std::move(*own), scaledTo));
    }
    QImageReader reader(&buffer);
    prepareReader(reader, file);
    // The decoder scales the stored pixels; the turn to upright comes after. Qt's readers
    // scale smoothly; a side longer than Qt's smooth scaler handles is decoded in full and
    // scaled here.
    const bool asked = scaledTo.isValid() && !scaledTo.isEmpty();
    const bool readerScales = asked && scalingMode(file.size, scaledTo) == Qt::SmoothTransformation;
    QSize storedTo = scaledTo;
    if (readerScales) {
        if (file.orientation.testFlag(QImageIOHandler::TransformationRotate90))
            storedTo.transpose();
        reader.setScaledSize(storedTo);
    }
    // Qt reads a CMYK JPEG with the plain ink formula and without its profile.
    if (readsKind(file.decoder, PictureFormat::Jpeg)) {
        if (std::optional<QImage> cmyk = readCmykJpeg(file.data, storedTo, file.orientation)) {
            if (cmyk->isNull())
                return failure(LoadError::Damaged, QStringLiteral("CMYK JPEG data damaged"));
            // Its pixels are in sRGB now, so it carries no profile to convert again.
            return Decoded{std::move(*cmyk), {}, {}};
        }
    }

    QImage image = readerScales ? QImage() : memoryForFullDecode(reader);
    if (!reader.read(&image) || image.isNull()) {
        if (std::optional<QImage> own = ownReading(file, true); own && !own->isNull())
            return decoded(scaledAsAsked(std::move(*own), scaledTo));
        return failure(decodeFailureKind(reader, file.size),
                       QStringLiteral("%1 decoder: %2")
                           .arg(QString::fromLatin1(file.decoder), reader.errorString()));
    }
    return decoded(asked && !readerScales ? scaledAsAsked(std::move(image), scaledTo)
                                          : std::move(image));
}

Decoded decodePicture(const QString& path) {
    return decodePictureFile(readPictureFile(path));
}

} // namespace platform
