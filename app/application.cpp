/*
 * Prepares image reading and memory handling when the application object is built, and turns
 * exceptions escaping event delivery into a message for the installed handler, so the event loop
 * survives them.
 */
#include "app/application.h"

#include "platform/codecs/image_io.h"
#include "platform/system/os.h"

#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <exception>

FotoluchsApplication::FotoluchsApplication(int& argc, char** argv) : QApplication(argc, argv) {
    // The desktop entry's name, which Wayland compositors and docks match windows with.
    setDesktopFileName(QStringLiteral("de.fotoluchs.Fotoluchs"));
    platform::configureImageReaders();
    platform::os::returnLargeBlocksAtOnce();
}

bool FotoluchsApplication::notify(QObject* receiver, QEvent* event) {
    QString message;
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::bad_alloc&) {
        // Must precede std::exception, its base class, which would otherwise catch it and show the
        // what() text.
        message = QStringLiteral("Nicht genügend Arbeitsspeicher.");
    } catch (const std::exception& e) {
        message = QString::fromLocal8Bit(e.what());
    } catch (...) {
        message = QStringLiteral("Unbekannter Fehler.");
    }
    // Without a handler the message is dropped; an exception thrown by the handler itself is no
    // longer caught here.
    if (errorHandler_) errorHandler_(message);
    return false;
}

void FotoluchsApplication::installGermanTranslations() {
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const QString dir = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    for (const char* name : {"qtbase_de", "qt_de"}) {
        // installTranslator takes no ownership, so the application as parent keeps each loaded
        // translator alive. Qt searches the last installed first: qt_de before qtbase_de.
        auto* translator = new QTranslator(this);
        if (translator->load(QLatin1String(name), dir))
            installTranslator(translator);
        else
            delete translator;
    }
}
