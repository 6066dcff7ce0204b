// The window's side of listing the folder on show: the navigator collects the pictures
// into the list; the window counts them in the message panel and lets browsing start with
// the first picture found.
#include "app/main_window/texts.h"
#include "app/main_window/tform1.h"

// The search's events reach the window's handlers, which hand the files to the navigator.
void TForm1::wireFolderSearch() {
    platform::FolderSearch& search = folder_.search();
    search.OnValidateFile = [this](const platform::FoundFile& file) {
        return cySearchFiles1ValidateFile(file);
    };
    search.OnValidated = [this] { cySearchFiles1Validated(); };
    search.OnAbort = [this] { cySearchFiles1Abort(); };
    search.OnTerminate = [this] { cySearchFiles1Terminate(); };
    connect(&folder_, &FolderNavigator::scanStarting, this,
            [this] { StatusBar1->setText(3, texts::kScanRunning); });
}

void TForm1::StartFolderScan(const QString& folder) {
    folder_.scan(folder);
}

void TForm1::StopFolderScan() {
    folder_.stopScan();
}

bool TForm1::cySearchFiles1ValidateFile(const platform::FoundFile& file) {
    return folder_.validateFile(file);
}

void TForm1::cySearchFiles1Validated() {
    if (!folder_.takeFound()) return;
    StatusBar1->setText(3, texts::scanProgress(folder_.count()));
    // Previous and next come on with the first picture found. While a command has them
    // all switched off (open is off then too), its own closing Setbuttons does this.
    if (!SpeedButton4()->isEnabled() && Button1()->isEnabled()) {
        SpeedButton4()->setEnabled(true);
        SpeedButton5()->setEnabled(true);
    }
}

void TForm1::cySearchFiles1Abort() {
    StatusBar1->setText(3, texts::scanAborted(folder_.count()));
    ProcessPendingEvents();
}

void TForm1::cySearchFiles1Terminate() {
    StatusBar1->setText(3, texts::scanEnded(folder_.count()));
    ProcessPendingEvents();
}
