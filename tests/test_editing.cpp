// The quarter turns and mirrors through the real main window: the pixels on disk and on
// show, the formats kept, read-only files; and the conversion dialog with its rules.
#include "app/editing/written_check.h"
#include "app/logic/save_rules.h"
#include "app/main_window/texts.h"
#include "fixtures.h"
#include "kit/pictures.h"
#include "platform/codecs/image_io.h"
#include "platform/codecs/image_writer.h"

#include <QDateTime>
#include <QFileInfo>
#include <QTimer>
#include <functional>

using Kind = ScriptedPrompts::Kind;
using platform::SaveDialogRequest;
using platform::SaveDialogResult;

using kit::rgb;

namespace {

// Where each edit moves the pixel at (x, y) of a w x h picture.
using Mapping = std::function<QPoint(int x, int y, int w, int h)>;

// In a 7 x 5 picture the top left pixel (0, 0) goes to (4, 0), the top right corner of the 5 x 7
// result.
const Mapping kClockwise = [](int x, int y, int, int h) { return QPoint(h - 1 - y, x); };
// In a 7 x 5 picture the top right pixel (6, 0) goes to (0, 0), the top left corner of the result.
const Mapping kCounterClockwise = [](int x, int y, int w, int) { return QPoint(y, w - 1 - x); };
// Swaps left and right: with a width of 7, column 0 goes to column 6 and column 3 stays.
const Mapping kHorizontal = [](int x, int y, int w, int) { return QPoint(w - 1 - x, y); };
// Swaps top and bottom: with a height of 5, row 0 goes to row 4 and row 2 stays.
const Mapping kVertical = [](int x, int y, int, int h) { return QPoint(x, h - 1 - y); };

// Builds the expected picture pixel by pixel, without using the code under test. turn must agree
// with the mapping: a clockwise turn sends (6, 0) of a 7 x 5 picture to (4, 6), which exists only
// once the sides are swapped.
QImage moved(const QImage& in, const Mapping& mapping, bool turn) {
    QImage out(turn ? in.height() : in.width(), turn ? in.width() : in.height(),
               QImage::Format_RGB32);
    for (int y = 0; y < in.height(); ++y)
        for (int x = 0; x < in.width(); ++x)
            out.setPixel(mapping(x, y, in.width(), in.height()), in.pixel(x, y));
    return out;
}

// Decodes the file anew, so a test sees what was really written and not the copy the window holds.
QImage onDisk(const QString& file) {
    return rgb(platform::decodePicture(file).image);
}

// Ties a button to the pixel movement it must cause, so that one loop can test every edit.
struct Edit {
    const char* name;
    // A pointer to the member function that returns the button, not the button itself: the table
    // exists before any window does, and click() resolves it against the current form.
    QToolButton* (TForm1::*button)() const;
    Mapping mapping;
    bool turn;
};

const Edit kEdits[] = {
    {"turn clockwise", &TForm1::SpeedButton2, kClockwise, true},
    {"turn counter-clockwise", &TForm1::SpeedButton1, kCounterClockwise, true},
    {"flip horizontally", &TForm1::Button7, kHorizontal, false},
    {"flip vertically", &TForm1::Button6, kVertical, false},
};

class Editing : public WindowTest {
protected:
    // The ->* operator needs a plain pointer, hence get(). The click returns only when the edit is
    // finished, so callers can look at the file straight away.
    void click(QToolButton* (TForm1::*button)() const) { (form.get()->*button)()->click(); }
};

TEST_F(Editing, EachEditMovesEveryPixelWritesTheFileAndShowsItAgain) {
    // The sides differ, so a turn that failed to swap them would show in the size as well as in
    // the pixels.
    const QImage original = distinctPicture(7, 5);
    for (const Edit& e : kEdits) {
        SCOPED_TRACE(e.name);
        // Written again for every edit, so each one starts from the original and not from the
        // result of the one before.
        const QString file = picture(QStringLiteral("Bild.png"), original, "PNG");
        load(file);
        const QStringList enabledBefore = enabledButtons();
        // Old text is put in the panel so that the empty text expected later proves the edit
        // cleared it.
        form->StatusBar1->setText(3, QStringLiteral("alt"));
        click(e.button);
        const QImage expected = moved(original, e.mapping, e.turn);
        EXPECT_EQ(onDisk(file), expected);
        EXPECT_EQ(rgb(form->Image1->picture()), expected);
        EXPECT_EQ(form->currentFile(), file);
        EXPECT_EQ(form->windowTitle(), texts::pictureCaption(file));
        EXPECT_EQ(form->StatusBar1->text(3), "");
        EXPECT_EQ(enabledButtons(), enabledBefore);
        EXPECT_EQ(form->cursor().shape(), Qt::ArrowCursor);
    }
    EXPECT_TRUE(prompts.asked.empty());
}

TEST_F(Editing, SequencesThatUndoThemselvesGiveBackTheOriginal) {
    struct Case {
        const char* name;
        std::vector<QToolButton* (TForm1::*)() const> buttons;
    };
    const auto cw = &TForm1::SpeedButton2, ccw = &TForm1::SpeedButton1;
    const Case cases[] = {
        {"four clockwise turns", {cw, cw, cw, cw}},
        {"four counter-clockwise turns", {ccw, ccw, ccw, ccw}},
        {"clockwise then counter-clockwise", {cw, ccw}},
        {"two horizontal flips", {&TForm1::Button7, &TForm1::Button7}},
        {"two vertical flips", {&TForm1::Button6, &TForm1::Button6}},
    };
    // Sides of 6 and 9 make the size change with each quarter turn and come back only after an
    // even number of them.
    const QImage original = distinctPicture(6, 9);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = picture(QStringLiteral("Bild.png"), original, "PNG");
        load(file);
        // Each click works on the file the previous one wrote, so four turns mean four writes. PNG
        // loses nothing, which lets the end result be compared exactly.
        for (auto button : c.buttons)
            click(button);
        EXPECT_EQ(onDisk(file), original);
    }
}

