// Stepping through the folder, opening, reloading and dropping pictures, and the first
// enabling of the commands after start-up.
#include "app/logic/picture_kinds.h"
#include "app/main_window/texts.h"
#include "app/main_window/tform1.h"
#include "platform/system/os.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <algorithm>
#include <exception>

namespace os = platform::os;

namespace {

const QString kBlank = QStringLiteral(" ");

bool hasPictureExtension(const QString& path) {
    const QString ext = kinds::lowerAscii(kinds::pathExtension(path));
    const auto& known = kinds::PictureExtensions();
    const auto& modern = kinds::ModernExtensions();
    return std::find(known.begin(), known.end(), ext) != known.end() ||
           std::find(modern.begin(), modern.end(), ext) != modern.end();
}

// The folder of a dropped path without its final separator (the root stays "/").
QString workingFolderOf(const QString& path) {
    const QString folder = kinds::folderPart(path);
    return folder.size() > 1 ? folder.chopped(1) : folder;
}

} // namespace

void TForm1::SpeedButton4Click() {
    stepTo(FolderNavigator::kBackward);
}

void TForm1::SpeedButton5Click() {
    stepTo(FolderNavigator::kForward);
}

// One step through the folder; the navigator picks the picture, passing over files that
// are gone. The candidate is taken before any events run: a scan may put entries in front
// of it meanwhile.
void TForm1::stepTo(int direction) {
    StatusBar1->setText(3, QString());
    const FolderNavigator::Step step = folder_.step(currentFile(), direction);
    if (step.path.isEmpty()) {
        if (step.dropped) Setbuttons();
        return;
    }

    Busy busy(*this, Busy::Kind::CommandsOff);
    try {
        ShowStatus(kBlank, kBlank);
        Image1->clearPicture();
        FitPicture();
        setCurrentFile(step.path);
        loadpicture();
    } catch (const std::exception&) {
        // The commands come back before the neighbour in the same direction is tried.
        ShowLastError();
        Setbuttons();
        if (direction == FolderNavigator::kBackward)
            loadpred();
        else
            loadnext();
    }
}

void TForm1::loadnext() {
    loadEntry(folder_.following(currentFile()));
}

void TForm1::loadpred() {
    loadEntry(folder_.preceding(currentFile()));
}

void TForm1::loadEntry(const QString& path) {
    if (path.isEmpty()) return;
    setCurrentFile(path);
    loadpicture();
}

void TForm1::SpeedButton8Click() {
    if (!Image1->hasPicture()) return;
    if (!os::fileExists(currentFile())) return;
    LoadBlocked = 0;
    ShowStatus(kBlank, kBlank);
    Image1->clearPicture();
    loadpicture();
}

void TForm1::Button1Click() {
    StatusBar1->setText(3, QString());
    platform::OpenDialogRequest request;
    request.title = texts::kOpenDialogTitle;
    request.initialDir = Choices.Lastdir;
    request.selectedFile = currentFile();
    request.filters = kinds::openDialogFilters(texts::kOpenDialogAllPictures);
    const std::optional<QString> chosen = prompts_.openFile(this, request);
    if (!chosen) return;
    LoadBlocked = 0;
    folder_.setBrowseDirection(FolderNavigator::kNoStep);
    ShowStatus(kBlank, kBlank);
    Image1->clearPicture();
    setCurrentFile(*chosen);
    loadpicture();
}

void TForm1::ApplicationProperties1DropFiles(const QStringList& files) {
    StatusBar1->setText(3, QString());
    LoadBlocked = 0;
    folder_.setBrowseDirection(FolderNavigator::kNoStep);
    for (qsizetype k = 0; k < files.size(); ++k) {
        const QString path = files[k];
        if (!hasPictureExtension(path)) continue;
        if (k == 0) {
            setCurrentFile(path);
            loadpicture();
        } else {
            // Started directly, without a shell: the path needs no quoting.
            prompts_.startInstance(exePath_, path, workingFolderOf(path));
        }
    }
}

void TForm1::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void TForm1::dropEvent(QDropEvent* event) {
    QStringList files;
    // The path's bytes as the URL carries them, so a name that is not UTF-8 survives.
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile())
            files << os::pathFromNative(
                QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()));
    if (files.isEmpty()) return;
    event->acceptProposedAction();
    ApplicationProperties1DropFiles(files);
}

void TForm1::Timer1Timer() {
    Timer1->stop();
    Setbuttons();
}
