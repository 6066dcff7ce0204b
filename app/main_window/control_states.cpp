// Which commands are enabled: everything off while an operation runs, then enabled from
// what is on show and from the folder's list.
#include "app/main_window/tform1.h"

void TForm1::Setbuttons() {
    Button1()->setEnabled(true);
    if (!isVisible()) return;
    const bool picture = Image1->hasPicture();
    const bool list = folder_.hasPictures();
    for (const CommandEntry& entry : kCommands)
        buttonFor(entry.command)->setEnabled(commandEnabled(entry.enabledWhen, picture, list));
    ProcessPendingEvents();
}

void TForm1::Disbuttons() {
    if (!isVisible()) return;
    for (QToolButton* b : toolButtons())
        b->setEnabled(false);
    update();
    ProcessPendingEvents();
}

TForm1::Busy::Busy(TForm1& form, Kind kind) : form_(form), kind_(kind) {
    form_.Disbuttons();
    if (kind_ != Kind::Edit) return;
    form_.SetBusy();
    // The disabled buttons and the hourglass show before the work starts.
    form_.ProcessPendingEvents();
}

TForm1::Busy::~Busy() {
    form_.Setbuttons();
    if (kind_ == Kind::Edit) form_.SetIdle();
}
