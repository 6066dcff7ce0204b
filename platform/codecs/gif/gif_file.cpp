/*
 * Reads a GIF into a GifPicture and writes one back through giflib, keeping palette indices rather
 * than colours. Extensions are kept as raw blocks: readGif gathers them until a frame arrives and
 * gives them to that frame, what follows the last frame becomes trailing, and writeGif puts all of
 * them out in the same places. Delay, disposal, transparency and repeat count are read from and
 * written into those blocks, so extensions not understood here survive a round trip. Moving a
 * picture rearranges indices and rectangles and leaves palettes and extensions alone.
 */
#include "platform/codecs/gif/gif_file.h"

#include "platform/codecs/image_io.h"
#include "platform/codecs/image_writer.h"
#include "platform/core/picture_limits.h"
#include "platform/system/os.h"

#include <QIODevice>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <gif_lib.h>
#include <memory>

namespace platform {
namespace {

// What a frame costs beyond its indices, counted against kMaxGifIndexBytes.
constexpr qint64 kFrameOverheadBytes = 4096;

// The first name is also the one setLoopCount gives to a block it adds.
const QByteArray kLoopApplications[] = {QByteArrayLiteral("NETSCAPE2.0"),
                                        QByteArrayLiteral("ANIMEXTS1.0")};

// Position of a frame's graphic control block among its extensions, or -1.
int controlIndex(const std::vector<GifExtension>& extensions) {
    for (size_t i = 0; i < extensions.size(); ++i) {
        const GifExtension& e = extensions[i];
        // Asking for four bytes here lets the readers of the block index 0 to 3 without a check.
        if (e.function == GRAPHICS_EXT_FUNC_CODE && !e.blocks.isEmpty() &&
            e.blocks.front().size() >= 4)
            return int(i);
    }
    return -1;
}

// Position of the block holding an animation's repeat count among extensions, or -1. Its
// second sub-block is 1 followed by the count.
int loopIndex(const std::vector<GifExtension>& extensions) {
    for (size_t i = 0; i < extensions.size(); ++i) {
        const GifExtension& e = extensions[i];
        if (e.function != APPLICATION_EXT_FUNC_CODE || e.blocks.size() < 2) continue;
        if (std::find(std::begin(kLoopApplications), std::end(kLoopApplications), e.blocks[0]) ==
            std::end(kLoopApplications))
            continue;
        // Three bytes are required because callers read the count from bytes 1 and 2.
        if (e.blocks[1].size() >= 3 && e.blocks[1][0] == 1) return int(i);
    }
    return -1;
}

// The four bytes of a frame's graphic control block; zeros without one.
QByteArray controlOf(const GifFrame& frame) {
    const int i = controlIndex(frame.extensions);
    return i < 0 ? QByteArray(4, '\0') : frame.extensions[size_t(i)].blocks.front();
}

// Refers to the caller's data, which must stay alive as long as the decoder reads; at is the next
// byte to hand out.
struct MemoryInput {
    const QByteArray& data;
    qsizetype at = 0;
};

int readFromMemory(GifFileType* gif, GifByteType* out, int length) {
    auto* in = static_cast<MemoryInput*>(gif->UserData);
    // Near the end this gives fewer bytes than asked, and 0 at the end, which giflib sees as a
    // failed read.
    const int n = int(std::min<qsizetype>(length, in->data.size() - in->at));
    std::memcpy(out, in->data.constData() + in->at, size_t(n));
    in->at += n;
    return n;
}

// Closes the decoder on every way out of readGif, including its many early returns.
struct DecoderClose {
    void operator()(GifFileType* gif) const { DGifCloseFile(gif, nullptr); }
};
using Decoder = std::unique_ptr<GifFileType, DecoderClose>;

QList<QRgb> paletteOf(const ColorMapObject* map) {
    QList<QRgb> colours;
    // An empty list stands for no table; colourMap turns it back into a null map when writing.
    if (map == nullptr) return colours;
    colours.reserve(map->ColorCount);
    for (int i = 0; i < map->ColorCount; ++i)
        colours.append(qRgb(map->Colors[i].Red, map->Colors[i].Green, map->Colors[i].Blue));
    return colours;
}

bool readExtension(GifFileType* gif, GifExtension& extension) {
    GifByteType* block = nullptr;
    if (DGifGetExtension(gif, &extension.function, &block) != GIF_OK) return false;
    while (block != nullptr) {
        // giflib puts the block's length in byte 0 and the data after it. The bytes are copied, as
        // the buffer is used again for the next block.
        extension.blocks.append(QByteArray(reinterpret_cast<const char*>(block + 1), block[0]));
        if (DGifGetExtensionNext(gif, &block) != GIF_OK) return false;
    }
    return true;
}

// Reads the rows of the frame just described, undoing the interlaced order.
bool readRows(GifFileType* gif, GifFrame& frame) {
    const int w = frame.rect.width();
    const int h = frame.rect.height();
    // Rows lie one after another without padding, so row y starts at y * w; movedIndices and
    // writeFrame rely on this.
    frame.indices.resize(size_t(w) * size_t(h));
    auto row = [&](int y) { return frame.indices.data() + size_t(y) * size_t(w); };
    if (!gif->Image.Interlace) {
        for (int y = 0; y < h; ++y)
            if (DGifGetLine(gif, row(y), w) != GIF_OK) return false;
        return true;
    }
    // Rows come in four passes. For a height of 10 they are 0, 8, then 4, then 2, 6, then 1, 3, 5,
    // 7, 9.
    constexpr int kStart[] = {0, 4, 2, 1};
    constexpr int kStep[] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass)
        for (int y = kStart[pass]; y < h; y += kStep[pass])
            if (DGifGetLine(gif, row(y), w) != GIF_OK) return false;
    return true;
}

// Carries an empty picture, so frames read before the damage are not passed on.
GifRead failed(const char* reason) {
    return {GifPicture(), QString::fromLatin1(reason)};
}

struct MapFree {
    void operator()(ColorMapObject* map) const { GifFreeMapObject(map); }
};
using ColourMap = std::unique_ptr<ColorMapObject, MapFree>;

// A colour table as giflib wants it, padded with black to a power of two of at least 2.
ColourMap colourMap(const QList<QRgb>& palette, bool sorted) {
    if (palette.isEmpty()) return nullptr;
    // Five colours need 3 bits and give 8 entries, the last three black; a single colour gives 2
    // entries. GifMakeMapObject refuses a count that is not a power of two.
    const int size = 1 << GifBitSize(int(qMax<qsizetype>(2, palette.size())));
    ColourMap map(GifMakeMapObject(size, nullptr));
    if (!map) throw std::bad_alloc();
    map->SortFlag = sorted;
    for (int i = 0; i < size; ++i) {
        const QRgb c = i < palette.size() ? palette[i] : qRgb(0, 0, 0);
        map->Colors[i] =
            GifColorType{GifByteType(qRed(c)), GifByteType(qGreen(c)), GifByteType(qBlue(c))};
    }
    return map;
}

int writeToDevice(GifFileType* gif, const GifByteType* data, int length) {
    auto* device = static_cast<QIODevice*>(gif->UserData);
    // A failed write gives -1, which cannot match the length giflib asked for.
    return int(device->write(reinterpret_cast<const char*>(data), length));
}

bool writeExtensions(GifFileType* gif, const std::vector<GifExtension>& extensions) {
    for (const GifExtension& e : extensions) {
        if (EGifPutExtensionLeader(gif, e.function) != GIF_OK) return false;
        for (const QByteArray& block : e.blocks) {
            // A sub-block's length is stored in one byte.
            if (block.size() > 255) return false;
            if (EGifPutExtensionBlock(gif, int(block.size()), block.constData()) != GIF_OK)
                return false;
        }
        if (EGifPutExtensionTrailer(gif) != GIF_OK) return false;
    }
    return true;
}

bool writeFrame(GifFileType* gif, const GifFrame& frame) {
    const QRect r = frame.rect;
    const ColourMap local = colourMap(frame.palette, frame.paletteSorted);
    // The extensions go before the descriptor because a graphic control block applies to the image
    // after it. Without a palette of its own, the frame gets a null map and uses the global table.
    // Frames are always written without interlacing, as readRows has already put their rows in
    // order.
    if (!writeExtensions(gif, frame.extensions) ||
        EGifPutImageDesc(gif, r.x(), r.y(), r.width(), r.height(), false, local.get()) != GIF_OK)
        return false;
    // giflib masks the indices of a row in place, so it gets a copy.
    std::vector<GifPixelType> row(size_t(r.width()));
    for (int y = 0; y < r.height(); ++y) {
        const auto* from = frame.indices.data() + size_t(y) * size_t(r.width());
        std::copy(from, from + r.width(), row.begin());
        if (EGifPutLine(gif, row.data(), r.width()) != GIF_OK) return false;
    }
    return true;
}

bool fitsGif(const QRect& r) {
    // Position and size are separate fields in the file, so each is checked alone. Whether a frame
    // stays inside the canvas is a matter for framesInsideCanvas.
    return r.x() >= 0 && r.y() >= 0 && r.width() > 0 && r.height() > 0 && r.x() <= kMaxGifSide &&
           r.y() <= kMaxGifSide && r.width() <= kMaxGifSide && r.height() <= kMaxGifSide;
}

std::vector<std::uint8_t> movedIndices(const std::vector<std::uint8_t>& in, QSize size, Move move) {
    // The size given is the one before the move, and in must hold exactly that many indices. Rows
    // of the result have the moved width: if a 3 by 2 frame becomes 2 by 3, the pixel sent to (1,
    // 2) lands at 2 * 2 + 1 = 5.
    const QSize out = movedSize(move, size);
    std::vector<std::uint8_t> result(in.size());
    const std::uint8_t* from = in.data();
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x) {
            const QPoint to = movedPoint(move, QPoint(x, y), size);
            result[size_t(to.y()) * size_t(out.width()) + size_t(to.x())] = *from++;
        }
    return result;
}

