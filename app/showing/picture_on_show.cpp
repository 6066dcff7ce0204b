/*
 * Takes one file from its name to a picture ready for the screen, or to a reported failure. open()
 * checks the content, may rename the file, decodes the first picture and hands it over during the
 * shown() signal. When it returns Failed, the reason stays stored until fail() reports it. Small
 * counters and flags tell callers when deferred work may start.
 */
#include "app/showing/picture_on_show.h"

#include "app/logic/picture_kinds.h"
#include "app/main_window/texts.h"
#include "platform/system/os.h"

#include <exception>

namespace os = platform::os;
using platform::Answer;

PictureOnShow::PictureOnShow(platform::Prompts& prompts, FolderNavigator& folder, QObject* parent)
    : QObject(parent), prompts_(prompts), folder_(folder) {}

bool PictureOnShow::changedSinceShown() const {
    return os::stampOf(file_) != shown_.stamp();
}

QString PictureOnShow::extensionForContent(const QString& path) {
    const QString own = kinds::lowerAscii(kinds::pathExtension(path));
    try {
        const auto head = os::readHead(path, kinds::kHeadSize);
        // An unreadable or empty file keeps its own extension, so offerRename sees no difference
        // and asks nothing.
        if (!head || head->isEmpty()) return own;
        return kinds::extensionForSample(own, *head);
    } catch (const std::exception&) {
        emit systemError();
        return own;
    }
}

bool PictureOnShow::forgetIfGone() {
    if (os::fileExists(file_)) return false;
    file_.clear();
    return true;
}

// A file whose content names another kind is offered a rename to that kind's extension.
void PictureOnShow::offerRename() {
    const QString contentExt = extensionForContent(file_);
    if (kinds::lowerAscii(kinds::pathExtension(file_)) == contentExt) return;
    const Answer answer = prompts_.askYesNo(
        promptParent_, texts::kRenameCaption,
        texts::renameQuestion(file_, kinds::upperAscii(contentExt), contentExt), Answer::Yes);
    if (answer != Answer::Yes) return;
    const QString newName = kinds::replaceExtension(file_, contentExt);
    if (os::renameNoReplace(file_, newName)) {
        // The folder needs the old path as well, so it is told before file_ changes.
        folder_.renamed(file_, newName);
        file_ = newName;
    } else {
        file_ = folder_.renameFailed(file_);
    }
}

PictureOnShow::Opened PictureOnShow::open(const platform::ScreenSize& screen) {
    failure_ = {};
    offerRename();
    if (!os::fileExists(file_)) return Opened::Gone;
    platform::ShownPicture::First first = shown_.show(file_, screen);
    if (!first.ok()) {
        failure_ = first.error;
        return Opened::Failed;
    }
    profile_ = std::move(first.profile);
    first_ = std::move(first);
    // Handlers must call takeFirst() during this emit, as the picture is cleared right after it; a
    // queued connection would come too late.
    emit shown(file_);
    first_ = {};
    return Opened::Shown;
}

void PictureOnShow::fail(platform::LoadFailure why) {
    if (!why.failed()) why = failure_;
    // The full decode's error has to be fetched before drop() below. With no reason found
    // anywhere, DecoderFailed is reported.
    if (!why.failed() && shown_.fullFailed()) why = shown_.takeFull().error;
    if (!why.failed()) why.kind = platform::LoadError::DecoderFailed;
    failure_ = {};
    shown_.drop();
    emit failed(file_, why);
}

PictureOnShow::Loading::Loading(PictureOnShow& picture) : picture_(picture) {
    // A count and not a flag: when a nested load ends, 2 falls to 1 and loading() stays true for
    // the outer one.
    ++picture_.loads_;
}

PictureOnShow::Loading::~Loading() {
    --picture_.loads_;
}

bool PictureOnShow::takePaintWork() {
    // During a load the work stays held, so a later call can still take it.
    if (loading() || !paintWorkHeld_) return false;
    paintWorkHeld_ = false;
    return true;
}

bool PictureOnShow::takeStartupLoad() {
    if (!startupLoadHeld_) return false;
    startupLoadHeld_ = false;
    return true;
}
