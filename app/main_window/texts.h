#pragma once

#include "platform/core/picture_limits.h"
#include "platform/system/os.h"

#include <QString>

// The viewer's own texts, in German, exactly as the user sees them. Message texts break
// lines with a line feed followed by a carriage return. Paths and names are shown with
// the bytes that are not UTF-8 as U+FFFD.
namespace texts {

inline QString shown(const QString& path) {
    return platform::os::displayPath(path);
}

inline const QString kAppCaption = QStringLiteral("Foto Luchs");
inline const QString kLoadingCaption = QStringLiteral("Fotoluchs");
inline QString pictureCaption(const QString& path) {
    return QStringLiteral("Bild: \"%1\"").arg(shown(path));
}
inline const QString kOpenDialogTitle = QStringLiteral("Bild öffnen...");

// Status line
inline QString facts(const QString& name, int width, int height, const QString& size) {
    return QStringLiteral("\"") + shown(name) + QStringLiteral("\"   ") + QString::number(width) +
           QStringLiteral(" x ") + QString::number(height) + QStringLiteral(" Pixel   ") + size;
}
inline QString position(int n, int count) {
    return QStringLiteral("       Bild %1 von %2").arg(n).arg(count);
}
inline QString damagedStatus(const QString& path) {
    return QStringLiteral("Datei \"") + shown(path) +
           QStringLiteral("\" ist beschädigt oder keine unterstützte Bild Datei");
}

// Rename offer for a file whose content names another kind
inline const QString kRenameCaption =
    QStringLiteral("Das Bildformat stimmt mit der Erweiterung nicht überein");
inline QString renameQuestion(const QString& path, const QString& upperExt,
                              const QString& contentExt) {
    return QStringLiteral("Die Datei\n\r\"") + shown(path) + QStringLiteral("\"\n\rscheint eine ") +
           upperExt + QStringLiteral(" Datei zu sein.\n\rSoll die Datei als \"") + contentExt +
           QStringLiteral("\" umbenannt werden?");
}

// Failure report of a load
inline const QString kLoadFailedCaption = QStringLiteral("Bild konnte nicht geladen werden");
inline QString loadFailedText(const QString& path) {
    return QStringLiteral("Datei\n\r\"") + shown(path) +
           QStringLiteral("\"\n\rist beschädigt oder keine unterstützte Bild Datei");
}

// Editing and saving
inline QString saveFailed(const QString& path) {
    return QStringLiteral("Das Bild \n\r\"") + shown(path) +
           QStringLiteral("\"\n\rkonnte nicht gespeichert werden.\n\rEv. ist der Ordner "
                          "schreibgeschützt oder Sie verfügen nicht über die Schreibrechte.");
}
inline QString changedMeanwhile(const QString& path) {
    return QStringLiteral("Das Bild \n\r\"") + shown(path) +
           QStringLiteral("\"\n\rwurde inzwischen von einem anderen Programm geändert oder "
                          "entfernt.\n\rEs wurde nicht gespeichert.");
}
// A picture larger than an icon can hold, to be written as one
inline QString iconTooLarge(const QString& path) {
    return QStringLiteral("Das Bild \n\r\"") + shown(path) +
           QStringLiteral("\"\n\rwurde nicht gespeichert.\n\rEin Symbol (ICO) kann höchstens "
                          "%1 x %1 Pixel groß sein.")
               .arg(platform::kMaxIconSide);
}
inline const QString kSaveDialogTitle = QStringLiteral("Datei speichern als");
// A picture of several frames or pages that an edit could not keep whole
inline const QString kTurned = QStringLiteral("gedreht");
inline const QString kMirrored = QStringLiteral("gespiegelt");
inline const QString kResized = QStringLiteral("in der Größe geändert");
inline QString framesRefused(const QString& path, int count, bool pages, const QString& edit) {
    return QStringLiteral("Das Bild \n\r\"") + shown(path) + QStringLiteral("\"\n\rbesteht aus ") +
           QString::number(count) +
           (pages ? QStringLiteral(" Seiten") : QStringLiteral(" Einzelbildern")) +
           QStringLiteral(" und kann nicht ") + edit +
           (pages ? QStringLiteral(" werden, ohne Seiten zu verlieren.")
                  : QStringLiteral(" werden, ohne Einzelbilder zu verlieren.")) +
           QStringLiteral("\n\rDie Datei bleibt unverändert.");
}
// A picture whose file kind this edit cannot write back without losing part of it
inline QString kindRefused(const QString& path, const QString& edit) {
    return QStringLiteral("Das Bild \n\r\"") + shown(path) +
           QStringLiteral("\"\n\rkann in seinem Dateiformat nicht ") + edit +
           QStringLiteral(
               " werden, ohne etwas davon zu verlieren.\n\rDie Datei bleibt unverändert.");
}
// A picture whose edit (edit its participle) or copy (edit empty, path the copy's name)
// would be written as a kind the viewer does not write
inline QString kindNeverWritten(const QString& path, const QString& edit) {
    if (edit.isEmpty())
        return QStringLiteral("Das Bild \n\r\"") + shown(path) +
               QStringLiteral("\"\n\rkann in diesem Dateiformat nicht gespeichert werden.");
    return QStringLiteral("Das Bild \n\r\"") + shown(path) +
           QStringLiteral("\"\n\rkann in diesem Dateiformat nicht ") + edit +
           QStringLiteral(" werden.\n\rDie Datei bleibt unverändert.");
}
// A picture whose new file did not read back as the picture meant, so it replaced nothing
inline QString writtenWrong(const QString& path) {
    return QStringLiteral("Das Bild \n\r\"") + shown(path) +
           QStringLiteral("\"\n\rkonnte nicht korrekt geschrieben werden.\n\rDie Datei bleibt "
                          "unverändert.");
}
// In the message panel after a conversion of a picture of several frames or pages
inline QString onlyFrameSaved(int shown, int count, bool pages) {
    return (pages ? QStringLiteral("Nur die gezeigte Seite (%1 von %2) wurde gespeichert.")
                  : QStringLiteral("Nur das gezeigte Einzelbild (%1 von %2) wurde gespeichert."))
        .arg(shown)
        .arg(count);
}
// In the message panel after a turn or mirror of a JPEG whose size is not a whole number
// of its blocks, or of a picture of another kind whose coded data could not be kept (kind
// names it)
inline QString notLossless(const QString& edit, int quality,
                           const QString& kind = QStringLiteral("JPEG")) {
    return QStringLiteral("Das Bild konnte nicht verlustfrei ") + edit +
           QStringLiteral(" werden und wurde mit %1 Qualität %2 neu gespeichert.")
               .arg(kind)
               .arg(quality);
}
// Folder scan, in the message panel
inline const QString kScanRunning = QStringLiteral("Suche nach Bildern...  ");
inline QString scanProgress(qsizetype count) {
    return kScanRunning + QString::number(count) + QStringLiteral(" gefunden");
}
inline QString scanEnded(qsizetype count) {
    return QStringLiteral("Suche beendet, %1 Bilder gefunden").arg(count);
}
inline QString scanAborted(qsizetype count) {
    return QStringLiteral("Suche abgebrochen, %1 Bilder gefunden").arg(count);
}

// Open dialog: the name of the file type entry that offers every kind of picture
inline const QString kOpenDialogAllPictures = QStringLiteral("Grafik");

// Deleting the picture on show
inline const QString kDeleteCaption = QStringLiteral("Bild entfernen");
inline QString deleteQuestion(const QString& path) {
    return QStringLiteral("Möchten Sie das Bild \"") + shown(path) + QStringLiteral("\" löschen?");
}

} // namespace texts
