#pragma once

// Photos made at run time: pictures with known corners, and EXIF, XMP, IPTC, comments and
// colour profiles written into them with exiv2, the same library the program reads them
// with, so a test can say exactly what a file carries.
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QString>
#include <map>
#include <string>

// An upright picture of w x h in four colours: red top left, green top right, blue bottom
// left, yellow bottom right.
QImage fourColours(int w, int h);
// The colour names of the four corners of picture, left to right, top to bottom
// ("red green blue yellow"); "?" for a corner that is none of the four.
QString cornerColours(const QImage& picture);
// The corners of fourColours() standing upright, as cornerColours() names them.
inline const QString kUpright = QStringLiteral("red green blue yellow");
// The stored pixels a camera writes for an upright picture with EXIF orientation
// (1 to 8): what a reader must turn and mirror back.
QImage storedFor(const QImage& upright, int orientation);

// Values by exiv2 key ("Exif.Image.Make", "Xmp.dc.creator", "Iptc.Application2.City").
using Tags = std::map<std::string, std::string>;
// Writes tags into the picture file at path, the comment when it is not empty, and the ICC
// profile when it is not empty.
void addMetadata(const QString& path, const Tags& tags, const QByteArray& comment = {},
                 const QByteArray& icc = {});
// Writes packet into the file as its XMP, as it is (exiv2 need not understand it).
void addRawXmp(const QString& path, const std::string& packet);
// Every EXIF, XMP and IPTC value in the file, by key; empty for a file without any.
Tags metadataOf(const QString& path);
QByteArray commentOf(const QString& path);
QByteArray iccOf(const QString& path);
// True when the file carries an EXIF thumbnail.
bool hasThumbnail(const QString& path);
// Puts a small JPEG thumbnail into the file's EXIF.
void addThumbnail(const QString& path);

// A real ICC profile (Adobe RGB primaries) that Qt and exiv2 both accept.
QByteArray adobeRgbProfile();

// The tags of a camera photo: make, model, date taken, exposure, GPS, artist, copyright,
// a maker note, XMP and IPTC.
const Tags& cameraTags();
