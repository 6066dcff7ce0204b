// Photos keep everything on an edit: the metadata of the file on show goes into every
// picture written from it, and quarter turns and mirrors of a JPEG move its compressed
// data instead of encoding it again.
#include "app/logic/save_rules.h"
#include "app/main_window/tform1.h"
#include "platform/image_writer.h"

platform::Metadata TForm1::metadataToKeep() const {
    // A file changed since it was shown holds another picture than the one written.
    if (CurrentFile.isEmpty() || platform::stampOf(CurrentFile) != shown_->stamp()) return {};
    return platform::Metadata::readFrom(CurrentFile);
}

bool TForm1::saveLosslessly(const QString& path, platform::Turn edit) {
    if (path != CurrentFile || saving::formatForPath(path) != platform::PictureFormat::Jpeg)
        return false;
    // Only the file that holds the picture on show is written.
    const std::optional<int> error =
        platform::rewriteJpegLosslessly(path, edit, expectedStamp(path));
    if (!error) return false;
    saved(*error, path);
    return true;
}

platform::Turn losslessTurn(edits::Move move) {
    switch (move) {
    case edits::Move::TurnClockwise:
        return platform::clockwise(1);
    case edits::Move::TurnHalf:
        return platform::clockwise(2);
    case edits::Move::TurnCounterClockwise:
        return platform::clockwise(3);
    case edits::Move::MirrorHorizontal:
        return platform::kMirrorHorizontally;
    case edits::Move::MirrorVertical:
        return platform::kMirrorVertically;
    }
    return platform::clockwise(0);
}
