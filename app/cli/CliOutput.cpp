#include "app/cli/CliOutput.h"

#include "contents/VolumeExport.h"

#include <QDate>
#include <QDateTime>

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

QJsonObject entryJson(const EntryJson& e) {
    QJsonObject o{{"volume", e.volume},           {"path", e.path},      {"name", e.name},
                  {"extension", e.extension},     {"is_dir", e.isDir},   {"size", e.size},
                  {"description", e.description}, {"display", e.display}};
    if (e.mtime)
        o.insert(QStringLiteral("mtime"), isoTime(*e.mtime));
    return o;
}

QString isoTime(qint64 secondsSince1970) {
    // Qt::UTC (not the UTC zone) writes the offset as "Z".
    return QDateTime::fromSecsSinceEpoch(secondsSince1970, Qt::UTC).toString(Qt::ISODate);
}

QString isoDate(const QString& stored) {
    const QStringList parts = stored.trimmed().split(QLatin1Char('/'));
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
