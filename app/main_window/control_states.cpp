// Which commands are enabled: everything off while an operation runs, then enabled from
// what is on show and from FileList.
#include "app/main_window/tform1.h"

void TForm1::Setbuttons() {
    Button1->setEnabled(true);
    if (!isVisible()) return;
    const bool picture = Image1->hasPicture();
    const bool list = !FileList.isEmpty();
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
