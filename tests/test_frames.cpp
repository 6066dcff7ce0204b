// Pictures of several frames or pages: the GIF file model read and written through giflib,
// the edits as pure functions over every frame, the window keeping every frame (or
// refusing with the file untouched), and animations playing in the view.
#include "app/logic/picture_edits.h"
#include "app/main_window/texts.h"
#include "fixtures.h"
#include "kit/pictures.h"
#include "platform/codecs/colour/colour_transform.h"
#include "platform/codecs/gif/gif_file.h"
#include "platform/codecs/gif/gif_kind.h"
#include "platform/picture/frame_player.h"

#include <QBuffer>
#include <QImageReader>
#include <QTest>
#include <QtEndian>

using edits::Move;
using platform::GifDisposal;
using platform::GifFrame;
using platform::GifPicture;
using Kind = ScriptedPrompts::Kind;

using kit::gifBytes;

namespace {

struct NamedMove {
    Move move;
    const char* name;
};
// These are the orientations a picture can take by quarter turns and mirroring, less the one that
// changes nothing. The last two have no command of their own and are spelled out as mirrored
// first, then turned by that many quarters.
const NamedMove kMoves[] = {
    {platform::kTurnClockwise, "turn clockwise"},
    {platform::kTurnHalf, "half turn"},
    {platform::kTurnCounterClockwise, "turn counter-clockwise"},
    {platform::kMirrorHorizontal, "mirror horizontally"},
    {platform::kMirrorVertical, "mirror vertically"},
    {{true, 1}, "mirror, then turn clockwise"},
    {{true, 3}, "mirror, then turn counter-clockwise"},
};

// Fills the frame row by row with the colour indices 0 to 7. Since 5 and 8 share no factor, eight
// pixels in a row take all eight values: seed 1 gives 1, 6, 3, 0, 5, 2, 7, 4. A different seed
// shifts the pattern, so a frame read or moved in place of another shows up as a mismatch.
GifFrame frame(QRect rect, int delayCs, GifDisposal disposal, int transparent, int seed) {
    GifFrame f;
    f.rect = rect;
    for (int i = 0; i < rect.width() * rect.height(); ++i)
        f.indices.push_back(std::uint8_t((i * 5 + seed) % 8));
    // A transparent index of -1 means that the frame has no transparent colour.
    f.setControl(delayCs, disposal, transparent);
    return f;
}

// Three frames on a 9 x 6 canvas: a full first frame, a second at an offset with its own
// colour table and a transparent colour, cleared afterwards, and a third at the right
// edge that is undone afterwards. Repeats twice after the first run.
GifPicture threeFrames(int firstDelayCs = 10) {
    GifPicture gif;
    gif.canvas = QSize(9, 6);
    // Eight entries match the indices 0 to 7 that frame() produces. Only blue needs the wrap at
    // 256: entry 4 would be 280 and becomes 24, while red stops at 210.
    for (int i = 0; i < 8; ++i)
        gif.palette << qRgb(i * 30, 255 - i * 30, (i * 70) % 256);
    gif.frames.push_back(frame(QRect(0, 0, 9, 6), firstDelayCs, GifDisposal::Keep, -1, 0));
    // The rectangle covers columns 2 to 5 and rows 1 to 3. The playing test clears exactly this
    // area by hand before it compares the third frame, so both places must change together.
    GifFrame second = frame(QRect(2, 1, 4, 3), 20, GifDisposal::Background, 3, 1);
    // A GIF colour table holds a power of two of entries, so these eight come back from a file as
    // they are, with no padding to spoil an exact comparison.
    second.palette = {qRgb(255, 0, 0), qRgb(0, 255, 0),   qRgb(0, 0, 255),   qRgb(9, 9, 9),
                      qRgb(1, 2, 3),   qRgb(200, 0, 200), qRgb(0, 200, 200), qRgb(50, 50, 50)};
    gif.frames.push_back(second);
    // Columns 7 to 8 and rows 2 to 5 touch the right and bottom edges of the 9 x 6 canvas.
    // Shifting this frame by one column is therefore enough to push it outside, which the test of
    // the moves relies on. It has no colour table of its own and uses the picture's.
    gif.frames.push_back(frame(QRect(7, 2, 2, 4), 30, GifDisposal::Previous, 0, 2));
    // The loop count sits among the first frame's extensions, so it is set once the frames are
    // there. A count of 2 makes three runs in all.
    gif.setLoopCount(2);
    return gif;
}

// A file's frames as Qt's own decoder composes them, and their delays.
struct Decoded {
    QList<QImage> frames;
    QList<int> delays;
    int loopCount = 0;
};

// Serves as a second opinion that does not depend on the code under test. A frame that can't be
// read ends the list early, so callers check the number of frames before they index into it.
Decoded decodeFrames(const QString& file) {
    QImageReader reader(file);
    Decoded d;
    QImage image;
    const int count = reader.imageCount();
    // A GIF reader moves on by itself; a TIFF reader is sent to the next page.
    for (int i = 0; i < count; ++i) {
        if (i > 0) reader.jumpToImage(i);
        if (!reader.read(&image)) break;
        // QImage counts pictures of different formats as unequal even when their colours agree, so
        // every frame is brought to one format here.
        d.frames << image.convertToFormat(QImage::Format_ARGB32);
        // Asked after read(), this is the time that the frame just read is to stay, in
        // milliseconds.
        d.delays << reader.nextImageDelay();
    }
    d.loopCount = reader.loopCount();
    return d;
}

// A TIFF file of three uncompressed grey pages of different sizes.
QByteArray threePageTiff() {
    const QSize pages[] = {{4, 3}, {5, 2}, {3, 3}};
    // The length is given because the header contains zero bytes, which would otherwise end the
    // string early. It names little-endian order and puts the first directory at offset 8, right
    // behind itself.
    QByteArray out("II*\0\x08\0\0\0", 8);
    auto put16 = [&](int v) { out.append(char(v & 0xff)).append(char((v >> 8) & 0xff)); };
    auto put32 = [&](qint64 v) {
        put16(int(v & 0xffff));
        put16(int((v >> 16) & 0xffff));
    };
    for (int p = 0; p < 3; ++p) {
        const int w = pages[p].width(), h = pages[p].height();
        // The pixels begin after the entry count (2 bytes), nine entries of 12 bytes and the
        // offset of the next directory (4 bytes). For the first page that is 8 + 2 + 108 + 4 =
        // 122.
        const qint64 pixels = out.size() + 2 + 9 * 12 + 4;
        // A directory must start at an even offset, so the end of the pixels is rounded up: 122 +
        // 12 stays 134 for the first page. Zero marks the last page. The padding at the end of the
        // loop has to follow the same rounding, or the offset would miss the directory.
        const qint64 next = p == 2 ? 0 : (pixels + w * h + 1) & ~1;
        put16(9);
        // Each row is tag, type and value. TIFF wants the tags in ascending order, so a new one
        // must go in its place, and the 9 here and in the offset sum must grow with it.
        const int entries[9][3] = {{256, 4, w}, {257, 4, h}, {258, 3, 8},
                                   {259, 3, 1}, {262, 3, 1}, {273, 4, int(pixels)},
                                   {277, 3, 1}, {278, 4, h}, {279, 4, w * h}};
        for (const auto& e : entries) {
            put16(e[0]);
            put16(e[1]);
            put32(1);
            // Type 3 is a 16-bit value. It stands first in the four-byte field and the rest is
            // filled with zeros; type 4 takes the whole field.
            if (e[1] == 3) {
                put16(e[2]);
                put16(0);
            } else {
                put32(e[2]);
            }
        }
        put32(next);
        // The values wrap at 256 when stored as a byte. The page number shifts them, so the pages
        // differ in their greys as well as in size.
        for (int i = 0; i < w * h; ++i)
            out.append(char(i * 40 + p * 20));
        // Only the third page, with 9 pixels, ends on an odd offset: 372 + 9 = 381 is padded to
        // 382.
        if (out.size() % 2) out.append('\0');
    }
    return out;
}

// --- The GIF file model -------------------------------------------------------------

TEST(GifFile, WritingAndReadingKeepsEveryFrameAndBlock) {
    GifPicture gif = threeFrames();
    // A comment block behind the last frame belongs to no frame, so it checks that the model keeps
    // what follows the pictures too.
    gif.trailing.push_back({0xFE, {QByteArray("am Ende")}});
    const platform::GifRead read = platform::readGif(gifBytes(gif));
    ASSERT_TRUE(read.ok()) << read.error.toStdString();
    const GifPicture& back = read.picture;
    EXPECT_EQ(back.canvas, gif.canvas);
    EXPECT_EQ(back.palette, gif.palette);
    EXPECT_EQ(back.loopCount(), 2);
    // This stops the test on a wrong count, since the loop below indexes three frames.
    ASSERT_EQ(back.frames.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(back.frames[i].rect, gif.frames[i].rect);
        EXPECT_EQ(back.frames[i].indices, gif.frames[i].indices);
        EXPECT_EQ(back.frames[i].palette, gif.frames[i].palette);
        EXPECT_EQ(back.frames[i].delayCs(), gif.frames[i].delayCs());
        EXPECT_EQ(back.frames[i].disposal(), gif.frames[i].disposal());
        EXPECT_EQ(back.frames[i].transparentIndex(), gif.frames[i].transparentIndex());
    }
    ASSERT_EQ(back.trailing.size(), 1u);
    EXPECT_EQ(back.trailing[0].blocks, QList<QByteArray>{"am Ende"});
}

TEST(GifFile, DamagedOrOversizedFilesAreRefused) {
    const QByteArray good = gifBytes(threeFrames());
    QByteArray huge = good;
    // The canvas width and height are 16-bit little-endian values behind the six-byte signature.
    // Calling data() gives this copy its own bytes, so the intact file used for the cut case stays
    // as it was.
    qToLittleEndian<quint16>(65535, huge.data() + 6); // canvas 65535 x 65535
    qToLittleEndian<quint16>(65535, huge.data() + 8);
    const struct {
        const char* name;
        QByteArray data;
    } cases[] = {
        {"empty", QByteArray()},
        {"PNG data", encoded(distinctPicture(3, 3), "PNG")},
        {"cut in the middle of a frame", good.left(good.size() / 2)},
        {"canvas beyond the decoding limit", huge},
    };
    for (const auto& c : cases)
        EXPECT_FALSE(platform::readGif(c.data).ok()) << c.name;
}

// --- Edits as pure functions -----------------------------------------------------------

TEST(PictureEdits, MovesOfAGifMoveEveryFrameExactlyAndKeepEverythingElse) {
    const GifPicture gif = threeFrames();
    for (const auto& [move, name] : kMoves) {
        SCOPED_TRACE(name);
        const std::optional<GifPicture> out = platform::moved(gif, move);
        ASSERT_TRUE(out);
        EXPECT_EQ(out->canvas, edits::movedSize(move, gif.canvas));
        EXPECT_EQ(out->palette, gif.palette);
        EXPECT_EQ(out->loopCount(), 2);
        ASSERT_EQ(out->frames.size(), 3u);
        for (size_t i = 0; i < 3; ++i) {
            const GifFrame& before = gif.frames[i];
            const GifFrame& after = out->frames[i];
            // Checked before the indices because the position computed below is only meaningful
            // for a frame that lies within the turned canvas.
            EXPECT_TRUE(QRect(QPoint(0, 0), out->canvas).contains(after.rect));
            EXPECT_EQ(after.delayCs(), before.delayCs());
            EXPECT_EQ(after.disposal(), before.disposal());
            EXPECT_EQ(after.transparentIndex(), before.transparentIndex());
            EXPECT_EQ(after.palette, before.palette);
            // Every index lands where the move takes its place on the canvas.
            for (int y = 0; y < before.rect.height(); ++y)
                for (int x = 0; x < before.rect.width(); ++x) {
                    // The move is defined for canvas points, so the frame's offset is added before
                    // it and the new offset taken off after it. In a clockwise turn, the second
                    // frame's first pixel at (2, 1) goes to (6 - 1 - 1, 2) = (4, 2). The frame
                    // then starts at (2, 2) and is 3 wide, which makes it index 2.
                    const QPoint to =
                        edits::movedPoint(move, before.rect.topLeft() + QPoint(x, y), gif.canvas) -
                        after.rect.topLeft();
                    ASSERT_EQ(after.indices[size_t(to.y() * after.rect.width() + to.x())],
                              before.indices[size_t(y * before.rect.width() + x)]);
                }
        }
    }
    GifPicture spilling = gif;
    // The third frame now covers columns 8 and 9, while the canvas ends at column 8.
    spilling.frames[2].rect.translate(1, 0);
    EXPECT_FALSE(platform::moved(spilling, platform::kTurnClockwise))
        << "a frame beyond the canvas";
}

TEST(PictureEdits, EveryMoveTakesEachPixelWhereItsPointGoes) {
    // Unequal sides reveal swapped width and height, and distinct pixels reveal any that land in
    // the wrong place.
    const QImage in = distinctPicture(5, 3);
    const QSize size = in.size();
    for (const bool mirrored : {false, true})
        for (int quarters = 0; quarters < 4; ++quarters) {
            const Move move{mirrored, quarters};
            SCOPED_TRACE(testing::Message()
                         << "mirrored " << mirrored << ", quarters " << quarters);
            const QImage out = edits::moved(in, move);
            // The size must be right before pixels are read at moved points, which could otherwise
            // lie outside the result.
            ASSERT_EQ(out.size(), edits::movedSize(move, size));
            for (int y = 0; y < size.height(); ++y)
                for (int x = 0; x < size.width(); ++x)
                    ASSERT_EQ(out.pixel(edits::movedPoint(move, {x, y}, size)), in.pixel(x, y));
        }
    // The four commands, as the rule for a W x H picture states them.
    const QPoint p(1, 0);
    // The loop above only shows that moved() and movedPoint() agree with each other, so both could
    // turn the wrong way and still pass. These fixed results settle the direction: in a 5 x 3
    // picture, (1, 0) goes to (2, 1) clockwise and to (0, 3) counter-clockwise.
    EXPECT_EQ(edits::movedPoint(platform::kTurnClockwise, p, size), QPoint(3 - 1 - 0, 1));
    EXPECT_EQ(edits::movedPoint(platform::kTurnCounterClockwise, p, size), QPoint(0, 5 - 1 - 1));
    EXPECT_EQ(edits::movedPoint(platform::kMirrorHorizontal, p, size), QPoint(5 - 1 - 1, 0));
    EXPECT_EQ(edits::movedPoint(platform::kMirrorVertical, p, size), QPoint(1, 3 - 1 - 0));
}

// The second argument asks for counter-clockwise, which makes no difference to a half turn. Full
// circles are taken off first, so 450 counts as 90. What leaves the picture as it is, like 360, or
// is no whole quarter, like 45, gives no move.
TEST(PictureEdits, TurnsCountWholeQuarters) {
    EXPECT_EQ(edits::turnBy(90, false), platform::kTurnClockwise);
    EXPECT_EQ(edits::turnBy(90, true), platform::kTurnCounterClockwise);
    EXPECT_EQ(edits::turnBy(180, true), platform::kTurnHalf);
    EXPECT_EQ(edits::turnBy(450, false), platform::kTurnClockwise);
    EXPECT_EQ(edits::turnBy(360, false), std::nullopt);
    EXPECT_EQ(edits::turnBy(45, false), std::nullopt);
}

TEST(PictureEdits, ReductionAveragesWhatEachPixelCoversAndEnlargingIsSmooth) {
    // A checkerboard of single pixels: any sampling shows black and white, averaging grey.
    QImage board(101, 77, QImage::Format_RGB32);
    for (int y = 0; y < board.height(); ++y)
        for (int x = 0; x < board.width(); ++x)
            board.setPixel(x, y, (x + y) % 2 ? qRgb(255, 255, 255) : qRgb(0, 0, 0));
    // The sides shrink by about 7.8, 3.4 and 2 times, so the area behind a pixel rarely holds
    // equally many black and white ones. A 3 x 3 area with five white pixels averages 142 and one
    // with four 113, which is why 24 levels either way are allowed.
    for (const QSize size : {QSize(13, 10), QSize(30, 23), QSize(50, 38)}) {
        SCOPED_TRACE(size.width());
        const QImage small = edits::resized(board, size);
        ASSERT_EQ(small.size(), size);
        for (int y = 0; y < size.height(); ++y)
            for (int x = 0; x < size.width(); ++x)
                ASSERT_NEAR(qGray(small.pixel(x, y)), 128, 24) << x << "," << y;
    }
    QImage two(2, 1, QImage::Format_RGB32);
    two.setPixel(0, 0, qRgb(0, 0, 0));
    two.setPixel(1, 0, qRgb(200, 200, 200));
    const QImage wide = edits::resized(two, QSize(20, 3));
    // Counts the pixels that are clearly neither of the two source greys. Repeating the nearest
    // pixel would give only 0 and 200, and so a count of zero.
    int between = 0;
    for (int x = 0; x < 20; ++x)
        between += qGray(wide.pixel(x, 1)) > 10 && qGray(wide.pixel(x, 1)) < 190;
    EXPECT_GE(between, 6) << "the step between the two pixels is interpolated";
}

// Rows longer than Qt's smooth scaler handles are resized without a crash or a wait, to
// the size asked; a row just within its bounds is still averaged.
TEST(PictureEdits, ResizingRowsOfAnyLengthEndsWithTheSizeAsked) {
    const auto checkerRow = [](int width) {
        QImage row(width, 1, QImage::Format_RGB32);
        for (int x = 0; x < width; ++x)
            row.setPixel(x, 0, x % 2 ? qRgb(255, 255, 255) : qRgb(0, 0, 0));
        return row;
    };
    // The rows cover halving at growing lengths, a change of height alone and an enlargement.
    // Where no averaging is expected, only the size is checked. In the first case each result
    // pixel covers one black and one white pixel, hence a grey near 128.
    const struct {
        int width;
        QSize size;
        bool averaged;
    } cases[] = {
        {200000, {100000, 1}, true},    {262142, {131071, 1}, false},
        {1048574, {524287, 1}, false},  {3145761, {1572880, 1}, false},
        {3145761, {3145761, 2}, false}, {70000, {140000, 1}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        const QImage resized = edits::resized(checkerRow(c.width), c.size);
        ASSERT_EQ(resized.size(), c.size);
        if (c.averaged) {
            EXPECT_NEAR(qGray(resized.pixel(c.size.width() / 2, 0)), 128, 24);
        }
    }
}

// --- The window keeps every frame -------------------------------------------------------

class Frames : public WindowTest {
protected:
    // Writes the same path afresh on each call, so a loop that edits the file starts every round
    // from the unedited animation.
    QString gifFile(int firstDelayCs = 10) {
        const QString file = path("Tanz.gif");
        writeBytes(file, gifBytes(threeFrames(firstDelayCs)));
        return file;
    }
    // Takes the form's accessor rather than a button, so that tables can name buttons before any
    // form exists.
    void click(QToolButton* (TForm1::*button)() const) { (form.get()->*button)()->click(); }
};

// Pairs each button with the move expected of it, from which the test works out the right result
// by itself.
const struct WindowEdit {
    const char* name;
    QToolButton* (TForm1::*button)() const;
    Move move;
    const QString& participle;
} kWindowEdits[] = {
    {"turn clockwise", &TForm1::SpeedButton2, platform::kTurnClockwise, texts::kTurned},
    {"turn counter-clockwise", &TForm1::SpeedButton1, platform::kTurnCounterClockwise,
     texts::kTurned},
    {"flip horizontally", &TForm1::Button7, platform::kMirrorHorizontal, texts::kMirrored},
    {"flip vertically", &TForm1::Button6, platform::kMirrorVertical, texts::kMirrored},
};

TEST_F(Frames, TurnsAndMirrorsOfAnAnimationKeepEveryFrameDelayAndTheLoop) {
    for (const WindowEdit& e : kWindowEdits) {
        SCOPED_TRACE(e.name);
        const QString file = gifFile();
        // Must be read before the click, because the edit overwrites this very file.
        const Decoded before = decodeFrames(file);
        ASSERT_EQ(before.frames.size(), 3);
        load(file);
        click(e.button);
        // Read from the disk with no save in between: the click alone must have written the file.
        // Composing the moved frames has to give the same pictures as moving the composed ones.
        const Decoded after = decodeFrames(file);
        ASSERT_EQ(after.frames.size(), 3);
        EXPECT_EQ(after.delays, before.delays);
        EXPECT_EQ(after.loopCount, before.loopCount);
        // Qt composes each frame over the ones before it: transparency, offsets and
        // disposal all show in these pictures.
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(after.frames[i],
                      edits::moved(before.frames[i], e.move).convertToFormat(QImage::Format_ARGB32))
                << "frame " << i;
        EXPECT_EQ(form->Image1->pictureWidth(), after.frames[0].width());
    }
    // The prompts are not cleared between the rounds, so this covers all the edits at once.
    EXPECT_TRUE(prompts.asked.empty());
}

TEST_F(Frames, EditsThatWouldLoseFramesOrPagesAreRefusedAndTheFileStays) {
    const QString tiff = path("Seiten.tif");
    writeBytes(tiff, threePageTiff());
    // Makes sure that Qt sees three pages in the handmade file; with a single page there would be
    // nothing to refuse.
    ASSERT_EQ(QImageReader(tiff).imageCount(), 3);
    const QString gif = gifFile();
    struct Case {
        const char* name;
        QString file;
        std::function<void()> edit;
        QString text;
    };
    // The edits are stored as functions so that each runs only after its own file is loaded. The
    // flag in the expected text is true for pages and false for frames.
    const Case cases[] = {
        {"resize of an animation", gif, [&] { form->SpeedButton7()->click(); },
         texts::framesRefused(gif, 3, false, texts::kResized)},
        {"resize of a TIFF", tiff, [&] { form->SpeedButton7()->click(); },
         texts::framesRefused(tiff, 3, true, texts::kResized)},
        {"turn of a TIFF", tiff, [&] { click(&TForm1::SpeedButton2); },
         texts::framesRefused(tiff, 3, true, texts::kTurned)},
        {"turn back of a TIFF", tiff, [&] { click(&TForm1::SpeedButton1); },
         texts::framesRefused(tiff, 3, true, texts::kTurned)},
        {"flip of a TIFF", tiff, [&] { click(&TForm1::Button7); },
         texts::framesRefused(tiff, 3, true, texts::kMirrored)},
        {"vertical flip of a TIFF", tiff, [&] { click(&TForm1::Button6); },
         texts::framesRefused(tiff, 3, true, texts::kMirrored)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray bytes = readBytes(c.file);
        load(c.file);
        // Cleared after loading, so that the counts below cover the edit alone.
        prompts.asked.clear();
        c.edit();
        EXPECT_EQ(readBytes(c.file), bytes);
        ASSERT_EQ(prompts.count(Kind::Message), 1);
        EXPECT_EQ(prompts.asked.back().text, c.text);
        EXPECT_EQ(prompts.count(Kind::Dialog), 0) << "no size is asked for";
        EXPECT_TRUE(form->Image1->hasPicture());
        // Hidden files are listed too, so a temporary file with a leading dot would be noticed.
        // The two expected are the TIFF and the GIF.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Hidden | QDir::Files).size(), 2)
            << "no file left behind";
    }
    // The resize request itself refuses too, whoever makes it.
    load(gif);
    const QByteArray bytes = readBytes(gif);
    // Called directly, without the button, so a refusal that sat only in the button's handler
    // would not be enough here.
    form->ResizePictureOnShow(QSize(4, 3), 90);
    EXPECT_EQ(readBytes(gif), bytes);
}

TEST_F(Frames, ConversionWritesTheFrameOnShowAndSaysSoOrEveryFrameAsGif) {
    // 6000 hundredths of a second keep the first frame on show, so the picture taken below is
    // still the current one when the conversions run.
    const QString file = gifFile(6000); // the first frame stays for a minute

    load(file);
    const QImage shown = form->Image1->picture().convertToFormat(QImage::Format_ARGB32);
    for (const char* name : {"Kopie.png", "Kopie.gif"}) {
        SCOPED_TRACE(name);
        const QString target = path(QString::fromLatin1(name));
        // The function refers to this round's target, which is gone when the round ends. It is
        // therefore replaced in every round, and once more before the TIFF is converted.
        prompts.onSave = [&](const platform::SaveDialogRequest&) {
            return std::optional(platform::SaveDialogResult{target, 2, QString()});
        };
        // Emptied first, so that the check after the GIF copy can't be misled by the message that
        // the PNG copy left.
        form->StatusBar1->setText(3, QString());
        form->Button5()->click();
        const Decoded copy = decodeFrames(target);
        if (target.endsWith(".png")) {
            ASSERT_EQ(copy.frames.size(), 1);
            EXPECT_EQ(copy.frames[0], shown);
            EXPECT_EQ(form->StatusBar1->text(3), texts::onlyFrameSaved(1, 3, false));
        } else {
            EXPECT_EQ(copy.frames, decodeFrames(file).frames);
            EXPECT_EQ(form->StatusBar1->text(3), "");
        }
    }
    // A TIFF file gives its first page, the one on show.
    const QString tiff = path("Seiten.tif");
    writeBytes(tiff, threePageTiff());
    load(tiff);
    const QString target = path("Seite.png");
    prompts.onSave = [&](const platform::SaveDialogRequest&) {
        return std::optional(platform::SaveDialogResult{target, 2, QString()});
    };
    form->Button5()->click();
    // Comparing whole lists also checks that the PNG holds exactly one picture.
    EXPECT_EQ(decodeFrames(target).frames, QList<QImage>{decodeFrames(tiff).frames[0]});
    EXPECT_EQ(form->StatusBar1->text(3), texts::onlyFrameSaved(1, 3, true));
}

TEST_F(Frames, AnimationPlaysAtItsOwnPaceAndStopsOnStepping) {
    const QString file = gifFile();
    const Decoded frames = decodeFrames(file);
    // Gives stepping a file to go to. Its width of 4, against the animation's 9, shows at the end
    // that the picture really changed.
    picture("zweites.png", distinctPicture(4, 4), "PNG");
    load(file);
    const platform::FramePlayer* player = form->Image1->animation();
    ASSERT_NE(player, nullptr);
    EXPECT_TRUE(player->running());
    EXPECT_TRUE(form->StatusBar1->text(0).contains("9 x 6 Pixel"));
    // Each frame as it comes, with the time it is to stay.
    struct Shown {
        int index;
        QImage picture;
        int delayMs;
    };
    std::vector<Shown> shown;
    auto record = [&] {
        shown.push_back({player->frameIndex(),
                         form->Image1->picture().convertToFormat(QImage::Format_ARGB32),
                         player->nextDelayMs()});
    };
    // Loading has already put the first frame on show, before anything could be connected to the
    // signal, so that frame is recorded by hand.
    record();
    QObject::connect(player, &platform::FramePlayer::frameShown, form.get(), record);
    // Four frames take in the return from the last to the first. They need 100 + 200 + 300 = 600
    // ms, so five seconds leave room for a slow machine.
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown.size() >= 4; }, 5000));
    // The second frame's place is cleared to transparent before the third, as browsers
    // do; Qt's decoder fills it with white instead.
    QImage third = frames.frames[2];
    // This is the second frame's rectangle. The third frame lies in columns 7 and 8, so clearing
    // does not touch it.
    for (int y = 1; y < 4; ++y)
        for (int x = 2; x < 6; ++x)
            third.setPixel(x, y, 0);
    const QImage expected[] = {frames.frames[0], frames.frames[1], third};
    const int delays[] = {100, 200, 300};
    // Goes by what was recorded rather than by four, since more frames may have come in before the
    // wait ended.
    for (size_t i = 0; i < shown.size(); ++i) {
        SCOPED_TRACE(i);
        if (i > 0) {
            EXPECT_EQ(shown[i].index, (shown[i - 1].index + 1) % 3) << "in order";
        }
        EXPECT_EQ(shown[i].picture, expected[shown[i].index]);
        EXPECT_EQ(shown[i].delayMs, delays[shown[i].index]);
    }
    form->SpeedButton5Click();
    // The player pointer taken above must not be used from here on, as the view no longer has an
    // animation.
    EXPECT_EQ(form->Image1->animation(), nullptr);
    EXPECT_EQ(form->Image1->pictureWidth(), 4);
}

