#pragma once

#include "app/main_window/tform1.h"
#include "scripted_prompts.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QStringList>
#include <QTemporaryDir>
#include <csignal>
#include <gtest/gtest.h>
#include <memory>
#include <sys/resource.h>

// Lets failures print paths and texts readably.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

// A picture whose every pixel differs from its neighbours, so any moved pixel shows.
inline QImage distinctPicture(int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixel(
                x, y,
                qRgb((x * 37 + y * 11) & 255, (x * 5 + y * 71) & 255, (x * 13 + y * 3 + 90) & 255));
    return image;
}

inline void writeBytes(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

inline QByteArray readBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Lets every file write of this process fail once a file would grow past limit bytes, as
// a full disk does; the failing write reports EFBIG.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t limit) {
        getrlimit(RLIMIT_FSIZE, &saved_);
        oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit lowered = saved_;
        lowered.rlim_cur = limit;
        setrlimit(RLIMIT_FSIZE, &lowered);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, oldHandler_);
    }

private:
    rlimit saved_{};
    void (*oldHandler_)(int) = nullptr;
};

// Runs a command-line encoder or decoder with args; true when it ended well, else a test
// failure naming what it printed.
bool runTool(const QString& program, const QStringList& args);

// Encodes a picture in the given Qt format ("PNG", "JPEG", "BMP", ...).
QByteArray encoded(const QImage& image, const char* format, int quality = -1);

// A main window on the offscreen screen, with its own temporary folder for pictures and
// a scripted person answering its questions.
class WindowTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    ScriptedPrompts prompts;
    std::unique_ptr<TForm1> form;

    QString path(const QString& name) const { return dir.filePath(name); }
    // Writes a picture file; returns its full path.
    QString picture(const QString& name, const QImage& image, const char* format);
    // Creates and shows the window, as the program does at start, and waits for the
    // start-up timer's one tick.
    void start(const QStringList& args = {});
    // The same without waiting for the start-up timer.
    void startWithoutWaiting(const QStringList& args = {});
    // Shows path through the load operation, as the commands do.
    void load(const QString& file);
    // The settings file the window reads at show and writes at close.
    static QString settingsFile();
    // Buttons enabled right now, by their names.
    QStringList enabledButtons() const;

    void TearDown() override;
};
