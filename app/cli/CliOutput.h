#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <exception>
#include <optional>
#include <vector>

namespace kadrix::cli {

// Standard output and standard error, a line at a time in the locale's encoding.
void out(const QString& line);
void err(const QString& line);
// A failure line on standard error: "kadrix-cli: " and the text.
void fail(const QString& text);
// With --verbose: the failure's own text too (the engine's words and the
// statement), on a line of its own after the plain one. Nothing otherwise.
void setVerbose(bool verbose);
void failureDetail(const std::exception& error);

// Catalogued texts come from media. Every human-readable line spells them
// one way, the way the windows show names: printable text as it is, control
// characters, U+2028, U+2029 and bytes that are not UTF-8 as "\xHH" per
// byte, so a name cannot drive the terminal and no byte goes unseen.
[[nodiscard]] QString safe(QByteArrayView bytes);
[[nodiscard]] QString safe(const QString& text);
[[nodiscard]] inline QString safe(const QByteArray& bytes) {
    return safe(QByteArrayView(bytes));
}

// How a command prints its outcome: lines of text, one JSON document
// (--json), one JSON object per line (--jsonl), or the bare paths each
// ended by a NUL byte (--print0, -0).
enum class OutputForm { Text, Json, JsonLines, Print0 };
// The form the options given choose; throws UsageError when they name two.
[[nodiscard]] OutputForm outputFormOf(const QStringList& optionsGiven);
void setOutputForm(OutputForm form);
[[nodiscard]] OutputForm outputForm();
[[nodiscard]] inline bool jsonLines() {
    return outputForm() == OutputForm::JsonLines;
}
[[nodiscard]] inline bool print0() {
    return outputForm() == OutputForm::Print0;
}

// The version of the JSON documents' layout (docs/cli-json.md); every
// document and every --jsonl line carries it as "schema_version".
inline constexpr int kJsonSchemaVersion = 1;

// One JSON document on standard output with "schema_version": indented,
// or with --jsonl on a line of its own.
void printJson(const QJsonObject& document);
// One object of a stream on a line of its own, with "schema_version".
void printJsonLine(QJsonObject object);
// A path's exact bytes followed by a NUL byte, for xargs -0 and the like.
void printPath0(QByteArrayView path);

// A text of the medium for JSON: valid UTF-8 exactly (JSON escapes what it
// must; a leading byte order mark stays), otherwise in the display spelling
// of safe().
[[nodiscard]] QString jsonText(QByteArrayView bytes);
// "path" and, when the bytes are not valid UTF-8, "path_bytes": the exact
// bytes in base64, so that a script can open the file the name belongs to.
void insertPath(QJsonObject& object, QByteArrayView path);

// One catalogued entry as scripts get it: where it is, what it is, and the
// stored display text kept as "display".
struct EntryJson {
    QString volume;
    QByteArray path;  // real path inside the volume, "/" between names
    QByteArray name;  // with its extension
    QString extension;
    bool isDir = false;
    qint64 size = 0;
    QString description;
    QString display;
    std::optional<qint64> mtime;  // as "mtime" in ISO 8601, only when known
};
[[nodiscard]] QJsonObject entryJson(const EntryJson& e);

// A catalogue date as stored (month, day and year, two digits or the year in
// full, between the separator the locale of the catalogue used) in ISO 8601
// (yyyy-mm-dd); the text as it is when it is no such date.
[[nodiscard]] QString isoDate(const QString& stored);

// Seconds since 1970 as an ISO 8601 time in UTC ("2001-02-03T04:05:06Z").
[[nodiscard]] QString isoTime(std::int64_t secondsSince1970);

// A command's outcome: the JSON document, or the line of text.
void report(bool json, const QJsonObject& document, const QString& line);

// Columns as wide as their widest cell, two blanks apart; the columns listed
// in rightAligned are justified right. The first row is the heading.
void printTable(const std::vector<QStringList>& rows, const std::vector<int>& rightAligned);

}  // namespace kadrix::cli
