#pragma once

#include "shell/Prompter.h"

namespace kadrix {

// The program's prompts: Qt message boxes without icons, input boxes and file
// dialogs, each over the window that is active at the time.
class QtPrompter : public Prompter {
public:
    void message(const QString& text, const QString& title = kAppTitle) override;
    bool yesNo(const QString& text, const QString& title = kAppTitle) override;
    Answer yesNoCancel(const QString& text, const QString& title = kAppTitle) override;
    QString input(const QString& prompt, const QString& title, const QString& defaultText) override;
    QString openFile(const QString& title, const QString& folder, const QString& filter,
                     const QString& defaultSuffix) override;
    QString chooseFolder(const QString& title, const QString& folder) override;
    QString saveFile(const QString& title, const QString& folder, const QString& filter,
                     const QString& defaultSuffix) override;
};

}  // namespace kadrix
