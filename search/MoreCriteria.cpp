/*
 * Turns the extra search criteria into parts of a SearchRequest, keeps them as text entries
 * between uses, and words the outcome of a search. applyMoreCriteria checks each ticked criterion
 * before filling in its part and stops at the first unusable one with a message.
 * moreCriteriaEntries and moreCriteriaFrom are two halves of one format: they share key names,
 * date format and unit names, so a change to one needs the same change in the other. The remaining
 * functions give display names for volume tables and texts for a SearchResult.
 */
#include "search/MoreCriteria.h"

#include "search/NameCriteria.h"
#include "store/Database.h"
#include "volumes/VolumeList.h"

#include <QDateTime>
#include <QLocale>

#include <cmath>
#include <limits>

namespace kadrix {

namespace {

// Used both to write and to parse stored dates, so they do not depend on the user's locale.
const QString kDateFormat = QStringLiteral("yyyy-MM-dd");

// Indexed by SizeUnit and cast back from the index when read, so the order has to follow the
// enumerators. The names are also stored as entries, so renaming one makes older entries
// unreadable.
const char* const kUnitNames[] = {"bytes", "KB", "MB", "GB"};

// A size text in the unit, as the user's locale or plain digits write it;
// nothing for a text that is no size.
std::optional<std::int64_t> sizeInBytes(const QString& text, SizeUnit unit) {
    bool ok = false;
    // The locale goes first and plain notation is tried only if it refuses: with a German locale
    // "1,5" is read here, with an English one "1.5".
    double value = QLocale().toDouble(text.trimmed(), &ok);
    if (!ok)
        value = QLocale::c().toDouble(text.trimmed(), &ok);
    if (!ok || !std::isfinite(value) || value < 0)
        return std::nullopt;
    // Fractions are rounded to whole bytes: 1.5 KB gives 1536, and 0.3 KB (307.2) gives 307.
    const double bytes = std::round(value * double(sizeUnitBytes(unit)));
    // Stays just under 2^63, about 9.22e18, beyond which the cast to a 64-bit integer is
    // undefined.
    if (bytes >= 9.2e18)
        return std::nullopt;
    return std::int64_t(bytes);
}

// Asks Qt for the day's first moment in the zone instead of assuming 00:00, which a clock change
// can skip. For 2024-03-05 in UTC the result is 1709596800.
std::int64_t startOfDay(const QDate& date, const QTimeZone& zone) {
    return date.startOfDay(zone).toSecsSinceEpoch();
}

QString flag(bool on) {
    return on ? QStringLiteral("1") : QStringLiteral("0");
}

}  // namespace

std::int64_t sizeUnitBytes(SizeUnit unit) noexcept {
    switch (unit) {
        case SizeUnit::Bytes:
            return 1;
        case SizeUnit::KB:
            return 1024;
        case SizeUnit::MB:
            return 1024 * 1024;
        case SizeUnit::GB:
            // 2^30 still fits an int; a larger unit would need a 64-bit constant.
            return 1024 * 1024 * 1024;
    }
    // Reached only by a value outside the enumerators.
    return 1;
}

QString sizeUnitName(SizeUnit unit) {
    return QString::fromLatin1(kUnitNames[int(unit)]);
}

// The two size bounds count as one criterion, and regularExpression is left out because it only
// changes how the whole name is read. The volume has no flag of its own and counts when a table is
// named.
int MoreCriteria::countOn() const noexcept {
    return int(modifiedAfterChecked) + int(modifiedBeforeChecked) + int(wholeNameChecked) +
           int(foldersOnly) + int(sizeChecked) + int(detailsChecked) + int(!volumeTable.isEmpty());
}

// An empty return means success. Criteria are applied in order, so after a message the request may
// already hold the earlier ones and should not be run. The chosen volumeTable is not applied here.
QString applyMoreCriteria(const MoreCriteria& more, SearchRequest& request, const QTimeZone& zone) {
    if (more.modifiedAfterChecked) {
        if (!more.modifiedAfter.isValid())
            return QStringLiteral("Enter criteria for 'modified after'...");
        request.dates.newer = startOfDay(more.modifiedAfter, zone);
    }
    if (more.modifiedBeforeChecked) {
        if (!more.modifiedBefore.isValid())
            return QStringLiteral("Enter criteria for 'modified before'...");
        request.dates.older = startOfDay(more.modifiedBefore, zone);
    }
    if (more.wholeNameChecked) {
        if (more.wholeName.isEmpty())
            return QStringLiteral("Enter criteria for 'whole name'...");
        // The name fills either regex or glob, not both, and each is checked by its own rules
        // before it is stored.
        if (more.regularExpression) {
            if (const QString problem = regexProblem(more.wholeName); !problem.isEmpty())
                return QStringLiteral("The regular expression cannot be searched for: %1")
                    .arg(problem);
            request.names.regex = more.wholeName;
        } else {
            if (const QString problem = globProblem(more.wholeName); !problem.isEmpty())
                return QStringLiteral("The whole name cannot be searched for: %1").arg(problem);
            request.names.glob = more.wholeName;
        }
    }
    if (more.foldersOnly)
        request.names.kind = NameCriteria::Kind::FoldersOnly;
    if (more.sizeChecked) {
        // One bound is enough; the other stays unset and leaves that side open.
        const bool from = !more.sizeFrom.trimmed().isEmpty();
        const bool to = !more.sizeTo.trimmed().isEmpty();
        if (!from && !to)
            return QStringLiteral("Enter criteria for 'size from'...");
        const auto atLeast = from ? sizeInBytes(more.sizeFrom, more.sizeUnit) : std::nullopt;
        const auto atMost = to ? sizeInBytes(more.sizeTo, more.sizeUnit) : std::nullopt;
        // An empty field and an unreadable one both give nullopt, so from and to are needed to
        // tell them apart. "abc" in the first field is refused, an empty first field beside a
        // valid second one is not.
        if ((from && !atLeast) || (to && !atMost))
            return QStringLiteral("Enter the size as a number of %1...")
                .arg(sizeUnitName(more.sizeUnit));
        request.sizes.atLeast = atLeast;
        request.sizes.atMost = atMost;
    }
    if (more.detailsChecked) {
        // Blanks alone are refused, but the text is passed on exactly as typed.
        if (more.details.simplified().isEmpty())
            return QStringLiteral("Enter criteria for 'details'...");
        request.details.text = more.details;
    }
    return {};
}

// Values are written even when their criterion is off, so a text survives being unticked.
QList<std::pair<QString, QString>> moreCriteriaEntries(const MoreCriteria& more) {
    // An invalid date is written as an empty text, which parses back to an invalid date.
    const auto date = [](const QDate& d) {
        return d.isValid() ? d.toString(kDateFormat) : QString();
    };
    return {
        {QStringLiteral("ModifiedAfterOn"), flag(more.modifiedAfterChecked)},
        {QStringLiteral("ModifiedAfter"), date(more.modifiedAfter)},
        {QStringLiteral("ModifiedBeforeOn"), flag(more.modifiedBeforeChecked)},
        {QStringLiteral("ModifiedBefore"), date(more.modifiedBefore)},
        {QStringLiteral("WholeNameOn"), flag(more.wholeNameChecked)},
        {QStringLiteral("WholeName"), more.wholeName},
        {QStringLiteral("RegularExpression"), flag(more.regularExpression)},
        {QStringLiteral("FoldersOnly"), flag(more.foldersOnly)},
        {QStringLiteral("SizeOn"), flag(more.sizeChecked)},
        {QStringLiteral("SizeFrom"), more.sizeFrom},
        {QStringLiteral("SizeTo"), more.sizeTo},
        {QStringLiteral("SizeUnit"), sizeUnitName(more.sizeUnit)},
        {QStringLiteral("DetailsOn"), flag(more.detailsChecked)},
        {QStringLiteral("Details"), more.details},
        {QStringLiteral("Volume"), more.volumeTable},
    };
}

// Missing keys are no error: they read as an empty text, which means off for a flag and invalid
// for a date. Nothing is validated here; applyMoreCriteria does that when the criteria are used.
MoreCriteria moreCriteriaFrom(
    const std::function<std::optional<QString>(const QString& key)>& read) {
    MoreCriteria more;
    const auto text = [&](const char* key) { return read(QLatin1String(key)).value_or(QString()); };
    const auto on = [&](const char* key) { return text(key).trimmed() == QLatin1String("1"); };
    const auto date = [&](const char* key) { return QDate::fromString(text(key), kDateFormat); };
    more.modifiedAfterChecked = on("ModifiedAfterOn");
    more.modifiedAfter = date("ModifiedAfter");
    more.modifiedBeforeChecked = on("ModifiedBeforeOn");
    more.modifiedBefore = date("ModifiedBefore");
    more.wholeNameChecked = on("WholeNameOn");
    more.wholeName = text("WholeName");
    more.regularExpression = on("RegularExpression");
    more.foldersOnly = on("FoldersOnly");
    more.sizeChecked = on("SizeOn");
    more.sizeFrom = text("SizeFrom");
    more.sizeTo = text("SizeTo");
    const QString unit = text("SizeUnit");
    // An unknown or missing unit matches no name and leaves the default of MoreCriteria in place.
    // The bound has to equal the number of entries in kUnitNames.
    for (int i = 0; i < 4; ++i) {
        if (unit.compare(QLatin1String(kUnitNames[i]), Qt::CaseInsensitive) == 0)
            more.sizeUnit = SizeUnit(i);
    }
    more.detailsChecked = on("DetailsOn");
    more.details = text("Details");
    more.volumeTable = text("Volume");
    return more;
}

// Choices come in the order of tables, not of the index, and a table without an index entry is
// left out. Database errors are not caught here and reach the caller.
std::vector<VolumeChoice> volumeChoices(const QString& databasePath,
                                        const std::vector<QString>& tables, bool autoCap) {
    Database db = Database::openForReading(databasePath);
    const std::vector<VolumeListEntry> index = readVolumeIndex(db, autoCap);
    std::vector<VolumeChoice> choices;
    for (const QString& table : tables) {
        for (const VolumeListEntry& entry : index) {
            if (entry.tableName == table) {
                choices.push_back({table, entry.displayName});
                break;
            }
        }
    }
    return choices;
}

// An aborted search may have listed fewer hits than were counted, so both numbers are shown:
// "Search aborted by user: 40 of 250 listed, 3 volumes". Otherwise the text reads "250 found in 3
// volumes".
QString searchSummary(const SearchResult& result) {
    std::int64_t total = 0;
    for (const VolumeHits& v : result.volumes)
        total += v.count;
    const std::size_t volumes = result.volumes.size();
    const QString where = QStringLiteral("%1 %2").arg(volumes).arg(
        volumes == 1 ? QStringLiteral("volume") : QStringLiteral("volumes"));
    if (result.status == SearchResult::Status::Aborted)
        return QStringLiteral("Search aborted by user: %1 of %2 listed, %3")
            .arg(result.hitsReported)
            .arg(total)
            .arg(where);
    return QStringLiteral("%1 found in %2").arg(total).arg(where);
}

// One line per volume in the order of the result, without a line end after the last; empty when
// there are no volumes.
QString volumeCounts(const SearchResult& result) {
    QStringList lines;
    for (const VolumeHits& v : result.volumes)
        lines << QStringLiteral("%1: %2").arg(v.volumeName).arg(v.count);
    return lines.join(QLatin1Char('\n'));
}

}  // namespace kadrix
