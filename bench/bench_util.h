#pragma once

#include "platform/widgets/prompts.h"
#include "tests/heif_grid_file.h"

#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QString>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <thread>
#include <vector>

namespace bench {

// Answers every question of the viewer with No or Cancel, so a benchmark never waits on a box.
class SilentPrompts : public platform::QtPrompts {
public:
    platform::Answer askYesNo(QWidget*, const QString&, const QString&, platform::Answer) override {
        return platform::Answer::No;
    }
    platform::Answer askOkCancel(QWidget*, const QString&, const QString&) override {
        return platform::Answer::Cancel;
    }
};

// The middle value of times (the upper one of the two middle values for an even count).
inline double median(std::vector<double> times) {
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// Median wall time of runs calls of work, in milliseconds.
inline double medianMs(int runs, const std::function<void()>& work) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        work();
        times.push_back(timer.nsecsElapsed() / 1e6);
    }
    return median(std::move(times));
}

// Median wall times of baseline and candidate, in milliseconds, measured alternately so
// that a busy machine slows both alike.
inline std::pair<double, double> interleavedMediansMs(int runs,
                                                      const std::function<void()>& baseline,
                                                      const std::function<void()>& candidate) {
    std::vector<double> a;
    std::vector<double> b;
    for (int i = 0; i < runs; ++i) {
        a.push_back(medianMs(1, baseline));
        b.push_back(medianMs(1, candidate));
    }
    return {median(std::move(a)), median(std::move(b))};
}

// A photo-like picture: gradients and shapes, so the encoder has real detail to work on.
inline void writeTestPicture(const QString& path, int w, int h, const char* format,
                             int quality = -1) {
    QImage image(w, h, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient g(0, 0, w, h);
    g.setColorAt(0, QColor(30, 90, 160));
    g.setColorAt(1, QColor(220, 180, 60));
    p.fillRect(image.rect(), g);
    for (int i = 0; i < 200; ++i) {
        p.setBrush(QColor::fromHsv((i * 37) % 360, 160, 200));
        p.drawEllipse((i * 7919) % w, (i * 104729) % h, 50 + i % 300, 40 + (i * 3) % 200);
    }
    p.end();
    image.save(path, format, quality);
}

inline void writeTestJpeg(const QString& path, int w, int h) {
    writeTestPicture(path, w, h, "JPEG", 90);
}

// The test picture of w x h in the kind that target's extension names (".heic", ".avif",
// ".webp", ".jxl"), made with that kind's command-line encoder at its usual settings.
inline void writeModernPicture(const QString& target, int w, int h) {
    const QString png = target + ".png";
    writeTestPicture(png, w, h, "PNG");
    const QString kind = target.section(u'.', -1);
    QStringList command;
    if (kind == u"heic") command = {"heif-enc", "-q", "80", "-o", target, png};
    if (kind == u"avif") command = {"avifenc", "-j", "all", "-s", "8", png, target};
    if (kind == u"webp") command = {"cwebp", "-quiet", "-mt", "-q", "80", png, "-o", target};
    if (kind == u"jxl") command = {"cjxl", "--quiet", png, target};
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(command.takeFirst(), command);
    if (command.isEmpty() || !process.waitForFinished(-1) || process.exitCode() != 0) std::abort();
    QFile::remove(png);
}

// The test picture of w x h as a phone stores it: a HEIC grid of tiles of side x side,
// each coded by heif-enc at its usual settings, cut to size at the right and bottom.
inline void writeHeicGrid(const QString& target, int w, int h, int side) {
    QImage picture(w, h, QImage::Format_RGB32);
    const QString png = target + ".png";
    writeTestPicture(png, w, h, "PNG");
    if (!picture.load(png)) std::abort();
    const int rows = (h + side - 1) / side, columns = (w + side - 1) / side;
    QList<QByteArray> tiles(rows * columns);
    std::atomic<int> next{0};
    const auto code = [&] {
        for (int i = next++; i < rows * columns; i = next++) {
            const QString tilePng = QStringLiteral("%1.%2.png").arg(target).arg(i);
            const QString tile = QStringLiteral("%1.%2.heic").arg(target).arg(i);
            if (!picture.copy((i % columns) * side, (i / columns) * side, side, side).save(tilePng))
                std::abort();
            QProcess process;
            process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            process.start("heif-enc", {"-q", "80", "-o", tile, tilePng});
            QFile coded(tile);
            if (!process.waitForFinished(-1) || process.exitCode() != 0 ||
                !coded.open(QIODevice::ReadOnly))
                std::abort();
            tiles[i] = coded.readAll();
            QFile::remove(tilePng);
            QFile::remove(tile);
        }
    };
    std::vector<std::thread> coders;
    for (int t = 1; t < std::max(1, QThread::idealThreadCount()); ++t)
        coders.emplace_back(code);
    code();
    for (std::thread& coder : coders)
        coder.join();
    QFile out(target);
    if (!out.open(QIODevice::WriteOnly) ||
        out.write(heif_grid::heifGridFile(tiles, rows, columns, QSize(w, h), QSize(side, side))) <=
            0)
        std::abort();
    QFile::remove(png);
}

// A wide-gamut profile as photographers export with, from Debian's colord-data.
inline const QString kProPhotoProfile =
    QStringLiteral("/usr/share/color/icc/colord/ProPhotoRGB.icc");

// Embeds the ICC profile at icc into the JPEG at path, in an APP2 segment after SOI.
inline void embedProfile(const QString& path, const QString& icc) {
    QFile in(path);
    QFile profile(icc);
    if (!in.open(QIODevice::ReadOnly) || !profile.open(QIODevice::ReadOnly)) std::abort();
    QByteArray bytes = in.readAll();
    in.close();
    const QByteArray data = profile.readAll();
    const int length = 2 + 14 + int(data.size());
    if (data.isEmpty() || length > 0xFFFF) std::abort();
    bytes.insert(2, QByteArray("\xFF\xE2") + char(length >> 8) + char(length & 0xFF) +
                        QByteArray("ICC_PROFILE", 12) + char(1) + char(1) + data);
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size()) std::abort();
}

// What a bare Qt viewer does: shows one decoded picture fitted into its window. painted
// runs after each paint.
class BareView : public QWidget {
public:
    BareView(QImage image, std::function<void()> painted)
        : image_(std::move(image)), painted_(std::move(painted)) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.drawImage(QRect(QPoint(0, 0), image_.size().scaled(size(), Qt::KeepAspectRatio)), image_);
        p.end();
        painted_();
    }

private:
    QImage image_;
    std::function<void()> painted_;
};

// Peak resident memory of this process (VmHWM) in KiB; -1 when it cannot be read.
inline qint64 peakKiB() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').first().toLongLong();
    return -1;
}

// Notes when the picture control first paints the wanted picture after arm().
class PaintWatch : public QObject {
public:
    QElapsedTimer timer;
    double paintedMs = -1;
    std::function<bool()> ready;
    void arm() {
        paintedMs = -1;
        timer.start();
    }
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint && paintedMs < 0 && ready())
            paintedMs = timer.nsecsElapsed() / 1e6;
        return false;
    }
};

// Runs the event loop for ms milliseconds.
inline void runEventsFor(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Prints the figure as the last line and returns the exit code: 0 when within the goal.
inline int report(const char* name, double figure, double goal) {
    std::printf("%s: %.2f (goal %.2f)\n", name, figure, goal);
    return figure <= goal ? 0 : 1;
}

} // namespace bench
