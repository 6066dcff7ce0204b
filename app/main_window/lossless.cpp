// Photos keep everything on an edit: the metadata of the file on show goes into every
// picture written from it, and quarter turns and mirrors of a JPEG move its compressed
// data instead of encoding it again.
#include "app/logic/save_rules.h"
#include "app/main_window/tform1.h"
#include "platform/image_writer.h"
#include "platform/os.h"

namespace os = platform::os;

platform::Metadata TForm1::metadataToKeep() const {
    // A file changed since it was shown holds another picture than the one written.
    if (CurrentFile.isEmpty() || platform::stampOf(CurrentFile) != shownStamp_) return {};
    return platform::Metadata::readFrom(CurrentFile);
}

bool TForm1::saveLosslessly(const QString& path, platform::Turn edit) {
    if (path != CurrentFile || saving::formatForPath(path) != platform::PictureFormat::Jpeg)
        return false;
    const platform::FileStamp stamp = platform::stampOf(path);
    if (stamp != shownStamp_) return false;
    const std::optional<QByteArray> file = os::readWholeFile(path, stamp.size);
    if (!file) return false;
    const std::optional<platform::TransformedJpeg> moved =
        platform::transformJpegLosslessly(*file, edit);
    if (!moved) return false;
    const platform::Metadata keep = platform::Metadata::readFrom(*file);
    reportSaveError(platform::writeEncoded(
        keep.embeddedIn(moved->file, platform::PictureFormat::Jpeg, moved->size), path));
    return true;
}
