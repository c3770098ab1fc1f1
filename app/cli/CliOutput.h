#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <vector>

namespace kadrix::cli {

// Standard output and standard error, a line at a time in the locale's encoding.
void out(const QString& line);
void err(const QString& line);
// A failure line on standard error: "kadrix-cli: " and the text.
void fail(const QString& text);

// Catalogued texts come from media: control characters and bytes that are not
// UTF-8 are shown escaped, so a name cannot drive the terminal.
[[nodiscard]] QString safe(const QByteArray& bytes);
[[nodiscard]] QString safe(const QString& text);

// One indented JSON document on standard output.
void printJson(const QJsonObject& document);

// A command's outcome: the JSON document, or the line of text.
void report(bool json, const QJsonObject& document, const QString& line);

// Columns as wide as their widest cell, two blanks apart; the columns listed
// in rightAligned are justified right. The first row is the heading.
void printTable(const std::vector<QStringList>& rows, const std::vector<int>& rightAligned);

}  // namespace kadrix::cli
