// Keys and the popup menu: which key runs which command, once and only while its button
// is enabled, and the popup copying the buttons' states.
#include "app/logic/commands.h"
#include "fixtures.h"

#include <QMenu>
#include <QTest>

namespace {

using Kind = ScriptedPrompts::Kind;

TEST(KeyMap, KeysRunTheirCommands) {
    const struct {
        const char* name;
        int qtKey;
        bool keypad;
        bool ctrl;
        std::optional<Command> expected;
    } cases[] = {
        {"Ctrl+O opens", Qt::Key_O, false, true, Command::Open},
        {"O alone runs nothing", Qt::Key_O, false, false, std::nullopt},
        {"Ctrl+0 fits", Qt::Key_0, false, true, Command::Fit},
        {"Ctrl+keypad 0 fits", Qt::Key_0, true, true, Command::Fit},
        {"0 alone runs nothing", Qt::Key_0, false, false, std::nullopt},
        {"keypad plus zooms in", Qt::Key_Plus, true, false, Command::ZoomIn},
        {"Ctrl+keypad plus zooms in", Qt::Key_Plus, true, true, Command::ZoomIn},
        {"main keyboard plus runs nothing", Qt::Key_Plus, false, false, std::nullopt},
        {"Ctrl+main keyboard plus runs nothing", Qt::Key_Plus, false, true, std::nullopt},
        {"keypad minus zooms out", Qt::Key_Minus, true, false, Command::ZoomOut},
        {"main keyboard minus runs nothing", Qt::Key_Minus, false, false, std::nullopt},
        {"Up zooms in", Qt::Key_Up, false, false, Command::ZoomIn},
        {"Ctrl+Up zooms in", Qt::Key_Up, false, true, Command::ZoomIn},
        {"Down zooms out", Qt::Key_Down, false, false, Command::ZoomOut},
        {"Left steps back", Qt::Key_Left, false, false, Command::Previous},
        {"Ctrl+Left steps back", Qt::Key_Left, false, true, Command::Previous},
        {"Right steps on", Qt::Key_Right, false, false, Command::Next},
        {"Ctrl+Right steps on", Qt::Key_Right, false, true, Command::Next},
        {"Ctrl+G turns left", Qt::Key_G, false, true, Command::RotateLeft},
        {"Ctrl+U turns right", Qt::Key_U, false, true, Command::RotateRight},
        {"Ctrl+I resizes", Qt::Key_I, false, true, Command::Resize},
        {"Ctrl+K converts", Qt::Key_K, false, true, Command::Convert},
        {"Ctrl+P prints", Qt::Key_P, false, true, Command::Print},
        {"Delete deletes", Qt::Key_Delete, false, false, Command::Delete},
        {"Ctrl+Delete deletes", Qt::Key_Delete, false, true, Command::Delete},
        {"F5 reloads", Qt::Key_F5, false, false, Command::Reload},
        {"Ctrl+F5 reloads", Qt::Key_F5, false, true, Command::Reload},
        {"G alone runs nothing", Qt::Key_G, false, false, std::nullopt},
        {"Ctrl+A runs nothing", Qt::Key_A, false, true, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(commandForKey(keyCodeFor(c.qtKey, c.keypad), c.ctrl), c.expected) << c.name;
}

class Commands : public WindowTest {};

TEST_F(Commands, AKeyPressRunsItsCommandOnceWhateverShiftAndAlt) {
    start();
    QTest::keyClick(form.get(), Qt::Key_O, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(prompts.count(Kind::Open), 1);
    QTest::keyClick(form.get(), Qt::Key_O, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(prompts.count(Kind::Open), 2);
}

TEST_F(Commands, KeysOfDisabledButtonsRunNothing) {
    start();
    const QString a = picture("a.png", distinctPicture(5, 5), "PNG");
    form->Disbuttons();
    form->CurrentFile = a;
    QTest::keyClick(form.get(), Qt::Key_O, Qt::ControlModifier);
    QTest::keyClick(form.get(), Qt::Key_Delete);
    EXPECT_TRUE(prompts.asked.empty());
}

TEST_F(Commands, PopupListsTheItemsInOrderWithTheirCaptions) {
    start();
    QStringList shown;
    for (QAction* item : form->PopupMenu1->actions())
        shown << (item->isSeparator() ? QStringLiteral("-") : item->text());
    const QStringList expected = {
        "Bild öffnen...                            Strg+O",
        "Ins Fenster anpassen              Strg+0",
        "Vergrößern                               Strg+\"+\"",
        "Verkleinern                               Strg+\"-\"",
        "-",
        "Bild neu laden                         F5",
        "-",
        "Vorheriges Bild                        Strg+\"<-\"",
        "Nächstes Bild                           Strg+\"->\"",
        "-",
        "Gegen Uhrzeiger drehen        Strg+G",
        "In Uhrzeiger drehen                Strg+U",
        "-",
        "-",
        "Größe ändern                           Strg+I",
        "Bild vertikal spiegeln",
        "Bild horizonlal spiegeln",
        "Bildformat konvertieren         Strg+K",
        "-",
        "Bild löschen                              Entf",
        "-",
        "Drucken                                    Strg+P",
    };
    EXPECT_EQ(shown, expected);
    for (QAction* item : form->PopupMenu1->actions())
        if (!item->isSeparator()) {
            EXPECT_FALSE(item->icon().isNull()) << item->objectName().toStdString();
        }
}

QStringList enabledItems(TForm1& form) {
    form.PopupMenu1Popup();
    QStringList names;
    for (QAction* item : form.PopupMenu1->actions())
        if (!item->isSeparator() && item->isEnabled()) names << item->objectName();
    return names;
}

TEST_F(Commands, PopupCopiesTheButtonsStates) {
    const QString a = picture("a.png", distinctPicture(5, 5), "PNG");
    load(a);
    EXPECT_EQ(enabledItems(*form).size(), 15);

    form->Disbuttons();
    EXPECT_EQ(enabledItems(*form), QStringList{"MenuItem1"});

    // No picture on show, FileList not empty: open, previous and next.
    form->Image1->clearPicture();
    form->FileList = {a};
    form->Setbuttons();
    EXPECT_EQ(enabledItems(*form), (QStringList{"MenuItem1", "MenuItem5", "MenuItem6"}));
}

} // namespace
