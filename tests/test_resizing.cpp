// The resize dialog through its real widgets: proportions, the quality field, confirming
// and the files it writes.
#include "app/logic/resize_rules.h"
#include "app/main_window/texts.h"
#include "app/resize_dialog/tform3.h"
#include "fixtures.h"

#include <QImageReader>
#include <QTest>
#include <utility>
#include <vector>

namespace {

TEST(ResizeRules, ProportionalSideRoundsHalvesToEven) {
    const struct {
        int own, other, typed;
        // Kept as text because the last result lies far beyond the range of int.
        const char* expected;
    } cases[] = {
        {4000, 3000, 800, "600"}, {3000, 4000, 1000, "1333"},
        {2, 3, 3, "4"},           {2, 3, 5, "8"},
        {2, 3, 1, "2"},           {1, 2147483647, 2147483647, "4611686014132420608"},
    };
    // The side is other * typed / own: 3 * 3 / 2 = 4.5 gives 4, while 3 * 5 / 2 = 7.5 gives 8. The
    // exact last product ends in 609; the expected 608 is the nearest double.
    for (const auto& c : cases)
        EXPECT_EQ(proportionalSide(c.own, c.other, c.typed), c.expected)
            << c.own << " " << c.other << " " << c.typed;
    // 96 million pixels still fit, 10 thousand million do not, and a side of zero never counts as
    // a size.
    EXPECT_TRUE(resizeFits(12000, 8000));
    EXPECT_FALSE(resizeFits(100000, 100000));
    EXPECT_FALSE(resizeFits(0, 5));
}

// The dialog needs no window: it takes the picture's facts and the remembered choices,
// and asks for one thing when confirmed.
TEST(ResizeDialog, ConfirmingHandsTheSizeAndTheQualityToItsOneRequest) {
    int quality = 70;
    std::vector<std::pair<QSize, int>> requests;
    // Of the remembered 1000 x 1000 the height is kept and the width recomputed for the picture:
    // 1000 * 4000 / 3000 gives 1333.
    TForm3 d(nullptr, QStringLiteral("/bilder/a.png"), QSize(4000, 3000), QSize(1000, 1000),
             quality, [&](QSize size, int q) { requests.emplace_back(size, q); });
    EXPECT_EQ(d.Label1->text(), "Bild: \"/bilder/a.png\"");
    EXPECT_EQ(d.Edit1->text(), "1333");
    EXPECT_EQ(d.cyEditInteger1->text(), "70");
    d.cyEditInteger1->setText(QStringLiteral("40"));
    EXPECT_EQ(quality, 40); // written at once, before any confirmation
    // The height is not set here; it follows as 800 * 3000 / 4000, which is where the 600 in the
    // request comes from.
    d.Edit1->setText(QStringLiteral("800"));
    QTest::mouseClick(d.Button1, Qt::LeftButton);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0], std::make_pair(QSize(800, 600), 40));
}

class Resizing : public WindowTest {
protected:
    // Opens the dialog on the picture on show and lets act work in it while it is open.
    void withDialog(const std::function<void(TForm3&)>& act) {
        // Stands in for the modal run of the dialog. The cast holds because the button clicked
        // below opens a TForm3.
        prompts.onDialog = [&](QDialog& d) {
            act(static_cast<TForm3&>(d));
            // A click on a button inside act has set the result by now. Without one it is still
            // Rejected, so a test that only types ends as a cancel.
            return d.result();
        };
        form->SpeedButton7Click();
    }
    // Sends real key events, one per character, so the dialog reacts to each intermediate text as
    // well. The selection makes the first key replace the old text; an empty text has no keys to
    // send and needs the Backspace.
    static void type(QLineEdit* edit, const QString& text) {
        edit->selectAll();
        if (text.isEmpty())
            QTest::keyClick(edit, Qt::Key_Backspace);
        else
            QTest::keyClicks(edit, text);
    }
};

TEST_F(Resizing, OpensWithTheRememberedHeightAndAProportionalWidth) {
    load(picture("a.png", distinctPicture(4000, 3000), "PNG"));
    withDialog([&](TForm3& d) {
        EXPECT_EQ(d.windowTitle(), "Neue Bildgröße in Pixel");
        EXPECT_EQ(d.Label1->text(), "Bild: \"" + path("a.png") + "\"");
        EXPECT_EQ(d.Label2->text(), "Aktuelle Größe: 4000 x 3000 Pixel");
        EXPECT_EQ(d.Edit1->text(), "1333");
        EXPECT_EQ(d.Edit2->text(), "1000");
        EXPECT_TRUE(d.Button1->isEnabled());
        type(d.Edit1, "800");
        EXPECT_EQ(d.Edit2->text(), "600");
        type(d.Edit1, "");
        EXPECT_EQ(d.Edit2->text(), "3000"); // an empty width stands for the old width
        EXPECT_FALSE(d.Button1->isEnabled());
        type(d.Edit1, "0");
        EXPECT_EQ(d.Edit2->text(), "3000");
        EXPECT_FALSE(d.Button1->isEnabled());
    });
    EXPECT_EQ(form->choices().NewW, 1000); // cancelled: nothing remembered
}

