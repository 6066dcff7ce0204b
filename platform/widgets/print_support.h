#pragma once

#include "platform/widgets/room.h"

#include <QImage>
#include <QRect>
#include <QSize>
#include <QString>
#include <memory>

class QPrinter;
class QWidget;

// Printing, through the print module (fotoluchs_print.so): Qt's print support and the
// printing system behind it are loaded when the user first prints, not at start.
namespace platform {

// One print job: a printer of the system or a file, at its high resolution.
class PrintJob {
public:
    virtual ~PrintJob() = default;
    // The printer, for the print dialog to set up.
    virtual QPrinter& printer() = 0;
    virtual bool landscape() const = 0;
    // The printer's name, or for printing into a file that file's name.
    virtual QString target() const = 0;
    // The printable area of the page, in the printer's pixels.
    virtual QSize page() const = 0;
    // Prints picture into where on one page; false when the job could not be begun.
    virtual bool print(const QImage& picture, const QRect& where) = 0;
};

// What the print module offers.
class PrintSupport {
public:
    virtual ~PrintSupport() = default;
    virtual std::unique_ptr<PrintJob> newJob() = 0;
    // The system's print dialog for printer; true when the user chose to print.
    virtual bool printDialog(QWidget* owner, QPrinter& printer) = 0;
};

// The print module's support, loaded on first use; nullptr when it cannot be loaded (the
// reason is told on standard error once).
PrintSupport* printSupport();

using PrintModuleEntry = PrintSupport* (*)(const char* interface);

} // namespace platform
