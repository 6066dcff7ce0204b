#include "app/logic/save_rules.h"

#include "app/logic/picture_kinds.h"

namespace saving {
namespace {

using platform::PictureFormat;

// The conversion dialog's first file types, in order, and whether the default extension
// keeps the current file's own spelling when that names the type's kind.
struct ConversionType {
    PictureFormat format;
    bool keepsOwnSpelling;
};
constexpr ConversionType kConversionTypes[] = {
    {PictureFormat::Jpeg, true}, {PictureFormat::Png, false}, {PictureFormat::Gif, false},
    {PictureFormat::Bmp, true},  {PictureFormat::Ico, false},
};

} // namespace

PictureFormat formatForPath(const QString& path) {
    const platform::KindFacts* kind =
        platform::kindForExtension(kinds::lowerAscii(kinds::pathExtension(path)));
    return kind ? kind->format : PictureFormat::Jpeg;
}

const QStringList& conversionFilters() {
    static const QStringList filters = {
        QStringLiteral("JPEG Files (*.jpg;*.jpeg;*.jfif;*.jpe) (*.jpg *.jpeg *.jfif *.jpe)"),
        QStringLiteral("PNG Files (*.png) (*.png)"),
        QStringLiteral("GIF Files (*.gif) (*.gif)"),
        // The text names both bitmap extensions; the listing shows only .bmp files.
        QStringLiteral("Bitmap Files (*.bmp;*.dib) (*.bmp)"),
        QStringLiteral("Icon Files (*.ico) (*.ico)"),
        QStringLiteral("TIF Files (*.tif *.tiff)"),
    };
    return filters;
}

QString conversionStartName(const QString& currentFile) {
    const QString name = kinds::namePart(currentFile);
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot < 0 ? name : name.left(dot);
}

QString defaultExtensionForType(int index, const QString& currentFile, const QString& previous) {
    if (index < 1 || index > int(std::size(kConversionTypes))) return previous;
    const ConversionType& type = kConversionTypes[index - 1];
    const platform::KindFacts& kind = platform::kindForFormat(type.format);
    const QString own = kinds::pathExtension(currentFile);
    if (type.keepsOwnSpelling && platform::kindForExtension(kinds::lowerAscii(own)) == &kind)
        return own;
    return kind.canonicalExtension();
}

} // namespace saving