// Where move takes a rectangle of a canvas of size.
QRect movedRect(Move move, const QRect& rect, QSize canvas) {
    // Moves two opposite corner pixels and spans the result again. bottomRight is the last pixel
    // inside, not one beyond: mirrored across a canvas 10 wide, columns 2 to 4 go to 7 and 5,
    // giving 5 to 7, still three columns.
    const QPoint a = movedPoint(move, rect.topLeft(), canvas);
    const QPoint b = movedPoint(move, rect.bottomRight(), canvas);
    // Not QRect::normalized, which moves swapped corners by a pixel.
    return QRect(QPoint(qMin(a.x(), b.x()), qMin(a.y(), b.y())),
                 QPoint(qMax(a.x(), b.x()), qMax(a.y(), b.y())));
}

} // namespace

int GifFrame::delayCs() const {
    const QByteArray gce = controlOf(*this);
    // Low byte first: 0x2C, 0x01 is 300 hundredths of a second. The casts keep bytes above 127
    // from turning negative. A frame without a control block has a delay of 0.
    return uchar(gce[1]) | (uchar(gce[2]) << 8);
}

GifDisposal GifFrame::disposal() const {
    // The method is in bits 2 to 4: a first byte of 0x09 gives 2, the background. Unspecified and
    // reserved values all count as Keep.
    switch ((uchar(controlOf(*this)[0]) >> 2) & 7) {
    case DISPOSE_BACKGROUND:
        return GifDisposal::Background;
    case DISPOSE_PREVIOUS:
        return GifDisposal::Previous;
    default:
        return GifDisposal::Keep;
    }
}

