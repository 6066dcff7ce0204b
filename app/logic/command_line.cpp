/*
 * Turns the program's arguments into one CommandLineAction and supplies the German texts for its
 * help, version and unknown-option results. The parser prints nothing itself; the caller picks the
 * text by the returned kind.
 */
#include "app/logic/command_line.h"

#ifndef FOTOLUCHS_VERSION
#error "FOTOLUCHS_VERSION comes from the project version"
#endif

CommandLineAction parseCommandLine(const QStringList& args) {
    using Kind = CommandLineAction::Kind;
    CommandLineAction action;
    bool options = true;
    bool named = false;
    for (const QString& arg : args) {
        // Tested before the dash check below, which would report "--" as an unknown option. A
        // second "--" is taken as a name.
        if (options && arg == QLatin1String("--")) {
            options = false;
            continue;
        }
        if (options && arg.startsWith(u'-') && arg.size() > 1) {
            // The first option decides and discards a picture already found: "a.png -h" gives Help
            // with an empty picture, "-x -h" gives UnknownOption.
            if (arg == QLatin1String("-h") || arg == QLatin1String("--help"))
                return {Kind::Help, {}, {}};
            if (arg == QLatin1String("-v") || arg == QLatin1String("--version"))
                return {Kind::Version, {}, {}};
            return {Kind::UnknownOption, {}, arg};
        }
        // A flag, not picture.isEmpty(), because an empty first argument also counts as the name.
        if (!named) {
            action.picture = arg;
            named = true;
        }
    }
    return action;
}

QString usageText() {
    return QStringLiteral(
        "Fotoluchs zeigt Bilder (JPEG, PNG, GIF, BMP, ICO, TIFF) und blättert durch die\n"
        "Bilder ihres Ordners.\n"
        "\n"
        "Aufruf: fotoluchs [Optionen] [--] [Bild]\n"
        "\n"
        "  Bild            das Bild, das beim Start gezeigt wird\n"
        "  -h, --help      diese Hilfe zeigen und beenden\n"
        "  -v, --version   die Version zeigen und beenden\n"
        "  --              beendet die Optionen: was folgt, ist ein Dateiname\n"
        "\n"
        "Die Einstellungen (Fensterlage und -größe, letzter Ordner, letzte Bildgröße,\n"
        "JPEG-Qualität) stehen in fotoluchs.ini im Ordner Dokumente, oder im\n"
        "persönlichen Ordner, wenn es keinen Ordner Dokumente gibt.\n");
}

QString versionText() {
    // The literals are joined at compile time, so FOTOLUCHS_VERSION must expand to a quoted
    // string.
    return QStringLiteral("Fotoluchs " FOTOLUCHS_VERSION "\n");
}

QString unknownOptionText(const QString& option) {
    return QStringLiteral("fotoluchs: unbekannte Option \u201e%1\u201c\n").arg(option);
}
