// Listing the pictures of the folder on show into FileList.
//
// The folder is read on a thread of the folder search; its files arrive here in turns of
// the event loop and are merged into FileList in one go per turn, so a folder of 100,000
// pictures is listed in well under a second while the window keeps answering. FileList
// itself is only ever changed here, on the GUI thread.
#include "app/logic/file_list.h"
#include "app/main_window/texts.h"
#include "app/main_window/tform1.h"
#include "platform/os.h"

#include <QCoreApplication>
#include <utility>

namespace os = platform::os;

void TForm1::createFolderSearch() {
    cySearchFiles1 = new platform::FolderSearch(this);
    for (const platform::PictureKind& kind : platform::kPictureKinds)
        if (kind.listed) cySearchFiles1->MaskInclude << u'*' + QString(kind.extension);
    cySearchFiles1->OnValidateFile = [this](const platform::FoundFile& file) {
        return cySearchFiles1ValidateFile(file);
    };
    cySearchFiles1->OnValidated = [this] { cySearchFiles1Validated(); };
    cySearchFiles1->OnAbort = [this] { cySearchFiles1Abort(); };
    cySearchFiles1->OnTerminate = [this] { cySearchFiles1Terminate(); };
}

void TForm1::StartFolderScan(const QString& folder) {
    // After a stopped scan the folder is listed again, whatever it is.
    if (!cySearchFiles1->stopped()) {
        if (sameScanFolder(folder, LastScanFolder)) return;
        if (folder.isEmpty()) return;
        if (!os::folderExists(folder)) return;
    }
    // Pending events run below; a command among them may start a scan of its own, which
    // supersedes this one. This call then leaves FileList and the status line to it.
    const quint64 request = ++scanRequest_;
    StopFolderScan();
    if (request != scanRequest_) return;

    FileList.clear();
    scanFound_.clear();
    scanDropped_.clear();
    CurrentIndex = -1;
    cySearchFiles1->FromPath = folder;
    LastScanFolder = folder;
    StatusBar1->setText(3, texts::kScanRunning);
    ProcessPendingEvents();
    // A window closed meanwhile wants no scan any more.
    if (request != scanRequest_ || AppClosing) return;

    if (cySearchFiles1->start()) WaitForFolderScan(request);
    if (request != scanRequest_) return;
    ProcessPendingEvents();
}

void TForm1::StopFolderScan() {
    cySearchFiles1->Stop();
    scanFound_.clear();
}

void TForm1::StopScanOfOtherFolder(const QString& folder) {
    if (cySearchFiles1->isSearching() && !sameScanFolder(folder, LastScanFolder)) StopFolderScan();
}

// The scan's own turn of the event loop: runs events, the scan's among them, until the
// scan has ended or has been stopped, or a newer scan has taken its place.
void TForm1::WaitForFolderScan(quint64 request) {
    while (request == scanRequest_ && cySearchFiles1->isSearching())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

bool TForm1::cySearchFiles1ValidateFile(const platform::FoundFile& file) {
    if (!file.matchesMask) return false;
    const QString& folder = cySearchFiles1->currentFolder();
    QString path = folder.endsWith(u'/') || folder.endsWith(u'\\') ? folder + file.name
                                                                   : folder + u'/' + file.name;
    // Deleted or found gone while the scan ran: the listing may have been made before.
    if (scanDropped_.contains(path)) return false;
    scanFound_.append(std::move(path));
    return true;
}

void TForm1::cySearchFiles1Validated() {
    if (scanFound_.isEmpty()) return;
    FileList.insertAllSorted(std::exchange(scanFound_, {}));
    StatusBar1->setText(3, texts::scanProgress(FileList.size()));
    // Previous and next come on with the first picture found. While a command has them
    // all switched off (open is off then too), its own closing Setbuttons does this.
    if (!SpeedButton4->isEnabled() && Button1->isEnabled()) {
        SpeedButton4->setEnabled(true);
        SpeedButton5->setEnabled(true);
    }
}

void TForm1::cySearchFiles1Abort() {
    StatusBar1->setText(3, texts::scanAborted(FileList.size()));
    ProcessPendingEvents();
}

void TForm1::cySearchFiles1Terminate() {
    StatusBar1->setText(3, texts::scanEnded(FileList.size()));
    ProcessPendingEvents();
}

bool TForm1::cySearchFiles1ValidateDirectory(const QString&) {
    ProcessPendingEvents();
    return true;
}

void TForm1::cySearchFiles1ExitDirectory() {
    ProcessPendingEvents();
}

void TForm1::cySearchFiles1Pause() {
    ProcessPendingEvents();
}

void TForm1::cySearchFiles1Resume() {
    ProcessPendingEvents();
}
