// Stepping through FileList, and the first enabling of the commands after start-up.
#include "app/logic/file_list.h"
#include "app/main_window/tform1.h"

void TForm1::loadnext() {
    int i = indexInFileList(FileList, CurrentFile);
    const int count = static_cast<int>(FileList.size());
    if (i + 1 < count)
        ++i;
    else if (count > 0)
        i = 0;
    if (count > 0 && i >= 0 && i < count) {
        CurrentFile = FileList[i];
        loadpicture();
    }
}

void TForm1::loadpred() {
    int i = indexInFileList(FileList, CurrentFile);
    const int count = static_cast<int>(FileList.size());
    if (i >= 1)
        --i;
    else if (count > 1)
        i = count - 1;
    if (i >= 0 && i < count) {
        CurrentFile = FileList[i];
        loadpicture();
    }
}

void TForm1::Timer1Timer() {
    Timer1->stop();
    Setbuttons();
}
