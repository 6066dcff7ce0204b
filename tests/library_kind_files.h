#pragma once

// The HEIF, WebP and JPEG XL files the edit tests make and read: made with the kinds' own
// command-line encoders, read with the kinds' own libraries (libheif, libwebp, libjxl) and
// exiv2, so the tests do not trust the code they check.
#include "app/editing/picture_writer.h"
#include "fixtures.h"

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <libheif/heif.h>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace libkinds {

// Runs a command-line encoder; fails the test when it does not succeed.
void run(const QString& program, const QStringList& arguments);

// A picture with transparency that differs from pixel to pixel.
QImage distinctWithAlpha(int w, int h);

// --- HEIF, read with libheif ---

struct HeifContext {
    std::unique_ptr<heif_context, void (*)(heif_context*)> context{heif_context_alloc(),
                                                                   heif_context_free};
    std::unique_ptr<heif_image_handle, void (*)(const heif_image_handle*)> primary{
        nullptr, heif_image_handle_release};
    explicit HeifContext(const QByteArray& file) {
        if (heif_context_read_from_memory(context.get(), file.constData(), size_t(file.size()),
                                          nullptr)
                .code != heif_error_Ok)
            return;
        heif_image_handle* handle = nullptr;
        if (heif_context_get_primary_image_handle(context.get(), &handle).code == heif_error_Ok)
            primary.reset(handle);
    }
};

// The picture of handle as libheif shows it: upright, 8-bit RGBA.
QImage heifPixels(heif_image_handle* handle);

// The primary image of a HEIF file as libheif shows it.
QImage heifDecoded(const QByteArray& file);

// The size of the primary image's first thumbnail as shown; empty when there is none.
QSize heifThumbnailSize(const QByteArray& file);

// The primary image's first metadata block of type ("Exif" or "mime"), as stored.
QByteArray heifMetadata(const QByteArray& file, const char* type);

// The ICC profile of the primary image; empty when it has none.
QByteArray heifIcc(const QByteArray& file);

// The major brand of the file's ftyp box ("heic", "avif").
QString mainBrand(const QByteArray& file);

// The value of an EXIF tag in a block that holds a TIFF structure somewhere; -1 or empty
// when there is none.
std::string exifValue(const QByteArray& block, const char* key);

// --- WebP, read with libwebp ---

struct WebPAnimation {
    std::vector<QImage> frames; // whole canvases, RGBA
    std::vector<int> durations;
    int loops = -1;
};

WebPAnimation webpDecoded(const QByteArray& file);

// The first whole canvas of a WebP file.
QImage firstFrame(const QByteArray& webp);

// The payload of the first chunk called name; empty when there is none.
QByteArray webpChunk(const QByteArray& file, const char* name);

// --- JPEG XL, read with libjxl ---

struct JxlRead {
    QImage pixels; // upright, RGBA
    QByteArray icc;
};

JxlRead jxlDecoded(const QByteArray& file);

// The contents of the first top-level box of type in a JPEG XL container; empty when none.
QByteArray jxlBox(const QByteArray& file, const char* type);

// An EXIF block (TIFF structure) holding the tags given.
QByteArray exifBlock(const std::vector<std::pair<const char*, const char*>>& tags);

// An XMP packet with a title and an orientation.
QByteArray xmpPacket();

// The value of key in an XMP packet, as exiv2 reads it.
std::string xmpValue(const QByteArray& packet, const char* key);

// The coded data of a HEIF file: everything from its mdat box on.
QByteArray codedData(const QByteArray& file);

// What exiv2 reads of a picture file: its XMP properties and one EXIF tag.
struct ReadBack {
    std::map<std::string, std::string> xmp;
    std::string make;
};

ReadBack readBack(const QString& file);

// A picture of smooth gradients, as photographs are, for the lossy paths.
QImage smoothPicture(int w, int h);

class LibraryKindEdits : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString path(const QString& name) const { return dir.filePath(name); }

    // A HEIF file made by heif-enc (HEIC) or avifenc (AVIF) from a PNG of picture.
    QString heif(const QString& name, const QImage& picture, const QStringList& options = {}) {
        const QString png = path(name + QStringLiteral(".png"));
        picture.save(png, "PNG");
        const QString file = path(name);
        if (name.endsWith(QStringLiteral(".avif")))
            run(QStringLiteral("avifenc"), options + QStringList{png, file});
        else
            run(QStringLiteral("heif-enc"), options + QStringList{QStringLiteral("-o"), file, png});
        return file;
    }

    // The picture writer of file on show, its picture decoded as shown.
    PictureWriter writerOf(const QString& file, const QImage& shown) const {
        return PictureWriter({file, platform::os::stampOf(file), shown, 95});
    }
};

} // namespace libkinds
