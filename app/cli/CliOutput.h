#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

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

// Catalogued texts come from media: control characters and bytes that are not
// UTF-8 are shown escaped, so a name cannot drive the terminal.
[[nodiscard]] QString safe(const QByteArray& bytes);
[[nodiscard]] QString safe(const QString& text);

// One indented JSON document on standard output.
void printJson(const QJsonObject& document);

// One catalogued entry as scripts get it: where it is, what it is, and the
// stored display text kept as "display".
struct EntryJson {
    QString volume;
    QString path;  // real path inside the volume, "/" between names
    QString name;  // with its extension
    QString extension;
    bool isDir = false;
    qint64 size = 0;
    QString description;
    QString display;
    std::optional<qint64> mtime;  // as "mtime" in ISO 8601, only when known
};
[[nodiscard]] QJsonObject entryJson(const EntryJson& e);

// A catalogue date as stored (mm/dd/yy, or with the year in full) in ISO 8601
// (yyyy-mm-dd); the text as it is when it is no such date.
[[nodiscard]] QString isoDate(const QString& stored);

// Seconds since 1970 as an ISO 8601 time in UTC ("2001-02-03T04:05:06Z").
[[nodiscard]] QString isoTime(qint64 secondsSince1970);

// A command's outcome: the JSON document, or the line of text.
void report(bool json, const QJsonObject& document, const QString& line);

// Columns as wide as their widest cell, two blanks apart; the columns listed
// in rightAligned are justified right. The first row is the heading.
void printTable(const std::vector<QStringList>& rows, const std::vector<int>& rightAligned);

}  // namespace kadrix::cli
