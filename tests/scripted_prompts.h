/*
 * Implements the platform's prompt interface without opening a window itself, so the code under
 * test gets its answers at once. Each question is first recorded in asked, and the file dialogs
 * also keep their whole request. Only then is a result chosen: from the queues answers and
 * openResults, used up from the front, or from the callbacks onSave, onPrint and onDialog. Where
 * nothing is scripted the result is a refusal, so a test sets its answers before it triggers the
 * action. Program starts are recorded in started and nothing is launched.
 */
#pragma once

#include "platform/widgets/prompts.h"

#include <QDialog>
#include <deque>
#include <functional>
#include <vector>

// A stand-in for the person in front of the screen: answers questions and dialogs from a
// script and records everything it was asked, so tests can check the exact texts.
class ScriptedPrompts : public platform::Prompts {
public:
    enum class Kind { YesNo, OkCancel, Message, Open, Save, Print, Dialog };
    struct Asked {
        Kind kind;
        QString caption;
        QString text;
    };
    struct Started {
        QString program;
        QString argument;
        QString workingDir;
    };

    // Answers for askYesNo and askOkCancel, in order; when empty, No or Cancel.
    std::deque<platform::Answer> answers;
    std::deque<std::optional<QString>> openResults; // when empty, the dialog is cancelled
    std::function<std::optional<platform::SaveDialogResult>(const platform::SaveDialogRequest&)>
        onSave;
    std::function<bool(QPrinter&)> onPrint;
    std::function<int(QDialog&)> onDialog;
    // Runs while a question is open, as events the user causes meanwhile would.
    std::function<void()> whileAsking;

    std::vector<Asked> asked;
    std::vector<Started> started;
    std::vector<platform::OpenDialogRequest> openRequests;
    std::vector<platform::SaveDialogRequest> saveRequests;

    // The default the caller proposes is ignored: an unscripted question gives No whatever that
    // default is.
    platform::Answer askYesNo(QWidget*, const QString& caption, const QString& text,
                              platform::Answer) override {
        return answer(Kind::YesNo, caption, text, platform::Answer::No);
    }
    platform::Answer askOkCancel(QWidget*, const QString& caption, const QString& text) override {
        return answer(Kind::OkCancel, caption, text, platform::Answer::Cancel);
    }
    void showMessage(QWidget*, const QString& text) override {
        asked.push_back({Kind::Message, QString(), text});
    }
    std::optional<QString> openFile(QWidget*, const platform::OpenDialogRequest& r) override {
        asked.push_back({Kind::Open, r.title, QString()});
        openRequests.push_back(r);
        // An empty queue and a queued nullopt both cancel, but the queued one is used up. With
        // {nullopt, "x.png"} the first call cancels and the second returns x.png.
        if (openResults.empty()) return std::nullopt;
        const bool chosen = openResults.front().has_value();
        const QString file = openResults.front().value_or(QString());
        openResults.pop_front();
        if (!chosen) return std::nullopt;
        return file;
    }
    std::optional<platform::SaveDialogResult>
    saveFile(QWidget*, const platform::SaveDialogRequest& r) override {
        asked.push_back({Kind::Save, r.title, QString()});
        saveRequests.push_back(r);
        return onSave ? onSave(r) : std::nullopt;
    }
    bool printSetup(QWidget*, QPrinter& printer) override {
        asked.push_back({Kind::Print, QString(), QString()});
        return onPrint ? onPrint(printer) : false;
    }
    int runDialog(QDialog& dialog) override {
        asked.push_back({Kind::Dialog, dialog.windowTitle(), QString()});
        return onDialog ? onDialog(dialog) : QDialog::Rejected;
    }
    void startInstance(const QString& program, const QString& argument,
                       const QString& workingDir) override {
        started.push_back({program, argument, workingDir});
    }

    int count(Kind kind) const {
        int n = 0;
        for (const Asked& a : asked)
            n += a.kind == kind;
        return n;
    }

private:
    platform::Answer answer(Kind kind, const QString& caption, const QString& text,
                            platform::Answer fallback) {
        asked.push_back({kind, caption, text});
        // Runs after the question is recorded and before an answer is taken, so the callback can
        // read asked.back() and may still push the answer to this very question.
        if (whileAsking) whileAsking();
        if (answers.empty()) return fallback;
        const platform::Answer a = answers.front();
        answers.pop_front();
        return a;
    }
};
