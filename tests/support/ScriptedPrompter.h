#pragma once

#include "shell/Prompter.h"

#include <QString>
#include <QStringList>

#include <deque>
#include <functional>
#include <vector>

namespace kadrix::test {

// Answers the program's prompts from a script and records what was shown.
// A prompt without a scripted answer gets No, Cancel (the empty text) or no
// file: the one default answer, so a test never goes on by accident.
class ScriptedPrompter : public Prompter {
public:
    struct Shown {
        QString kind;  // "message", "yesNo", "yesNoCancel", "input", "openFile", "saveFile",
                       // "chooseFolder"
        QString text;  // the message or prompt; the folder of a file dialog
        QString title;
        QString defaultText;
    };

    std::deque<bool> yesNoAnswers;
    std::deque<Answer> yesNoCancelAnswers;  // Cancel when none is left
    std::deque<QString> inputAnswers;
    std::deque<QString> fileAnswers;
    std::vector<Shown> shown;
    // Runs whenever a prompt is shown, before it is answered (e.g. to click
    // a button while a prompt "is open").
    std::function<void(const Shown&)> onShow;

    void message(const QString& text, const QString& title = kAppTitle) override;
    bool yesNo(const QString& text, const QString& title = kAppTitle) override;
    Answer yesNoCancel(const QString& text, const QString& title = kAppTitle) override;
    QString input(const QString& prompt, const QString& title, const QString& defaultText) override;
    QString openFile(const QString& title, const QString& folder, const QString& filter,
                     const QString& defaultSuffix) override;
    QString chooseFolder(const QString& title, const QString& folder) override;
    QString saveFile(const QString& title, const QString& folder, const QString& filter,
                     const QString& defaultSuffix) override;

    // The texts of the message boxes, in the order shown.
    [[nodiscard]] QStringList messages() const;
    // The titles of the message boxes, in the order shown.
    [[nodiscard]] QStringList titles() const;
    // The input boxes shown, in order.
    [[nodiscard]] std::vector<Shown> inputs() const;
    [[nodiscard]] int count(const QString& kind) const;

private:
    [[nodiscard]] QStringList ofMessages(QString Shown::*field) const;
    void record(const Shown& s);
};

}  // namespace kadrix::test
