// Deleting the picture on show, and choosing the picture shown after it.
#include "app/logic/file_list.h"
#include "app/main_window/texts.h"
#include "app/main_window/tform1.h"
#include "platform/os.h"

#include <exception>

namespace os = platform::os;

void TForm1::SpeedButton6Click() {
    StatusBar1->setText(3, QString());
    Disbuttons();
    try {
        deleteCurrentFile();
    } catch (const std::exception&) {
        ShowLastError();
        Setbuttons();
    }
    Setbuttons();
}

// Asks, deletes CurrentFile for good, takes it out of FileList and, when the user has been
// stepping through the folder, shows the neighbour in the direction of the last step.
void TForm1::deleteCurrentFile() {
    const QString blank = QStringLiteral(" ");
    const QString doomed = CurrentFile;
    if (!os::fileExists(doomed)) return;
    const platform::Answer answer = prompts_.askYesNo(
        this, texts::kDeleteCaption, texts::deleteQuestion(doomed), platform::Answer::Yes);
    // Events ran while the question was open; only the picture asked about is deleted.
    if (answer != platform::Answer::Yes || CurrentFile != doomed) return;

    // No events run from here to the removal, so idx still names the deleted entry.
    const int idx = FileList.indexOf(doomed);
    const int next = indexAfterDelete(BrowseDirection, idx, static_cast<int>(FileList.size()));
    ShowStatus(blank, blank);
    // A file that cannot be deleted stays on show; nothing is said.
    if (!os::removeFile(doomed)) return;

    setWindowTitle(texts::kLoadingCaption);
    ShowStatus(blank, blank);
    dropFromFileList(doomed);
    Image1->clearPicture();
    FitPicture();
    if (BrowseDirection != -1 && next >= 0 && next < FileList.size()) {
        Image1->clearPicture();
        CurrentFile = FileList[next];
        FitPicture();
        loadpicture();
    }
}
