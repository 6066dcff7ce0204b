// Deleting the picture on show, and choosing the picture shown after it.
#include "app/main_window/texts.h"
#include "app/main_window/tform1.h"
#include "platform/system/os.h"

#include <exception>

namespace os = platform::os;

void TForm1::SpeedButton6Click() {
    StatusBar1->setText(3, QString());
    Busy busy(*this, Busy::Kind::CommandsOff);
    try {
        deleteCurrentFile();
    } catch (const std::exception&) {
        ShowLastError();
    }
}

// Asks, deletes the file on show for good, takes it out of the folder's list and, when the user
// has been stepping through the folder, shows the neighbour in the direction of the last
// step.
void TForm1::deleteCurrentFile() {
    const QString blank = QStringLiteral(" ");
    const QString doomed = currentFile();
    if (!os::fileExists(doomed)) return;
    const platform::Answer answer = prompts_.askYesNo(
        this, texts::kDeleteCaption, texts::deleteQuestion(doomed), platform::Answer::Yes);
    // Events ran while the question was open; only the picture asked about is deleted.
    if (answer != platform::Answer::Yes || currentFile() != doomed) return;

    ShowStatus(blank, blank);
    // A file that cannot be deleted stays on show; nothing is said.
    if (!os::removeFile(doomed)) return;

    setWindowTitle(texts::kLoadingCaption);
    ShowStatus(blank, blank);
    const QString follower = folder_.deleted(doomed);
    Image1->clearPicture();
    FitPicture();
    if (!follower.isEmpty()) {
        Image1->clearPicture();
        setCurrentFile(follower);
        FitPicture();
        loadpicture();
    }
}
