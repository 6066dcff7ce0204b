// Keys and the popup menu: which key runs which command, once and only while its button
// is enabled, and the popup copying the buttons' states.
#include "app/logic/commands.h"
#include "fixtures.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QTest>
#include <algorithm>
#include <map>
#include <set>
#include <vector>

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

// A key press as the platform delivers it: the Qt key for the layout and modifiers, the
// keypad flag and the physical key's code (0 where the platform gives none).
struct Press {
    int qtKey;
    bool keypad;
    std::uint32_t scan;
};

// How each bound key arrives without and with Shift on US and German layouts.
struct KeyForms {
    int code;
    std::vector<Press> plain, shifted;
};
const KeyForms kKeyForms[] = {
    {vk::Digit0,
     {{Qt::Key_0, false, 19}, {Qt::Key_0, false, 0}},
     {{Qt::Key_ParenRight, false, 19}, {Qt::Key_Equal, false, 19}}},
    {vk::Numpad0,
     {{Qt::Key_0, true, 90}, {Qt::Key_0, true, 0}},
     {{Qt::Key_Insert, true, 90}, {Qt::Key_Insert, true, 0}}},
    {vk::Add, {{Qt::Key_Plus, true, 86}}, {{Qt::Key_Plus, true, 86}}},
    {vk::Subtract, {{Qt::Key_Minus, true, 82}}, {{Qt::Key_Minus, true, 82}}},
    {vk::Left, {{Qt::Key_Left, false, 113}}, {{Qt::Key_Left, false, 113}}},
    {vk::Right, {{Qt::Key_Right, false, 114}}, {{Qt::Key_Right, false, 114}}},
    {vk::Up, {{Qt::Key_Up, false, 111}}, {{Qt::Key_Up, false, 111}}},
    {vk::Down, {{Qt::Key_Down, false, 116}}, {{Qt::Key_Down, false, 116}}},
    {vk::Delete, {{Qt::Key_Delete, false, 119}}, {{Qt::Key_Delete, false, 119}}},
    {vk::F5, {{Qt::Key_F5, false, 71}}, {{Qt::Key_F5, false, 71}}},
    {vk::O, {{Qt::Key_O, false, 32}}, {{Qt::Key_O, false, 32}}},
    {vk::G, {{Qt::Key_G, false, 42}}, {{Qt::Key_G, false, 42}}},
    {vk::U, {{Qt::Key_U, false, 30}}, {{Qt::Key_U, false, 30}}},
    {vk::I, {{Qt::Key_I, false, 31}}, {{Qt::Key_I, false, 31}}},
    {vk::K, {{Qt::Key_K, false, 45}}, {{Qt::Key_K, false, 45}}},
    {vk::P, {{Qt::Key_P, false, 33}}, {{Qt::Key_P, false, 33}}},
};

// Every key of the command table runs its command with and without Shift, with Ctrl
// where the table asks for it, and nothing where it does not.
TEST(KeyMap, EveryCommandKeyWorksWithAndWithoutShift) {
    int checked = 0;
    for (const CommandEntry& entry : kCommands) {
        for (const KeyBinding& binding : entry.keys) {
            if (binding.code == 0) continue;
            const auto forms =
                std::find_if(std::begin(kKeyForms), std::end(kKeyForms),
                             [&](const KeyForms& f) { return f.code == binding.code; });
            ASSERT_NE(forms, std::end(kKeyForms)) << entry.button << " key " << binding.code;
            for (const bool ctrl : {false, true}) {
                const bool runs =
                    binding.ctrl == WithCtrl::Either || (binding.ctrl == WithCtrl::Yes) == ctrl;
                for (const bool shift : {false, true})
                    for (const Press& p : shift ? forms->shifted : forms->plain) {
                        const std::optional<Command> got =
                            commandForKey(keyCodeFor(p.qtKey, p.keypad, p.scan), ctrl);
                        EXPECT_EQ(got, runs ? std::optional(entry.command) : std::nullopt)
                            << entry.button << " key " << binding.code << (ctrl ? " Ctrl" : "")
                            << (shift ? " Shift" : "") << " scan " << p.scan;
                        ++checked;
                    }
            }
        }
    }
    EXPECT_GT(checked, 60);
    // Ctrl+= is no fit on a US layout, where = is a key of its own.
    EXPECT_EQ(commandForKey(keyCodeFor(Qt::Key_Equal, false, 21), true), std::nullopt);
}

