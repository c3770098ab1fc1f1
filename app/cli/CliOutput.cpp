#include "app/cli/CliOutput.h"

#include "contents/VolumeExport.h"

#include <QJsonDocument>

#include <algorithm>
#include <cstdio>

namespace kadrix::cli {

namespace {

void writeLine(const QString& line, std::FILE* stream) {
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

QString safe(const QByteArray& bytes) {
    return QString::fromUtf8(exportText(bytes));
}

QString safe(const QString& text) {
    return safe(text.toUtf8());
}

void printJson(const QJsonObject& document) {
    const QByteArray doc = QJsonDocument(document).toJson(QJsonDocument::Indented);
    std::fwrite(doc.constData(), 1, size_t(doc.size()), stdout);
}

void report(bool json, const QJsonObject& document, const QString& line) {
    if (json) {
        printJson(document);
    } else {
        out(line);
    }
}

void printTable(const std::vector<QStringList>& rows, const std::vector<int>& rightAligned) {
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
            line += right ? row[i].rightJustified(width[i]) : row[i].leftJustified(width[i]);
            if (i + 1 < row.size())
                line += QStringLiteral("  ");
        }
        out(line.trimmed());
    }
}

}  // namespace kadrix::cli
