#include "platform/codecs/gif/gif_kind.h"

#include "platform/codecs/colour/icc_extract.h"
#include "platform/codecs/gif/gif_codes.h"
#include "platform/codecs/gif/gif_file.h"
#include "platform/codecs/gif/gif_writer.h"

#include <QPainter>
#include <QtEndian>

namespace platform {
namespace {

// True when a GIF's blocks are all complete, the coded data of each picture fills it, and
// its trailer follows them. Qt's reader paints the pixels of a picture whose coded data
// ends early black.
bool gifReachesEnd(const QByteArray& data) {
    const auto* p = reinterpret_cast<const uchar*>(data.constData());
    const qsizetype n = data.size();
    if (n < 13) return false;
    auto colourTable = [](uchar flags) { return flags & 0x80 ? 3 * (2 << (flags & 7)) : 0; };
    qsizetype at = 13 + colourTable(p[10]);
    QByteArray codes; // a picture's data blocks, joined
    auto subBlocks = [&](QByteArray* joined) {
        while (at < n) {
            const uchar length = p[at++];
            if (length == 0) return true;
            if (joined) joined->append(data.constData() + at, qMin<qsizetype>(length, n - at));
            at += length;
        }
        return false;
    };
    while (at < n) {
        const uchar block = p[at++];
        if (block == 0x3B) return true;
        if (block == 0x21) { // extension: its label, then data blocks
            ++at;
            if (!subBlocks(nullptr)) return false;
        } else if (block == 0x2C && n - at >= 10) { // image: descriptor, palette, code size
            const qint64 pixels = qint64(qFromLittleEndian<quint16>(p + at + 4)) *
                                  qFromLittleEndian<quint16>(p + at + 6);
            at += 9 + colourTable(p[at + 8]);
            const int codeSize = at < n ? p[at] : 0;
            ++at;
            codes.clear();
            if (!subBlocks(&codes) || gifCodedPixels(codeSize, codes) < pixels) return false;
        } else {
            return false;
        }
    }
    return false;
}

// Composes a GIF's frames one after the other onto the canvas, each leaving the canvas
// for the next as its disposal says. Composing a frame touches only its rectangle.
class GifFrames final : public FrameSource {
public:
    explicit GifFrames(GifPicture picture) : picture_(std::move(picture)) {}

    int count() const override { return int(picture_.frames.size()); }
    // 0 in the file repeats for ever, and a file that does not say runs once.
    int runsAfterFirst() const override {
        const int loops = picture_.loopCount();
        return loops == 0 ? -1 : qMax(0, loops);
    }
    QSize size() const override { return picture_.canvas; }
    int compose(int index, QImage& canvas) override;

private:
    GifPicture picture_;
    QImage saved_; // what a frame to be undone covered
    QRect savedRect_;
};

int GifFrames::compose(int index, QImage& canvas) {
    const QRect whole = canvas.rect();
    if (index == 0) {
        canvas.fill(Qt::transparent);
        savedRect_ = QRect();
    } else {
        // The frame before leaves the canvas as its disposal says.
        const GifFrame& before = picture_.frames[size_t(index - 1)];
        if (before.disposal() == GifDisposal::Background) {
            QPainter painter(&canvas);
            painter.setCompositionMode(QPainter::CompositionMode_Source);
            painter.fillRect(before.rect & whole, Qt::transparent);
        } else if (before.disposal() == GifDisposal::Previous && !savedRect_.isEmpty()) {
            QPainter painter(&canvas);
            painter.setCompositionMode(QPainter::CompositionMode_Source);
            painter.drawImage(savedRect_.topLeft(), saved_);
        }
    }
    const GifFrame& frame = picture_.frames[size_t(index)];
    const QRect area = frame.rect & whole;
    if (frame.disposal() == GifDisposal::Previous) {
        saved_ = canvas.copy(area);
        savedRect_ = area;
    }
    const QList<QRgb>& palette = picture_.paletteOf(frame);
    const int transparent = frame.transparentIndex();
    for (int y = area.top(); y <= area.bottom(); ++y) {
        const std::uint8_t* from = frame.indices.data() +
                                   size_t(y - frame.rect.y()) * size_t(frame.rect.width()) +
                                   size_t(area.x() - frame.rect.x());
        auto* to = reinterpret_cast<QRgb*>(canvas.scanLine(y)) + area.x();
        for (int x = 0; x < area.width(); ++x) {
            const int i = from[x];
            if (i != transparent && i < palette.size()) to[x] = palette[i] | 0xff000000u;
        }
    }
    return gifDelayMs(frame);
}

class GifKind final : public PictureKind {
public:
    GifKind() : PictureKind(kindForFormat(PictureFormat::Gif)) {}

    void readHeader(PictureFile& file) const override {
        if (file.data.startsWith("GIF8") && !gifReachesEnd(file.data))
            file.error = {LoadError::Damaged,
                          QStringLiteral("GIF without all its pixels or its end")};
        else
            qtcodec::readHeader(file);
    }
    QByteArray profile(const QByteArray& data) const override { return gifProfile(data); }
    bool mayAnimate() const override { return true; }
    std::unique_ptr<FrameSource> frames(const QByteArray& data) const override {
        GifRead read = readGif(data);
        if (!read.ok() || read.picture.frames.size() < 2) return nullptr;
        return gifFrames(std::move(read.picture));
    }

    int encode(const QImage& picture, int, QIODevice& device) const override {
        return TMyGifImage(picture).write(device);
    }
    LosslessMove losslessMove() const override { return LosslessMove::ToItsKind; }
    std::optional<int> writeMoved(const QString& source, Move move, const QString& target,
                                  const Replacing& replacing) const override {
        const GifRead gif = readGifFile(source);
        if (!gif.ok()) return std::nullopt;
        if (move == kUnmoved) return writeGifFile(gif.picture, target, replacing);
        const std::optional<GifPicture> result = moved(gif.picture, move);
        if (!result) return std::nullopt;
        return writeGifFile(*result, target, replacing);
    }
};

} // namespace

std::unique_ptr<FrameSource> gifFrames(GifPicture picture) {
    return std::make_unique<GifFrames>(std::move(picture));
}

int gifDelayMs(const GifFrame& frame) {
    const int delay = frame.delayCs();
    return delay <= 1 ? 100 : delay * 10;
}

const PictureKind& gifKind() {
    static const GifKind kind;
    return kind;
}

} // namespace platform