TEST(CommandTable, NoKeyRunsTwoCommands) {
    for (int code = 1; code < 256; ++code)
        for (const bool ctrl : {false, true}) {
            int commands = 0;
            for (const CommandEntry& entry : kCommands)
                for (const KeyBinding& b : entry.keys)
                    commands += b.code == code &&
                                (b.ctrl == WithCtrl::Either || (b.ctrl == WithCtrl::Yes) == ctrl);
            EXPECT_LE(commands, 1) << "key " << code << (ctrl ? " with Ctrl" : "");
        }
}

class Commands : public WindowTest {};

TEST_F(Commands, AKeyPressRunsItsCommandOnceWhateverShiftAndAlt) {
    start();
    QTest::keyClick(form.get(), Qt::Key_O, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(prompts.count(Kind::Open), 1);
    QTest::keyClick(form.get(), Qt::Key_O, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(prompts.count(Kind::Open), 2);
}

// Real key events with Shift held, as a German and a US keyboard deliver them.
TEST_F(Commands, CtrlShiftZeroAndShiftedKeypadKeysFitAndZoom) {
    const QString big = picture("big.png", distinctPicture(400, 300), "PNG");
    load(big);
    const QSize fitted = form->Image1->size();
    auto press = [&](int key, Qt::KeyboardModifiers mods, std::uint32_t scan) {
        QKeyEvent event(QEvent::KeyPress, key, mods, scan, 0, 0);
        QApplication::sendEvent(form.get(), &event);
    };
    const Qt::KeyboardModifiers ctrlShift = Qt::ControlModifier | Qt::ShiftModifier;
    const struct {
        const char* why;
        int key;
        Qt::KeyboardModifiers mods;
        std::uint32_t scan;
    } fits[] = {
        {"Ctrl+Shift+0, German layout", Qt::Key_Equal, ctrlShift, 19},
        {"Ctrl+Shift+0, US layout", Qt::Key_ParenRight, ctrlShift, 19},
        {"Ctrl+Shift+keypad 0", Qt::Key_Insert, ctrlShift | Qt::KeypadModifier, 90},
    };
    for (const auto& f : fits) {
        press(Qt::Key_Plus, Qt::ShiftModifier | Qt::KeypadModifier, 86);
        ASSERT_GT(form->Image1->width(), fitted.width()) << "Shift+keypad plus zooms in";
        press(f.key, f.mods, f.scan);
        EXPECT_EQ(form->Image1->size(), fitted) << f.why;
    }
    press(Qt::Key_Minus, ctrlShift | Qt::KeypadModifier, 82);
    EXPECT_LT(form->Image1->width(), fitted.width()) << "Ctrl+Shift+keypad minus zooms out";
}

TEST_F(Commands, KeysOfDisabledButtonsRunNothing) {
    start();
    const QString a = picture("a.png", distinctPicture(5, 5), "PNG");
    form->Disbuttons();
    form->setCurrentFile(a);
    QTest::keyClick(form.get(), Qt::Key_O, Qt::ControlModifier);
    QTest::keyClick(form.get(), Qt::Key_Delete);
    EXPECT_TRUE(prompts.asked.empty());
}

QStringList enabledItems(TForm1& form) {
    form.PopupMenu1Popup();
    QStringList names;
    for (QAction* item : form.PopupMenu1->actions())
        if (!item->isSeparator() && item->isEnabled()) names << item->objectName();
    return names;
}

// The key a caption shows at its end ("Strg+O", "Strg+\"->\"", "Entf"), and whether Ctrl
// is part of it; none when the caption names no key.
std::optional<std::pair<int, bool>> keyInCaption(const QString& caption) {
    const QString last = caption.split(u' ', Qt::SkipEmptyParts).last();
    const bool ctrl = last.startsWith(QStringLiteral("Strg+"));
    QString key = ctrl ? last.mid(5) : last;
    if (key.size() > 2 && key.startsWith(u'"') && key.endsWith(u'"'))
        key = key.mid(1, key.size() - 2);
    const std::pair<const char*, int> named[] = {
        {"+", vk::Add},    {"-", vk::Subtract}, {"<-", vk::Left},    {"->", vk::Right},
        {"0", vk::Digit0}, {"F5", vk::F5},      {"Entf", vk::Delete}};
    for (const auto& [text, code] : named)
        if (key == QLatin1String(text)) return std::pair(code, ctrl);
    if (ctrl && key.size() == 1 && key[0] >= u'A' && key[0] <= u'Z')
        return std::pair(int(key[0].unicode()), true);
    return std::nullopt;
}

// Every item of the popup stands for one command, told by the button whose state it
// copies (open's item copies none and is always enabled). A caption that names a key
// names a key of that command; one without a key names what the button's hint names, and
// its item does what the button does.
TEST_F(Commands, EveryPopupCaptionReachesItsCommand) {
    const QImage original = distinctPicture(4, 3);
    load(picture("a.png", original, "PNG"));
    form->Disbuttons();
    const QStringList alwaysEnabled = enabledItems(*form);
    std::map<QString, Command> commandOf;
    for (const QString& name : alwaysEnabled)
        commandOf.emplace(name, Command::Open);
    for (int i = 0; i < kCommandCount; ++i) {
        form->Disbuttons();
        form->toolButtons()[i]->setEnabled(true);
        for (const QString& name : enabledItems(*form))
            if (!alwaysEnabled.contains(name)) {
                EXPECT_TRUE(commandOf.emplace(name, Command(i)).second) << name.toStdString();
            }
    }
    std::set<Command> reached;
    for (const auto& [name, command] : commandOf)
        reached.insert(command);
    EXPECT_EQ(reached.size(), std::size_t(kCommandCount));

    form->Setbuttons();
    form->PopupMenu1Popup();
    int keyless = 0;
    for (QAction* item : form->PopupMenu1->actions()) {
        if (item->isSeparator()) continue;
        const std::string name = item->objectName().toStdString();
        ASSERT_EQ(commandOf.count(item->objectName()), 1u) << name;
        const Command command = commandOf[item->objectName()];
        EXPECT_FALSE(item->icon().isNull()) << name;
        if (const auto key = keyInCaption(item->text())) {
            EXPECT_EQ(commandForKey(key->first, key->second), command) << name;
            continue;
        }
        // The mirrors: the caption begins as its button's hint and no other does, and the
        // item and then the button give the picture back.
        ++keyless;
        const auto sharedStart = [&](Command other) {
            const QString hint = QString::fromUtf8(commandEntry(other).hint);
            qsizetype n = 0;
            while (n < hint.size() && n < item->text().size() && hint[n] == item->text()[n])
                ++n;
            return n;
        };
        for (int i = 0; i < kCommandCount; ++i)
            if (Command(i) != command) {
                EXPECT_GT(sharedStart(command), sharedStart(Command(i))) << name << " " << i;
            }
        item->trigger();
        EXPECT_NE(form->Image1->picture().convertToFormat(original.format()), original) << name;
        form->buttonFor(command)->click();
        EXPECT_EQ(form->Image1->picture().convertToFormat(original.format()), original) << name;
    }
    EXPECT_EQ(keyless, 2);
}

TEST_F(Commands, PopupCopiesTheButtonsStates) {
    const QString a = picture("a.png", distinctPicture(5, 5), "PNG");
    load(a);
    EXPECT_EQ(enabledItems(*form).size(), 15);

    form->Disbuttons();
    EXPECT_EQ(enabledItems(*form), QStringList{"MenuItem1"});

    // No picture on show, FileList not empty: open, previous and next.
    form->Image1->clearPicture();
    form->FileList() = {a};
    form->Setbuttons();
    EXPECT_EQ(enabledItems(*form), (QStringList{"MenuItem1", "MenuItem5", "MenuItem6"}));

    // A picture on show, FileList empty: everything but previous and next.
    load(a);
    form->FileList() = PictureList();
    form->Setbuttons();
    const QStringList enabled = enabledItems(*form);
    EXPECT_EQ(enabled.size(), 13);
    EXPECT_FALSE(enabled.contains("MenuItem5") || enabled.contains("MenuItem6"));
}

} // namespace
