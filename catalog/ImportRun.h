#pragma once

// The steps every import takes: its connection, its table, its end.
// Internal to the listing import.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QDateTime>
#include <QFile>
#include <QLocale>
#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>
#include "catalog/DriveWalker.h"
#include "catalog/LineReader.h"
#include "catalog/ListingFormat.h"
#include "catalog/ListingImport.h"
#include "catalog/MovedDescriptions.h"
#include "catalog/RowBuilder.h"
#include "catalog/TreeCount.h"
#include "shell/TextHelpers.h"
#include "store/CatalogSchema.h"
#include "store/ContentHashes.h"
#include "store/CrashPoint.h"
#include "store/Database.h"
#include "store/DescriptionTemp.h"
#include "store/IndexRow.h"
#include "store/NameIndex.h"
#include "store/Progress.h"
#include "store/RegularFile.h"
#include "store/StatementStop.h"
#include "store/VolumeRows.h"

namespace kadrix::importing {

class ListingLoader {
public:
    ListingLoader(LineReader& reader, RowBuilder& rows) : m_reader(reader), m_rows(rows) {}

    [[nodiscard]] Stop readHeader(ListingHeader& header) {
        Stop stop = readListingHeader(m_reader, header, m_bytesRead);
        m_lineNumber = 5;
        return stop;
    }

    [[nodiscard]] Stop readRoot() {
        QByteArrayView line;
        // The root line is left out of the bytes the progress shows read.
        if (!m_reader.next(line))
            return kNoRoot;
        ++m_lineNumber;
        const auto colon = listing::separatorColon(line);
        if (!colon || *colon != 3 || line[2] != '\\' ||
            !QChar::isLetter(char16_t(static_cast<unsigned char>(line[0])))) {
            return kNoRoot;
        }
        const auto size = leadingSize(line, *colon);
        if (!size)
            return malformed(
                m_lineNumber,
                QStringLiteral("%1 has a size that is not a number").arg(quoted(line)));
        m_rows.root(std::string_view(line.data(), 3),
                    listing::sizeUnknown(line, *colon) ? kUnknownSize : *size);
        return std::nullopt;
    }

