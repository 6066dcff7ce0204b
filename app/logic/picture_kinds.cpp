#include "app/logic/picture_kinds.h"

namespace kinds {

namespace {

bool isSeparator(QChar c) {
    return c == u'\\' || c == u'/' || c == u':';
}
bool isSlash(QChar c) {
    return c == u'\\' || c == u'/';
}

// The sample bytes at [from, from + mark length), ASCII letters lowered, equal to mark.
bool sampleSpells(const QByteArray& sample, int from, const char* mark) {
    for (int i = 0; mark[i] != '\0'; ++i) {
        char c = sample[from + i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != mark[i]) return false;
    }
    return true;
}

bool isOneOf(const QString& ext, std::initializer_list<const char*> names) {
    for (const char* n : names)
        if (ext == QLatin1String(n)) return true;
    return false;
}

} // namespace

QString lowerAscii(const QString& text) {
    QString out = text;
    for (QChar& c : out)
        if (c >= u'A' && c <= u'Z') c = QChar(c.unicode() + 32);
    return out;
}

QString upperAscii(const QString& text) {
    QString out = text;
    for (QChar& c : out)
        if (c >= u'a' && c <= u'z') c = QChar(c.unicode() - 32);
    return out;
}

QString pathExtension(const QString& path) {
    for (qsizetype i = path.size() - 1; i >= 0; --i) {
        const QChar c = path[i];
        if (isSeparator(c)) return {};
        if (c == u'.') {
            if (i == 0 || isSlash(path[i - 1])) return {};
            return path.mid(i);
        }
    }
    return {};
}

QString replaceExtension(const QString& path, const QString& newExt) {
    const QString ext = pathExtension(path);
    return path.left(path.size() - ext.size()) + newExt;
}

QString folderPart(const QString& path) {
    for (qsizetype i = path.size() - 1; i >= 0; --i)
        if (isSeparator(path[i])) return path.left(i + 1);
    return {};
}

QString namePart(const QString& path) {
    return path.mid(folderPart(path).size());
}

QStringList folderMasks() {
    QStringList masks;
    for (const platform::PictureKind& kind : platform::kPictureKinds)
        if (kind.listed) masks << u'*' + QString(kind.extension);
    for (const platform::PictureKind& kind : platform::kModernKinds)
        if (kind.listed) masks << u'*' + QString(kind.extension);
    return masks;
}

QStringList openDialogFilters(const QString& allPictures) {
    struct OpenFilter {
        const char* shown;
        const char* patterns;
    };
    static constexpr OpenFilter kOpenFilters[] = {
        {" (*.jpg;*.jpeg;*.jfif;*.jpe;*.png;*.gif;*.bmp;*.ico)",
         "*.jpg;*.jpeg;*.jfif;*.jpe;*.png;*.gif;*.bmp;*.dib;*.ico;*.tif;*.tiff;"
         "*.heic;*.heif;*.hif;*.avif;*.webp;*.jxl"},
        {"JPEG Files (*.jpg;*.jpeg;*.jfif;*.jpe)", "*.jpg;*.jpeg;*.jfif;*.jpe"},
        {"PNG Files (*.png)", "*.png"},
        {"Bitmap Files (*.bmp;*.dib)", "*.bmp;*.dib"},
        {"Icon Files (*.ico)", "*.ico"},
        {"GIF Files (*.gif)", "*.gif"},
        {"TIF File", "*.tif;*.tiff"},
        {"HEIC/AVIF/WebP/JPEG XL (*.heic;*.heif;*.hif;*.avif;*.webp;*.jxl)",
         "*.heic;*.heif;*.hif;*.avif;*.webp;*.jxl"},
    };
    QStringList filters;
    for (const OpenFilter& filter : kOpenFilters) {
        QString patterns = QString::fromUtf8(filter.patterns);
        patterns.replace(u';', u' ');
        filters << QString::fromUtf8(filter.shown) + QStringLiteral(" (") + patterns + u')';
    }
    filters[0].prepend(allPictures);
    return filters;
}

QString extensionForSample(const QString& ownLowered, const QByteArray& sampleBytes) {
    QByteArray sample = sampleBytes.left(kSampleSize);
    sample.append(QByteArray(kSampleSize - sample.size(), '\0'));

    // Each test compares the mark with the sample and the file's own extension; a later
    // match overrides an earlier one.
    QString result = ownLowered;
    if (sampleSpells(sample, 1, "png") && ownLowered != QLatin1String(".png"))
        result = QStringLiteral(".png");
    if (sampleSpells(sample, 6, "jfif") && !isOneOf(ownLowered, {".jpeg", ".jpg", ".jpe", ".jfif"}))
        result = QStringLiteral(".jpg");
    if (sampleSpells(sample, 0, "bm") && !isOneOf(ownLowered, {".bmp", ".dib"}))
        result = QStringLiteral(".bmp");
    if (sampleSpells(sample, 0, "gif") && ownLowered != QLatin1String(".gif"))
        result = QStringLiteral(".gif");
    const bool icoMark = sample[0] == 0 && sample[1] == 0 && sample[2] == 1 && sample[3] == 0;
    if (icoMark && ownLowered != QLatin1String(".ico")) result = QStringLiteral(".ico");

    const QString modern = platform::modernExtensionForContent(sample.constData());
    if (!modern.isEmpty()) {
        const platform::PictureKind* marked = platform::kindOf(modern);
        const platform::PictureKind* own = platform::kindOf(ownLowered);
        if (!own || qstrcmp(own->decoder, marked->decoder) != 0) result = modern;
    }
    return result;
}

} // namespace kinds
