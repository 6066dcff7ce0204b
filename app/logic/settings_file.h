#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// The settings file: one "Key=Value" line per setting, no sections, UTF-8 without byte
// order mark, every line ended by CR LF.
struct Settings {
    int top = 110;
    int left = 283;
    int width = 1173;
    int height = 867;
    QString lastDir;
    int newW = 1000;
    int newH = 1000;
    int jpgQuality = 95;
};

// Splits the file's bytes into lines, honouring a byte order mark; CR, LF and CR LF all
// end a line.
QStringList settingsLines(const QByteArray& bytes);
// The value of the first line whose text before the first "=" equals key, letter case
// ignored; empty when no line has the key.
QString settingsValue(const QStringList& lines, const QString& key);
// Reads the settings from the file's bytes; keys missing or not a 32-bit whole number take
// their defaults, and a JPEG quality outside 1 to 100 becomes 95.
Settings parseSettings(const QByteArray& bytes);
// The file's bytes for the given settings, the keys in their fixed order.
QByteArray formatSettings(const Settings& settings);