// One short side is enough to stop both flips: the picture is 2 wide but 100 high, and even the
// vertical flip leaves it alone.
TEST_F(Editing, FlipOfAPictureBelowThreePixelsChangesNothingWhileATurnStillWorks) {
    const QImage narrow = distinctPicture(2, 100);
    const QString file = picture("schmal.png", narrow, "PNG");
    // Bytes are kept rather than pixels, because a file written anew could hold the same pixels in
    // different bytes.
    const QByteArray before = readBytes(file);
    load(file);
    form->StatusBar1->setText(3, QStringLiteral("alt"));
    click(&TForm1::Button7);
    click(&TForm1::Button6);
    EXPECT_EQ(readBytes(file), before);
    EXPECT_EQ(form->StatusBar1->text(3), "");
    EXPECT_TRUE(prompts.asked.empty());
    // The limit does not apply to turns: the 2 x 100 picture becomes 100 x 2.
    click(&TForm1::SpeedButton2);
    EXPECT_EQ(onDisk(file), moved(narrow, kClockwise, true));
}

TEST_F(Editing, TurnedFilesKeepTheirFormat) {
    struct Case {
        const char* name;
        platform::PictureFormat format;
        // The bytes the turned file must begin with. They show the real format, which the file
        // name alone would not.
        QByteArray start;
        bool lossless;
    };
    // The ICO start contains zero bytes, so its length of 4 is given; read as a C string it would
    // be empty. The names also cover an upper-case extension and .dib, the second extension for
    // bitmaps.
    const Case cases[] = {
        {"Bild.JPG", platform::PictureFormat::Jpeg, "\xff\xd8\xff", false},
        {"Bild.gif", platform::PictureFormat::Gif, "GIF8", true},
        {"Bild.dib", platform::PictureFormat::Bmp, "BM", true},
        {"Bild.tif", platform::PictureFormat::Tiff, "II*", true},
        {"Bild.ico", platform::PictureFormat::Ico, QByteArray("\0\0\1\0", 4), true},
    };
    const QImage original = distinctPicture(16, 12); // few enough colours for GIF
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = path(QString::fromUtf8(c.name));
        ASSERT_EQ(platform::writePicture(original, file, c.format, 95), 0);
        load(file);
        click(&TForm1::SpeedButton2);
        EXPECT_TRUE(readBytes(file).startsWith(c.start));
        const QImage turned = onDisk(file);
        EXPECT_EQ(turned.size(), QSize(12, 16));
        // JPEG changes pixel values when encoding, so for it only the start bytes and the swapped
        // size are checked.
        if (c.lossless) {
            EXPECT_EQ(turned, moved(original, kClockwise, true));
        }
        EXPECT_EQ(form->Image1->picture().size(), QSize(12, 16));
    }
}

