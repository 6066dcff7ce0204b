#pragma once

#include "platform/core/kind_table.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <array>
#include <vector>

// The picture kinds the viewer knows, the extensions that name them, and the rules for
// a path's extension and for the content marks in a file's first bytes.
namespace kinds {

// The eleven extensions of the kinds Qt reads, in the order of the kinds table.
const std::array<QString, 11>& PictureExtensions();

// The extensions of the kinds read by libraries of their own (the kinds of phones and the web),
// known beside the eleven: listed with the folder's pictures, accepted when dropped,
// offered by the open dialog.
const std::vector<QString>& ModernExtensions();

// The masks the folder scan lists files by ("*.jpg"), in the order of the kinds table.
QStringList folderMasks();

// The open dialog's file type list: each entry the text shown, then its patterns in
// parentheses. The first entry, named allPictures, offers every kind at once.
QStringList openDialogFilters(const QString& allPictures);

// Number of bytes of a file's start that the content check looks at for binary marks.
inline constexpr int kSampleSize = 21;
// Number of bytes of a file's start that the content check reads: the binary marks lie in
// the first kSampleSize, the root element of markup may lie further on.
inline constexpr int kHeadSize = int(platform::kTextSampleSize);

// Lowers the ASCII letters A to Z; every other character stays as it is.
QString lowerAscii(const QString& text);
// Raises the ASCII letters a to z; every other character stays as it is.
QString upperAscii(const QString& text);

// The extension of a path: from its last full stop to the end, the stop included, when no
// separator ('\\', '/' or ':') follows that stop and the stop neither starts the path nor
// directly follows a slash or backslash. Empty otherwise. Letter case is kept.
QString pathExtension(const QString& path);
// The path with its extension replaced by newExt (appended when it has none).
QString replaceExtension(const QString& path, const QString& newExt);
// The folder part of a path, up to and including its last separator; empty when none.
QString folderPart(const QString& path);
// The name part of a path, after its last separator.
QString namePart(const QString& path);

// The extension a file's content calls for, from its first bytes (padded to 21 with
// zeros): ownLowered when no content mark contradicts it, else the canonical extension
// of the kind whose mark the sample carries. TIFF content is never recognised. The marks
// of the modern kinds are tested last; a file whose own extension names a kind read by
// the same decoder as the marked one (one of the two kinds of one library, named as the other)
// keeps it.
QString extensionForSample(const QString& ownLowered, const QByteArray& sample);

} // namespace kinds
