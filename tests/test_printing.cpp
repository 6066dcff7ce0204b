// Printing at a scale: the preview and page arithmetic, the scale dialog, and one real
// print to a PDF file whose page is rendered and searched for the picture.
#include "app/logic/print_geometry.h"
#include "app/print_dialog/tform2.h"
#include "fixtures.h"

#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

namespace {

using printing::Placement;

void expectPlacement(const Placement& got, const Placement& want) {
    EXPECT_EQ(got.left, want.left);
    EXPECT_EQ(got.top, want.top);
    EXPECT_EQ(got.right, want.right);
    EXPECT_EQ(got.bottom, want.bottom);
}

TEST(PrintGeometry, PreviewAndPageRectanglesFollowTheScale) {
    const QSize portrait = printing::previewPageSize(false);
    const QSize landscape = printing::previewPageSize(true);
    EXPECT_EQ(portrait, QSize(210, 297));
    EXPECT_EQ(landscape, QSize(297, 210));
    const QSize photo(4000, 3000);

    const double fitPortrait = printing::fitScale(portrait, photo);
    EXPECT_DOUBLE_EQ(fitPortrait, 0.05);
    expectPlacement(printing::centredAt(portrait, photo, 100 / 100.0 * fitPortrait),
                    {5, 73, 205, 223});
    expectPlacement(printing::centredAt(portrait, photo, 50 / 100.0 * fitPortrait),
                    {55, 111, 155, 186});
    expectPlacement(printing::printRect({4760, 6814}, 210, photo, 0.025), {1246, 2557, 3513, 4257});

    const double fitLandscape = printing::fitScale(landscape, photo);
    EXPECT_DOUBLE_EQ(fitLandscape, 200.0 / 3000);
    expectPlacement(printing::centredAt(landscape, photo, fitLandscape), {15, 5, 282, 205});
    expectPlacement(printing::printRect({6814, 4760}, 297, photo, fitLandscape),
                    {348, 85, 6466, 4674});
}

TEST(PrintGeometry, EdgeCases) {
    // A tall picture is limited by the height: 5 preview pixels inside top and bottom.
    const double tall = printing::fitScale({210, 297}, {100, 1000});
    expectPlacement(printing::centredAt({210, 297}, {100, 1000}, tall), {90, 5, 119, 292});
    // Slider 1: one per cent of the fitting size, centred.
    expectPlacement(printing::centredAt({210, 297}, {4000, 3000}, 0.01 * 0.05),
                    {104, 147, 106, 149});
    // Odd remainder: the extra pixel lies right of the picture.
    expectPlacement(printing::centredAt({11, 10}, {4, 4}, 1.0), {3, 3, 7, 7});
    // Wider than the page: left is negative, truncated towards zero.
    expectPlacement(printing::centredAt({100, 100}, {107, 10}, 1.0), {-3, 45, 104, 55});
    // Halves round to the even neighbour.
    expectPlacement(printing::centredAt({100, 100}, {9, 11}, 0.5), {48, 47, 52, 53});
}

class Printing : public WindowTest {};

// Lets the dialog's one-shot timer move the slider to 50, however busy the machine is.
void waitForHalf(TForm2& dialog) {
    for (int i = 0; i < 500 && dialog.TrackBar1->value() != 50; ++i)
        QTest::qWait(10);
}

TEST_F(Printing, ScaleDialogStartsAtTheFitAndMovesToHalfAfterFiftyMilliseconds) {
    start();
    double printScale = 0;
    TForm2 dialog(form.get(), distinctPicture(400, 300), false, "PDF", printScale);
    EXPECT_EQ(dialog.windowTitle(), "Skalierung wählen");
    EXPECT_EQ(dialog.Panel1->geometry(), QRect(133, 88, 210, 297));
    EXPECT_EQ(dialog.Button1->x(), 133);
    EXPECT_EQ(dialog.Button2->geometry().right() + 1, 133 + 210);
    dialog.show();
    EXPECT_EQ(dialog.TrackBar1->value(), 100);
    EXPECT_DOUBLE_EQ(printScale, 0.5);
    waitForHalf(dialog);
    EXPECT_EQ(dialog.TrackBar1->value(), 50);
    EXPECT_DOUBLE_EQ(printScale, 0.25);
    expectPlacement(dialog.PreviewRect, {55, 111, 155, 186});

    double landscapeScale = 0;
    TForm2 turned(form.get(), distinctPicture(400, 300), true, "PDF", landscapeScale);
    EXPECT_EQ(turned.Panel1->geometry(), QRect(90, 88, 297, 210));
}

// The bounding box of the non-white pixels of a PPM page.
QRect inkBox(const QString& ppmPath) {
    QImage page(ppmPath);
    QRect box;
    for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x)
            if (qGray(page.pixel(x, y)) < 200) box |= QRect(x, y, 1, 1);
    return box;
}

