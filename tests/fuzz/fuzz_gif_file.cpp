// The GIF reader, the frame mover and the writer: a file read whole, each of the eight moves
// of its frames, and each picture written to memory. What is written must read again.
#include "fuzz_input.h"

#include "platform/codecs/gif/gif_file.h"

#include <QBuffer>

#include <cstdio>
#include <cstdlib>

namespace {

void writeAndReadBack(const platform::GifPicture& picture) {
    QByteArray written;
    QBuffer buffer(&written);
    buffer.open(QIODevice::WriteOnly);
    if (platform::writeGif(picture, buffer) != 0) return;
    buffer.close();
    const platform::GifRead again = platform::readGif(written);
    if (!again.ok()) {
        std::fprintf(stderr, "a GIF written does not read again: %s\n", qPrintable(again.error));
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > fuzz::kMaxInput) return -1;
    const platform::GifRead read = platform::readGif(fuzz::bytesOf(data, size));
    if (!read.ok()) return 0;
    const platform::GifPicture& picture = read.picture;
    (void)picture.loopCount();
    (void)picture.framesInsideCanvas();
    for (const platform::GifFrame& frame : picture.frames) {
        (void)frame.delayCs();
        (void)frame.disposal();
        (void)frame.transparentIndex();
    }
    writeAndReadBack(picture);
    for (const platform::Move move : fuzz::kAllMoves) {
        if (const std::optional<platform::GifPicture> moved = platform::moved(picture, move))
            writeAndReadBack(*moved);
    }
    return 0;
}
