/*
 * Carries what commands have to say to the terminal or to a script: text lines in the locale's
 * encoding, JSON, or paths ended by NUL. The output form and the verbose switch are plain
 * variables shared by the whole program, so they must be set before the first output that depends
 * on them. outputFormOf() only works out the form; once setOutputForm() has stored it, printJson()
 * follows it. Catalogued bytes go through safe() for readers and through jsonText() or
 * insertPath() for scripts.
 */
#include "app/cli/CliOutput.h"

#include "app/cli/CliCommand.h"
#include "contents/EntryPaths.h"

#include <QDate>
#include <QDateTime>

#include <QJsonDocument>
#include <QStringDecoder>

#include <algorithm>
#include <cstdio>

namespace kadrix::cli {

namespace {

void writeLine(const QString& line, std::FILE* stream) {
    // fputs stops at the first NUL, so a line must not contain one. The converted bytes live until
    // the call has returned.
    std::fputs((line + QLatin1Char('\n')).toLocal8Bit().constData(), stream);
}

}  // namespace

void out(const QString& line) {
    writeLine(line, stdout);
}

void err(const QString& line) {
    writeLine(line, stderr);
}

void fail(const QString& text) {
    err(QStringLiteral("kadrix-cli: %1").arg(text));
}

namespace {

bool g_verbose = false;

}  // namespace

void setVerbose(bool verbose) {
    g_verbose = verbose;
}

void failureDetail(const std::exception& error) {
    if (g_verbose)
        err(QStringLiteral("kadrix-cli: (%1)").arg(QString::fromUtf8(error.what())));
}

QString safe(QByteArrayView bytes) {
    return nameForDisplay(bytes);
}

QString safe(const QString& text) {
    return safe(QByteArrayView(text.toUtf8()));
}

namespace {

OutputForm g_form = OutputForm::Text;

}  // namespace

OutputForm outputFormOf(const QStringList& optionsGiven) {
    static constexpr std::pair<const char*, OutputForm> kForms[] = {
        {"json", OutputForm::Json},
        {"jsonl", OutputForm::JsonLines},
        {"print0", OutputForm::Print0},
    };
    OutputForm form = OutputForm::Text;
    QString chosen;
    // The table's order, not the order typed, decides the wording: --print0 with --json is
    // reported as "--json and --print0 exclude each other". The same option given twice is no
    // conflict, because each name is looked up once.
    for (const auto& [name, f] : kForms) {
        if (!optionsGiven.contains(QLatin1String(name)))
            continue;
        if (!chosen.isEmpty()) {
            throw UsageError(QStringLiteral("--%1 and --%2 exclude each other")
                                 .arg(chosen, QLatin1String(name))
                                 .toStdString());
        }
        chosen = QLatin1String(name);
        form = f;
    }
    return form;
}

void setOutputForm(OutputForm form) {
    g_form = form;
}

OutputForm outputForm() {
    return g_form;
}

namespace {

void writeOut(const QByteArray& bytes) {
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
}

QJsonObject versioned(QJsonObject object) {
    // insert() replaces a value already stored under this key, so the constant wins over a
    // caller's own number. The object is a copy, and the caller's document stays as it was.
    object.insert(QStringLiteral("schema_version"), kJsonSchemaVersion);
    return object;
}

}  // namespace

void printJson(const QJsonObject& document) {
    if (jsonLines()) {
        printJsonLine(document);
        return;
    }
    writeOut(QJsonDocument(versioned(document)).toJson(QJsonDocument::Indented));
}

void printJsonLine(QJsonObject object) {
    // Compact output escapes line breaks inside strings, so the newline added below is the only
    // one and a reader can split the stream on it.
    QByteArray line = QJsonDocument(versioned(std::move(object))).toJson(QJsonDocument::Compact);
    line += '\n';
    writeOut(line);
}

void printPath0(QByteArrayView path) {
    std::fwrite(path.data(), 1, size_t(path.size()), stdout);
    std::fputc('\0', stdout);
}

namespace {

// Valid UTF-8 as it is: QString::fromUtf8 would drop a name's leading byte
// order mark, and the name would no longer be the one on the medium.
QString exactText(QByteArrayView utf8) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    return decoder.decode(utf8);
}

}  // namespace