TEST_F(Resizing, SmallPictureRoundsToEven) {
    load(picture("a.png", distinctPicture(3, 2), "PNG"));
    withDialog([&](TForm3& d) {
        // The width follows the height as 3 * 3 / 2 = 4.5, and the half goes to the even 4.
        type(d.Edit2, "3");
        EXPECT_EQ(d.Edit1->text(), "4");
    });
}

TEST_F(Resizing, QualityFieldCorrectsToNinetyFiveAtOnceEvenWhenCancelled) {
    load(picture("a.png", distinctPicture(8, 8), "PNG"));
    form->choices().JPGQuality = 70;
    withDialog([&](TForm3& d) {
        EXPECT_EQ(d.cyEditInteger1->text(), "70");
        type(d.cyEditInteger1, "150");
        EXPECT_EQ(d.cyEditInteger1->text(), "95");
        type(d.cyEditInteger1, "40");
        EXPECT_EQ(form->choices().JPGQuality, 40);
        // An empty field counts as a correction too, so 95 replaces the 40 stored a moment ago.
        // Cancelling afterwards brings back neither 40 nor 70.
        type(d.cyEditInteger1, "");
        EXPECT_EQ(d.cyEditInteger1->text(), "95");
        QTest::mouseClick(d.Button2, Qt::LeftButton);
    });
    EXPECT_EQ(form->choices().JPGQuality, 95);
}

TEST_F(Resizing, ConfirmingWritesTheNewSizeInTheFilesOwnFormat) {
    const struct {
        const char* name;
        const char* format;
        int w, h;
    } cases[] = {{"p.png", "PNG", 1, 1}, {"j.jpg", "JPEG", 30, 20}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        load(picture(c.name, distinctPicture(60, 40), c.format));
        // The previous case leaves 30 behind; without this reset the final check of the quality
        // could pass without any typing.
        form->choices().JPGQuality = 95;
        withDialog([&](TForm3& d) {
            type(d.Edit1, QString::number(c.w)); // the height follows in proportion
            EXPECT_EQ(d.Edit2->text(), QString::number(c.h));
            type(d.cyEditInteger1, "30");
            QTest::mouseClick(d.Button1, Qt::LeftButton);
        });
        QImageReader reader(path(c.name));
        EXPECT_EQ(QString(reader.format()), QString(c.format).toLower());
        EXPECT_EQ(reader.size(), QSize(c.w, c.h));
        EXPECT_EQ(form->Image1->picture().size(), QSize(c.w, c.h));
        EXPECT_EQ(form->choices().NewW, c.w);
        EXPECT_EQ(form->choices().NewH, c.h);
        EXPECT_EQ(form->choices().JPGQuality, 30);
    }
}

TEST_F(Resizing, ReadOnlyFileStaysAndTheSystemTextShows) {
    const QString file = picture("ro.png", distinctPicture(20, 10), "PNG");
    QFile::setPermissions(file, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
    const QByteArray before = readBytes(file);
    load(file);
    withDialog([&](TForm3& d) {
        type(d.Edit1, "10");
        QTest::mouseClick(d.Button1, Qt::LeftButton);
    });
    EXPECT_EQ(readBytes(file), before);
    EXPECT_EQ(form->Image1->picture().size(), QSize(20, 10));
    // A refusal by the system is reported in the status bar and opens no message box.
    EXPECT_FALSE(form->StatusBar1->text(3).isEmpty());
    EXPECT_EQ(prompts.count(ScriptedPrompts::Kind::Message), 0);
    // The size is remembered on confirming, even though the write failed.
    EXPECT_EQ(form->choices().NewW, 10);
}

TEST_F(Resizing, ImpossibleSizeEndsInTheSaveFailureMessage) {
    const QString file = picture("a.png", distinctPicture(20, 10), "PNG");
    const QByteArray before = readBytes(file);
    load(file);
    withDialog([&](TForm3& d) {
        type(d.Edit1, "100000");
        // Typing the height makes the width follow again, to 100000 * 20 / 10 = 200000, so the
        // size requested is larger still than the one typed.
        type(d.Edit2, "100000");
        QTest::mouseClick(d.Button1, Qt::LeftButton);
    });
    // Must be an ASSERT, since back() on an empty list is undefined.
    ASSERT_EQ(prompts.count(ScriptedPrompts::Kind::Message), 1);
    EXPECT_EQ(prompts.asked.back().text, texts::saveFailed(file));
    EXPECT_EQ(readBytes(file), before);
    EXPECT_EQ(form->Image1->picture().size(), QSize(20, 10));
}

} // namespace