int GifFrame::transparentIndex() const {
    const QByteArray gce = controlOf(*this);
    // The index byte means something only when bit 0 is set; -1 says there is none, since 0 is a
    // valid index.
    return (uchar(gce[0]) & 1) ? uchar(gce[3]) : -1;
}

// Replaces all four bytes, so other flags in an existing block are cleared. Background with delay
// 10 and transparent index 5 gives the bytes 9, 10, 0, 5. Only the low 16 bits of the delay are
// kept, and any negative transparent means none.
void GifFrame::setControl(int delay, GifDisposal how, int transparent) {
    const int code = how == GifDisposal::Background ? DISPOSE_BACKGROUND
                     : how == GifDisposal::Previous ? DISPOSE_PREVIOUS
                                                    : DISPOSE_DO_NOT;
    QByteArray gce(4, '\0');
    gce[0] = char((code << 2) | (transparent >= 0 ? 1 : 0));
    gce[1] = char(delay & 0xff);
    gce[2] = char((delay >> 8) & 0xff);
    gce[3] = char(transparent >= 0 ? transparent : 0);
    // An existing block keeps its place among the frame's extensions; changing the first match is
    // what makes the getters see the new values.
    if (const int i = controlIndex(extensions); i >= 0)
        extensions[size_t(i)].blocks.front() = gce;
    else
        extensions.insert(extensions.begin(), GifExtension{GRAPHICS_EXT_FUNC_CODE, {gce}});
}

