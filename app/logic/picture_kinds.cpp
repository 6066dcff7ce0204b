#include "app/logic/picture_kinds.h"

namespace kinds {

namespace {

bool isSeparator(QChar c) {
    return c == u'\\' || c == u'/' || c == u':';
}
bool isSlash(QChar c) {
    return c == u'\\' || c == u'/';
}

// The extensions of the kinds read by Qt, in the order of the kinds table and of each
// kind's list.
template <size_t N> std::array<QString, N> extensionsReadByQt() {
    static_assert(platform::extensionCount(false) == N);
    std::array<QString, N> names;
    size_t i = 0;
    for (const platform::KindFacts& kind : platform::kKinds)
        if (!kind.readByLibrary)
            for (QLatin1StringView extension : kind.inListOrder())
                names.at(i++) = extension;
    return names;
}

// The patterns ("*.jpg") of extensions, in their order.
QStringList patternsOf(std::span<const QLatin1StringView> extensions) {
    QStringList patterns;
    for (QLatin1StringView extension : extensions)
        patterns << u'*' + QString(extension);
    return patterns;
}

// One entry of the open dialog: its text, then its patterns in parentheses, separated by
// blanks.
QString dialogEntry(const QString& text, const QStringList& patterns) {
    return text + QStringLiteral(" (") + patterns.join(u' ') + u')';
}

// The entry of the kinds at one place of the open dialog; empty when no kind is there.
QString dialogEntryAt(int place) {
    QStringList names, patterns;
    bool namesPatterns = false;
    for (const platform::KindFacts& kind : platform::kKinds) {
        if (kind.dialogPlace != place) continue;
        names << kind.dialogName;
        patterns << patternsOf(kind.extensions);
        namesPatterns = kind.dialogNamesPatterns;
    }
    if (names.isEmpty()) return {};
    QString text = names.join(u'/');
    if (namesPatterns) text += QStringLiteral(" (") + patterns.join(u';') + u')';
    return dialogEntry(text, patterns);
}

// The marks of the kinds Qt reads, in the order the content check tries them; a later mark
// wins over an earlier one: the JFIF mark at byte 6 over the PNG mark at byte 1, and a
// bitmap, GIF or icon mark at byte 0 over the JFIF mark.
constexpr platform::PictureFormat kMarkOrder[] = {
    platform::PictureFormat::Png, platform::PictureFormat::Jpeg, platform::PictureFormat::Bmp,
    platform::PictureFormat::Gif, platform::PictureFormat::Ico};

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

const std::array<QString, 11>& PictureExtensions() {
    static const std::array<QString, 11> table = extensionsReadByQt<11>();
    return table;
}

const std::vector<QString>& ModernExtensions() {
    static const std::vector<QString> table = [] {
        std::vector<QString> names;
        for (const platform::KindFacts& kind : platform::kKinds)
            if (kind.readByLibrary)
                for (QLatin1StringView extension : kind.inListOrder())
                    names.emplace_back(extension);
        return names;
    }();
    return table;
}

QStringList folderMasks() {
    QStringList masks;
    for (const platform::KindFacts& kind : platform::kKinds)
        if (kind.listed) masks << patternsOf(kind.inListOrder());
    return masks;
}

QStringList openDialogFilters(const QString& allPictures) {
    QStringList named, patterns;
    for (const platform::KindFacts& kind : platform::kKinds) {
        named << patternsOf(kind.extensions.first(kind.namedForAllPictures));
        patterns << patternsOf(kind.extensions);
    }
    QStringList filters = {
        dialogEntry(allPictures + QStringLiteral(" (") + named.join(u';') + u')', patterns)};
    for (int place = 1;; ++place) {
        const QString entry = dialogEntryAt(place);
        if (entry.isEmpty()) return filters;
        filters << entry;
    }
}

QString extensionForSample(const QString& ownLowered, const QByteArray& sampleBytes) {
    QByteArray sample = sampleBytes.left(kSampleSize);
    sample.append(QByteArray(kSampleSize - sample.size(), '\0'));

    // A mark overrides what the file's own extension says only when that names another
    // kind; a later match overrides an earlier one.
    const platform::KindFacts* own = platform::kindForExtension(ownLowered);
    QString result = ownLowered;
    for (platform::PictureFormat format : kMarkOrder) {
        const platform::KindFacts& kind = platform::kindForFormat(format);
        if (own != &kind && platform::carriesMark(sample.constData(), kind))
            result = kind.canonicalExtension();
    }
    // The kinds read by libraries of their own are tested last, markup after binary marks;
    // a name of a kind read by the same decoder as the marked one is kept.
    const platform::KindFacts* marked = platform::libraryKindMarkedBy(sample.constData());
    if (!marked)
        marked = platform::textKindMarkedBy(
            std::string_view(sampleBytes.constData(), std::size_t(sampleBytes.size())));
    if (marked && (!own || own->decoder != marked->decoder)) result = marked->canonicalExtension();
    return result;
}

} // namespace kinds