QString jsonText(QByteArrayView bytes) {
    return bytes.isValidUtf8() ? exactText(bytes) : safe(bytes);
}

void insertPath(QJsonObject& object, QByteArrayView path) {
    if (path.isValidUtf8()) {
        object.insert(QStringLiteral("path"), exactText(path));
        return;
    }
    // The display spelling cannot be turned back into the file's name reliably, hence the second
    // key. Its presence tells a script to use path_bytes in place of path.
    object.insert(QStringLiteral("path"), safe(path));
    object.insert(QStringLiteral("path_bytes"), QString::fromLatin1(path.toByteArray().toBase64()));
}

QJsonObject entryJson(const EntryJson& e) {
    QJsonObject o{{"volume", e.volume},  {"name", jsonText(e.name)}, {"extension", e.extension},
                  {"is_dir", e.isDir},   {"size", e.size},           {"description", e.description},
                  {"display", e.display}};
    insertPath(o, e.path);
    if (e.mtime)
        o.insert(QStringLiteral("mtime"), isoTime(*e.mtime));
    return o;
}

QString isoTime(std::int64_t secondsSince1970) {
    // Qt::UTC (not the UTC zone) writes the offset as "Z".
    return QDateTime::fromSecsSinceEpoch(secondsSince1970, Qt::UTC).toString(Qt::ISODate);
}

QString isoDate(const QString& stored) {
    // The separator is the one of the locale the catalogue was made in
    // ("/", ".", "-"): whatever stands after the first number.
    const QString text = stored.trimmed();
    // Finds the separator as the first character that is no digit. In "2/3/01" at stops at 1, and
    // splitting on "/" gives 2, 3 and 01, which ends as 2001-02-03.
    qsizetype at = 0;
    while (at < text.size() && text[at].isDigit())
        ++at;
    // Text that is empty, starts with something other than a digit or is digits throughout has no
    // separator to split on.
    if (at == 0 || at == text.size())
        return stored;
    const QStringList parts = text.split(text[at]);
    bool ok[3] = {false, false, false};
    if (parts.size() != 3)
        return stored;
    const int month = parts[0].toInt(&ok[0]);
    const int day = parts[1].toInt(&ok[1]);
    int year = parts[2].toInt(&ok[2]);
    if (!ok[0] || !ok[1] || !ok[2])
        return stored;
    // Two-digit years as the volume list reads them: 80-99 are 19xx, 00-79 20xx.
    if (parts[2].size() <= 2)
        year += year >= 80 ? 1900 : 2000;
    // QDate does the range check. The month is always taken first, so "31.12.99" asks for month
    // 31, is invalid and comes back unchanged.
    const QDate date(year, month, day);
    return date.isValid() ? date.toString(Qt::ISODate) : stored;
}

void report(bool json, const QJsonObject& document, const QString& line) {
    if (json) {
        printJson(document);
    } else {
        out(line);
    }
}

void printTable(const std::vector<QStringList>& rows, const std::vector<int>& rightAligned) {
    // The first pass measures and the second prints, since no row can be padded before all are
    // known. Rows may differ in length: width grows to the longest, and new columns start at 0.
    // Widths count QString's UTF-16 units.
    std::vector<int> width;
    for (const QStringList& row : rows) {
        width.resize(std::max(width.size(), size_t(row.size())), 0);
        for (int i = 0; i < row.size(); ++i)
            width[i] = std::max(width[i], int(row[i].size()));
    }
    for (const QStringList& row : rows) {
        QString line;
        for (int i = 0; i < row.size(); ++i) {
            const bool right =
                std::find(rightAligned.begin(), rightAligned.end(), i) != rightAligned.end();
            // With cells "ab" and "abcd" in a left-justified first column the width is 4, so "ab"
            // gets two blanks of padding and the next column starts after two more.
            line += right ? row[i].rightJustified(width[i]) : row[i].leftJustified(width[i]);
            if (i + 1 < row.size())
                line += QStringLiteral("  ");
        }
        out(line.trimmed());
    }
}

}  // namespace kadrix::cli