TEST_F(Editing, ReadOnlyFileIsLeftAloneAndTheViewShowsItUnchanged) {
    const QImage original = distinctPicture(8, 5);
    for (const Edit& e : kEdits) {
        SCOPED_TRACE(e.name);
        const QString file = picture(QStringLiteral("fest.png"), original, "PNG");
        // Removes every write permission. The owner may still read, so the picture loads normally
        // and only the edit is refused.
        QFile::setPermissions(file, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
        const QByteArray before = readBytes(file);
        load(file);
        const QStringList enabledBefore = enabledButtons();
        click(e.button);
        EXPECT_EQ(readBytes(file), before);
        EXPECT_EQ(rgb(form->Image1->picture()), original);
        EXPECT_EQ(form->StatusBar1->text(3), "Zugriff verweigert.");
        EXPECT_TRUE(prompts.asked.empty()) << "no message box";
        EXPECT_EQ(enabledButtons(), enabledBefore) << "the commands are back";
        EXPECT_EQ(form->cursor().shape(), Qt::ArrowCursor);
        // The next round writes a file of the same name, which needs the write permission back.
        QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner);
    }
}

TEST_F(Editing, AWriteThatDoesNotReadBackAsMeantLeavesTheFileAndSaysSo) {
    const QImage original = distinctPicture(8, 5);
    const QString file = picture(QStringLiteral("Bild.png"), original, "PNG");
    const QByteArray before = readBytes(file);
    load(file);
    // The real check, against a picture other than the one written.
    form->setWrittenCheck(
        written::picture(file, distinctPicture(5, 8).mirrored(true, true), written::Loss::None));
    click(&TForm1::SpeedButton2);
    EXPECT_EQ(readBytes(file), before);
    ASSERT_EQ(prompts.asked.size(), 1u);
    EXPECT_EQ(prompts.asked[0].kind, Kind::Message);
    EXPECT_EQ(prompts.asked[0].text,
              QStringLiteral("Das Bild \n\r\"") + texts::shown(file) +
                  QStringLiteral("\"\n\rkonnte nicht korrekt geschrieben werden.\n\rDie Datei "
                                 "bleibt unverändert."));
    // The view goes back to the unturned picture, in step with the file that was kept.
    EXPECT_EQ(rgb(form->Image1->picture()), original);
}

TEST_F(Editing, GrabItRotateTurnsByWholeQuarterTurnsOnly) {
    const QImage original = distinctPicture(5, 3);
    const QString file = picture("Bild.png", original, "PNG");
    load(file);
    // Half a turn is two quarter turns, the same as mirroring both ways, and the size stays 5 x 3.
    form->GrabItRotate(file, 180, false);
    EXPECT_EQ(onDisk(file), original.mirrored(true, true));
    const QByteArray before = readBytes(file);
    // 45 degrees is not a multiple of 90, so the call must return without touching the file.
    form->GrabItRotate(file, 45, true);
    EXPECT_EQ(readBytes(file), before) << "no turn, no write";
    EXPECT_EQ(form->Image1->picture().size(), QSize(5, 3));
}

// A write that takes a while (a large picture encoded anew) runs beside the window: it
// goes on painting and running its timers, with the commands off until the write ends.
TEST_F(Editing, TheWindowStaysLiveWhileALongWriteRuns) {
    // 1,920,000 pixels of noise hardly compress, so encoding them as PNG takes long enough for the
    // timer to fire several times.
    QImage noise(1600, 1200, QImage::Format_RGB32);
    // A fixed seed gives the same noise on every run. The multiplication wraps round in 32
    // unsigned bits, which is well defined.
    quint32 seed = 12345;
    for (int y = 0; y < noise.height(); ++y) {
        auto* row = reinterpret_cast<quint32*>(noise.scanLine(y));
        for (int x = 0; x < noise.width(); ++x)
            row[x] = (seed = seed * 1664525u + 1013904223u);
    }
    const QString file = picture(QStringLiteral("gross.png"), noise, "PNG");
    load(file);
    const QDateTime before = QFileInfo(file).lastModified();
    int ticksWhileWriting = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        // Counts a tick only while the commands are off and the file still has its old time, that
        // is, before the new contents are in place. Ticks before or after the write do not count.
        if (!form->Button7()->isEnabled() && QFileInfo(file).lastModified() == before)
            ++ticksWhileWriting;
    });
    tick.start(5);
    // The timer can fire only if events are handled inside this call, since click() does not
    // return until the write has ended.
    click(&TForm1::Button7);
    tick.stop();
    EXPECT_EQ(onDisk(file), rgb(noise.mirrored(true, false)));
    EXPECT_GE(ticksWhileWriting, 3) << "the window ran its events while the file was written";
    EXPECT_TRUE(form->Button7()->isEnabled());
}

