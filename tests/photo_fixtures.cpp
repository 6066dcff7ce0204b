/*
 * Draws pictures whose corners can be told apart, and writes and reads the metadata of picture
 * files with exiv2. Each metadata function opens the file anew and keeps nothing between calls, so
 * what a reader returns has been through the disk. The writers change the metadata in memory and
 * store it with one writeMetadata() at the end. A failure inside exiv2 comes out as its exception,
 * as nothing here catches it.
 */
#include "photo_fixtures.h"

#include <QBuffer>
#include <QColorSpace>
#include <QFile>
#include <QTransform>
#include <exiv2/exiv2.hpp>

namespace {

// exiv2 takes the path as bytes, so it is put into the encoding Qt uses for file names.
std::string native(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

// Reading at once matters to the writers too: writeMetadata() stores what the image object holds,
// so tags not read before would be lost from the file. The caller owns the image.
Exiv2::Image::AutoPtr opened(const QString& path) {
    Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(native(path));
    image->readMetadata();
    return image;
}

// Positive degrees turn clockwise, as y points down in a picture. A quarter turn exchanges width
// and height.
QImage turnedBy(const QImage& in, int degrees) {
    return in.transformed(QTransform().rotate(degrees));
}

} // namespace

QImage fourColours(int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Integer halves: with an odd width of 5 the left colour has columns 0 and 1, the
            // right one 2 to 4.
            const bool right = x >= w / 2, bottom = y >= h / 2;
            image.setPixel(x, y,
                           bottom ? (right ? qRgb(255, 255, 0) : qRgb(0, 0, 255))
                                  : (right ? qRgb(0, 255, 0) : qRgb(255, 0, 0)));
        }
    return image;
}

QString cornerColours(const QImage& picture) {
    const int w = picture.width(), h = picture.height();
    // Samples lie an eighth in from the edges, away from the borders between colours: for 64 x 48
    // at x = 8 and 55, y = 6 and 41.
    const int inX = w / 8, inY = h / 8;
    QStringList names;
    for (const QPoint p : {QPoint(inX, inY), QPoint(w - 1 - inX, inY), QPoint(inX, h - 1 - inY),
                           QPoint(w - 1 - inX, h - 1 - inY)}) {
        const QColor c = picture.pixelColor(p);
        auto near = [&](int r, int g, int b) {
            // The margin of 60 absorbs the losses of JPEG. Any two of the four colours are 255
            // apart in some channel, so no pixel can match two of them.
            return qAbs(c.red() - r) < 60 && qAbs(c.green() - g) < 60 && qAbs(c.blue() - b) < 60;
        };
        names << (near(255, 0, 0)     ? "red"
                  : near(0, 255, 0)   ? "green"
                  : near(0, 0, 255)   ? "blue"
                  : near(255, 255, 0) ? "yellow"
                                      : "?");
    }
    return names.join(u' ');
}

// Does the reverse of what a reader does. Mirroring, half turns and transposing undo themselves;
// only 6 and 8 need the opposite turn. For 6 the reader turns 90 degrees clockwise, so the stored
// picture is turned 270: its corners read "green yellow red blue", and w x h becomes h x w.
QImage storedFor(const QImage& upright, int orientation) {
    switch (orientation) {
    case 2:
        return upright.mirrored(true, false);
    case 3:
        return turnedBy(upright, 180);
    case 4:
        return upright.mirrored(false, true);
    case 5:
        return turnedBy(upright.mirrored(true, false), 270); // transposed
    case 6:
        return turnedBy(upright, 270);
    case 7:
        return turnedBy(upright.mirrored(true, false), 90); // transversed
    case 8:
        return turnedBy(upright, 90);
    default:
        return upright;
    }
}

// The start of a key picks the block it goes to, and whatever is neither Exif nor Xmp is taken as
// IPTC. Tags already in the file stay unless one of the same key replaces them.
void addMetadata(const QString& path, const Tags& tags, const QByteArray& comment,
                 const QByteArray& icc) {
    Exiv2::Image::AutoPtr image = opened(path);
    for (const auto& [key, value] : tags) {
        if (key.rfind("Exif.", 0) == 0)
            image->exifData()[key] = value;
        else if (key.rfind("Xmp.", 0) == 0)
            image->xmpData()[key] = value;
        else
            image->iptcData()[key] = value;
    }
    if (!comment.isEmpty()) image->setComment(comment.toStdString());
    if (!icc.isEmpty()) {
        Exiv2::DataBuf profile(reinterpret_cast<const Exiv2::byte*>(icc.constData()), icc.size());
        image->setIccProfile(profile);
    }
    image->writeMetadata();
}

