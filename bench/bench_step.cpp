// One step between two pictures decoded ahead, at the end of a folder of 100,000 files
// against the same step in a folder of ten: the time from the command until the picture
// is painted. Looking the picture up in FileList must cost the same in both.
#include "app/application.h"
#include "app/main_window/tform1.h"
#include "bench/bench_util.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <fcntl.h>
#include <memory>
#include <unistd.h>
#include <vector>

namespace {

// A folder of count files: empty ones in front, and at its end two small pictures,
// "zz_1.png" and "zz_2.png", that the steps go between.
void makeFolder(const QString& folder, int count) {
    for (int i = 0; i < count - 2; ++i) {
        const QByteArray name = QFile::encodeName(folder + QStringLiteral("/a%1.jpg").arg(i));
        const int fd = ::open(name.constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        if (fd < 0) std::abort();
        ::close(fd);
    }
    for (int i = 1; i <= 2; ++i) {
        QImage picture(640, 480, QImage::Format_RGB32);
        picture.fill(QColor(40 * i, 90, 160));
        if (!picture.save(folder + QStringLiteral("/zz_%1.png").arg(i), "PNG")) std::abort();
    }
}

// A window showing the folder's last picture, with its folder listed.
struct Stepper {
    QTemporaryDir dir;
    bench::SilentPrompts prompts;
    std::unique_ptr<TForm1> form;
    bench::PaintWatch watch;
    QString target;
    bool forward = true;

    explicit Stepper(int count) {
        makeFolder(dir.path(), count);
        form = std::make_unique<TForm1>(prompts, QStringList(), dir.filePath("fotoluchs"));
        watch.ready = [this] { return form->Image1->hasPicture() && form->currentFile() == target; };
        form->Image1->installEventFilter(&watch);
        form->show();
        form->setCurrentFile(dir.filePath("zz_2.png"));
        form->loadpicture();
        if (form->FileList().size() != count) std::abort();
    }
    // Back from zz_2 to zz_1, then on to zz_2 again, and so forth.
    double step() {
        forward = !forward;
        target = dir.filePath(forward ? "zz_2.png" : "zz_1.png");
        watch.arm();
        forward ? form->SpeedButton5Click() : form->SpeedButton4Click();
        while (watch.paintedMs < 0)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        if (form->currentFile() != target) std::abort();
        return watch.paintedMs;
    }
};

} // namespace

int main(int argc, char** argv) {
    FotoluchsApplication app(argc, argv);
    Stepper small(10);
    Stepper large(100000);

    // Alternately, so that a busy machine slows both alike; the pictures ahead are
    // decoded in the pauses between the steps.
    std::vector<double> smallSteps, largeSteps;
    for (int i = 0; i < 21; ++i) {
        bench::runEventsFor(150);
        smallSteps.push_back(small.step());
        bench::runEventsFor(150);
        largeSteps.push_back(large.step());
    }
    const double a = bench::median(smallSteps);
    const double b = bench::median(largeSteps);
    std::printf("step in a folder of 10: %.2f ms; of 100,000: %.2f ms (medians of %zu)\n", a, b,
                smallSteps.size());
    return bench::report("step", b / a, 1.2);
}
