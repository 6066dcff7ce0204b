// Painting the visible part of a 6000 x 4000 picture, the full picture in every case, at
// fit, after four zoom-in steps, at the zoom limit the buttons reach and in a 44998 x 30000
// control. The figure is the slowest of these paints as a ratio to the paint at fit,
// measured in the same run.
#include "app/application.h"
#include "app/main_window/tform1.h"
#include "bench/bench_util.h"

#include <QImage>
#include <QTemporaryDir>
#include <algorithm>

namespace {

// Median time to paint the scroll box's visible area with the picture in it.
double paintMs(TForm1& form, QImage& target) {
    QWidget* visible = form.ScrollBox1->viewport();
    return bench::medianMs(15, [&] { visible->render(&target); });
}

} // namespace

int main(int argc, char** argv) {
    FotoluchsApplication app(argc, argv);
    QTemporaryDir dir;
    const QString file = dir.filePath("big.jpg");
    bench::writeTestJpeg(file, 6000, 4000);

    bench::SilentPrompts prompts;
    TForm1 form(prompts, {}, dir.filePath("fotoluchs"));
    form.show();
    form.setCurrentFile(file);
    form.loadpicture();
    // Every paint below draws from the full picture, the one at fit too.
    if (!form.WaitForFullPicture() || form.Image1->isPreview()) return 2;

    QImage target(form.ScrollBox1->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    const auto size = [&] {
        return QString("%1 x %2").arg(form.Image1->width()).arg(form.Image1->height());
    };

    const double fit = paintMs(form, target);
    std::printf("fit (%s): %.2f ms\n", qPrintable(size()), fit);

    for (int i = 0; i < 4; ++i)
        form.Button2Click();
    const double four = paintMs(form, target);
    std::printf("four steps (%s): %.2f ms\n", qPrintable(size()), four);

    QSize before;
    while (before != form.Image1->size()) {
        before = form.Image1->size();
        form.Button2Click();
    }
    const double limit = paintMs(form, target);
    std::printf("zoom limit (%s): %.2f ms\n", qPrintable(size()), limit);

    form.ScrollBox1->setControlSize(QSize(44998, 30000));
    form.CenterPicture();
    const double largest = paintMs(form, target);
    std::printf("largest (%s): %.2f ms\n", qPrintable(size()), largest);

    return bench::report("view", std::max({four, limit, largest}) / fit, 2.0);
}
