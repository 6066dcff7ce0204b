#pragma once

#include <QApplication>
#include <functional>

// The application object. Errors that escape an event handler are caught here and handed
// to the error handler the main window installs, and the event loop goes on.
class FotoluchsApplication : public QApplication {
    Q_OBJECT
public:
    FotoluchsApplication(int& argc, char** argv);

    using ErrorHandler = std::function<void(const QString& message)>;
    void setErrorHandler(ErrorHandler handler) { errorHandler_ = std::move(handler); }

    bool notify(QObject* receiver, QEvent* event) override;

    // Loads Qt's German translations so that standard buttons and dialogs speak German.
    void installGermanTranslations();

private:
    ErrorHandler errorHandler_;
};
