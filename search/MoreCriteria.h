#pragma once

#include "search/SearchRun.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QTimeZone>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace kadrix {

// The unit of the search window's byte sizes, counted in 1024s (unlike the
// "mb" of the File Size criterion, which is 1,024,000 bytes).
enum class SizeUnit { Bytes, KB, MB, GB };

[[nodiscard]] std::int64_t sizeUnitBytes(SizeUnit unit) noexcept;
[[nodiscard]] QString sizeUnitName(SizeUnit unit);

// The search window's criteria beside its four, as the user left them: each
// is switched on by its own box and keeps its values when off.
struct MoreCriteria {
    bool modifiedAfterChecked = false;  // at or after the first second of the day
    QDate modifiedAfter;
    bool modifiedBeforeChecked = false;  // before the first second of the day
    QDate modifiedBefore;
    bool wholeNameChecked = false;  // the whole name, with its extension
    QString wholeName;
    bool regularExpression = false;  // off: the wildcards of the Filename criterion
    bool foldersOnly = false;
    bool sizeChecked = false;
    QString sizeFrom;  // either may be empty, not both
    QString sizeTo;
    SizeUnit sizeUnit = SizeUnit::KB;
    bool detailsChecked = false;  // photo and music details holding the text
    QString details;
    QString volumeTable;  // empty: the volumes the window was opened for

    // A criterion of these is switched on (the volume choice aside).
    [[nodiscard]] bool anyChecked() const noexcept {
        return modifiedAfterChecked || modifiedBeforeChecked || wholeNameChecked || foldersOnly ||
               sizeChecked || detailsChecked;
    }
    // How many of them narrow the search, the volume choice included.
    [[nodiscard]] int countOn() const noexcept;
};

// The checked criteria put into the request (dates in the zone of timeZone's
// days, the local one unless given); the message that stops the search when
// one of them cannot be searched for, empty when it may start.
[[nodiscard]] QString applyMoreCriteria(const MoreCriteria& more, SearchRequest& request,
                                        const QTimeZone& zone = QTimeZone::systemTimeZone());

// The values as key and value texts of the settings file, and read back from
// a reader of those keys (a missing or unreadable key keeps its default).
[[nodiscard]] QList<std::pair<QString, QString>> moreCriteriaEntries(const MoreCriteria& more);
[[nodiscard]] MoreCriteria moreCriteriaFrom(
    const std::function<std::optional<QString>(const QString& key)>& read);

// A volume the window offers to search alone: its table and its name as the
// volume list shows it.
struct VolumeChoice {
    QString tableName;
    QString displayName;
};

// The volumes of tables in that order with their names from the catalog at
// databasePath; a table without an Index row is left out. Throws DbError.
[[nodiscard]] std::vector<VolumeChoice> volumeChoices(const QString& databasePath,
                                                      const std::vector<QString>& tables,
                                                      bool autoCap);

// The run in one short line: "12 found in 2 volumes", or for an aborted run
// "Search aborted by user: 120 of 5000 listed, 2 volumes".
[[nodiscard]] QString searchSummary(const SearchResult& result);
// The count of each volume with hits, one "name: count" line each.
[[nodiscard]] QString volumeCounts(const SearchResult& result);

}  // namespace kadrix
