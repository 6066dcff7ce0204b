// Printing the picture on one page at the scale chosen on the preview.
#include "app/logic/print_geometry.h"
#include "app/main_window/tform1.h"
#include "app/print_dialog/tform2.h"
#include "platform/codecs/colour/colour_transform.h"

#include <QPainter>
#include <QPrinter>
#include <stdexcept>

void TForm1::Button4Click() {
    if (!WaitForFullPicture()) return;
    // A printer takes the colours a picture means as sRGB, the colours of the page.
    const QImage picture = platform::colour::converted(Image1->picture(), picture_.profile());
    QPrinter printer(QPrinter::HighResolution);
    if (!prompts_.printSetup(this, printer)) return;

    const bool landscape = printer.pageLayout().orientation() == QPageLayout::Landscape;
    int previewWidth = 0;
    {
        // Printing to a file has no printer name; the file's name tells the user more.
        const QString target =
            printer.printerName().isEmpty() ? printer.outputFileName() : printer.printerName();
        TForm2 scale(this, picture, landscape, target, PrintScale);
        previewWidth = scale.previewPageSize().width();
        if (prompts_.runDialog(scale) != QDialog::Accepted) return;
    }

    const QSize page = printer.pageLayout().paintRectPixels(printer.resolution()).size();
    const printing::Placement r =
        printing::printRect(page, previewWidth, picture.size(), PrintScale);
    QPainter painter;
    if (!painter.begin(&printer))
        throw std::runtime_error("Der Druckauftrag konnte nicht begonnen werden.");
    painter.drawImage(QRect(QPoint(r.left, r.top), QPoint(r.right - 1, r.bottom - 1)), picture);
    painter.end();
}