int GifPicture::loopCount() const {
    // The block may hang on any frame, and the first one found decides. A stored 0, which means
    // repeating for ever, stays distinct from -1 for no block.
    for (const GifFrame& frame : frames)
        if (const int i = loopIndex(frame.extensions); i >= 0) {
            const QByteArray& data = frame.extensions[size_t(i)].blocks[1];
            return uchar(data[1]) | (uchar(data[2]) << 8);
        }
    return -1;
}

void GifPicture::setLoopCount(int count) {
    // The marker 1, then the count's low 16 bits with the low byte first: 300 becomes 1, 0x2C,
    // 0x01.
    const QByteArray block = QByteArray("\x01", 1) + char(count & 0xff) + char((count >> 8) & 0xff);
    for (GifFrame& frame : frames)
        if (const int i = loopIndex(frame.extensions); i >= 0) {
            frame.extensions[size_t(i)].blocks[1] = block;
            return;
        }
    // The block has to belong to a frame, so a picture without frames is left unchanged.
    if (frames.empty()) return;
    auto& first = frames.front().extensions;
    // Put in front, so that it does not come between the frame's graphic control block and its
    // image.
    first.insert(first.begin(),
                 GifExtension{APPLICATION_EXT_FUNC_CODE, {kLoopApplications[0], block}});
}

bool GifPicture::framesInsideCanvas() const {
    const QRect whole(QPoint(0, 0), canvas);
    return std::all_of(frames.begin(), frames.end(),
                       [&](const GifFrame& f) { return whole.contains(f.rect); });
}

GifRead readGif(const QByteArray& data) {
    // Declared before the decoder so that it is destroyed after it, as giflib holds a pointer to
    // it.
    MemoryInput input{data};
    int error = 0;
    Decoder gif(DGifOpen(&input, readFromMemory, &error));
    if (!gif) return failed("not a GIF file");
    GifRead read;
    GifPicture& picture = read.picture;
    picture.canvas = QSize(gif->SWidth, gif->SHeight);
    if (picture.canvas.isEmpty() || !withinDecodeBudget(gif->SWidth, gif->SHeight))
        return failed("GIF canvas too large or empty");
    picture.palette = platform::paletteOf(gif->SColorMap);
    picture.paletteSorted = gif->SColorMap && gif->SColorMap->SortFlag;
    picture.colourResolution = gif->SColorResolution;
    picture.background = gif->SBackGroundColor;

    qint64 indexBytes = 0;
    // Extensions met since the last frame, waiting for the frame they precede.
    std::vector<GifExtension> pending;
    for (;;) {
        GifRecordType record;
        // A file that stops without its terminator fails here too, even when all its frames were
        // read.
        if (DGifGetRecordType(gif.get(), &record) != GIF_OK) return failed("damaged GIF file");
        if (record == TERMINATE_RECORD_TYPE) break;
        if (record == EXTENSION_RECORD_TYPE) {
            GifExtension extension;
            if (!readExtension(gif.get(), extension)) return failed("damaged GIF extension");
            pending.push_back(std::move(extension));
        } else if (record == IMAGE_DESC_RECORD_TYPE) {
            if (DGifGetImageDesc(gif.get()) != GIF_OK) return failed("damaged GIF frame");
            const GifImageDesc& desc = gif->Image;
            GifFrame frame;
            frame.rect = QRect(desc.Left, desc.Top, desc.Width, desc.Height);
            if (frame.rect.isEmpty()) return failed("GIF frame without pixels");
            // Every frame also costs its descriptor and colour table, so a file of
            // countless one-pixel frames is bounded too.
            indexBytes += qint64(desc.Width) * desc.Height + kFrameOverheadBytes;
            // Tested before readRows, so that a claimed size beyond the limit is refused without
            // allocating its indices.
            if (indexBytes > kMaxGifIndexBytes) return failed("GIF frames too large");
            frame.palette = platform::paletteOf(desc.ColorMap);
            frame.paletteSorted = desc.ColorMap && desc.ColorMap->SortFlag;
            frame.extensions = std::move(pending);
            // A vector that was moved from has no guaranteed contents; clearing makes it certain
            // that the next frame starts with none.
            pending.clear();
            if (!readRows(gif.get(), frame)) return failed("damaged GIF frame data");
            picture.frames.push_back(std::move(frame));
        } else {
            return failed("damaged GIF file");
        }
    }
    if (picture.frames.empty()) return failed("GIF file without frames");
    picture.trailing = std::move(pending);
    return read;
}