TEST_F(Printing, PrintsOnePagePdfWithThePictureWhereTheArithmeticPutsIt) {
    QImage solid(400, 300, QImage::Format_RGB32);
    solid.fill(Qt::black);
    load(picture("black.png", solid, "PNG"));
    const QString pdf = path("out.pdf");
    QRect expected;
    prompts.onPrint = [&](QPrinter& printer) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        return true;
    };
    prompts.onDialog = [&](QDialog& dialog) {
        dialog.show();
        waitForHalf(static_cast<TForm2&>(dialog)); // the timer moves the slider to 50
        return int(QDialog::Accepted);
    };
    form->Button4Click();
    ASSERT_EQ(prompts.count(ScriptedPrompts::Kind::Dialog), 1);
    EXPECT_DOUBLE_EQ(form->printScale(), 0.25);

    // Where the picture must be, in points (72 per inch) on the whole sheet.
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    const QRect paint = printer.pageLayout().paintRectPixels(printer.resolution());
    const Placement r = printing::printRect(paint.size(), 210, solid.size(), 0.25);
    const double toPoints = 72.0 / printer.resolution();
    const QRect want(QPoint(qRound((paint.left() + r.left) * toPoints),
                            qRound((paint.top() + r.top) * toPoints)),
                     QPoint(qRound((paint.left() + r.right) * toPoints) - 1,
                            qRound((paint.top() + r.bottom) * toPoints) - 1));

    QProcess pdfinfo;
    pdfinfo.start("pdfinfo", {pdf});
    ASSERT_TRUE(pdfinfo.waitForFinished(30000));
    const QString info = QString::fromUtf8(pdfinfo.readAllStandardOutput());
    EXPECT_TRUE(info.contains(QRegularExpression("Pages:\\s+1\\n"))) << info.toStdString();
    const QString prefix = path("page");
    ASSERT_EQ(QProcess::execute("pdftoppm", {"-r", "72", "-singlefile", pdf, prefix}), 0);
    const QRect got = inkBox(prefix + ".ppm");
    EXPECT_NEAR(got.left(), want.left(), 1);
    EXPECT_NEAR(got.top(), want.top(), 1);
    EXPECT_NEAR(got.right(), want.right(), 1);
    EXPECT_NEAR(got.bottom(), want.bottom(), 1);
}

TEST_F(Printing, CancellingEitherDialogPrintsNothing) {
    load(picture("a.png", distinctPicture(40, 30), "PNG"));
    const QString pdf = path("none.pdf");
    prompts.onPrint = [&](QPrinter& printer) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        return true;
    };
    prompts.onDialog = [](QDialog&) { return int(QDialog::Rejected); };
    form->Button4Click();
    prompts.onPrint = [](QPrinter&) { return false; };
    form->Button4Click();
    EXPECT_FALSE(QFile::exists(pdf));
    EXPECT_EQ(prompts.count(ScriptedPrompts::Kind::Dialog), 1);
}

} // namespace
