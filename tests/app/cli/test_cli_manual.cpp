// The manual pages and the completion say what --help says: both are made
// from the command table, so every command and option of the one is in the
// others.
#include "app/cli/CliCommandTable.h"
#include "app/cli/CliManual.h"

#include <QProcess>
#include <QtTest>

using namespace kadrix::cli;

namespace {

// How a text reads once roff has set it.
QString roff(QString text) {
    return text.replace(QLatin1Char('\\'), QStringLiteral("\\e"))
        .replace(QLatin1Char('-'), QStringLiteral("\\-"));
}

}  // namespace

class TestCliManual : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void everyCommandIsInTheHelpTheManualAndTheCompletion() {
        const QString help = usageText();
        const QString manual = cliManualPage();
        const QString completion = bashCompletion();
        QVERIFY(manual.startsWith(QStringLiteral(".TH KADRIX-CLI 1 ")));
        QVERIFY(manual.contains(QStringLiteral("Kadrix Pro Version 1.01")));
        for (const CommandSpec& c : commandTable()) {
            const QString name = QLatin1String(c.name);
            const QString words = commandSynopsis(c).join(QLatin1Char(' '));
            QVERIFY2(help.contains(QLatin1String(c.description)), c.name);
            QVERIFY2(manual.contains(
                         QStringLiteral("\\fB%1\\fR \\fI%2\\fR\n%3.\n")
                             .arg(roff(name), roff(words), roff(QLatin1String(c.description)))),
                     c.name);
            QVERIFY2(completion.contains(QStringLiteral(" %1 ").arg(name)) ||
                         completion.contains(QStringLiteral("\"%1 ").arg(name)) ||
                         completion.contains(QStringLiteral(" %1\"").arg(name)),
                     c.name);
            for (const OptionSpec& o : c.options) {
                const QString option = QStringLiteral("--") + QLatin1String(o.name);
                QVERIFY2(help.contains(option), o.name);
                QVERIFY2(completion.contains(QStringLiteral("%1) own=\"").arg(name)) &&
                             completion.contains(option),
                         o.name);
            }
        }
        for (const OptionSpec& o : commonOptions()) {
            QVERIFY2(manual.contains(
                         QStringLiteral(".B %1\n%2.\n")
                             .arg(roff(optionSynopsis(o)), roff(QLatin1String(o.description)))),
                     o.name);
        }
        // The notes of --help are the manual's sections.
        QVERIFY(help.contains(QStringLiteral("~/.local/share/kadrix")));
        QVERIFY(manual.contains(QStringLiteral(".SH FILES\nThe catalog database Kadrix.mdb")));
        QVERIFY(manual.contains(QStringLiteral("$XDG_DATA_HOME/kadrix")));
        QVERIFY(programManualPage().contains(QStringLiteral("~/.local/share/kadrix")));
    }

    // help COMMAND and the manual page say, for every option of every
    // command, what it does and what its value takes, and show the command's
    // examples.
    void everyOptionIsExplainedWithWhatItTakes() {
        const QString manual = cliManualPage();
        for (const CommandSpec& c : commandTable()) {
            const QString help = commandHelpText(c);
            const QString flat = QString(help).replace(QRegularExpression(QStringLiteral("\\s+")),
                                                       QStringLiteral(" "));
            QVERIFY2(!c.examples.empty(), c.name);
            for (const OptionSpec& o : c.options) {
                QVERIFY2(qstrlen(o.description) > 0, o.name);
                QVERIFY2(flat.contains(QLatin1String(o.description)), o.name);
                QVERIFY2(manual.contains(roff(QLatin1String(o.description))), o.name);
                if (o.valueName == nullptr)
                    continue;
                // A value option says what its value may be: in words or as
                // its value list.
                QVERIFY2(qstrlen(o.takes) > 0 || !o.valueChoices.empty(), o.name);
                QVERIFY2(flat.contains(optionTakes(o)), o.name);
                QVERIFY2(manual.contains(roff(optionTakes(o))), o.name);
                for (const char* choice : o.valueChoices)
                    QVERIFY2(flat.contains(QLatin1String(choice)), choice);
            }
            for (const ExampleSpec& e : c.examples) {
                QVERIFY2(help.contains(exampleLine(e) + QLatin1Char('\n')), e.line);
                QVERIFY2(
                    manual.contains(QStringLiteral("\\fB%1\\fR\n%2.\n")
                                        .arg(roff(exampleLine(e)), roff(QLatin1String(e.says)))),
                    e.line);
            }
        }
        QVERIFY(manual.contains(QStringLiteral("\n.SH EXAMPLES\n")));
        // A folder that claims another volume: the rule and both ways on.
        QVERIFY(manual.contains(QStringLiteral("\n.SH VOLUME MARKERS\ncatalog knows a folder")));
        QVERIFY(manual.contains(QStringLiteral("With \\-\\-replace the folder")));
        QVERIFY(manual.contains(QStringLiteral("with \\-\\-new\\-id \\-\\-name NAME it")));
    }

    // Each example is a command line the command takes: its own command word,
    // its options and the common ones, a value after each value option, and
    // a choice of the value list where there is one.
    void everyExampleFitsItsCommand() {
        for (const CommandSpec& c : commandTable()) {
            for (const ExampleSpec& e : c.examples) {
                const QStringList words = QProcess::splitCommand(
                    // splitCommand drops an empty argument; the test counts it.
                    QString::fromLatin1(e.line).replace(QStringLiteral("\"\""),
                                                        QStringLiteral("EMPTY")));
                int arguments = 0;
                bool seenCommand = false;
                for (int i = 0; i < words.size(); ++i) {
                    const QString& w = words[i];
                    if (!w.startsWith(QStringLiteral("--"))) {
                        if (!seenCommand) {
                            QCOMPARE(w, QLatin1String(c.name));
                            seenCommand = true;
                        } else if (w != QLatin1String("-r")) {
                            ++arguments;
                        }
                        continue;
                    }
                    const OptionSpec* option = nullptr;
                    for (const auto* options : {&c.options, &commonOptions()}) {
                        for (const OptionSpec& o : *options) {
                            if (w.mid(2) == QLatin1String(o.name))
                                option = &o;
                        }
                    }
                    QVERIFY2(option != nullptr, qPrintable(w));
                    if (option->valueName == nullptr)
                        continue;
                    QVERIFY2(i + 1 < words.size(), qPrintable(w));
                    const QString value = words[++i];
                    if (!option->valueChoices.empty()) {
                        QStringList choices;
                        for (const char* choice : option->valueChoices)
                            choices << QLatin1String(choice);
                        QVERIFY2(choices.contains(value), qPrintable(value));
                    }
                }
                QVERIFY2(seenCommand, e.line);
                int required = 0;
                for (const ArgumentSpec& a : c.arguments)
                    required += a.optional ? 0 : 1;
                QVERIFY2(arguments >= required && arguments <= int(c.arguments.size()), e.line);
            }
        }
    }

    // Lines roff would take for requests are escaped.
    void noLineOfTheManualStartsARequestByAccident() {
        for (const QString& page : {cliManualPage(), programManualPage()}) {
            for (const QString& line : page.split(QLatin1Char('\n'))) {
                if (line.startsWith(QLatin1Char('.')))
                    QVERIFY2(QRegularExpression(QStringLiteral("^\\.(TH|SH|TP|PP|RS|RE|br|B) ?"))
                                 .match(line)
                                 .hasMatch(),
                             qPrintable(line));
                QVERIFY2(!line.startsWith(QLatin1Char('\'')), qPrintable(line));
            }
        }
    }
};

QTEST_GUILESS_MAIN(TestCliManual)
#include "test_cli_manual.moc"
