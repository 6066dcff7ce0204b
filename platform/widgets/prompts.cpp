/*
 * Puts questions to the user through modal Qt dialogs and turns the outcome into plain values: an
 * Answer, a path, or nullopt when a file dialog is cancelled. The open and save dialogs are Qt's
 * own rather than the native ones, because the preview and the column widths are fitted into their
 * inner widgets. Each call builds its dialog on the stack and blocks in exec(), so handlers
 * connected to it may use the call's locals. Printing goes through the separately loaded print
 * module.
 */
#include "platform/widgets/prompts.h"

#include "platform/widgets/print_support.h"

#include "platform/codecs/image_io.h"
#include "platform/core/picture_limits.h"
#include "platform/system/os.h"

#include <QDateTime>
#include <QDialog>
#include <QFileDialog>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QTimer>
#include <QTreeView>
#include <algorithm>
#include <memory>

namespace platform {

// Only the order line feed, carriage return is matched: "a\n\rb" becomes "a\nb", while a "\r\n"
// pair stays as it is.
QString displayText(const QString& text) {
    QString out = text;
    out.replace(QLatin1String("\n\r"), QLatin1String("\n"));
    return out;
}

// Cuts at the last opening parenthesis, so "Raw (*.a) (*.b *.c)" gives "Raw (*.a)". An entry that
// does not end in a parenthesis is returned unchanged; otherwise simplified() drops the blank
// before the cut and also collapses runs of blanks inside the text.
QString filterText(const QString& entry) {
    const qsizetype open = entry.lastIndexOf(QLatin1String("("));
    if (open < 0 || !entry.endsWith(u')')) return entry;
    return entry.left(open).simplified();
}

namespace {

QMessageBox::StandardButton warningBox(QWidget* owner, const QString& caption, const QString& text,
                                       QMessageBox::StandardButtons buttons,
                                       QMessageBox::StandardButton defaultButton) {
    QMessageBox box(QMessageBox::Warning, caption, displayText(text), buttons, owner);
    box.setDefaultButton(defaultButton);
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

// Shows the picture selected in the open dialog, scaled down, beside the file list. The
// picture is decoded a moment after the selection settles, so moving through a folder
// with the arrow keys does not decode every file passed on the way.
void addPreview(QFileDialog& dialog, const QString& selectedFile) {
    // Relies on the grid layout of Qt's own file dialog, which openFile asks for; with any other
    // layout the dialog simply gets no preview.
    auto* grid = qobject_cast<QGridLayout*>(dialog.layout());
    if (!grid) return;
    constexpr int kSide = 240;
    auto* preview = new QLabel(&dialog);
    preview->setFixedSize(kSide, kSide);
    preview->setAlignment(Qt::AlignCenter);
    preview->setFrameShape(QFrame::StyledPanel);
    preview->setObjectName(QStringLiteral("preview"));
    // columnCount() is the first column past the existing ones, and the row span makes the preview
    // as tall as the whole grid.
    grid->addWidget(preview, 0, grid->columnCount(), grid->rowCount(), 1);

    auto* settle = new QTimer(&dialog);
    settle->setSingleShot(true);
    settle->setInterval(120);
    // Both handlers run after this function has returned, so they share the path through a
    // shared_ptr instead of referring to a local.
    auto pending = std::make_shared<QString>(selectedFile);
    QObject::connect(&dialog, &QFileDialog::currentChanged, settle, [=](const QString& path) {
        *pending = path;
        // Restarting a running timer begins its wait anew: selections at 0, 50 and 100 ms lead to
        // one decode, at 220 ms, of the last path.
        settle->start();
    });
    QObject::connect(settle, &QTimer::timeout, preview, [=] {
        // A path that is no existing file, or one that yields no image, ends as a null image and
        // empties the preview, so the previous picture does not linger.
        const QImage image = os::fileExists(*pending) ? decodePicture(*pending).image : QImage();
        if (image.isNull()) {
            preview->clear();
            return;
        }
        const QSize room = preview->contentsRect().size();
        // The room is the label without its frame. In a room of 236 by 236, a picture of 4000 by
        // 3000 comes to 236 by 177. Only a picture exceeding the room is scaled; a smaller one
        // keeps its own size.
        const QSize shown = image.size().scaled(room, Qt::KeepAspectRatio);
        preview->setPixmap(QPixmap::fromImage(
            image.width() > room.width() || image.height() > room.height()
                ? image.scaled(shown, Qt::IgnoreAspectRatio, scalingMode(image.size(), shown))
                : image));
    });
    if (!selectedFile.isEmpty()) settle->start(); // the picture the dialog opens with
}

// Gives the detail view's size, type and date columns the width of what they show, so a
// size reads "705,20 KiB" rather than "705...KiB"; the name keeps the room that is left.
void fitDetailColumns(QFileDialog& dialog) {
    // The view is found by the object name Qt gives it inside its dialog; if that name or the four
    // columns are absent, the widths stay at their defaults.
    auto* tree = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
    if (!tree) return;
    QHeaderView* header = tree->header();
    if (header->count() < 4) return;
    const QFontMetrics fm(tree->font());
    const int pad = 2 * fm.horizontalAdvance(u'w');
    // A sample date with two digits in day, month, hour and minute, so it measures about as wide
    // as a real one gets in the system's format.
    const QString date = QLocale::system().toString(
        QDateTime(QDate(2026, 12, 28), QTime(23, 58, 58)), QLocale::ShortFormat);
    header->resizeSection(1, fm.horizontalAdvance(QStringLiteral("999,99 KiB")) + pad);
    header->resizeSection(2, fm.horizontalAdvance(QStringLiteral("JPEG-Bild")) + pad);
    header->resizeSection(3, fm.horizontalAdvance(date) + pad);
}

} // namespace

Answer QtPrompts::askYesNo(QWidget* owner, const QString& caption, const QString& text,
                           Answer defaultButton) {
    const auto pressed =
        warningBox(owner, caption, text, QMessageBox::Yes | QMessageBox::No,
                   defaultButton == Answer::Yes ? QMessageBox::Yes : QMessageBox::No);
    // Closing the box reports its escape button, here No; askOkCancel gets Cancel the same way.
    return pressed == QMessageBox::Yes ? Answer::Yes : Answer::No;
}

Answer QtPrompts::askOkCancel(QWidget* owner, const QString& caption, const QString& text) {
    const auto pressed =
        warningBox(owner, caption, text, QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Ok);
    return pressed == QMessageBox::Ok ? Answer::Ok : Answer::Cancel;
}

void QtPrompts::showMessage(QWidget* owner, const QString& text) {
    QMessageBox box(QMessageBox::NoIcon, QString(), displayText(text), QMessageBox::Ok, owner);
    box.exec();
}

std::optional<QString> QtPrompts::openFile(QWidget* owner, const OpenDialogRequest& request) {
    QFileDialog dialog(owner, request.title, request.initialDir);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    // Each filter ends in its patterns in parentheses; the list shows the text before them.
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    // Adds hidden entries to what the dialog lists by default, without dropping the other filter
    // flags.
    dialog.setFilter(dialog.filter() | QDir::Hidden);
    dialog.setViewMode(QFileDialog::Detail);
    dialog.setNameFilters(request.filters);
    if (!request.selectedFile.isEmpty()) dialog.selectFile(request.selectedFile);
    addPreview(dialog, request.selectedFile);
    fitDetailColumns(dialog);
    // At least 1000 by 560, more if the contents ask for it.
    dialog.resize(dialog.sizeHint().expandedTo(QSize(1000, 560)));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return dialog.selectedFiles().first();
}

std::optional<SaveDialogResult> QtPrompts::saveFile(QWidget* owner,
                                                    const SaveDialogRequest& request) {
    QFileDialog dialog(owner, request.title, request.initialDir);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setViewMode(QFileDialog::Detail);
    // The type list shows filterText of each entry; the patterns only filter the listing.
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    dialog.setNameFilters(request.filters);
    fitDetailColumns(dialog);
    dialog.resize(dialog.sizeHint().expandedTo(QSize(900, 520)));
    QStringList shown;
    for (const QString& entry : request.filters)
        shown << filterText(entry);
    const int start = std::clamp(request.filterIndex, 1, int(request.filters.size()));
    if (!request.filters.isEmpty()) dialog.selectNameFilter(request.filters[start - 1]);
    dialog.selectFile(request.fileName);
    // A working copy, as the request is const: onTypeChange may alter it, and the final value goes
    // back in the result.
    QString defaultExt = request.defaultExt;
    // Reads defaultExt anew at each call, so it must run again after every change. ".png" and
    // "png" give the same suffix.
    auto applyDefault = [&] {
        QString suffix = defaultExt;
        if (suffix.startsWith(u'.')) suffix.remove(0, 1);
        dialog.setDefaultSuffix(suffix);
    };
    applyDefault();
    // Stays at the starting type unless the user picks another.
    int index = start;
    // A default extension changed here applies to the name the dialog returns; an existing
    // file is replaced only after the dialog's own overwrite question.
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, [&](const QString& filter) {
        // The signal may carry the shortened text or the full entry, so both lists are searched.
        // indexOf counts from 0 and gives -1 for no match, so adding 1 makes the second entry 2
        // and no match 0.
        index = int(shown.indexOf(filter)) + 1;
        if (index == 0) index = int(request.filters.indexOf(filter)) + 1;
        if (request.onTypeChange) request.onTypeChange(index, defaultExt);
        // Comes after the callback, which may just have changed the extension.
        applyDefault();
    });
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return SaveDialogResult{dialog.selectedFiles().first(), index, defaultExt};
}

bool QtPrompts::printSetup(QWidget* owner, QPrinter& printer) {
    PrintSupport* support = printSupport();
    // A missing print module gives false, just as a cancelled dialog does.
    return support && support->printDialog(owner, printer);
}

int QtPrompts::runDialog(QDialog& dialog) {
    return dialog.exec();
}

void QtPrompts::startInstance(const QString& program, const QString& argument,
                              const QString& workingDir) {
    os::startDetached(program, argument, workingDir);
}

} // namespace platform
