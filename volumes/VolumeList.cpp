#include "volumes/VolumeList.h"

#include "shell/TextHelpers.h"
#include "store/CatalogSchema.h"
#include "store/IndexRow.h"

#include <QDate>

#include <algorithm>
#include <cmath>
#include <utility>

namespace kadrix {

namespace {

// Events run this often while the list is read and sorted: often enough for a
// responsive window, rarely enough to keep the sort's cost O(n log n).
constexpr std::int64_t kPumpEveryRows = 256;
constexpr std::int64_t kPumpEveryComparisons = 4096;

}  // namespace

QString autoCapName(const QString& name) {
    // Per code point, so a letter outside the BMP is cased whole.
    QList<uint> points = name.toUcs4();
    for (qsizetype i = 0; i < points.size(); ++i) {
        const char32_t c = points[i];
        if (i == 0 || points[i - 1] <= 64) {
            points[i] = QChar::toUpper(c);
        } else {
            points[i] = QChar::toLower(c);
        }
    }
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(points.constData()), points.size());
}

std::vector<VolumeListEntry> readVolumeIndex(Database& db, bool autoCap, Progress* progress) {
    std::vector<VolumeListEntry> out;
    std::int64_t row = 0;
    forEachIndexRow(db, [&](IndexRow&& r) {
        VolumeListEntry e;
        e.tableName = std::move(r.tableName);
        e.name = std::move(r.name);
        e.displayName = autoCap ? autoCapName(e.name) : e.name;
        e.date = QString::fromUtf8(r.date);
        e.size = r.size;
        e.free = r.free;
        e.dirs = r.dirs;
        e.files = r.files;
        e.volumetype = r.volumeType;
        out.push_back(std::move(e));
        if (progress && ++row % kPumpEveryRows == 0)
            progress->pumpEvents(1);
    });
    return out;
}

void sortVolumeList(std::vector<VolumeListEntry>& entries, Progress* progress) {
    // The exchange sort swaps only when the left name is strictly greater, so
    // equal names keep their read order: exactly what a stable sort by the
    // same key gives. The keys are upper-cased once, not per comparison.
    std::vector<std::pair<QString, std::size_t>> keys;
    keys.reserve(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        keys.emplace_back(entries[i].displayName.toUpper(), i);
    }
    std::int64_t comparisons = 0;
    std::stable_sort(keys.begin(), keys.end(), [&](const auto& a, const auto& b) {
        if (progress && ++comparisons % kPumpEveryComparisons == 0)
            progress->pumpEvents(1);
        return a.first < b.first;
    });
    std::vector<VolumeListEntry> sorted;
    sorted.reserve(entries.size());
    for (const auto& k : keys)
        sorted.push_back(std::move(entries[k.second]));
    entries = std::move(sorted);
}

std::vector<VolumeListEntry> loadVolumeList(Database& db, bool autoCap, Progress* progress) {
    std::vector<VolumeListEntry> entries = readVolumeIndex(db, autoCap, progress);
    sortVolumeList(entries, progress);
    return entries;
}

QString volumePictureKey(int volumetype, double size) {
    // A removable medium no larger than a floppy disk shows as one.
    if (volumetype == kDriveRemovable && size <= 2950000.0)
        return QStringLiteral("floppy");
    return driveTypeTexts(volumetype).pictureKey;
}

QString volumePictureKey(const VolumeListEntry& entry) {
    return volumePictureKey(entry.volumetype, entry.size);
}

QString volumeStatusDate(const QString& storedDate, const QLocale& locale) {
    // Month, day and year: three runs of digits, whatever separates them (the
    // separator is the one of the settings the volume was catalogued under).
    QList<QString> parts;
    QString current;
    for (QChar c : storedDate) {
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) {
            current += c;
        } else if (!current.isEmpty()) {
            parts.push_back(current);
            current.clear();
        }
    }
    if (!current.isEmpty())
        parts.push_back(current);
    if (parts.size() != 3 || parts[0].size() > 2 || parts[1].size() > 2)
        return storedDate;
    int year = parts[2].toInt();
    if (parts[2].size() <= 2) {
        year += year >= 80 ? 1900 : 2000;
    } else if (parts[2].size() != 4) {
        return storedDate;
    }
    const QDate date(year, parts[0].toInt(), parts[1].toInt());
    if (!date.isValid())
        return storedDate;
    const QString sep = dateSeparator(locale);
    return QString::number(date.month()) + sep + QString::number(date.day()) + sep +
           QString::number(date.year());
}

QString volumeStatusFree(double freeBytes, const QLocale& locale) {
    return formatSizeOneDecimal(freeBytes, locale) + QStringLiteral(" free");
}

int findVolumePosition(const std::vector<VolumeListEntry>& entries, const QString& tableName) {
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].tableName.compare(tableName, Qt::CaseInsensitive) == 0)
            return int(i);
    }
    return -1;
}

}  // namespace kadrix
