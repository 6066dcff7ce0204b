// Resizing the picture on show through the resize dialog.
#include "app/main_window/texts.h"
#include "app/main_window/tform1.h"
#include "app/resize_dialog/tform3.h"

void TForm1::SpeedButton7Click() {
    StatusBar1->setText(3, QString());
    if (!WaitForFullPicture()) return;
    // An animation or a picture of several pages is not resized: asking for a size first
    // would only waste the user's time.
    if (!reportWrite(writer().framesKept(), currentFile(), texts::kResized)) return;
    TForm3 dialog(this, currentFile(), QSize(Image1->pictureWidth(), Image1->pictureHeight()),
                  QSize(Choices.NewW, Choices.NewH), Choices.JPGQuality,
                  [this](QSize size, int quality) { ResizePictureOnShow(size, quality); });
    prompts_.runDialog(dialog);
}

void TForm1::ResizePictureOnShow(QSize size, int quality) {
    Choices.NewW = size.width();
    Choices.NewH = size.height();
    Choices.JPGQuality = quality;
    const QString file = currentFile();
    reportWrite(writeAside([size](const PictureWriter& w) { return w.resize(size); }), file,
                texts::kResized);
    showAgain(file);
}
