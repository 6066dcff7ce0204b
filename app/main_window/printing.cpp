// Printing the picture on one page at the scale chosen on the preview.
#include "app/logic/print_geometry.h"
#include "app/main_window/tform1.h"
#include "app/print_dialog/tform2.h"
#include "platform/codecs/colour/colour_transform.h"
#include "platform/widgets/print_support.h"

#include <memory>
#include <stdexcept>

namespace {

// Reported for a job that cannot be begun, and where printing is not available at all.
void jobNotBegun() {
    throw std::runtime_error("Der Druckauftrag konnte nicht begonnen werden.");
}

} // namespace

void TForm1::Button4Click() {
    if (!WaitForFullPicture()) return;
    // A printer takes the colours a picture means as sRGB, the colours of the page.
    const QImage picture = platform::colour::converted(Image1->picture(), picture_.profile());
    platform::PrintSupport* support = platform::printSupport();
    if (!support) jobNotBegun();
    const std::unique_ptr<platform::PrintJob> job = support->newJob();
    if (!prompts_.printSetup(this, job->printer())) return;

    int previewWidth = 0;
    {
        // Printing to a file has no printer name; the file's name tells the user more.
        TForm2 scale(this, picture, job->landscape(), job->target(), PrintScale);
        previewWidth = scale.previewPageSize().width();
        if (prompts_.runDialog(scale) != QDialog::Accepted) return;
    }

    const printing::Placement r =
        printing::printRect(job->page(), previewWidth, picture.size(), PrintScale);
    if (!job->print(picture, QRect(QPoint(r.left, r.top), QPoint(r.right - 1, r.bottom - 1))))
        jobNotBegun();
}
