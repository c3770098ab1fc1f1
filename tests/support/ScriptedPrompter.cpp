/*
 * Plays a script to the program's prompts: a call is first appended to shown, then takes its
 * answer from the front of a queue the test filled. Yes/no, yes/no/cancel and typed answers have a
 * queue each, while the three file and folder dialogs share one, so a test queues paths in the
 * order the dialogs open. The query methods filter shown by kind afterwards.
 */
#include "tests/support/ScriptedPrompter.h"

namespace kadrix::test {

namespace {

const QString kMessage = QStringLiteral("message");
const QString kInput = QStringLiteral("input");

// An empty queue yields a null QString, which stands for a cancelled box; the front is copied out
// before the pop destroys it.
QString next(std::deque<QString>& answers) {
    if (answers.empty())
        return {};
    QString answer = answers.front();
    answers.pop_front();
    return answer;
}

}  // namespace

void ScriptedPrompter::message(const QString& text, const QString& title) {
    record({kMessage, text, title, {}});
}

bool ScriptedPrompter::yesNo(const QString& text, const QString& title) {
    record({QStringLiteral("yesNo"), text, title, {}});
    // Recording comes before this test, so an answer that onShow queues is still taken for the
    // prompt being shown.
    if (yesNoAnswers.empty())
        return false;
    const bool answer = yesNoAnswers.front();
    yesNoAnswers.pop_front();
    return answer;
}

Prompter::Answer ScriptedPrompter::yesNoCancel(const QString& text, const QString& title) {
    record({QStringLiteral("yesNoCancel"), text, title, {}});
    if (yesNoCancelAnswers.empty())
        return Answer::Cancel;
    const Answer answer = yesNoCancelAnswers.front();
    yesNoCancelAnswers.pop_front();
    return answer;
}

QString ScriptedPrompter::input(const QString& prompt, const QString& title,
                                const QString& defaultText) {
    record({kInput, prompt, title, defaultText});
    return next(inputAnswers);
}

QString ScriptedPrompter::openFile(const QString& title, const QString& folder, const QString&,
                                   const QString&) {
    record({QStringLiteral("openFile"), folder, title, {}});
    return next(fileAnswers);
}

QString ScriptedPrompter::chooseFolder(const QString& title, const QString& folder) {
    record({QStringLiteral("chooseFolder"), folder, title, {}});
    return next(fileAnswers);
}

QString ScriptedPrompter::saveFile(const QString& title, const QString& folder, const QString&,
                                   const QString&) {
    record({QStringLiteral("saveFile"), folder, title, {}});
    return next(fileAnswers);
}

QStringList ScriptedPrompter::messages() const {
    return ofMessages(&Shown::text);
}

QStringList ScriptedPrompter::titles() const {
    return ofMessages(&Shown::title);
}

std::vector<ScriptedPrompter::Shown> ScriptedPrompter::inputs() const {
    std::vector<Shown> boxes;
    for (const Shown& s : shown) {
        if (s.kind == kInput)
            boxes.push_back(s);
    }
    return boxes;
}

int ScriptedPrompter::count(const QString& kind) const {
    int n = 0;
    for (const Shown& s : shown)
        n += s.kind == kind ? 1 : 0;
    return n;
}

// The member pointer picks the field, so messages() and titles() share one filter and their lists
// match index by index.
QStringList ScriptedPrompter::ofMessages(QString Shown::*field) const {
    QStringList texts;
    for (const Shown& s : shown) {
        if (s.kind == kMessage)
            texts << s.*field;
    }
    return texts;
}

void ScriptedPrompter::record(const Shown& s) {
    // The entry is stored before the hook runs, so onShow already finds it in shown.
    shown.push_back(s);
    if (onShow)
        onShow(s);
}

}  // namespace kadrix::test
