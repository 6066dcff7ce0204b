// Resizing the picture on show through the resize dialog.
#include "app/main_window/texts.h"
#include "app/main_window/tform1.h"
#include "app/resize_dialog/tform3.h"

void TForm1::SpeedButton7Click() {
    StatusBar1->setText(3, QString());
    if (!WaitForFullPicture()) return;
    // An animation or a picture of several pages is not resized: asking for a size first
    // would only waste the user's time.
    if (!reportWrite(writer().framesKept(), CurrentFile, texts::kResized)) return;
    TForm3 dialog(*this);
    prompts_.runDialog(dialog);
}

void TForm1::ResizePictureOnShow(QSize size, int quality) {
    NewW = size.width();
    NewH = size.height();
    JPGQuality = quality;
    const QString file = CurrentFile;
    reportWrite(writer().resize(size), file, texts::kResized);
    showAgain(file);
}
