// Deleting the picture on show through the real main window: the question, the file gone
// for good, and the picture shown afterwards.
#include "fixtures.h"

using platform::Answer;
using Kind = ScriptedPrompts::Kind;

namespace {

// Each case of these tests uses up files by deleting them, so the helpers put the three pictures
// and the window back to a known start. The answer to the question is scripted in prompts before
// SpeedButton6 is clicked.
class Deleting : public WindowTest {
protected:
    // a, b and c, told apart by their widths 10, 20 and 30.
    void threePictures() {
        // The first letter of the name gives the width: for b.png 'b' - 'a' is 1, so 10 * (1 + 1)
        // makes it 20 wide.
        for (const char* name : {"a.png", "b.png", "c.png"})
            picture(name, distinctPicture(10 * (name[0] - 'a' + 1), 4), "PNG");
    }
    // A window left from the case before is closed and dropped first, so steps taken in it cannot
    // count as the last step of the next case.
    void freshWindow() {
        if (form) {
            form->close();
            form.reset();
        }
        start();
    }
    QStringList paths(const QStringList& names) const {
        QStringList out;
        for (const QString& n : names)
            out << path(n);
        return out;
    }
};

TEST_F(Deleting, ShowsTheNeighbourInTheDirectionOfTheLastStep) {
    struct Case {
        const char* why;
        const char* from;
        const char* steps; // 'n' next, 'p' previous
        const char* deleted;
        const char* shown; // nullptr: nothing
        QStringList left;
    };
    // Going forward wraps round: after "nn" from a.png the last picture goes and a.png is shown.
    // Going backward, deleting the first picture shows b.png, the new first, and does not jump to
    // c.png. Without a step there is no direction, so no neighbour is shown.
    const Case cases[] = {
        {"forward to b", "a.png", "n", "b.png", "c.png", {"a.png", "c.png"}},
        {"forward to the last", "a.png", "nn", "c.png", "a.png", {"a.png", "b.png"}},
        {"backward to b", "c.png", "p", "b.png", "a.png", {"a.png", "c.png"}},
        {"backward to the first", "b.png", "p", "a.png", "b.png", {"b.png", "c.png"}},
        {"opened, no step since", "b.png", "", "b.png", nullptr, {"a.png", "c.png"}},
    };
    for (const Case& c : cases) {
        // The case before has deleted one of the three files, so they are written again.
        threePictures();
        freshWindow();
        load(path(c.from));
        for (const char* s = c.steps; *s; ++s)
            (*s == 'n' ? form->SpeedButton5() : form->SpeedButton4())->click();
        // Yes deletes whatever is on show, so the steps must have reached the intended file;
        // otherwise the test ends here.
        ASSERT_EQ(form->currentFile(), path(c.deleted)) << c.why;
        // prompts outlives the window and still holds the questions of earlier cases; without this
        // the count of one below would fail.
        prompts.asked.clear();
        prompts.answers = {Answer::Yes};
        form->SpeedButton6()->click();

        EXPECT_FALSE(QFile::exists(path(c.deleted))) << c.why;
        EXPECT_EQ(form->FileList(), paths(c.left)) << c.why;
        ASSERT_EQ(prompts.asked.size(), 1u) << c.why;
        EXPECT_EQ(prompts.asked[0].caption, "Bild entfernen");
        EXPECT_EQ(prompts.asked[0].text,
                  "Möchten Sie das Bild \"" + path(c.deleted) + "\" löschen?");
        if (c.shown) {
            EXPECT_EQ(form->currentFile(), path(c.shown)) << c.why;
            // Works the width out from the expected name as threePictures did, c.png giving 30, so
            // the picture itself is checked and not just the name.
            EXPECT_EQ(form->Image1->pictureWidth(), 10 * (c.shown[0] - 'a' + 1)) << c.why;
        } else {
            // The view is emptied, yet currentFile goes on naming the file that no longer exists.
            EXPECT_EQ(form->currentFile(), path(c.deleted)) << c.why;
            EXPECT_FALSE(form->Image1->hasPicture()) << c.why;
            EXPECT_EQ(form->windowTitle(), "Fotoluchs") << c.why;
            EXPECT_EQ(form->StatusBar1->text(0), " ") << c.why;
            EXPECT_EQ(form->StatusBar1->text(1), " ") << c.why;
            // Two files remain in the list, so both browsing buttons stay enabled although nothing
            // is on show.
            EXPECT_EQ(enabledButtons(), QStringList({"Button1", "SpeedButton4", "SpeedButton5"}))
                << c.why;
        }
    }
}

TEST_F(Deleting, TheOnlyPictureLeavesAnEmptyViewWithoutBrowsing) {
    const QString only = picture("a.png", distinctPicture(8, 8), "PNG");
    load(only);
    // The step sets a direction, so the view ends up empty because the list is, not because no
    // step was made.
    form->SpeedButton5()->click();
    prompts.answers = {Answer::Yes};
    form->SpeedButton6()->click();
    EXPECT_FALSE(QFile::exists(only));
    EXPECT_TRUE(form->FileList().isEmpty());
    EXPECT_FALSE(form->Image1->hasPicture());
    EXPECT_EQ(enabledButtons(), QStringList{"Button1"});
}

TEST_F(Deleting, AskingWithYesAsDefaultAndTheWholePath) {
    // Notes the default button and hands the call on, so the question is still recorded and
    // answered by the script.
    class RecordingDefault : public ScriptedPrompts {
    public:
        // Starts as No, so the Yes expected below can only have come from the call.
        Answer lastDefault = Answer::No;
        Answer askYesNo(QWidget* owner, const QString& caption, const QString& text,
                        Answer defaultButton) override {
            lastDefault = defaultButton;
            return ScriptedPrompts::askYesNo(owner, caption, text, defaultButton);
        }
    } person;
    const QString file = picture("mein Bild 1.png", distinctPicture(8, 8), "PNG");
    // The prompts are given to the constructor, so this test builds its own window. person is
    // declared before it and therefore outlives it.
    TForm1 window(person, {}, dir.filePath("fotoluchs"));
    window.show();
    window.setCurrentFile(file);
    window.loadpicture();
    window.SpeedButton6Click(); // answered No
    ASSERT_EQ(person.asked.size(), 1u);
    EXPECT_EQ(person.asked[0].text, "Möchten Sie das Bild \"" + file + "\" löschen?");
    EXPECT_EQ(person.lastDefault, Answer::Yes);
    EXPECT_TRUE(QFile::exists(file));
    EXPECT_TRUE(window.Image1->hasPicture());
    EXPECT_EQ(window.windowTitle(), "Bild: \"" + file + "\"");
    EXPECT_EQ(window.FileList().size(), 1);
    window.close();
}

TEST_F(Deleting, AFileThatCannotBeDeletedStaysOnShowWithoutAMessage) {
    threePictures();
    load(path("b.png"));
    form->SpeedButton5()->click();
    // The file goes away while the question is open, so the deletion itself fails.
    const QString current = form->currentFile();
    prompts.whileAsking = [&] { QFile::remove(current); };
    prompts.answers = {Answer::Yes};
    prompts.asked.clear();
    form->SpeedButton6()->click();
    EXPECT_EQ(prompts.asked.size(), 1u);
    EXPECT_EQ(form->currentFile(), current);
    EXPECT_TRUE(form->Image1->hasPicture());
    // The list keeps its three entries, c.png among them, though that file is already gone from
    // the disk.
    EXPECT_EQ(form->FileList().size(), 3);
    EXPECT_EQ(form->StatusBar1->text(0), " ");
    EXPECT_EQ(form->StatusBar1->text(1), " ");
}

TEST_F(Deleting, APictureNotInFileListIsDeletedAndTheListKept) {
    threePictures();
    for (int direction : {-1, 1}) {
        const QString tiff = picture("scan.tif", distinctPicture(5, 5), "TIFF");
        load(tiff);
        // Set directly after loading, since clicking a browse button would leave scan.tif.
        form->folder().setBrowseDirection(direction);
        prompts.answers = {Answer::Yes};
        form->SpeedButton6()->click();
        EXPECT_FALSE(QFile::exists(tiff));
        EXPECT_EQ(form->FileList(), paths({"a.png", "b.png", "c.png"}));
        // With no place in the list there is nothing before the picture, so going backward shows
        // nothing; going forward starts at the first entry, a.png.
        if (direction == -1) {
            EXPECT_FALSE(form->Image1->hasPicture());
            EXPECT_EQ(form->currentFile(), tiff);
        } else {
            EXPECT_EQ(form->currentFile(), path("a.png"));
            EXPECT_TRUE(form->Image1->hasPicture());
        }
    }
}

// Events run while the question is open; a picture shown meanwhile (dropped, say) is not
// the one the user agreed to delete.
TEST_F(Deleting, NothingIsDeletedWhenAnotherPictureWasShownDuringTheQuestion) {
    threePictures();
    load(path("a.png"));
    prompts.whileAsking = [&] {
        prompts.whileAsking = nullptr;
        form->ApplicationProperties1DropFiles({path("c.png")});
    };
    // The Yes answers a question about a.png, but c.png is on show by the time it arrives, so
    // neither file may go.
    prompts.answers = {Answer::Yes};
    form->SpeedButton6()->click();
    EXPECT_TRUE(QFile::exists(path("a.png")));
    EXPECT_TRUE(QFile::exists(path("c.png")));
    EXPECT_EQ(form->currentFile(), path("c.png"));
    EXPECT_EQ(form->FileList().size(), 3);
}

} // namespace