GifRead readGifFile(const QString& path) {
    // A GIF file never needs more than its frames' indices, plus its colour tables.
    const std::optional<QByteArray> data = os::readWholeFile(path, kMaxGifIndexBytes * 2);
    if (!data) return failed("cannot read file");
    return readGif(*data);
}

int writeGif(const GifPicture& picture, QIODevice& device) {
    const QSize canvas = picture.canvas;
    // Everything that can be refused is checked before the encoder is opened, so these errors
    // leave the device untouched. The result is an errno value, or 0 on success.
    if (picture.frames.empty() || canvas.isEmpty()) return EINVAL;
    if (!fitsGif(QRect(QPoint(0, 0), canvas))) return EFBIG;
    for (const GifFrame& frame : picture.frames) {
        if (!fitsGif(frame.rect)) return EFBIG;
        // Indices mean nothing without a table, so each frame needs its own or the global one.
        if (frame.palette.isEmpty() && picture.palette.isEmpty()) return EINVAL;
    }
    const ColourMap global = colourMap(picture.palette, picture.paletteSorted);

    int error = 0;
    GifFileType* gif = EGifOpen(&device, writeToDevice, &error);
    if (gif == nullptr) return error == E_GIF_ERR_NOT_ENOUGH_MEM ? ENOMEM : EIO;
    // Selects the 89a version, the one that defines the extensions written here.
    EGifSetGifVersion(gif, true);
    bool ok = EGifPutScreenDesc(gif, canvas.width(), canvas.height(), picture.colourResolution,
                                picture.background, global.get()) == GIF_OK;
    // Stops at the first frame that fails, but still goes on to the close below.
    for (size_t i = 0; ok && i < picture.frames.size(); ++i)
        ok = writeFrame(gif, picture.frames[i]);
    ok = ok && writeExtensions(gif, picture.trailing);
    // Closing writes the trailer and frees the file in every case.
    const bool closed = EGifCloseFile(gif, &error) == GIF_OK;
    // The close counts as well, because the trailer is written there and that write can fail.
    return ok && closed ? 0 : EIO;
}

int writeGifFile(const GifPicture& picture, const QString& path, const Replacing& replacing) {
    return writeFile(
        path, [&](QIODevice& device) { return writeGif(picture, device); }, replacing);
}

std::optional<GifPicture> moved(const GifPicture& picture, Move move) {
    // The move is worked out within the canvas, so a frame reaching outside it cannot be handled
    // and gives no picture.
    if (!picture.framesInsideCanvas()) return std::nullopt;
    GifPicture out = picture;
    out.canvas = movedSize(move, picture.canvas);
    for (GifFrame& frame : out.frames) {
        // The indices go first, because they need the frame's size from before the move, which the
        // next line replaces. That line likewise takes the old canvas from picture, not the one
        // already changed in out.
        frame.indices = movedIndices(frame.indices, frame.rect.size(), move);
        frame.rect = movedRect(move, frame.rect, picture.canvas);
    }
    return out;
}

} // namespace platform
