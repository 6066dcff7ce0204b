// The commands as the keyboard and the popup menu reach them. Every command lives in its
// tool bar button: keys run it only while the button is enabled, and the popup menu
// copies the buttons' states each time it opens.
#include "app/main_window/icons.h"
#include "app/main_window/tform1.h"

#include <QKeyEvent>
#include <QMenu>

namespace {

struct PopupEntry {
    const char* name;    // item name, or nullptr for a separator
    const char* caption; // exactly as the menu shows it
    Command command;
};

// The popup menu, top to bottom.
const PopupEntry kPopup[] = {
    {"MenuItem1", "Bild öffnen...                            Strg+O", Command::Open},
    {"MenuItem2", "Ins Fenster anpassen              Strg+0", Command::Fit},
    {"MenuItem3", "Vergrößern                               Strg+\"+\"", Command::ZoomIn},
    {"MenuItem4", "Verkleinern                               Strg+\"-\"", Command::ZoomOut},
    {nullptr, nullptr, Command::Open},
    {"Neuladen1", "Bild neu laden                         F5", Command::Reload},
    {nullptr, nullptr, Command::Open},
    {"MenuItem5", "Vorheriges Bild                        Strg+\"<-\"", Command::Previous},
    {"MenuItem6", "Nächstes Bild                           Strg+\"->\"", Command::Next},
    {nullptr, nullptr, Command::Open},
    {"MenuItem7", "Gegen Uhrzeiger drehen        Strg+G", Command::RotateLeft},
    {"MenuItem8", "In Uhrzeiger drehen                Strg+U", Command::RotateRight},
    {nullptr, nullptr, Command::Open},
    {nullptr, nullptr, Command::Open},
    {"MenuItem10", "Größe ändern                           Strg+I", Command::Resize},
    {"Vertikalsp", "Bild vertikal spiegeln", Command::FlipVertical},
    {"Horizontalsp", "Bild horizonlal spiegeln", Command::FlipHorizontal},
    {"Konvertieren1", "Bildformat konvertieren         Strg+K", Command::Convert},
    {nullptr, nullptr, Command::Open},
    {"MenuItem11", "Bild löschen                              Entf", Command::Delete},
    {nullptr, nullptr, Command::Open},
    {"MenuItem9", "Drucken                                    Strg+P", Command::Print},
};

} // namespace

void TForm1::runCommand(Command command) {
    switch (command) {
    case Command::Open:
        Button1Click();
        break;
    case Command::Fit:
        SpeedButton3Click();
        break;
    case Command::ZoomIn:
        Button2Click();
        break;
    case Command::ZoomOut:
        Button3Click();
        break;
    case Command::Reload:
        SpeedButton8Click();
        break;
    case Command::Previous:
        SpeedButton4Click();
        break;
    case Command::Next:
        SpeedButton5Click();
        break;
    case Command::RotateLeft:
        SpeedButton1Click();
        break;
    case Command::RotateRight:
        SpeedButton2Click();
        break;
    case Command::Resize:
        SpeedButton7Click();
        break;
    case Command::FlipVertical:
        Flipvertical1Click();
        break;
    case Command::FlipHorizontal:
        FliphorizontallClick();
        break;
    case Command::Convert:
        Button5Click();
        break;
    case Command::Delete:
        SpeedButton6Click();
        break;
    case Command::Print:
        Button4Click();
        break;
    }
}

void TForm1::wireCommands() {
    for (int i = 0; i < kCommandCount; ++i) {
        const auto command = static_cast<Command>(i);
        connect(buttonFor(command), &QToolButton::clicked, this,
                [this, command] { runCommand(command); });
    }

    PopupMenu1 = new QMenu(this);
    for (const PopupEntry& entry : kPopup) {
        if (!entry.name) {
            PopupMenu1->addSeparator();
            continue;
        }
        QAction* item = PopupMenu1->addAction(icons::commandIcon(entry.command),
                                              QString::fromUtf8(entry.caption));
        item->setObjectName(QLatin1String(entry.name));
        item->setData(static_cast<int>(entry.command));
        // The items run the command itself, whatever the button's state; the popup
        // has copied the states into the items before it opened.
        connect(item, &QAction::triggered, this,
                [this, command = entry.command] { runCommand(command); });
    }
    connect(PopupMenu1, &QMenu::aboutToShow, this, &TForm1::PopupMenu1Popup);
    for (QWidget* w : {static_cast<QWidget*>(ScrollBox1), static_cast<QWidget*>(Image1)}) {
        w->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(w, &QWidget::customContextMenuRequested, this, [this, w](const QPoint& at) {
            // The menu takes the mouse release, so it ends a grab of the picture.
            Image1->setCursor(Qt::ArrowCursor);
            PopupMenu1->popup(w->mapToGlobal(at));
        });
    }
}

QAction* TForm1::popupItem(const QString& name) const {
    for (QAction* item : PopupMenu1->actions())
        if (item->objectName() == name) return item;
    return nullptr;
}

void TForm1::PopupMenu1Popup() {
    for (QAction* item : PopupMenu1->actions()) {
        if (item->isSeparator() || item->objectName() == QLatin1String("MenuItem1")) continue;
        item->setEnabled(buttonFor(static_cast<Command>(item->data().toInt()))->isEnabled());
    }
}

void TForm1::FormKeyDown(int keyCode, bool ctrl) {
    const std::optional<Command> command = commandForKey(keyCode, ctrl);
    if (command && buttonFor(*command)->isEnabled()) runCommand(*command);
}

void TForm1::keyPressEvent(QKeyEvent* event) {
    // Full screen's keys come beside the key map: F11 goes in and out, Escape out.
    if (event->key() == Qt::Key_F11 || (event->key() == Qt::Key_Escape && fullScreen_.on)) {
        toggleFullScreen();
        event->accept();
        return;
    }
    const int code =
        keyCodeFor(event->key(), event->modifiers() & Qt::KeypadModifier, event->nativeScanCode());
    if (code == 0) {
        QWidget::keyPressEvent(event);
        return;
    }
    FormKeyDown(code, event->modifiers() & Qt::ControlModifier);
    event->accept();
}
