/*
 * Builds a synthetic SQLite catalog from a CatalogSize and tells whether an existing one can be
 * reused. A caller takes a path, asks catalogComplete(), and calls generate() if the answer is no;
 * generate() deletes whatever lies at the path and starts afresh. All volumes go into one
 * transaction in ascending order, each with its rows, indexes, Index row and name index. The check
 * relies on that order and on the table names vol0, vol1 and so on, so the two functions must
 * change together.
 */
#pragma once

// The generated catalog the search benchmarks share: volume by volume a root,
// then folders of the root each holding files; one file name in about 500
// holds the word "report". Built under /tmp, with the name index the import
// writes, and reused while complete.

#include "bench/BenchSupport.h"
#include "shell/TextHelpers.h"
#include "store/CatalogSchema.h"
#include "store/Database.h"
#include "store/IndexRow.h"
#include "store/NameIndex.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace kadrix::bench {

// entries is per volume and includes the root and the folders, so the defaults make 1,000 x 10,000
// = 10,000,000 rows.
struct CatalogSize {
    int volumes = 1000;
    int entries = 10000;
};

// generate() picks with the literal bounds 18 here and 9 for the extensions. Those must follow the
// array lengths: a bound too large reads past the end, one too small leaves words unused.
inline const char* const kWords[] = {"photo", "letter", "invoice", "backup", "setup",  "readme",
                                     "track", "scan",   "draft",   "notes",  "budget", "image",
                                     "movie", "thesis", "config",  "index",  "module", "summary"};
inline const char* const kExtensions[] = {"jpg", "txt", "doc", "pdf", "mp3",
                                          "cpp", "h",   "zip", "xls"};

inline QString catalogPath(const CatalogSize& o) {
    return QStringLiteral("/tmp/kadrix-bench-search-indexed-%1x%2.mdb")
        .arg(o.volumes)
        .arg(o.entries);
}

// Looks at the number of Index rows and then only at the last volume, which is written last: for
// the default size 1,000 Index rows, 10,000 rows in vol999 and name index counts that add up to
// 10,000. A database error, such as a missing table, counts as incomplete, so the caller rebuilds.
inline bool catalogComplete(const QString& path, const CatalogSize& o) {
    if (!QFileInfo::exists(path))
        return false;
    try {
        Database db = Database::open(path);
        if (std::int64_t(readIndexRows(db).size()) != o.volumes)
            return false;
        Statement rows =
            db.query(QStringLiteral("SELECT count(*) FROM %1")
                         .arg(quoteIdentifier(QStringLiteral("vol%1").arg(o.volumes - 1))));
        if (rows.toInt64(0) != o.entries)
            return false;
        Statement indexed =
            db.query(QStringLiteral("SELECT sum(count) FROM %1 WHERE tablename = ? AND kind = 0")
                         .arg(quoteIdentifier(QString::fromLatin1(kNameIndexTable))),
                     {QStringLiteral("vol%1").arg(o.volumes - 1)});
        return indexed.toInt64(0) == o.entries;
    } catch (const DbError&) {
        return false;
    }
}

// Seconds spent on the parts of generate(): the rows with their indexes and
// Index rows, the name index (collecting and writing), the commit.
struct GenerateTimes {
    double rows = 0, nameIndex = 0, commit = 0;
};

