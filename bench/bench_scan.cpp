// Scanning folders of 10,000 and 100,000 pictures through the main window's folder scan,
// against a bare listing of the same folder plus a sort of the names in FileList order,
// both measured in this run. Also measures the longest time the event loop could not run
// while a scan was under way. The last line is the ratio for 100,000 files.
#include "app/application.h"
#include "app/logic/file_list.h"
#include "app/main_window/tform1.h"
#include "bench/bench_util.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <dirent.h>
#include <fcntl.h>
#include <random>
#include <unistd.h>

namespace {

// Writes count empty picture files with names of mixed case, digits and extensions.
void makeFolder(const QString& folder, int count) {
    const char* stems[] = {"IMG_", "img_", "Bild", "DSC", "urlaub_", "Äpfel-", "_x", "scan "};
    const char* exts[] = {".jpg", ".JPG", ".jpeg", ".png", ".gif", ".bmp", ".ico", ".jpe"};
    std::mt19937 random(1234);
    for (int i = 0; i < count; ++i) {
        const QString name = QString::fromUtf8(stems[random() % 8]) + QString::number(random()) +
                             QString::number(i) + QString::fromUtf8(exts[random() % 8]);
        const int fd = ::open(QFile::encodeName(folder + "/" + name).constData(),
                              O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        if (fd < 0) std::abort();
        ::close(fd);
    }
}

// The baseline: every name the folder lists, then sorted in FileList order.
QStringList bareListingSorted(const QString& folder) {
    QStringList names;
    DIR* dir = ::opendir(QFile::encodeName(folder).constData());
    if (!dir) std::abort();
    while (const dirent* e = ::readdir(dir))
        if (e->d_name[0] != '.') names << QFile::decodeName(e->d_name);
    ::closedir(dir);
    std::sort(names.begin(), names.end(),
              [](const QString& a, const QString& b) { return lessInFileListOrder(a, b); });
    return names;
}

struct Figures {
    double bareMs, scanMs, stallMs;
};

Figures measure(TForm1& form, int count) {
    QTemporaryDir dir;
    makeFolder(dir.path(), count);
    const QString folder = dir.path() + "/";
    const int runs = 5;

    const double bare = bench::medianMs(runs, [&] {
        if (bareListingSorted(dir.path()).size() != count) std::abort();
    });

    double stall = 0;
    const double scan = bench::medianMs(runs, [&] {
        // A timer that should fire every millisecond; the longest gap between two ticks is
        // the longest time any event had to wait.
        QElapsedTimer sinceTick;
        QTimer ticker;
        ticker.setTimerType(Qt::PreciseTimer);
        ticker.setInterval(1);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            stall = std::max(stall, sinceTick.nsecsElapsed() / 1e6);
            sinceTick.restart();
        });
        form.folder().setLastScanFolder(QString());
        sinceTick.start();
        ticker.start();
        form.StartFolderScan(folder);
        stall = std::max(stall, sinceTick.nsecsElapsed() / 1e6);
        if (form.FileList().size() != count) std::abort();
    });
    if (!std::is_sorted(
            form.FileList().begin(), form.FileList().end(),
            [](const QString& a, const QString& b) { return lessInFileListOrder(a, b); }))
        std::abort();
    form.FileList().clear();
    return {bare, scan, stall};
}

} // namespace

int main(int argc, char** argv) {
    FotoluchsApplication app(argc, argv);
    QTemporaryDir home;
    platform::QtPrompts prompts;
    TForm1 form(prompts, {}, home.filePath("fotoluchs"));
    form.show();

    double ratio = 0;
    double worstStall = 0;
    for (const int count : {10000, 100000}) {
        const Figures f = measure(form, count);
        ratio = f.scanMs / f.bareMs;
        worstStall = std::max(worstStall, f.stallMs);
        std::printf("%6d files: bare listing + sort %.1f ms, scan %.1f ms, ratio %.2f, "
                    "longest event-loop stall %.1f ms\n",
                    count, f.bareMs, f.scanMs, ratio, f.stallMs);
    }
    std::printf("longest event-loop stall: %.1f ms (goal 50.0)\n", worstStall);
    const int code = bench::report("scan", ratio, 5.0);
    return worstStall <= 50.0 ? code : 1;
}
