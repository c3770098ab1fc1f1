#include "app/cli/CliPrompter.h"

#include <cstdio>

namespace kadrix {

void CliPrompter::message(const QString& text, const QString&) {
    shown << text;
    std::fprintf(stderr, "kadrix-cli: %s\n", text.toLocal8Bit().constData());
}

// Commands that need a yes ask nothing: the user typed the command.
bool CliPrompter::yesNo(const QString& text, const QString&) {
    shown << text;
    return true;
}

QString CliPrompter::input(const QString& prompt, const QString&, const QString&) {
    shown << prompt;
    return inputAnswer.value_or(QString());
}

}  // namespace kadrix
