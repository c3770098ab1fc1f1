/*
 * Collects what is wrong with a catalog in one report, in stages: the schema check, the engine's
 * check, then counts of leftover rows. Each stage has its own try, so damage met in one is noted
 * and does not undo what the others found; an error that is not damage goes on to the caller. The
 * row stage runs only once the schema was read and accepted. checkFindings works from the finished
 * report alone and does not touch the file.
 */
#include "store/CatalogCheck.h"

#include "store/CatalogSchema.h"
#include "store/IndexRow.h"
#include "store/OrphanDescriptions.h"

#include <sqlite3.h>

#include <QFileInfo>
#include <QSet>

#include <optional>

namespace kadrix {

QStringList integrityProblems(Database& db, bool quick) {
    QStringList out;
    Statement st = db.query(quick ? QStringLiteral("PRAGMA quick_check(100)")
                                  : QStringLiteral("PRAGMA integrity_check(100)"));
    for (; !st.atEnd(); st.next()) {
        // One row may hold several findings, one a line, under a heading.
        for (const QString& line : st.toString(0).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            if (line != QLatin1String("ok") && !line.startsWith(QLatin1String("*** in database")) &&
                out.size() < 100)
                out << line;
        }
    }
    return out;
}

namespace {

bool isDamage(const DbError& e) {
    // The low byte is the primary code: SQLITE_IOERR_READ (266) counts as SQLITE_IOERR (10).
    const int primary = e.code() & 0xff;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB || primary == SQLITE_IOERR ||
           primary == SQLITE_TOOBIG || primary == SQLITE_FORMAT;
}

}  // namespace

CatalogCheckReport checkCatalog(const QString& path, bool quick) {
    CatalogCheckReport report;
    report.path = path;
    if (!QFileInfo(path).isFile()) {
        report.trouble = QStringLiteral("%1: no such catalog file").arg(path);
        return report;
    }
    std::optional<Database> db;
    try {
        Database::OpenOptions options;
        options.inspect = true;
        db.emplace(Database::open(path, options));
    } catch (const DbError& e) {
        // A file whose first page is gone is damage; one that never was a
        // catalog (no Index, not a database at all) is the caller's mistake.
        const int primary = e.code() & 0xff;
        if (primary == SQLITE_CORRUPT) {
            report.damage << e.message();
        } else {
            report.trouble = e.message();
        }
        return report;
    }
    try {
        report.schema = checkCatalogSchema(*db);
        report.schemaRead = true;
    } catch (const DbError& e) {
        // A lock or a programming error says nothing about the file's health, so it is not
        // recorded as damage.
        if (!isDamage(e))
            throw;
        report.damage << e.message();
    }
    try {
        report.damage << integrityProblems(*db, quick);
    } catch (const DbError& e) {
        if (!isDamage(e))
            throw;
        report.damage << e.message();
    }
    // Rows are read only from tables the schema check found to be ours.
    if (!report.schemaRead || !report.schema.accepted())
        return report;
    try {
        // Both sides are compared in lower case, so a difference in case alone does not make a
        // description an orphan.
        QSet<QString> listed;
        for (const IndexRow& row : readIndexRows(*db))
            listed.insert(row.tableName.toLower());
        // Counts descriptions, not volumes: three waiting for one removed volume add 3.
        for (const OrphanDescription& o : OrphanDescriptions::list(*db)) {
            if (!listed.contains(o.tableName.toLower()))
                ++report.waitingWithoutVolume;
        }
        if (db->tableExists(QString::fromLatin1(kDescriptionTemp))) {
            // count(*) gives one row even for an empty table, so the end is not tested.
            Statement st = db->query(QStringLiteral("SELECT count(*) FROM \"Description Temp\""));
            report.descriptionTempRows = st.toInt64(0);
        }
    } catch (const DbError& e) {
        if (!isDamage(e))
            throw;
        report.damage << e.message();
    }
    return report;
}

QStringList checkFindings(const CatalogCheckReport& report) {
    QStringList out;
    // When the check could not run the other fields hold nothing of use, so the trouble is the
    // only line.
    if (!report.trouble.isEmpty())
        return {report.trouble};
    for (const QString& d : report.damage)
        out << QStringLiteral("damage: %1").arg(d);
    for (const SchemaFinding& f : report.schema.strangers)
        out << QStringLiteral("the catalog holds %1").arg(f.text);
    for (const QString& t : report.schema.indexRowsWithoutTable)
        out << QStringLiteral("the Index lists the volume table \"%1\", which is missing").arg(t);
    for (const QString& t : report.schema.tablesWithoutIndexRow)
        out << QStringLiteral("the table \"%1\" has no row in the Index").arg(t);
    if (report.waitingWithoutVolume > 0) {
        out << QStringLiteral(
                   "%1 waiting description(s) belong to volumes no longer in the "
                   "catalog")
                   .arg(report.waitingWithoutVolume);
    }
    return out;
}

}  // namespace kadrix
