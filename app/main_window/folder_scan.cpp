// Listing the pictures of the folder on show into FileList.
#include "app/main_window/tform1.h"

void TForm1::StartFolderScan(const QString& folder) {
    LastScanFolder = folder;
}

void TForm1::StopFolderScan() {}
