/*
 * Connects WebP to the common picture-kind interface by passing header reading, decoding, playback
 * and whole-file edits to the libwebp wrappers. A file counts as animated when it holds more than
 * one frame; otherwise frames() gives null and frameCount() gives 1. Playback keeps one
 * forward-moving decoder between calls, so frames have to be composed in order, and asking for
 * frame 0 starts the run again.
 */
#include "platform/codecs/webp/webp_kind.h"

#include "platform/codecs/webp/webp_reader.h"
#include "platform/codecs/webp/webp_writer.h"

#include <QtEndian>

#include <cstring>
#include <new>

namespace platform {
namespace {

// The ICCP chunk of a RIFF WebP file; empty for none.
QByteArray iccChunk(const QByteArray& data) {
    const qsizetype n = data.size();
    if (n < 12 || !data.startsWith("RIFF") || std::memcmp(data.constData() + 8, "WEBP", 4) != 0)
        return {};
    // Chunks start after the 12-byte RIFF header, each with a 4-byte name and a 4-byte
    // little-endian length.
    qsizetype at = 12;
    while (n - at >= 8) {
        const qsizetype length = qFromLittleEndian<quint32>(data.constData() + at + 4);
        // Comparing with what is left keeps the position from running past the data; a chunk that
        // claims more ends the search.
        if (length > n - at - 8) return {};
        if (std::memcmp(data.constData() + at, "ICCP", 4) == 0) return data.mid(at + 8, length);
        // Chunk data is padded to an even length: 5 bytes at position 12 put the next chunk at 12
        // + 8 + 5 + 1 = 26.
        at += 8 + length + (length & 1);
    }
    return {};
}

// libwebp composes each frame over the ones before it, one frame at a time as it comes up.
class WebpFrameSource final : public FrameSource {
public:
    explicit WebpFrameSource(QByteArray file) : frames_(std::move(file)) {
        if (!frames_.ok()) throw std::bad_alloc();
    }
    int count() const override { return frames_.frameCount(); }
    // The file's loop count 0 repeats for ever.
    int runsAfterFirst() const override {
        // A loop count of 3 gives 2 further runs, and 1 gives none.
        return frames_.loopCount() == 0 ? -1 : frames_.loopCount() - 1;
    }
    QSize size() const override { return frames_.canvas(); }
    int compose(int index, QImage& canvas) override {
        // The index merely tells whether to start over; for other values the decoder's next frame
        // is composed, whatever number was asked for.
        if (index == 0) frames_.rewind();
        int duration = 0;
        return frames_.next(canvas, duration) ? webpDelayMs(duration) : -1;
    }

private:
    WebpFrames frames_;
};

class WebpKind final : public PictureKind {
public:
    WebpKind() : PictureKind(kindForFormat(PictureFormat::WebP)) {}

    // libwebp turns nothing: the header gives the size shown.
    void readHeader(PictureFile& file) const override {
        const PictureHeader header = readWebpHeader(file.data);
        file.size = header.size;
        file.error = header.error;
    }
    bool decodesScaled() const override { return true; }
    Decoded decode(const PictureFile& file, QSize scaledTo) const override {
        return decodeWebp(file.data, scaledTo);
    }
    QByteArray profile(const QByteArray& data) const override { return iccChunk(data); }
    int frameCount(const PictureFile& file) const override {
        if (!isAnimatedWebp(file.data)) return 1;
        const WebpFrames frames(file.data);
        // A decoder that cannot be set up counts as a single frame.
        return frames.ok() ? std::max(1, frames.frameCount()) : 1;
    }
    bool mayAnimate() const override { return true; }
    std::unique_ptr<FrameSource> frames(const QByteArray& data) const override {
        if (!isAnimatedWebp(data)) return nullptr;
        return std::make_unique<WebpFrameSource>(data);
    }

    int encode(const QImage& picture, int quality, QIODevice& device) const override {
        return encodeWebP(picture, quality, device);
    }
    bool editsWholeFile() const override { return true; }
    std::optional<EditedFile> editedWhole(const QByteArray& file, const PixelEdit& edit,
                                          std::optional<Move>) const override {
        // The Move goes unused: the edit runs over the decoded pixels and the file is encoded
        // anew.
        std::optional<QByteArray> bytes = webpEdited(file, edit);
        if (!bytes) return std::nullopt;
        return EditedFile{std::move(*bytes)};
    }
};

} // namespace

int webpDelayMs(int duration) {
    return duration <= 10 ? 100 : duration;
}

const PictureKind& webpKind() {
    static const WebpKind kind;
    return kind;
}

} // namespace platform

FOTOLUCHS_KIND_MODULE(webp, platform::webpKind)
