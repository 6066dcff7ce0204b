/*
 * Drives a real main window through a test: starting creates and shows it, loading starts one
 * first if the test has not, and teardown closes it and removes its settings. Picture files are
 * encoded in memory, then written to the test's own folder.
 */
#include "fixtures.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

QByteArray encoded(const QImage& image, const char* format, int quality) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, quality);
    return bytes;
}

QString WindowTest::picture(const QString& name, const QImage& image, const char* format) {
    const QString p = path(name);
    writeBytes(p, encoded(image, format));
    return p;
}

void WindowTest::startWithoutWaiting(const QStringList& args) {
    form = std::make_unique<TForm1>(prompts, args, dir.filePath(QStringLiteral("fotoluchs")));
    form->show();
}

void WindowTest::start(const QStringList& args) {
    startWithoutWaiting(args);
    // The start-up timer enables the buttons once, 50 ms after start; a test that disables
    // them must not have that tick arrive in the middle.
    while (form->Timer1->isActive())
        QTest::qWait(5);
}

void WindowTest::load(const QString& file) {
    if (!form) start();
    form->setCurrentFile(file);
    form->loadpicture();
}

QStringList WindowTest::enabledButtons() const {
    QStringList names;
    // Paired by position with toolButtons(): the order must match, and that list may hold no more
    // than these 15 entries.
    const char* all[] = {"Button1",      "SpeedButton3", "Button2",      "Button3",
                         "SpeedButton8", "SpeedButton4", "SpeedButton5", "SpeedButton1",
                         "SpeedButton2", "SpeedButton7", "Button6",      "Button7",
                         "Button5",      "SpeedButton6", "Button4"};
    const QList<QToolButton*> buttons = form->toolButtons();
    for (int i = 0; i < buttons.size(); ++i)
        if (buttons[i]->isEnabled()) names << QLatin1String(all[i]);
    return names;
}

QString WindowTest::settingsFile() {
    const QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    QDir().mkpath(docs);
    return QDir(docs).filePath(QStringLiteral("fotoluchs.ini"));
}

void WindowTest::TearDown() {
    if (form) {
        // Closing writes the settings file, so it must come before the removal below.
        form->close();
        form.reset();
    }
    // Each test starts without the settings the previous one wrote.
    QFile::remove(settingsFile());
}

bool runTool(const QString& program, const QStringList& args) {
    QProcess process;
    // Merged so that the failure message below also carries what the tool wrote to stderr.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, args);
    // The wait also returns false when the program could not start. After 60 seconds without an
    // end the run counts as failed, and the QProcess destructor kills the tool. The exit code
    // means something only after a normal exit, so it is tested last.
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        ADD_FAILURE() << program.toStdString() << " failed: " << process.readAll().toStdString();
        return false;
    }
    return true;
}
