#pragma once

#include "platform/widgets/room.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class QDialog;
class QPrinter;
class QWidget;

namespace platform {

enum class Answer { Yes, No, Ok, Cancel };

struct OpenDialogRequest {
    QString title;
    QString initialDir;
    QString selectedFile;
    // Each entry is the text shown followed by its patterns in parentheses, separated by
    // blanks: "TIF File (*.tif *.tiff)". The dialog shows only the text. The first is the
    // default.
    QStringList filters;
};

struct SaveDialogRequest {
    QString title;
    QString initialDir;
    QString fileName;
    // "Text (*.a *.b)" entries; the dialog shows each entry's text without its last
    // parenthesised pattern list (see filterText), so the text may name other patterns.
    QStringList filters;
    int filterIndex = 1; // 1-based, as the save dialog counts
    QString defaultExt;  // appended to a name typed without extension; may be empty
    // Runs when the user picks another file type (1-based index); may change defaultExt.
    std::function<void(int index, QString& defaultExt)> onTypeChange;
};

struct SaveDialogResult {
    QString fileName;
    int filterIndex = 1;
    QString defaultExt;
};

// Every place where a person answers: message boxes, the open, save and print dialogs,
// the program's own modal dialogs, and starting another instance of the program.
// The Qt implementation shows real windows; tests use a scripted double.
class Prompts {
public:
    virtual ~Prompts() = default;

    // A warning box with Yes and No. Closing the box answers No.
    virtual Answer askYesNo(QWidget* owner, const QString& caption, const QString& text,
                            Answer defaultButton) = 0;
    // A warning box with OK and Cancel. Closing the box answers Cancel.
    virtual Answer askOkCancel(QWidget* owner, const QString& caption, const QString& text) = 0;
    // The simple message box: the text and one OK button.
    virtual void showMessage(QWidget* owner, const QString& text) = 0;

    virtual std::optional<QString> openFile(QWidget* owner, const OpenDialogRequest& request) = 0;
    virtual std::optional<SaveDialogResult> saveFile(QWidget* owner,
                                                     const SaveDialogRequest& request) = 0;
    // The system's print dialog; true when the user chose to print.
    virtual bool printSetup(QWidget* owner, QPrinter& printer) = 0;
    // Shows one of the program's own dialogs modally and returns its result code.
    virtual int runDialog(QDialog& dialog) = 0;

    // Starts a new instance of the program with one argument; the outcome is not examined.
    virtual void startInstance(const QString& program, const QString& argument,
                               const QString& workingDir) = 0;
};

// The real prompts: Qt message boxes and dialogs.
class QtPrompts : public Prompts {
public:
    Answer askYesNo(QWidget* owner, const QString& caption, const QString& text,
                    Answer defaultButton) override;
    Answer askOkCancel(QWidget* owner, const QString& caption, const QString& text) override;
    void showMessage(QWidget* owner, const QString& text) override;
    std::optional<QString> openFile(QWidget* owner, const OpenDialogRequest& request) override;
    std::optional<SaveDialogResult> saveFile(QWidget* owner,
                                             const SaveDialogRequest& request) override;
    bool printSetup(QWidget* owner, QPrinter& printer) override;
    int runDialog(QDialog& dialog) override;
    void startInstance(const QString& program, const QString& argument,
                       const QString& workingDir) override;
};

// The text a save dialog shows for a filter entry: the entry without its last
// parenthesised pattern list.
QString filterText(const QString& entry);

// Message texts break lines with a line feed and a carriage return; message boxes want
// one line feed.
QString displayText(const QString& text);

} // namespace platform
