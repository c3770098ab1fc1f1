/*
 * Stands in for the dialogs, so that code which asks the user can run unattended. Each prompt is
 * first recorded, then handed to the onShow hook, and only then answered from the front of a
 * queue. Tests fill the queues beforehand or from the hook, and afterwards read the record to
 * check what was asked.
 */
#pragma once

#include "shell/Prompter.h"

#include <QString>
#include <QStringList>

#include <deque>
#include <functional>
#include <optional>

namespace kadrix::test {

// Answers the program's prompts from a script and records what was shown.
// A prompt without a scripted answer gets No, Cancel or the empty text.
class ScriptedPrompter : public Prompter {
public:
    struct Shown {
        QString kind;  // "message", "yesNo", "input", "openFile", "saveFile"
        // For the file and folder prompts this holds the starting folder, not a text.
        QString text;
        QString title;
        QString defaultText;
    };

    std::deque<bool> yesNoAnswers;
    std::deque<QString> inputAnswers;
    // Shared by openFile, chooseFolder and saveFile in call order: with "a" and "b" queued, an
    // openFile followed by a saveFile gets "a", then "b".
    std::deque<QString> fileAnswers;
    std::vector<Shown> shown;
    // Runs whenever a prompt is shown, before it is answered (e.g. to click
    // a button while a prompt "is open").
    std::function<void(const Shown&)> onShow;

    void message(const QString& text, const QString& title = kAppTitle) override {
        record({QStringLiteral("message"), text, title, {}});
    }
    bool yesNo(const QString& text, const QString& title = kAppTitle) override {
        record({QStringLiteral("yesNo"), text, title, {}});
        // Looked at only after record() returns, so an answer that onShow pushes still counts for
        // this prompt.
        if (yesNoAnswers.empty())
            return false;
        const bool answer = yesNoAnswers.front();
        yesNoAnswers.pop_front();
        return answer;
    }
    QString input(const QString& prompt, const QString& title,
                  const QString& defaultText) override {
        record({QStringLiteral("input"), prompt, title, defaultText});
        return next(inputAnswers);
    }
    QString openFile(const QString& title, const QString& folder, const QString&,
                     const QString&) override {
        record({QStringLiteral("openFile"), folder, title, {}});
        return next(fileAnswers);
    }
    QString chooseFolder(const QString& title, const QString& folder) override {
        record({QStringLiteral("chooseFolder"), folder, title, {}});
        return next(fileAnswers);
    }
    QString saveFile(const QString& title, const QString& folder, const QString&,
                     const QString&) override {
        record({QStringLiteral("saveFile"), folder, title, {}});
        return next(fileAnswers);
    }

    [[nodiscard]] QStringList messages() const {
        QStringList texts;
        for (const Shown& s : shown) {
            if (s.kind == QLatin1String("message"))
                texts << s.text;
        }
        return texts;
    }
    [[nodiscard]] int count(const QString& kind) const {
        int n = 0;
        for (const Shown& s : shown)
            n += s.kind == kind ? 1 : 0;
        return n;
    }

private:
    // The hook gets the caller's object, not the element in the vector, so s stays valid when the
    // hook causes a further prompt and the vector grows. Such a nested prompt takes its answer
    // before the outer one.
    void record(const Shown& s) {
        shown.push_back(s);
        if (onShow)
            onShow(s);
    }
    // An empty queue is left as it is and gives a null QString, which callers see as empty text.
    static QString next(std::deque<QString>& answers) {
        if (answers.empty())
            return {};
        QString answer = answers.front();
        answers.pop_front();
        return answer;
    }
};

}  // namespace kadrix::test
