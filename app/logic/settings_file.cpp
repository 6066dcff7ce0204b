/*
 * Turns the settings file's bytes into a Settings and back. parseSettings splits the text once,
 * then looks every key up by name, so line order is free, the first of duplicate keys wins and
 * unknown lines are ignored. The keys here and in formatSettings must match, letter case aside, or
 * a value is lost between runs.
 */
#include "app/logic/settings_file.h"

#include <QStringDecoder>

QStringList settingsLines(const QByteArray& bytes) {
    const auto bom = QStringConverter::encodingForData(bytes);
    QStringDecoder decode(bom.value_or(QStringConverter::Utf8));
    QString text = decode(bytes);
    // A mark left in the text would become part of the first line's key, which would then not be
    // found.
    if (text.startsWith(QChar(0xFEFF))) text.remove(0, 1);
    // Pairs go first, since the next replacement alone would turn CR LF into two line ends.
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(u'\r', u'\n');
    QStringList lines = text.split(u'\n');
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    return lines;
}

QString settingsValue(const QStringList& lines, const QString& key) {
    for (const QString& line : lines) {
        // Only the first "=" splits, so "Lastdir=/a=b" yields "/a=b".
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
    // A missing key gives empty text, which toInt rejects just like a malformed or too large
    // number.
    const int value = settingsValue(lines, QLatin1String(key)).toInt(&ok, 10);
    return ok ? value : fallback;
}

} // namespace

Settings parseSettings(const QByteArray& bytes) {
    const QStringList lines = settingsLines(bytes);
    Settings s;
    s.Top = intValue(lines, "Top", s.Top);
    s.Left = intValue(lines, "Left", s.Left);
    s.Width = intValue(lines, "Width", s.Width);
    s.Height = intValue(lines, "Height", s.Height);
    s.Lastdir = settingsValue(lines, QStringLiteral("Lastdir"));
    s.NewW = intValue(lines, "NewW", s.NewW);
    s.NewH = intValue(lines, "NewH", s.NewH);
    s.JPGQuality = validJpgQuality(intValue(lines, "JPGQuality", s.JPGQuality));
    return s;
}

QByteArray formatSettings(const Settings& s) {
    const std::pair<const char*, QString> entries[] = {
        {"Top", QString::number(s.Top)},
        {"Left", QString::number(s.Left)},
        {"Width", QString::number(s.Width)},
        {"Height", QString::number(s.Height)},
        {"Lastdir", s.Lastdir},
        {"NewW", QString::number(s.NewW)},
        {"NewH", QString::number(s.NewH)},
        {"JPGQuality", QString::number(s.JPGQuality)},
    };
    QByteArray out;
    for (const auto& [key, value] : entries)
        out += QByteArray(key) + '=' + value.toUtf8() + "\r\n";
    return out;
}