    // The entry lines to the end of the file.
    [[nodiscard]] Stop readEntries(const QString& listingPath) {
        m_rows.startRows(m_bytesRead, m_reader.fileSize());
        QByteArrayView line;
        while (m_reader.next(line)) {
            ++m_lineNumber;
            const auto colon = listing::separatorColon(line);
            if (!colon)
                return malformed(m_lineNumber,
                                 QStringLiteral("%1 has no separator colon").arg(quoted(line)));
            const auto size = leadingSize(line, *colon);
            if (!size)
                return malformed(
                    m_lineNumber,
                    QStringLiteral("%1 has a size that is not a number").arg(quoted(line)));
            if (Stop stop = m_rows.entry(line.sliced(2, *colon - 2), *size,
                                         listing::sizeUnknown(line, *colon), line, m_lineNumber,
                                         line.size() + 1))
                return stop;
        }
        if (m_reader.error() != 0)
            return unreadable(listingPath, m_reader.error());
        if (m_reader.lineTooLong())
            return unreadable(
                listingPath,
                QStringLiteral("a line is longer than %1 bytes").arg(LineReader::kLineLimit));
        return std::nullopt;
    }

private:
    LineReader& m_reader;
    RowBuilder& m_rows;
    std::int64_t m_lineNumber = 0;
    std::int64_t m_bytesRead = 0;
};

// The volume's Index row from the header and the counts.
inline void insertVolumeIndexRow(Database& db, const ImportRequest& request,
                                 const ListingHeader& header, std::int64_t folders,
                                 std::int64_t files) {
    IndexRow row;
    row.tableName = request.tableName;
    row.name = QString::fromUtf8(listing::unescaped(header.name));
    row.date = header.date;
    row.size = header.total;
    row.free = header.free;
    row.used = header.used;
    row.dirs = folders;
    row.files = files;
    row.volumeType = request.volumeType;
    row.version = request.versionNumber;
    insertIndexRow(db, row);
}

inline ImportResult failedImport(const QString& message) {
    ImportResult result;
    result.status = RunStatus::Failed;
    result.message = message;
    return result;
}

inline ImportResult engineFailure(const QString& reason) {
    return failedImport(
        QStringLiteral("The catalog database could not be changed: %1").arg(reason));
}

// The import's own connection: the rows are written once, into the file
// (rollback journal), by this thread alone, and the index sorts use a few
// threads. A catalog another handle keeps in write-ahead mode stays so.
inline Database openForImport(const QString& path) {
    Database::OpenOptions options;
    options.rollbackJournal = true;
    options.singleThread = true;
    Database db = Database::open(path, options);
    // A larger page cache makes building the indexes of a big volume cheap.
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    VolumeRows::tuneForBulkImport(db, std::min(4u, cores));
    return db;
}

// Phases 1 and 2: the previous catalogue's descriptions (emptying
// Description Temp), then the new table in place of the old one.
inline std::optional<DescriptionLookup> prepareVolumeTable(Database& db,
                                                           const ImportRequest& request,
                                                           Progress& progress) {
    const QString& t = request.tableName;
    std::optional<DescriptionLookup> saved;
    if (request.carry) {
        progress.setCaption(QStringLiteral("Creating Descriptions lookup..."));
        progress.pumpEvents(1);
        DescriptionTemp::clear(db);
        if (db.tableExists(t))
            saved.emplace(db, t);
    }
    progress.setCaption(QStringLiteral("Creating database..."));
    progress.pumpEvents(1);
    DropVolume(db, t);
    // DropVolume passes over its failures; an old table still there (a full
    // disk refused its removal) ends the import with that failure, not with
    // the new table's "already exists".
    if (db.tableExists(t)) {
        const QString why = db.lastIgnoredFailure();
        throw DbError("the old table \"" + t.toStdString() + "\" could not be removed", 0,
                      why.isEmpty()
                          ? QStringLiteral("the old table of the volume could not be removed")
                          : why);
    }
    createVolumeTable(db, t);
    crashPoint("import-table-replaced");
    return saved;
}

inline ImportResult abortedImport() {
    ImportResult result;
    result.status = RunStatus::Aborted;
    return result;
}

// After the rows: the indexes over them, the Index row, the descriptions no
// entry used (into Description Temp, and to wait in Orphan Descriptions); then the commit, unless
// `abortBeforeCommit` says an abort came first.
[[nodiscard]] inline ImportResult finishImport(Database& db, Transaction& tx,
                                               const ImportRequest& request,
                                               const ListingHeader& header, const RowBuilder& rows,
                                               std::optional<DescriptionLookup>& saved,
                                               const std::function<bool()>& abortBeforeCommit) {
    crashPoint("import-rows-inserted");
    createVolumeIndexes(db, request.tableName);
    insertVolumeIndexRow(db, request, header, rows.folders(), rows.files());
    if (request.identity)
        VolumeIdentity::store(db, *request.identity);
    std::int64_t followed = 0;
    std::int64_t leftInTemp = 0;
    if (saved) {
        if (request.follow)
            followed = saved->followMoved(db, request.tableName);
        leftInTemp = saved->storeUnused(db);
        const std::int64_t since = request.now.isValid() ? request.now.toSecsSinceEpoch()
                                                         : QDateTime::currentSecsSinceEpoch();
        (void)saved->keepUnused(db, request.tableName, since);
    }
    rows.sink().names().write(db, request.tableName);
    const bool hashesKept = ContentHashes::exist(db);
    crashPoint("import-before-commit");
    // The transaction rolls back and the old catalogue stays.
    if (abortBeforeCommit())
        return abortedImport();
    tx.commit();
    crashPoint("import-committed");
    ImportResult result;
    result.folders = rows.folders();
    result.files = rows.files();
    result.followed = followed;
    result.leftInTemp = leftInTemp;
    result.hashesKept = hashesKept;
    return result;
}

// Runs an import: a refused table name or an engine failure ends it as failed
// (its transaction rolled back), and the listing goes once it completed.
// What becomes of the listing file when an import ends other than completed.
enum class AbortedListing { Stays, Removed };

template <class Body>
inline ImportResult runImport(const ImportRequest& request, Body&& body,
                              AbortedListing aborted = AbortedListing::Stays) {
    const QString& t = request.tableName;
    if (isReservedTableName(t))
        return failedImport(QStringLiteral("\"%1\" cannot name a volume table.").arg(t));
    ImportResult result;
    try {
        result = body();
    } catch (const DbError& e) {
        // A statement the abort stopped: its transaction is rolled back.
        if (stoppedOnRequest(e))
            return abortedImport();
        return engineFailure(plainMessage(e));
    } catch (const std::exception& e) {
        return engineFailure(plainMessage(e));
    }
    if (result.status == RunStatus::Completed ||
        (result.status == RunStatus::Aborted && aborted == AbortedListing::Removed))
        QFile::remove(request.listingPath);
    return result;
}

// The walker's batches on their way to the importing thread: a bounded
// queue, so memory follows the queue and the walk's depth, not the tree.

}  // namespace kadrix::importing
