// kadrix-cli-doc: writes the manual pages and the shell completions the build
// installs, from the same table kadrix-cli's --help is made from.
#include "app/cli/CliManual.h"

#include <QCoreApplication>
#include <QFile>

#include <cstdio>

using namespace kadrix::cli;

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    // The program's own name is args[0], so the two expected arguments make 3.
    if (args.size() != 3) {
        std::fputs(
            "usage: kadrix-cli-doc "
            "cli-man|program-man|bash-completion|zsh-completion|fish-completion OUTPUT\n",
            stderr);
        return 2;
    }
    QString text;
    if (args[1] == QLatin1String("cli-man")) {
        text = cliManualPage();
    } else if (args[1] == QLatin1String("program-man")) {
        text = programManualPage();
    } else if (args[1] == QLatin1String("bash-completion")) {
        text = bashCompletion();
    } else if (args[1] == QLatin1String("zsh-completion")) {
        text = zshCompletion();
    } else if (args[1] == QLatin1String("fish-completion")) {
        text = fishCompletion();
    } else {
        // An unknown name is refused before the output is opened, so an existing file there keeps
        // its contents. Wrong usage exits with 2, a failed write with 1.
        std::fprintf(stderr, "kadrix-cli-doc: unknown text %s\n", qPrintable(args[1]));
        return 2;
    }
    QFile out(args[2]);
    // The length is compared in UTF-8 bytes, not characters. QFile buffers what it is given, so
    // the flush is needed to see an error such as a full disk; the destructor could not report it.
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        out.write(text.toUtf8()) != text.toUtf8().size() || !out.flush()) {
        std::fprintf(stderr, "kadrix-cli-doc: cannot write %s\n", qPrintable(args[2]));
        return 1;
    }
    return 0;
}
