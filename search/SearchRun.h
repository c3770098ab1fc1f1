#pragma once

#include "search/NameCriteria.h"
#include "search/SearchCondition.h"
#include "search/SearchCriteria.h"
#include "shell/Prompter.h"
#include "store/Database.h"
#include "store/Progress.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace kadrix {

// One entry that satisfied the condition, with the columns the search reads.
using SearchHit = HitRow;

// The hits of one volume, in listing order (ascending INDEXKEY).
struct VolumeHits {
    QString tableName;
    QString volumeName;           // the Index row's name, as stored
    std::int64_t count = 0;       // hits counted before they were reported
    std::vector<SearchHit> hits;  // those reported: all of them unless aborted
};

// Takes the hits volume by volume as they are read, so that a consumer can
// write them out at once instead of holding them all. A call that returns
// false is the sink's last (the consumer has all it wants, or its output is
// gone): the run ends there, Completed with stoppedByConsumer set, unless it
// writes a result file, which it then completes without the sink.
class HitSink {
public:
    virtual ~HitSink() = default;
    // With SearchOptions::countFirst: every volume has been counted (no hit
    // is read yet) and total hits are coming, unless an abort ends the run
    // first (then no other call follows).
    [[nodiscard]] virtual bool volumesCounted(std::int64_t total) {
        (void)total;
        return true;
    }
    // A volume with at least one hit: its table, name and count (hits empty).
    [[nodiscard]] virtual bool beginVolume(const VolumeHits& volume) = 0;
    [[nodiscard]] virtual bool hit(const SearchHit& hit) = 0;
    // After the volume's last hit, or the last one read before an abort.
    [[nodiscard]] virtual bool endVolume() { return true; }
};

struct SearchOptions {
    // The rich-text result (search.txt); empty writes none.
    QString resultFile;
    // header.rtf beside the program; read only when a result file is written.
    QString headerFile;
    // Keep every hit in the result (the command line prints them); off, only
    // the counts of each volume are kept.
    bool collectHits = true;
    // Worker threads that scan the next volumes while the run writes hits
    // (each with a connection of its own); -1 picks up to four, 0 scans
    // every volume on the caller's connection.
    int threads = -1;
    // Where the hits go as they are read, instead of into the result (whose
    // volumes then keep only their counts). Not owned.
    HitSink* sink = nullptr;
    // Every volume counted before the first hit is read, for a consumer that
    // writes the total ahead of the hits. The keys of every volume are then
    // held until their volume is read.
    bool countFirst = false;
};

// Why a search request may not start: a name criterion that cannot be
// searched for, or one of the four criteria (whose message the prompter has
// shown). None when it may start.
enum class SearchRefusal { None, CaseWithoutRegex, InvalidRegex, EmptyGlob, InvalidGlob, Criteria };

struct SearchResult {
    enum class Status { Completed, Aborted, Failed, Refused };
    Status status = Status::Completed;
    SearchRefusal refusal = SearchRefusal::None;  // for Refused
    QString error;                                // for Failed: what went wrong, naming the file
    // Volumes with at least one hit, in the order searched.
    std::vector<VolumeHits> volumes;
    std::int64_t hitsReported = 0;
    bool resultFileWritten = false;
    // The sink ended the run before its end.
    bool stoppedByConsumer = false;
    // A one-volume search whose position names no volume of the list (or
    // whose Index row is gone): nothing was searched, and the result says so
    // instead of reporting that nothing matched.
    bool scopeMissing = false;

    [[nodiscard]] bool failed() const noexcept { return status == Status::Failed; }
    [[nodiscard]] bool found() const noexcept { return !volumes.empty(); }
};

// The search run over an already validated condition. volumeTables is the
// volume list in its order (VolumeTables); searchScope -1 (any negative)
// searches every position, 0 or more that position alone (a position outside
// the list searches nothing). Volume by volume: the Index row gives the name,
// one filtering query gives the keys of the hits, counted before any is
// written, and each hit's row is then read by its key; the caption shows "Now searching NAME" and
// then the share done per hit, events run once per volume and once per hit,
// and an abort is honoured before the next hit is written (the abort flag is
// then cleared). A volume whose table is missing or cannot be read
// contributes nothing. With a result file set, the file is written as the
// search goes and put in place at the end; a header that cannot be read or a
// result that cannot be written makes the run Failed and leaves any earlier
// result file as it was. Workers read the committed state of the file that
// db names, so the caller's own connection holds no open write transaction.
[[nodiscard]] SearchResult runSearch(Database& db, const std::vector<QString>& volumeTables,
                                     int searchScope, const SearchCondition& condition,
                                     const SearchOptions& options, Progress& progress);

// The same on a connection of its own to the catalog database at path,
// released at the end. A database that cannot be opened makes the run Failed.
[[nodiscard]] SearchResult runSearch(const QString& databasePath,
                                     const std::vector<QString>& volumeTables, int searchScope,
                                     const SearchCondition& condition, const SearchOptions& options,
                                     Progress& progress);

// One search as the search window and the command line ask for it.
struct SearchRequest {
    QString databasePath;
    SearchCriteria criteria;  // the search window's four
    NameCriteria names;       // beside them: whole names, files or folders alone
    DateCriteria dates;       // beside them: modification times
    SizeCriteria sizes;       // beside them: sizes in bytes
    DetailsCriteria details;  // beside them: photo and music details
    // The volume list in its order; without it the list is loaded in its
    // display order (autoCap decides that order, as in the main window).
    std::optional<std::vector<QString>> volumeTables;
    bool autoCap = false;
    // -1 (any negative) searches every position, 0 or more that position alone.
    int scope = -1;
    SearchOptions options;
};

// Whether the request may start, checked in order: the name criteria, then
// the four criteria unless only the others are given (the four's message is
// shown through the prompter).
[[nodiscard]] SearchRefusal checkSearchRequest(const SearchRequest& request, Prompter& prompter,
                                               const QLocale& locale = QLocale());

// The search command: checks the request (a refused one is Refused and
// searches nothing), builds its condition and runs it over the catalog
// database at the request's path on a connection of its own.
[[nodiscard]] SearchResult searchCatalog(const SearchRequest& request, Prompter& prompter,
                                         Progress& progress);

// "100 / (count / k)" as a whole number, the share shown after hit k.
[[nodiscard]] int searchPercent(std::int64_t hit, std::int64_t count);

}  // namespace kadrix
