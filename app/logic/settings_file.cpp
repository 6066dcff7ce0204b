#include "app/logic/settings_file.h"

#include <QStringDecoder>

QStringList settingsLines(const QByteArray& bytes) {
    const auto bom = QStringConverter::encodingForData(bytes);
    QStringDecoder decode(bom.value_or(QStringConverter::Utf8));
    QString text = decode(bytes);
    if (text.startsWith(QChar(0xFEFF))) text.remove(0, 1);
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(u'\r', u'\n');
    QStringList lines = text.split(u'\n');
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    return lines;
}

QString settingsValue(const QStringList& lines, const QString& key) {
    for (const QString& line : lines) {
        const qsizetype eq = line.indexOf(u'=');
        if (eq < 0) continue;
        if (QStringView(line).left(eq).compare(key, Qt::CaseInsensitive) == 0)
            return line.mid(eq + 1);
    }
    return {};
}

namespace {

int intValue(const QStringList& lines, const char* key, int fallback) {
    bool ok = false;
    const int value = settingsValue(lines, QLatin1String(key)).toInt(&ok, 10);
    return ok ? value : fallback;
}

} // namespace

Settings parseSettings(const QByteArray& bytes) {
    const QStringList lines = settingsLines(bytes);
    Settings s;
    s.top = intValue(lines, "Top", s.top);
    s.left = intValue(lines, "Left", s.left);
    s.width = intValue(lines, "Width", s.width);
    s.height = intValue(lines, "Height", s.height);
    s.lastDir = settingsValue(lines, QStringLiteral("Lastdir"));
    s.newW = intValue(lines, "NewW", s.newW);
    s.newH = intValue(lines, "NewH", s.newH);
    s.jpgQuality = intValue(lines, "JPGQuality", s.jpgQuality);
    if (s.jpgQuality < 1 || s.jpgQuality > 100) s.jpgQuality = 95;
    return s;
}

QByteArray formatSettings(const Settings& s) {
    const std::pair<const char*, QString> entries[] = {
        {"Top", QString::number(s.top)},
        {"Left", QString::number(s.left)},
        {"Width", QString::number(s.width)},
        {"Height", QString::number(s.height)},
        {"Lastdir", s.lastDir},
        {"NewW", QString::number(s.newW)},
        {"NewH", QString::number(s.newH)},
        {"JPGQuality", QString::number(s.jpgQuality)},
    };
    QByteArray out;
    for (const auto& [key, value] : entries)
        out += QByteArray(key) + '=' + value.toUtf8() + "\r\n";
    return out;
}
