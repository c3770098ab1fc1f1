#pragma once

#include "shell/Prompter.h"

#include <QStringList>

#include <optional>

namespace kadrix {

// The command line cannot ask: an input box takes the answer given in
// advance (or Cancel), messages go to standard error, and the texts shown are
// kept so the command can tell what happened.
class CliPrompter : public Prompter {
public:
    std::optional<QString> inputAnswer;
    QStringList shown;

    void message(const QString& text, const QString& title = kAppTitle) override;
    bool yesNo(const QString& text, const QString& title = kAppTitle) override;
    QString input(const QString& prompt, const QString& title, const QString& defaultText) override;
    QString openFile(const QString&, const QString&, const QString&, const QString&) override {
        return {};
    }
    QString saveFile(const QString&, const QString&, const QString&, const QString&) override {
        return {};
    }
};

}  // namespace kadrix
