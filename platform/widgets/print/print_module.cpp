// The print module: Qt's print support, loaded when the user first prints.
#include "platform/widgets/print_support.h"

#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>

#include <string_view>

namespace platform {
namespace {

class QtPrintJob final : public PrintJob {
public:
    QPrinter& printer() override { return printer_; }
    bool landscape() const override {
        return printer_.pageLayout().orientation() == QPageLayout::Landscape;
    }
    // An empty printer name is taken to mean printing into a file.
    QString target() const override {
        return printer_.printerName().isEmpty() ? printer_.outputFileName()
                                                : printer_.printerName();
    }
    // Depends on the printer's current paper, margins, orientation and resolution, so a size read
    // before the print dialog may be outdated after it.
    QSize page() const override {
        return printer_.pageLayout().paintRectPixels(printer_.resolution()).size();
    }
    bool print(const QImage& picture, const QRect& where) override {
        QPainter painter;
        if (!painter.begin(&printer_)) return false;
        // The picture is stretched to fill where, whatever its own proportions; keeping them is up
        // to the caller.
        painter.drawImage(where, picture);
        painter.end();
        return true;
    }

private:
    QPrinter printer_{QPrinter::HighResolution};
};

class QtPrintSupport final : public PrintSupport {
public:
    std::unique_ptr<PrintJob> newJob() override { return std::make_unique<QtPrintJob>(); }
    bool printDialog(QWidget* owner, QPrinter& printer) override {
        QPrintDialog dialog(&printer, owner);
        return dialog.exec() == QDialog::Accepted;
    }
};

} // namespace
} // namespace platform

// C linkage keeps the name unmangled and default visibility exports it, so printSupport() can find
// the function by name.
extern "C" __attribute__((visibility("default"))) platform::PrintSupport*
fotoluchs_print_support(const char* interface) {
    static platform::QtPrintSupport support;
    // Compares the characters, not the pointers, since module and program hold separate literals;
    // interface must not be null.
    return std::string_view(interface) == FOTOLUCHS_PRINT_INTERFACE ? &support : nullptr;
}
