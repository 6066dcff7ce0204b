// The JPEG block mover: each of the eight moves of the stored coefficients, as a lossless
// edit does it (the EXIF orientation followed by the edit, every marker kept) and as it
// does without the markers when their metadata cannot be made true; every moved file of a
// file read without damage must pass the check of its blocks against the blocks read, and
// that check made while the file is written must agree with the one made after.
#include "fuzz_input.h"

#include "platform/codecs/jpeg/jpeg_blocks.h"
#include "platform/codecs/jpeg/jpeg_transform.h"

#include <cstdlib>
#include <optional>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > fuzz::kMaxInput) return -1;
    const QByteArray jpeg = fuzz::bytesOf(data, size);
    for (const platform::Move move : fuzz::kAllMoves) {
        (void)platform::transformJpegLosslessly(jpeg, move);
        platform::JpegDc read;
        std::optional<int> streamed;
        const auto moved = platform::moveJpegBlocks(jpeg, move, false, &read, &streamed);
        if (!moved) continue;
        const int checked = platform::checkMovedDc(read, move, moved->file);
        // The moved file read as it was written and read once complete: the same bytes.
        if (streamed && *streamed != checked) std::abort();
        // Blocks read past damage may hold values no file can carry; the writer then refuses
        // the move and encodes the picture anew. A file that reads cleanly must move cleanly.
        if (checked != 0 && platform::checkMovedDc(read, platform::kUnmoved, jpeg) == 0)
            std::abort();
    }
    return 0;
}