void addRawXmp(const QString& path, const std::string& packet) {
    Exiv2::Image::AutoPtr image = opened(path);
    image->xmpPacket() = packet; // setXmpPacket would parse it and fail
    // Makes writeMetadata() store the packet itself; otherwise it would build one from the parsed
    // properties and drop this text.
    image->writeXmpFromPacket(true);
    image->writeMetadata();
}

// Keys begin with the name of their block, so the three loops cannot overwrite each other's
// entries. A key repeated within a block, as IPTC allows, keeps its last value. Values are the
// stored ones, such as "56/10" for an aperture, not a text made for display.
Tags metadataOf(const QString& path) {
    Tags tags;
    Exiv2::Image::AutoPtr image = opened(path);
    for (const auto& d : image->exifData())
        tags[d.key()] = d.toString();
    for (const auto& d : image->xmpData())
        tags[d.key()] = d.toString();
    for (const auto& d : image->iptcData())
        tags[d.key()] = d.toString();
    return tags;
}

QByteArray commentOf(const QString& path) {
    return QByteArray::fromStdString(opened(path)->comment());
}

QByteArray iccOf(const QString& path) {
    Exiv2::Image::AutoPtr image = opened(path);
    if (!image->iccProfileDefined()) return {};
    const Exiv2::DataBuf* icc = image->iccProfile();
    // The profile belongs to image, so its bytes are copied before that goes away.
    return QByteArray(reinterpret_cast<const char*>(icc->pData_), int(icc->size_));
}

bool hasThumbnail(const QString& path) {
    Exiv2::Image::AutoPtr image = opened(path);
    return Exiv2::ExifThumbC(image->exifData()).copy().size_ > 0;
}

void addThumbnail(const QString& path) {
    QByteArray jpeg;
    {
        // The inner block ends the buffer's life before its bytes are used.
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        fourColours(16, 12).save(&buffer, "JPEG");
    }
    Exiv2::Image::AutoPtr image = opened(path);
    Exiv2::ExifThumb(image->exifData())
        .setJpegThumbnail(reinterpret_cast<const Exiv2::byte*>(jpeg.constData()), jpeg.size());
    image->writeMetadata();
}

QByteArray adobeRgbProfile() {
    return QColorSpace(QColorSpace::AdobeRgb).iccProfile();
}

// Built once at the first call and shared, so a test that needs other values must copy the map.
// Fractions are written as EXIF stores them: 56/10 is f/5.6, and 52/1 31/1 12/1 is 52 degrees, 31
// minutes, 12 seconds, or 52.52 degrees. The Canon owner tag belongs to the maker note, which goes
// with the make given above it.
const Tags& cameraTags() {
    static const Tags tags = {
        {"Exif.Image.Make", "Canon"},
        {"Exif.Image.Model", "Canon EOS 5D Mark IV"},
        {"Exif.Image.Artist", "Erika Mustermann"},
        {"Exif.Image.Copyright", "(c) 2024 Erika Mustermann"},
        {"Exif.Image.XResolution", "300/1"},
        {"Exif.Image.YResolution", "300/1"},
        {"Exif.Image.ResolutionUnit", "2"},
        {"Exif.Photo.DateTimeOriginal", "2024:07:14 18:03:12"},
        {"Exif.Photo.ExposureTime", "1/250"},
        {"Exif.Photo.FNumber", "56/10"},
        {"Exif.Photo.PixelXDimension", "64"},
        {"Exif.Photo.PixelYDimension", "48"},
        {"Exif.Canon.OwnerName", "Erika"},
        {"Exif.GPSInfo.GPSLatitudeRef", "N"},
        {"Exif.GPSInfo.GPSLatitude", "52/1 31/1 12/1"},
        {"Exif.GPSInfo.GPSLongitudeRef", "E"},
        {"Exif.GPSInfo.GPSLongitude", "13/1 24/1 36/1"},
        {"Xmp.dc.creator", "Erika Mustermann"},
        {"Xmp.xmp.Rating", "4"},
        {"Iptc.Application2.City", "Berlin"},
        {"Iptc.Application2.Headline", "Abendlicht"},
    };
    return tags;
}