// --- Conversion ---------------------------------------------------------------------------

TEST(ConversionRules, StartNameIsTheFileNameCutAtItsLastDot) {
    // Only a dot in the file name itself counts: the one in the folder "a.b" is ignored, and
    // "Urlaub.2023.png" loses just its last part. A name that is nothing but an extension gives an
    // empty start name, and backslashes separate folders as well.
    const std::pair<const char*, const char*> cases[] = {
        {"C:\\Bilder\\Urlaub.2023.png", "Urlaub.2023"},
        {"/home/a/Foto.JPG", "Foto"},
        {"/home/a/Foto", "Foto"},
        {"/home/a/.png", ""},
        {"/home/a.b/Foto", "Foto"},
        {"", ""},
    };
    for (const auto& [file, name] : cases)
        EXPECT_EQ(saving::conversionStartName(file), name) << file;
}

TEST(ConversionRules, FileTypeSetsTheDefaultExtension) {
    struct Case {
        const char* currentFile;
        int index;
        const char* previous;
        const char* expected;
    };
    // An extension the current file already has is kept, with its case, if it belongs to the
    // chosen type: x.BMP with type 4 gives .BMP, while x.JPG gives .bmp. Types 6 and 0 set
    // nothing, so the previous extension stays, even for x.tif with type 6. In "/a.jpg/x" the
    // folder's dot does not count.
    const Case cases[] = {
        {"/a/x.JPG", 1, "", ".JPG"},     {"/a/x.jfif", 1, "", ".jfif"},
        {"/a/x.png", 1, "", ".jpg"},     {"/a/x", 1, "", ".jpg"},
        {"/a/x.png", 2, "", ".png"},     {"/a/x.png", 3, "", ".gif"},
        {"/a/x.png", 4, "", ".bmp"},     {"/a/x.dib", 4, "", ".dib"},
        {"/a/x.BMP", 4, "", ".BMP"},     {"/a/x.JPG", 4, "", ".bmp"},
        {"/a/x.png", 5, ".png", ".ico"}, {"/a/x.tif", 6, ".png", ".png"},
        {"/a/x.png", 6, "", ""},         {"/a/x.png", 0, ".gif", ".gif"},
        {"/a.jpg/x", 1, "", ".jpg"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(saving::defaultExtensionForType(c.index, c.currentFile, c.previous), c.expected)
            << c.currentFile << " type " << c.index << " after \"" << c.previous << "\"";
}

// Every test here starts with a PNG already loaded, whose name has two dots so that the start name
// offered shows where it was cut.
class Conversion : public WindowTest {
protected:
    QString current;
    QImage shown = distinctPicture(12, 8);
    void SetUp() override {
        current = picture("Urlaub.2023.png", shown, "PNG");
        load(current);
    }
};

TEST_F(Conversion, DialogOpensInTheFoldersWithTheNameAndTheSixTypes) {
    const QStringList before = QDir(dir.path()).entryList(QDir::Files);
    // No onSave is set, so the dialog is recorded and then counts as cancelled.
    form->Button5()->click();
    ASSERT_EQ(prompts.saveRequests.size(), 1u);
    const SaveDialogRequest& r = prompts.saveRequests[0];
    EXPECT_EQ(r.title, "Datei speichern als");
    EXPECT_EQ(r.initialDir, dir.path() + "/");
    EXPECT_EQ(r.fileName, "Urlaub.2023");
    QStringList shownTypes;
    for (const QString& entry : r.filters)
        shownTypes << platform::filterText(entry);
    EXPECT_EQ(shownTypes,
              QStringList({"JPEG Files (*.jpg;*.jpeg;*.jfif;*.jpe)", "PNG Files (*.png)",
                           "GIF Files (*.gif)", "Bitmap Files (*.bmp;*.dib)", "Icon Files (*.ico)",
                           "TIF Files"}));
    // The list of filters counts from 0, so entry 3 is type 4 of the dialog, whose filterIndex
    // counts from 1.
    EXPECT_TRUE(r.filters[3].endsWith("(*.bmp)")) << "the listing shows .bmp files only";
    EXPECT_EQ(r.filterIndex, 1);
    EXPECT_EQ(r.defaultExt, "");
    // Cancelled: nothing written, the commands back.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), before);
    EXPECT_TRUE(form->Button5()->isEnabled());
}

TEST_F(Conversion, TypeAndDefaultExtensionCarryOverToTheNextRun) {
    // First run: the user picks PNG and types "Foto"; the dialog appends the extension.
    prompts.onSave = [&](const SaveDialogRequest& r) -> std::optional<SaveDialogResult> {
        QString ext = r.defaultExt;
        // Plays the part of the dialog when the user changes the type: the callback changes ext in
        // place, and the result is then added to the typed name.
        r.onTypeChange(2, ext);
        EXPECT_EQ(ext, ".png");
        return SaveDialogResult{path("Foto") + ext, 2, ext};
    };
    form->Button5()->click();
    EXPECT_TRUE(readBytes(path("Foto.png")).startsWith("\x89PNG"));
    // The copy is only written; the window stays with the picture it was made from.
    EXPECT_EQ(form->currentFile(), current);
    EXPECT_EQ(form->windowTitle(), texts::pictureCaption(current));

    // Second run starts from PNG; picking TIF leaves the extension, and a cancel keeps both.
    prompts.onSave = [&](const SaveDialogRequest& r) -> std::optional<SaveDialogResult> {
        EXPECT_EQ(r.filterIndex, 2);
        EXPECT_EQ(r.defaultExt, ".png");
        QString ext = r.defaultExt;
        // TIF has no default extension of its own, so the callback leaves .png in ext.
        r.onTypeChange(6, ext);
        EXPECT_EQ(ext, ".png");
        return std::nullopt;
    };
    form->Button5()->click();
    // The third run is cancelled at once and serves only to record what the second one left
    // behind.
    prompts.onSave = nullptr;
    form->Button5()->click();
    ASSERT_EQ(prompts.saveRequests.size(), 3u);
    // Type 6 was picked in a run that ended in a cancel, and it is still the one offered next.
    EXPECT_EQ(prompts.saveRequests[2].filterIndex, 6);
}

TEST_F(Conversion, ExtensionOfTheChosenNameDecidesTheFormat) {
    struct Case {
        const char* chosen;
        int type;
        QByteArray start;
    };
    // The first case names a .png while type 1, JPEG, is chosen, and PNG is written. "Kopie" has
    // no extension, and it becomes a JPEG although type 2, PNG, is chosen.
    const Case cases[] = {
        {"Kopie.png", 1, "\x89PNG"},
        {"Kopie", 2, "\xff\xd8\xff"},
        {"Kopie.gif", 3, "GIF8"},
        {"Kopie.ico", 5, QByteArray("\0\0\1\0", 4)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chosen);
        prompts.onSave = [&](const SaveDialogRequest&) -> std::optional<SaveDialogResult> {
            return SaveDialogResult{path(c.chosen), c.type, QString()};
        };
        form->Button5()->click();
        EXPECT_TRUE(readBytes(path(c.chosen)).startsWith(c.start));
    }
}

TEST_F(Conversion, OwnNameIsReencodedInPlaceWithoutReloading) {
    const QString file = picture("Bild.jpeg", shown, "JPEG");
    load(file);
    const QImage before = form->Image1->picture();
    const QStringList list = form->FileList().paths();
    // The low quality makes the new file differ from the first encoding of the same picture, so
    // the test can tell that it was written again.
    form->choices().JPGQuality = 20;
    prompts.onSave = [&](const SaveDialogRequest&) -> std::optional<SaveDialogResult> {
        return SaveDialogResult{file, 1, QString()};
    };
    form->Button5()->click();
    EXPECT_TRUE(readBytes(file).startsWith("\xff\xd8\xff"));
    EXPECT_NE(readBytes(file), encoded(shown, "JPEG"));
    // The view keeps the pixels decoded before the save; loading the file again would bring in the
    // losses of quality 20.
    EXPECT_EQ(form->Image1->picture(), before);
    EXPECT_EQ(form->currentFile(), file);
    EXPECT_EQ(form->FileList(), list);
}

TEST_F(Conversion, FailedSaveShowsTheSystemTextAndEndsNormally) {
    prompts.onSave = [&](const SaveDialogRequest&) -> std::optional<SaveDialogResult> {
        // The folder "fehlt" does not exist, so the file cannot be created.
        return SaveDialogResult{path("fehlt/Kopie.png"), 2, ".png"};
    };
    form->Button5()->click();
    EXPECT_EQ(form->StatusBar1->text(3), "Das System kann die angegebene Datei nicht finden.");
    EXPECT_TRUE(form->Button5()->isEnabled());
    // The one entry is the save dialog itself, so no message box followed. The size is tested
    // first, which keeps asked[0] from being read on an empty list.
    EXPECT_TRUE(prompts.asked.size() == 1 && prompts.asked[0].kind == Kind::Save);
}

} // namespace
