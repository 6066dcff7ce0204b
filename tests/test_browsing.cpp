// Previous, next, reload, open and drop through the real main window on real folders.
#include "app/logic/picture_kinds.h"
#include "app/main_window/texts.h"
#include "fixtures.h"

#include <QApplication>
#include <QComboBox>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLabel>
#include <QMimeData>
#include <QTimer>
#include <QTreeView>
#include <QUrl>

using Kind = ScriptedPrompts::Kind;

namespace {

class Browsing : public WindowTest {
protected:
    // a, b and c, told apart by their widths 10, 20 and 30.
    void threePictures() {
        // The width comes from the first letter: 'a' gives 10 * 1, 'b' 10 * 2 and 'c' 10 * 3. The
        // tests rely on these numbers to tell which file is on the screen.
        for (const char* name : {"a.png", "b.png", "c.png"})
            png(name, 10 * (name[0] - 'a' + 1));
    }
    QString png(const QString& name, int width) {
        return picture(name, distinctPicture(width, 4), "PNG");
    }
    // Reads the width from the picture itself, so a test notices when currentFile names one file
    // while the pixels of another are still shown.
    int shownWidth() const { return form->Image1->pictureWidth(); }
};

// Each case loads its starting picture afresh, so the cases do not depend on each other's order.
// Name and width are both checked: stepping on from c.png must give a.png and 10.
TEST_F(Browsing, PreviousAndNextWrapAroundAtBothEnds) {
    threePictures();
    struct Case {
        const char* from;
        bool next;
        const char* to;
        int width;
    };
    const Case cases[] = {
        {"a.png", true, "b.png", 20},
        {"c.png", true, "a.png", 10},
        {"a.png", false, "c.png", 30},
        {"b.png", false, "a.png", 10},
    };
    for (const Case& c : cases) {
        load(path(c.from));
        // Puts a text in the panel that stepping has to clear; without it the check for an empty
        // text would pass even if nothing had touched the panel.
        form->StatusBar1->setText(3, "alt");
        (c.next ? form->SpeedButton5() : form->SpeedButton4())->click();
        const std::string what = std::string(c.next ? "next from " : "previous from ") + c.from;
        EXPECT_EQ(form->currentFile(), path(c.to)) << what;
        EXPECT_EQ(shownWidth(), c.width) << what;
        EXPECT_EQ(form->folder().BrowseDirection(), c.next ? 1 : 0) << what;
        EXPECT_EQ(form->StatusBar1->text(3), "") << what;
        EXPECT_TRUE(form->SpeedButton5()->isEnabled()) << what;
    }
}

// The file is written again under the same name with another width before each click. With a
// single entry both directions lead back to it, and only a fresh read from disk can show 7 after
// 10, and then 9.
TEST_F(Browsing, WithOneEntryBothDirectionsLoadItAgain) {
    const QString only = png("a.png", 10);
    load(only);
    png("a.png", 7);
    form->SpeedButton5()->click();
    EXPECT_EQ(shownWidth(), 7);
    png("a.png", 9);
    form->SpeedButton4()->click();
    EXPECT_EQ(shownWidth(), 9);
    EXPECT_EQ(form->currentFile(), only);
}

TEST_F(Browsing, APictureNotInFileListStepsToTheFirstOrTheLast) {
    threePictures();
    const QString tiff = picture("scan.tif", distinctPicture(5, 5), "TIFF");
    load(tiff);
    // The folder holds four pictures, but scan.tif is not listed, so the current file has no
    // position to step from.
    ASSERT_EQ(form->FileList().size(), 3);
    form->SpeedButton5()->click();
    EXPECT_EQ(form->currentFile(), path("a.png"));
    load(tiff);
    form->SpeedButton4()->click();
    EXPECT_EQ(form->currentFile(), path("c.png"));
}

TEST_F(Browsing, WithAnEmptyFileListOnlyThePanelAndTheDirectionChange) {
    const QString tiff = picture("scan.tif", distinctPicture(5, 5), "TIFF");
    load(tiff);
    // The handlers are called directly because click() on a disabled button does nothing; this way
    // the test does not depend on the buttons being enabled.
    for (int direction : {1, 0}) {
        form->StatusBar1->setText(3, "alt");
        direction ? form->SpeedButton5Click() : form->SpeedButton4Click();
        EXPECT_EQ(form->folder().BrowseDirection(), direction);
        EXPECT_EQ(form->StatusBar1->text(3), "");
        EXPECT_EQ(form->currentFile(), tiff);
        EXPECT_EQ(shownWidth(), 5);
    }
}

// A broken picture met while stepping is reported; OK goes on to its neighbour in the
// same direction, and the broken file leaves FileList.
TEST_F(Browsing, ABrokenPictureMetWhileSteppingIsPassedOnOk) {
    struct Case {
        const char* from;
        bool next;
        const char* shown;
    };
    const Case cases[] = {{"a.png", true, "c.png"}, {"c.png", false, "a.png"}};
    for (const Case& c : cases) {
        // Writes the three pictures again in each round before b.png is spoiled, so both cases
        // start from the same folder although the first one has already dropped b.png from
        // FileList.
        threePictures();
        writeBytes(path("b.png"), "kaputt");
        if (form) form->folder().setLastScanFolder(QString()); // list the folder with b.png again
        load(path(c.from));
        // Shows that the folder was really scanned again: b.png must be back in the list, or the
        // second case would step straight from c.png to a.png without meeting it.
        ASSERT_EQ(form->FileList().size(), 3);
        // Forgets what was asked during loading, so that asked[0] below is the report caused by
        // the step.
        prompts.asked.clear();
        // One answer is enough for one report. A second question would get Cancel from the script,
        // and the count below would no longer be 1.
        prompts.answers = {platform::Answer::Ok};
        (c.next ? form->SpeedButton5() : form->SpeedButton4())->click();
        // Has to stop the test on failure, since the next line reads asked[0], which does not
        // exist if nothing was asked.
        ASSERT_EQ(prompts.count(Kind::OkCancel), 1) << c.from;
        EXPECT_EQ(prompts.asked[0].caption, "Bild konnte nicht geladen werden");
        EXPECT_EQ(form->currentFile(), path(c.shown)) << c.from;
        EXPECT_TRUE(form->Image1->hasPicture()) << c.from;
        EXPECT_EQ(form->FileList(), QStringList({path("a.png"), path("c.png")})) << c.from;
    }
}

// The entries loadpred and loadnext pick are the navigator's (test_navigator); here the
// window loads the one picked, or nothing.
TEST_F(Browsing, LoadpredAndLoadnextLoadTheEntryPickedWithoutChecks) {
    threePictures();
    struct Case {
        const char* why;
        QStringList list;
        const char* current;
        bool next;
        const char* expected; // nullptr: nothing is loaded
    };
    const Case cases[] = {
        {"pred on the first goes to the last",
         {"a.png", "b.png", "c.png"},
         "a.png",
         false,
         "c.png"},
        {"next with the current absent goes to the first",
         {"b.png", "c.png"},
         "x.png",
         true,
         "b.png"},
        {"pred with the current absent and one entry does nothing",
         {"a.png"},
         "x.png",
         false,
         nullptr},
    };
    // The window must exist before the loop, because the cases set its folder, list and current
    // file by hand instead of loading a picture first.
    start();
    for (const Case& c : cases) {
        form->folder().setLastScanFolder(dir.path() + "/"); // keeps the list as the case sets it
        QStringList list;
        for (const QString& name : c.list)
            list << path(name);
        form->FileList() = list;
        form->setCurrentFile(path(c.current));
        // Removes the picture left by the case before, so that hasPicture tells whether this case
        // loaded something. The last case expects it to stay false.
        form->Image1->clearPicture();
        c.next ? form->loadnext() : form->loadpred();
        if (c.expected) {
            EXPECT_EQ(form->currentFile(), path(c.expected)) << c.why;
            EXPECT_TRUE(form->Image1->hasPicture()) << c.why;
        } else {
            EXPECT_EQ(form->currentFile(), path(c.current)) << c.why;
            EXPECT_FALSE(form->Image1->hasPicture()) << c.why;
        }
    }
}

TEST_F(Browsing, ReloadReadsTheFileAgainOnlyWhenAPictureIsShown) {
    const QString a = png("a.png", 10);
    start();
    // Names a current file without loading it. Reload must go by the picture shown, not by the
    // name, so the window stays empty and keeps its plain caption.
    form->setCurrentFile(a);
    form->SpeedButton8Click();
    EXPECT_FALSE(form->Image1->hasPicture());
    EXPECT_EQ(form->windowTitle(), texts::kAppCaption);

    load(a);
    // The new width of 7 instead of 10 makes the second read visible.
    png("a.png", 7);
    // Reload has to release the load block, yet leave the direction and panel 3 alone, unlike
    // stepping, which clears the panel. All three get values here that would reveal a change.
    form->setLoadBlocked(1);
    form->folder().setBrowseDirection(1);
    form->StatusBar1->setText(3, "alt");
    form->SpeedButton8()->click();
    EXPECT_EQ(shownWidth(), 7);
    EXPECT_EQ(form->loadBlocked(), 0);
    EXPECT_EQ(form->folder().BrowseDirection(), 1);
    EXPECT_EQ(form->StatusBar1->text(3), "alt");
}

TEST_F(Browsing, OpenAsksWithTitleFolderSelectionAndFilters) {
    threePictures();
    load(path("a.png"));
    form->choices().Lastdir = "/bilder/";
    form->folder().setBrowseDirection(1);
    form->StatusBar1->setText(3, "alt");
    // No result is queued in openResults, so the script records the request and cancels.
    form->Button1()->click(); // cancelled
    ASSERT_EQ(prompts.openRequests.size(), 1u);
    // This refers into the vector of requests. The second click below adds another request and may
    // move the elements, so r must not be read after it.
    const platform::OpenDialogRequest& r = prompts.openRequests[0];
    EXPECT_EQ(r.title, "Bild öffnen...");
    EXPECT_EQ(r.initialDir, "/bilder/");
    EXPECT_EQ(r.selectedFile, path("a.png"));
    // The entries themselves are pinned with the kinds rules.
    EXPECT_EQ(r.filters, kinds::openDialogFilters("Grafik"));
    EXPECT_EQ(form->StatusBar1->text(3), "");
    EXPECT_EQ(form->currentFile(), path("a.png"));
    // Cancelling clears the panel but keeps the direction at 1. Choosing a file, further down,
    // sets it to -1, a value neither stepping direction uses.
    EXPECT_EQ(form->folder().BrowseDirection(), 1);

    prompts.openResults = {path("c.png")};
    // A block left set must not keep the chosen file from being loaded.
    form->setLoadBlocked(1);
    form->Button1()->click();
    EXPECT_EQ(form->currentFile(), path("c.png"));
    EXPECT_EQ(shownWidth(), 30);
    EXPECT_EQ(form->folder().BrowseDirection(), -1);
}

// The real dialog: the file type list shows the texts alone, and the picture selected
// appears in the preview beside the file list, first the one it opens with, then the one
// the user moves to.
TEST_F(Browsing, TheOpenDialogShowsTheFilterTextsAndAPreview) {
    threePictures();
    load(path("a.png"));
    // The scripted dialog cancels this click; it serves to obtain the request the window builds,
    // which is then handed to the real dialog.
    form->Button1()->click();
    ASSERT_EQ(prompts.openRequests.size(), 1u);
    platform::OpenDialogRequest request = prompts.openRequests[0];
    // Starting on b.png gives a first preview 20 wide, which cannot be mistaken for a.png, the
    // picture in the window.
    request.selectedFile = path("b.png");

    QStringList shownFilters;
    std::vector<int> previewWidths;
    // Gives -1 when there is no preview label, as distinct from 0 for a label with an empty
    // pixmap.
    auto previewWidth = [](QFileDialog* dialog) {
        auto* preview = dialog->findChild<QLabel*>("preview");
        return preview ? preview->pixmap().width() : -1;
    };
    // Has to be queued before openFile, which does not return until the dialog closes. The
    // dialog's own event loop then runs this function.
    QTimer::singleShot(0, [&] {
        QFileDialog* dialog = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<QFileDialog*>(w); d && d->isVisible()) dialog = d;
        ASSERT_NE(dialog, nullptr);
        if (auto* types = dialog->findChild<QComboBox*>("fileTypeCombo"))
            for (int i = 0; i < types->count(); ++i)
                shownFilters << types->itemText(i);
        // The dialog fills its file list in the background and the preview needs time too, hence
        // the pause. With the dialog as context, the timer's function is dropped if the dialog is
        // destroyed first.
        QTimer::singleShot(400, dialog, [&, dialog] {
            previewWidths.push_back(previewWidth(dialog));
            // The user moves to c.png in the file list.
            auto* model = dialog->findChild<QFileSystemModel*>();
            auto* view = dialog->findChild<QTreeView*>("treeView");
            ASSERT_TRUE(model && view);
            view->setCurrentIndex(model->index(path("c.png")));
            QTimer::singleShot(400, dialog, [&, dialog] {
                previewWidths.push_back(previewWidth(dialog));
                // QFileDialog declares accept as protected, so it is invoked by its name as a
                // slot.
                QMetaObject::invokeMethod(dialog, "accept");
            });
        });
    });
    platform::QtPrompts real;
    const std::optional<QString> chosen = real.openFile(form.get(), request);
    EXPECT_EQ(chosen, std::optional<QString>(path("c.png")));
    // Each entry's text, without the patterns the dialog hides.
    QStringList expected;
    // Cuts at the last " (", so "Bitmap (*.bmp)" gives "Bitmap" and brackets earlier in the text
    // are kept.
    for (const QString& filter : request.filters)
        expected << filter.left(filter.lastIndexOf(QStringLiteral(" (")));
    EXPECT_EQ(shownFilters, expected);
    EXPECT_EQ(previewWidths, std::vector<int>({20, 30}));
}

