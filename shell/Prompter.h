#pragma once

#include <QString>

namespace kadrix {

// Everything the user sees that blocks goes through here, so that tests can
// answer it and record the exact texts. Titles default to the program's.
class Prompter {
public:
    static inline const QString kAppTitle = QStringLiteral("KadrixPro");

    virtual ~Prompter() = default;
    // A message box with OK alone and no icon.
    virtual void message(const QString& text, const QString& title = kAppTitle) = 0;
    // Yes/No box, no icon; true for Yes.
    virtual bool yesNo(const QString& text, const QString& title = kAppTitle) = 0;
    enum class Answer { Yes, No, Cancel };
    // Yes/No/Cancel box, no icon. Prompters that cannot offer Cancel ask yes or no.
    virtual Answer yesNoCancel(const QString& text, const QString& title = kAppTitle) {
        return yesNo(text, title) ? Answer::Yes : Answer::No;
    }
    // An input box; Cancel gives the empty text.
    virtual QString input(const QString& prompt, const QString& title,
                          const QString& defaultText) = 0;
    // File dialogs; the empty text means the user cancelled. filter in Qt form,
    // e.g. "Kadrix Database files (*.mdb)". saveFile never asks about an
    // existing file: a command that should ask before replacing one asks.
    virtual QString openFile(const QString& title, const QString& folder, const QString& filter,
                             const QString& defaultSuffix) = 0;
    virtual QString saveFile(const QString& title, const QString& folder, const QString& filter,
                             const QString& defaultSuffix) = 0;
    // A folder dialog; the empty text means the user cancelled. Prompters
    // that cannot show one (the command line) cancel.
    virtual QString chooseFolder(const QString& /*title*/, const QString& /*folder*/) { return {}; }
};

}  // namespace kadrix
