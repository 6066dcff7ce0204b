#pragma once

#include "platform/codecs/room.h"

#include "platform/codecs/metadata.h"

#include <QByteArray>
#include <QSize>
#include <QString>
#include <memory>
#include <optional>

// What the metadata module (fotoluchs_metadata.so, exiv2 behind it) offers Metadata: it is
// loaded when a picture's metadata is first read or written, so that exiv2 costs nothing at
// start. Its entry, fotoluchs_metadata_operations(interface), gives these operations for a
// program built against the same interface (FOTOLUCHS_KIND_INTERFACE), else nothing.
namespace platform {

struct MetadataOperations {
    // What the file at path, or a file's bytes, carries; null for nothing.
    std::shared_ptr<const Metadata::Data> (*readPath)(const QString& path);
    std::shared_ptr<const Metadata::Data> (*readBytes)(const QByteArray& file);
    bool (*isEmpty)(const Metadata::Data& data);
    QByteArray (*iccProfile)(const Metadata::Data& data);
    // Metadata::tryEmbeddingIn for metadata that is not empty, into a kind that takes it.
    std::optional<QByteArray> (*tryEmbeddingIn)(const Metadata::Data& data,
                                                const QByteArray& encoded, PictureFormat format,
                                                QSize size);
    // encoded with data's colour profile put in where exiv2 does not write it well.
    QByteArray (*withOwnProfile)(const Metadata::Data& data, const QByteArray& encoded,
                                 PictureFormat format);
    void (*makeUpright)(QByteArray& exif, QByteArray& xmp, QSize size);
};

using MetadataModuleEntry = const MetadataOperations* (*)(const char* interface);

} // namespace platform
