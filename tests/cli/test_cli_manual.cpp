// The manual pages and the completion say what --help says: both are made
// from the command table, so every command and option of the one is in the
// others.
#include "app/cli/CliCommandTable.h"
#include "app/cli/CliManual.h"

#include <QtTest>

using namespace kadrix::cli;

namespace {

// How a text reads once roff has set it.
QString roff(QString text) {
    // Backslashes go first: if hyphens were escaped first, the backslash of each new \- would
    // itself become \e. So a\b-c turns into a\eb\-c.
    return text.replace(QLatin1Char('\\'), QStringLiteral("\\e"))
        .replace(QLatin1Char('-'), QStringLiteral("\\-"));
}

}  // namespace

class TestCliManual : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Walks the command table once and looks for each entry in three generated texts. The entry's
    // name is the failure message, since a bare false would not tell which command or option is
    // absent.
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
            // One arg call fills the three places in a single pass, so a percent sign and digit
            // inside a description is not taken for a place. The full stop comes from the page,
            // not from the table.
            QVERIFY2(manual.contains(
                         QStringLiteral("\\fB%1\\fR \\fI%2\\fR\n%3.\n")
                             .arg(roff(name), roff(words), roff(QLatin1String(c.description)))),
                     c.name);
            // A bare name would also match inside a longer word, so it needs a space on both
            // sides, or a quote on one side where it opens or closes a word list.
            QVERIFY2(completion.contains(QStringLiteral(" %1 ").arg(name)) ||
                         completion.contains(QStringLiteral("\"%1 ").arg(name)) ||
                         completion.contains(QStringLiteral(" %1\"").arg(name)),
                     c.name);
            for (const OptionSpec& o : c.options) {
                const QString option = QStringLiteral("--") + QLatin1String(o.name);
                QVERIFY2(help.contains(option), o.name);
                // The command must have a branch of its own in the script; the option is then
                // looked for in the script as a whole.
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

    // Lines roff would take for requests are escaped.
    void noLineOfTheManualStartsARequestByAccident() {
        for (const QString& page : {cliManualPage(), programManualPage()}) {
            for (const QString& line : page.split(QLatin1Char('\n'))) {
                if (line.startsWith(QLatin1Char('.')))
                    QVERIFY2(QRegularExpression(QStringLiteral("^\\.(TH|SH|TP|PP|B) ?"))
                                 .match(line)
                                 .hasMatch(),
                             qPrintable(line));
                // roff reads an apostrophe in the first column as a control character too, just
                // like a full stop.
                QVERIFY2(!line.startsWith(QLatin1Char('\'')), qPrintable(line));
            }
        }
    }
};

QTEST_GUILESS_MAIN(TestCliManual)
#include "test_cli_manual.moc"
