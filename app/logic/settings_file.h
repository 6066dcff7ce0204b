#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>

inline constexpr std::int32_t kDefaultJpgQuality = 95;

// The JPEG quality when it lies within 1 to 100, else the default.
constexpr std::int32_t validJpgQuality(std::int32_t quality) {
    return quality >= 1 && quality <= 100 ? quality : kDefaultJpgQuality;
}

// The user's choices that the settings file carries from one run to the next, each field
// named as its key, with the values that a key missing from the file gives: the window's
// place and size, the open dialog's first folder, the size last confirmed in the resize
// dialog and the JPEG quality.
//
// The file: one "Key=Value" line per setting, no sections, UTF-8 without byte order mark,
// every line ended by CR LF.
struct Settings {
    std::int32_t Top = 110;
    std::int32_t Left = 283;
    std::int32_t Width = 1173;
    std::int32_t Height = 867;
    QString Lastdir;
    std::int32_t NewW = 1000;
    std::int32_t NewH = 1000;
    std::int32_t JPGQuality = kDefaultJpgQuality;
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