inline GenerateTimes generate(const QString& path, const CatalogSize& o) {
    GenerateTimes times;
    QElapsedTimer clock;
    QFile::remove(path);
    Database db = Database::create(path);
    // One large transaction: a rollback journal stays small for new pages,
    // where a write-ahead log would hold the whole catalog once more.
    db.execute(QStringLiteral("PRAGMA journal_mode=DELETE"));
    db.execute(QStringLiteral("PRAGMA synchronous=OFF"));
    // A negative value is a size in KiB: 262,144 KiB is 256 MiB of page cache.
    db.execute(QStringLiteral("PRAGMA cache_size=-262144"));
    createCatalogSchema(db);
    Transaction tx(db);
    // Created once for all volumes, so they differ from one another, while the fixed start repeats
    // the sequence on each call. A draw added or left out shifts everything generated after it.
    Lcg rng(42);
    struct Named {
        std::int64_t key;
        bool isDir;
        QByteArray name;
        std::optional<QByteArray> extension;
    };
    // Keeps the UTF-8 names of one volume, because the name index is built after the rows and
    // receives only views into these strings. They must stay unchanged until names.write() has
    // returned.
    std::vector<Named> named;
    for (int v = 0; v < o.volumes; ++v) {
        clock.start();
        named.clear();
        const QString table = QStringLiteral("vol%1").arg(v);
        createVolumeTable(db, table);
        Statement insert = db.prepare(
            QStringLiteral("INSERT INTO %1 (INDEXKEY, NAME, FILESIZE, INDENTLEVEL, PARENT, ISDIR, "
                           "HASCHILDREN, EXTENSION, DESCRIPTION, PATH) "
                           "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")
                .arg(quoteIdentifier(table)));
        insert.run({std::int64_t(1), QStringLiteral("c:\\"), std::int64_t(0), std::int64_t(1),
                    std::int64_t(0), std::int64_t(1), std::int64_t(1), nullptr, nullptr,
                    QStringLiteral("\\\\")});
        named.push_back({1, true, "c:\\", std::nullopt});
        std::int64_t key = 2;
        std::int64_t folder = 0;
        QString folderPath;
        std::int64_t dirs = 1;
        std::int64_t files = 0;
        std::int64_t total = 0;
        while (key <= o.entries) {
            // Key 2 is always a folder, as folder is still 0, so every file has one to go into.
            // After that one entry in twelve on average opens a new folder, which gives about
            // eleven files to each.
            if (folder == 0 || rng.below(12) == 0) {
                folder = key;
                const QString name =
                    QStringLiteral("%1 %2").arg(QLatin1String(kWords[rng.below(18)])).arg(key);
                // Kept for the files that follow, whose paths start with it: folder "photo 2"
                // gives \\photo 2\\, and a file in it \\photo 2\\scan_123.pdf followed by its size
                // in brackets. The key in the folder's name makes it unique within the volume.
                folderPath = QStringLiteral("\\\\") + name + QStringLiteral("\\\\");
                insert.run({key, name, std::int64_t(0), std::int64_t(2), std::int64_t(1),
                            std::int64_t(1), nullptr, nullptr, nullptr,
                            folderPath + QStringLiteral(" . . . (0 bytes)")});
                named.push_back({key, true, name.toUtf8(), std::nullopt});
                ++dirs;
            } else {
                QString name = QLatin1String(kWords[rng.below(18)]) + QLatin1Char('_') +
                               QString::number(rng.below(100000));
                if (rng.below(500) == 0)
                    name += QStringLiteral("_report");
                const QString ext = QLatin1String(kExtensions[rng.below(9)]);
                const std::int64_t size = rng.below(5000000);
                const Param description = rng.below(50) == 0
                                              ? Param(QStringLiteral("kept for %1").arg(v))
                                              : Param(nullptr);
                // The name is stored without its extension, which has its own column; only the
                // path joins the two. Level 2 is the folder's own level.
                insert.run({key, name, size, std::int64_t(2), folder, std::int64_t(0), nullptr, ext,
                            description,
                            folderPath + name + QLatin1Char('.') + ext +
                                QStringLiteral(" . . . (") + FormatSize(size) + QLatin1Char(')')});
                named.push_back({key, false, name.toUtf8(), ext.toUtf8()});
                ++files;
                total += size;
            }
            ++key;
        }
        createVolumeIndexes(db, table);
        IndexRow row;
        row.tableName = table;
        // Padded to four digits, so table vol7 is shown as Volume 0007.
        row.name = QStringLiteral("Volume %1").arg(v, 4, 10, QLatin1Char('0'));
        row.date = "11/01/96";
        row.size = double(total);
        row.used = double(total);
        row.dirs = dirs;
        row.files = files;
        row.volumeType = kDriveFixed;
        insertIndexRow(db, row);
        times.rows += double(clock.nsecsElapsed()) / 1e9;

        // What the import adds: each row handed to the builder, the blobs written.
        clock.start();
        // A new builder for each volume, as its result is written under that volume's table name.
        NameIndexBuilder names;
        for (const Named& n : named) {
            names.add(n.key, n.isDir, std::string_view(n.name.constData(), n.name.size()),
                      n.extension ? std::optional<std::string_view>(std::string_view(
                                        n.extension->constData(), n.extension->size()))
                                  : std::nullopt);
        }
        names.write(db, table);
        times.nameIndex += double(clock.nsecsElapsed()) / 1e9;
    }
    clock.start();
    // Until this point the file holds only the schema. A run cut short before it leaves no Index
    // rows, which catalogComplete() rejects.
    tx.commit();
    times.commit = double(clock.nsecsElapsed()) / 1e9;
    return times;
}

}  // namespace kadrix::bench