TEST(GifFrames, RunsAsOftenAsTheFileSaysThenStaysOnTheLastFrame) {
    for (const int loops : {-1, 2}) {
        SCOPED_TRACE(loops);
        GifPicture gif = threeFrames();
        // The loop setting is the first extension of the first frame. Without it the count reads
        // as -1 and the animation runs just once.
        if (loops < 0) gif.frames.front().extensions.erase(gif.frames.front().extensions.begin());
        ASSERT_EQ(gif.loopCount(), loops);
        platform::FramePlayer player(platform::gifFrames(gif));
        player.start();
        // Starts at one because start() itself shows the first frame. Stepping by hand avoids the
        // delays, and advance() returns false once the last run is over: after 3 frames without a
        // loop setting, after 3 x 3 = 9 with a count of 2.
        int shown = 1;
        while (player.advance())
            ++shown;
        EXPECT_EQ(shown, 3 * (loops < 0 ? 1 : loops + 1));
        EXPECT_EQ(player.frameIndex(), 2);
        EXPECT_FALSE(player.running());
    }
}

// Frames of a file with a profile are shown in the screen's colours, each as it comes and
// the one on show at once when the colours change; an untagged file's frames are shown as
// they are, with nothing converted.
TEST(GifFrames, ShowsItsFramesInTheScreensColoursAndUntaggedOnesAsTheyAre) {
    const QByteArray swapped =
        readBytes(QStringLiteral("/usr/share/color/icc/colord/SwappedRedAndGreen.icc"));
    // The profile comes from the system, so a machine that lacks it fails here and not in a
    // confusing comparison further down.
    ASSERT_FALSE(swapped.isEmpty());
    platform::FramePlayer player(platform::gifFrames(threeFrames()));
    player.setColours({}, {});
    player.start();
    EXPECT_TRUE(player.shown().isNull()) << "untagged frames on an sRGB screen are not copied";
    // Set while the first frame is on show. The loop checks that frame before it advances, so a
    // player that applied new colours only from the next frame on would fail.
    player.setColours(swapped, {});
    for (int frame = 0; frame < 3; ++frame) {
        SCOPED_TRACE(frame);
        ASSERT_EQ(player.frameIndex(), frame);
        const QImage meant = platform::colour::converted(player.canvas(), swapped);
        EXPECT_EQ(player.shown().convertToFormat(QImage::Format_ARGB32),
                  meant.convertToFormat(QImage::Format_ARGB32));
        // Without this, a profile that changes nothing would let the comparison above pass with no
        // conversion done.
        EXPECT_NE(player.shown().convertToFormat(QImage::Format_ARGB32),
                  player.canvas().convertToFormat(QImage::Format_ARGB32));
        player.advance();
    }
    player.setColours({}, {});
    EXPECT_TRUE(player.shown().isNull());
}

} // namespace
