#pragma once

#include "platform/core/kind_table.h"

#include <QString>
#include <QStringList>

// The rules of saving: which file format a path asks for, and the settings of the
// conversion dialog.
namespace saving {

// The format a path's extension names (letter case ignored): JPEG for ".jpg", ".jpeg",
// ".jpe" and ".jfif" and for every other or missing extension; PNG; BMP for ".bmp" and
// ".dib"; ICO; GIF; TIFF for ".tif" and ".tiff".
platform::PictureFormat formatForPath(const QString& path);

// The conversion dialog's file types, in order (the dialog counts them from 1). Each entry
// is the text the dialog shows followed by its patterns in parentheses.
const QStringList& conversionFilters();

// The name the conversion dialog offers: the file name of currentFile cut at its last dot.
QString conversionStartName(const QString& currentFile);

// The default extension after the user picks file type index (counted from 1): for JPEG
// and bitmap the extension of currentFile as spelled there when it names that kind, else
// the kind's usual one; PNG, GIF and icon their one extension; any other type keeps the
// previous default.
QString defaultExtensionForType(int index, const QString& currentFile, const QString& previous);

} // namespace saving
