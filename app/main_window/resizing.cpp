// Resizing the picture on show through the resize dialog.
#include "app/main_window/tform1.h"
#include "app/resize_dialog/tform3.h"

void TForm1::SpeedButton7Click() {
    StatusBar1->setText(3, QString());
    if (!WaitForFullPicture()) return;
    TForm3 dialog(*this);
    prompts_.runDialog(dialog);
}
