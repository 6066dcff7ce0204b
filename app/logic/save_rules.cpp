#include "app/logic/save_rules.h"

#include "app/logic/picture_kinds.h"

namespace saving {
namespace {

using platform::PictureFormat;

// PictureExtensions positions of each kind.
constexpr int kJpegFirst = 0, kJpegLast = 3, kJpg = 1, kPng = 4, kGif = 5, kBmp = 6, kDib = 7,
              kIco = 8;

// The position of a lowered extension in PictureExtensions, or -1.
int positionOf(const QString& lowered) {
    const auto& table = kinds::PictureExtensions();
    for (int i = 0; i < int(table.size()); ++i)
        if (table[size_t(i)] == lowered) return i;
    return -1;
}

QString entry(int position) {
    return kinds::PictureExtensions()[size_t(position)];
}

} // namespace

PictureFormat formatForPath(const QString& path) {
    const platform::PictureKind* kind =
        platform::kindOf(kinds::lowerAscii(kinds::pathExtension(path)));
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
    const QString own = kinds::pathExtension(currentFile);
    const int at = positionOf(kinds::lowerAscii(own));
    switch (index) {
    case 1:
        return at >= kJpegFirst && at <= kJpegLast ? own : entry(kJpg);
    case 2:
        return entry(kPng);
    case 3:
        return entry(kGif);
    case 4:
        return at == kBmp || at == kDib ? own : entry(kBmp);
    case 5:
        return entry(kIco);
    default:
        return previous;
    }
}

} // namespace saving