// The first path is for this window alone: if it is not a picture, the window keeps what it shows
// and no other path takes its place. Later paths that are not pictures, such as noext, are passed
// over.
TEST_F(Browsing, DropShowsTheFirstPathAndStartsAnInstanceForEveryFurtherPicture) {
    threePictures();
    const QString jpg = picture("Foto.JPG", distinctPicture(12, 4), "JPEG");
    writeBytes(path("notes.txt"), "text");
    writeBytes(path("noext"), "x");
    picture("Netz.webp", distinctPicture(10, 6), "WEBP");
    writeBytes(path("Handy.heic"), "only its name matters to the drop");
    // The program expected to be started lies in the test's folder, which is also the working
    // directory checked below.
    const QString exe = dir.filePath("fotoluchs");
    struct Case {
        const char* why;
        QStringList dropped;
        const char* shown; // nullptr: the window keeps b.png
        QStringList started;
    };
    const Case cases[] = {
        {"three pictures", {"a.png", "b.png", "c.png"}, "a.png", {"b.png", "c.png"}},
        {"a text file first", {"notes.txt", "c.png"}, nullptr, {"c.png"}},
        {"upper-case extension, no extension",
         {"Foto.JPG", "noext", "c.png"},
         "Foto.JPG",
         {"c.png"}},
        {"the newer kinds", {"Netz.webp", "Handy.heic"}, "Netz.webp", {"Handy.heic"}},
    };
    for (const Case& c : cases) {
        // Gives each case the same starting picture, so a case without a shown file can expect
        // b.png to be still there.
        load(path("b.png"));
        prompts.started.clear();
        form->setLoadBlocked(1);
        // Sets a direction that the drop must turn into -1, even in the case where the window
        // keeps its picture.
        form->folder().setBrowseDirection(1);
        QStringList dropped;
        for (const QString& name : c.dropped)
            dropped << path(name);
        form->ApplicationProperties1DropFiles(dropped);
        EXPECT_EQ(form->currentFile(), path(c.shown ? c.shown : "b.png")) << c.why;
        EXPECT_TRUE(form->Image1->hasPicture()) << c.why;
        EXPECT_EQ(form->folder().BrowseDirection(), -1) << c.why;
        // Must stop on a wrong count, because the loop below indexes started by the expected list.
        ASSERT_EQ(prompts.started.size(), size_t(c.started.size())) << c.why;
        for (qsizetype i = 0; i < c.started.size(); ++i) {
            EXPECT_EQ(prompts.started[i].program, exe) << c.why;
            EXPECT_EQ(prompts.started[i].argument, path(c.started[i])) << c.why;
            EXPECT_EQ(prompts.started[i].workingDir, dir.path()) << c.why;
        }
    }
}

TEST_F(Browsing, FilesDroppedOnTheWindowReachTheDropHandler) {
    threePictures();
    start();
    QMimeData data;
    // The third address is not a local file. It must be left out, so only a.png starts an instance
    // and the count below is 1.
    data.setUrls({QUrl::fromLocalFile(path("c.png")), QUrl::fromLocalFile(path("a.png")),
                  QUrl("http://localhost/x.png")});
    QDragEnterEvent enter(QPoint(50, 50), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    // sendEvent delivers at once and leaves ownership with the caller, so the events and their
    // data can live on the stack.
    QCoreApplication::sendEvent(form.get(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(50, 50), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(form.get(), &drop);
    EXPECT_EQ(form->currentFile(), path("c.png"));
    EXPECT_EQ(shownWidth(), 30);
    ASSERT_EQ(prompts.started.size(), 1u);
    EXPECT_EQ(prompts.started[0].argument, path("a.png"));
}

} // namespace
