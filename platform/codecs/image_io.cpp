#include "platform/codecs/image_io.h"

#include "platform/codecs/image_memory.h"
#include "platform/codecs/picture_kind.h"
#include "platform/core/kind_table.h"
#include "platform/core/picture_limits.h"
#include "platform/system/os.h"

#include <QBuffer>
#include <QImageReader>
#include <QTransform>

#include <cerrno>
#include <mutex>

namespace platform {
namespace {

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

// The kind of a file: the one its extension names, else for a path without an extension
// the one its content marks, by the marks of the kinds libraries of their own read, then
// by Qt's look at the header. decoder becomes the name of the kind's reader, or of the Qt
// reader for an extension the viewer does not know.
const PictureKind* kindOfFile(const QString& extension, const QByteArray& data,
                              QByteArray& decoder) {
    if (!extension.isEmpty()) {
        const PictureKind* kind = kindOfExtension(extension);
        decoder =
            kind ? kind->facts().decoder.toByteArray() : extension.toLower().mid(1).toLatin1();
        return kind;
    }
    QByteArray sample = data.left(16);
    sample.append(QByteArray(16 - sample.size(), '\0'));
    const KindFacts* marked = libraryKindMarkedBy(sample.constData());
    if (!marked)
        marked = textKindMarkedBy(std::string_view(data.constData(), std::size_t(data.size())));
    if (marked) {
        decoder = marked->decoder.toByteArray();
        return &pictureKind(marked->format);
    }
    QByteArray copy = data; // shared, read only
    QBuffer buffer(&copy);
    if (!buffer.open(QIODevice::ReadOnly)) return nullptr;
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    decoder = reader.format();
    return kindOfDecoder(decoder);
}

} // namespace

namespace qtcodec {

void readHeader(PictureFile& file) {
    QBuffer buffer(&file.data);
    if (!buffer.open(QIODevice::ReadOnly)) {
        file.error = {LoadError::DecoderFailed, QStringLiteral("cannot open buffer")};
        return;
    }
    QImageReader reader(&buffer);
    prepareReader(reader, file);
    reader.setAutoTransform(false);
    // The header's size is that of the stored pixels; the picture is shown upright.
    file.orientation = reader.transformation();
    file.size = reader.size();
    if (file.orientation.testFlag(QImageIOHandler::TransformationRotate90)) file.size.transpose();
}

QSize storedScaledTo(const PictureFile& file, QSize scaledTo) {
    // Qt's readers scale smoothly; a side longer than Qt's smooth scaler handles is decoded
    // in full and scaled afterwards.
    if (!scaledTo.isValid() || scaledTo.isEmpty() ||
        scalingMode(file.size, scaledTo) != Qt::SmoothTransformation)
        return {};
    // The decoder scales the stored pixels; the turn to upright comes after.
    if (file.orientation.testFlag(QImageIOHandler::TransformationRotate90)) scaledTo.transpose();
    return scaledTo;
}

QImage scaledAsAsked(QImage image, QSize scaledTo) {
    if (!scaledTo.isValid() || scaledTo.isEmpty() || image.size() == scaledTo) return image;
    return image.scaled(scaledTo, Qt::IgnoreAspectRatio, scalingMode(image.size(), scaledTo));
}

Decoded decode(const PictureFile& file, QSize scaledTo, const QByteArray& profile) {
    applyDecodeLimit();
    QByteArray data = file.data; // shared, read only
    QBuffer buffer(&data);
    if (!buffer.open(QIODevice::ReadOnly))
        return failure(LoadError::DecoderFailed, QStringLiteral("cannot open buffer"));
    QImageReader reader(&buffer);
    prepareReader(reader, file);
    const bool asked = scaledTo.isValid() && !scaledTo.isEmpty();
    const QSize storedTo = storedScaledTo(file, scaledTo);
    const bool readerScales = storedTo.isValid();
    if (readerScales) reader.setScaledSize(storedTo);
    QImage image = readerScales ? QImage() : memoryForFullDecode(reader);
    if (!reader.read(&image) || image.isNull())
        return failure(decodeFailureKind(reader, file.size),
                       QStringLiteral("%1 decoder: %2")
                           .arg(QString::fromLatin1(file.decoder), reader.errorString()));
    return Decoded{asked && !readerScales ? scaledAsAsked(std::move(image), scaledTo)
                                          : std::move(image),
                   {},
                   profile};
}

int imageCount(const PictureFile& file) {
    QByteArray data = file.data; // shared, read only
    QBuffer buffer(&data);
    if (!buffer.open(QIODevice::ReadOnly)) return 1;
    QImageReader reader(&buffer, file.decoder);
    reader.setDecideFormatFromContent(false);
    reader.setAutoDetectImageFormat(false);
    return qMax(1, reader.imageCount());
}

} // namespace qtcodec

QImage turnedUpright(QImage picture, QImageIOHandler::Transformations orientation) {
    if (orientation == QImageIOHandler::TransformationNone) return picture;
    if (orientation == QImageIOHandler::TransformationRotate270)
        return picture.transformed(QTransform().rotate(270));
    picture =
        std::move(picture).mirrored(orientation.testFlag(QImageIOHandler::TransformationMirror),
                                    orientation.testFlag(QImageIOHandler::TransformationFlip));
    if (orientation.testFlag(QImageIOHandler::TransformationRotate90))
        picture = picture.transformed(QTransform().rotate(90));
    return picture;
}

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
    file.kind = kindOfFile(extensionOf(path), file.data, file.decoder);
    if (file.decoder.isEmpty()) {
        file.error = {LoadError::NoDecoder, QStringLiteral("no decoder for this file type")};
        return file;
    }
    if (file.kind)
        file.kind->readHeader(file);
    else
        qtcodec::readHeader(file);
    return file;
}

bool decodesScaled(const PictureFile& file) {
    if (!file.ok() || file.size.isEmpty() || !file.kind || !file.kind->decodesScaled() ||
        !file.kind->scalesFile(file))
        return false;
    return withinDecodeBudget(file.size);
}

Decoded decodePictureFile(const PictureFile& file, QSize scaledTo) {
    if (!file.ok()) return {QImage(), file.error};
    applyDecodeLimit();
    try {
        return file.kind ? file.kind->decode(file, scaledTo)
                         : qtcodec::decode(file, scaledTo, QByteArray());
    } catch (const std::bad_alloc&) {
        return failure(LoadError::TooLarge, QStringLiteral("out of memory"));
    }
}

const PictureKind* kindOfPath(const QString& path) {
    const QString extension = extensionOf(path);
    return extension.isEmpty() ? nullptr : kindOfExtension(extension);
}

Decoded decodePicture(const QString& path) {
    return decodePictureFile(readPictureFile(path));
}

QByteArray embeddedProfile(const QByteArray& data, const QByteArray& decoder) {
    const PictureKind* kind = kindOfDecoder(decoder);
    return kind ? kind->profile(data) : QByteArray();
}

int frameCount(const QString& path) {
    const PictureFile file = readPictureFile(path);
    if (!file.ok() || !file.kind) return 1;
    return file.kind->frameCount(file);
}

} // namespace platform
