#include "platform/codecs/metadata.h"

#include "platform/codecs/metadata/metadata_module.h"
#include "platform/codecs/picture_kind.h"
#include "platform/system/modules.h"

#include <QColorSpace>
#include <QDebug>
#include <QImage>

#include <mutex>

namespace platform {
namespace {

// The operations of the metadata module, loaded on first use; nullptr when it cannot be
// loaded, and then every picture is read and written without its metadata, as for a file
// whose metadata is damaged.
const MetadataOperations* operations() {
    static std::once_flag once;
    static const MetadataOperations* loaded = nullptr;
    std::call_once(once, [] {
        const os::ModuleEntry entry = os::moduleEntry("metadata", "fotoluchs_metadata_operations");
        if (entry.function)
            loaded =
                reinterpret_cast<MetadataModuleEntry>(entry.function)(FOTOLUCHS_KIND_INTERFACE);
        if (!loaded)
            qWarning().noquote() << "Fotoluchs: metadata is neither read nor kept:"
                                 << (entry.function
                                         ? QStringLiteral("the metadata module is of another build")
                                         : entry.error);
    });
    return loaded;
}

} // namespace

Metadata::Metadata() = default;
Metadata::~Metadata() = default;
Metadata::Metadata(const Metadata&) = default;
Metadata& Metadata::operator=(const Metadata&) = default;

// A Metadata holds data only when the module gave it, so the module is loaded wherever
// data_ is set.
Metadata Metadata::readFrom(const QString& path) {
    Metadata metadata;
    if (const MetadataOperations* module = operations()) metadata.data_ = module->readPath(path);
    return metadata;
}

Metadata Metadata::readFrom(const QByteArray& file) {
    Metadata metadata;
    if (const MetadataOperations* module = operations()) metadata.data_ = module->readBytes(file);
    return metadata;
}

bool Metadata::isEmpty() const {
    return !data_ || operations()->isEmpty(*data_);
}

QByteArray Metadata::iccProfile() const {
    return data_ ? operations()->iccProfile(*data_) : QByteArray();
}

QByteArray Metadata::embeddedIn(const QByteArray& encoded, PictureFormat format, QSize size) const {
    if (std::optional<QByteArray> kept = tryEmbeddingIn(encoded, format, size)) return *kept;
    return data_ ? operations()->withOwnProfile(*data_, encoded, format) : encoded;
}

std::optional<QByteArray> Metadata::tryEmbeddingIn(const QByteArray& encoded, PictureFormat format,
                                                   QSize size) const {
    if (isEmpty() || !pictureKind(format).takesMetadata()) return encoded;
    return operations()->tryEmbeddingIn(*data_, encoded, format, size);
}

void makeUpright(QByteArray& exif, QByteArray& xmp, QSize size) {
    if (const MetadataOperations* module = operations())
        return module->makeUpright(exif, xmp, size);
    // Without the module nothing can be made true: what could say how the old pixels lay goes.
    exif.clear();
    if (xmp.contains("Orientation")) xmp.clear();
}

QByteArray tiffOfExifBlock(const QByteArray& block) {
    if (block.size() <= 4) return {};
    const quint32 skip = quint32(uchar(block[0])) << 24 | quint32(uchar(block[1])) << 16 |
                         quint32(uchar(block[2])) << 8 | quint32(uchar(block[3]));
    return skip < quint32(block.size() - 4) ? block.mid(4 + qsizetype(skip)) : QByteArray();
}

void carryTraits(QImage& derived, const QImage& source) {
    derived.setColorSpace(source.colorSpace());
    const bool turned =
        derived.size() != source.size() && derived.size() == source.size().transposed();
    derived.setDotsPerMeterX(turned ? source.dotsPerMeterY() : source.dotsPerMeterX());
    derived.setDotsPerMeterY(turned ? source.dotsPerMeterX() : source.dotsPerMeterY());
}

} // namespace platform
