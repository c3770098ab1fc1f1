/*
 * Keeps the history of volume checks in two catalog tables: one row per run with its counters, and
 * one row per problem that points to its run by id. add() makes the tables when needed and writes
 * the run first, because the problem rows need the id the engine gives it. The readers and
 * forgetVolume() look for a table before using it, so a catalog that has no history yet gives an
 * empty result instead of an SQL error. Volume names are lower-cased before they are written or
 * compared.
 */
#include "store/Verifications.h"

#include "store/ContentHashes.h"

namespace kadrix {

namespace {

QString runs() {
    return quoteIdentifier(QString::fromLatin1(kVerificationsTable));
}

QString problemTable() {
    return quoteIdentifier(QString::fromLatin1(kVerificationProblemsTable));
}

// IF NOT EXISTS lets add() call this each time. A table that is already there keeps its columns,
// so a column added to this text does not reach catalogs that have the table.
void ensureTables(Database& db) {
    db.execute(QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (id INTEGER PRIMARY KEY, tablename "
                              "TEXT COLLATE NOCASE NOT NULL, started INTEGER, duration INTEGER, "
                              "files INTEGER, bytes INTEGER, contents INTEGER, ended TEXT, "
                              "damaged INTEGER, modified INTEGER, missing INTEGER, new INTEGER, "
                              "unreadable INTEGER, moved INTEGER);"
                              "CREATE INDEX IF NOT EXISTS %2 ON %1 (tablename, started);"
                              "CREATE TABLE IF NOT EXISTS %3 (verification INTEGER NOT NULL, "
                              "path TEXT, status TEXT, newpath TEXT, detail TEXT);"
                              "CREATE INDEX IF NOT EXISTS %4 ON %3 (verification)")
                   .arg(runs(), quoteIdentifier(QStringLiteral("#Verifications volume")),
                        problemTable(),
                        quoteIdentifier(QStringLiteral("#Verification Problems verification"))));
}

}  // namespace

// Without a transaction around the call, a failure part way would leave a run stored with only
// some of its problems.
std::int64_t Verifications::add(Database& db, const VerificationRecord& r,
                                const std::vector<VerificationProblem>& problems) {
    ensureTables(db);
    // RETURNING makes the INSERT yield a row holding the new key, which is why it goes through
    // query() and is read like a SELECT.
    Statement s = db.query(
        QStringLiteral("INSERT INTO %1 (tablename, started, duration, files, bytes, contents, "
                       "ended, damaged, modified, missing, new, unreadable, moved) VALUES (?, ?, "
                       "?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) RETURNING id")
            .arg(runs()),
        {r.tableName.toLower(), r.started, r.durationMs, r.files, r.bytes,
         std::int64_t(r.contentsChecked ? 1 : 0), r.ended, r.damaged, r.modified, r.missing,
         r.added, r.unreadable, r.moved});
    const std::int64_t id = s.toInt64(0);
    // Steps past the one returned row so that the INSERT reaches its end before the problem rows
    // are written. The id has to be read before this, as no row is current afterwards.
    s.next();
    Statement insert = db.prepare(QStringLiteral("INSERT INTO %1 (verification, path, status, "
                                                 "newpath, detail) VALUES (?, ?, ?, ?, ?)")
                                      .arg(problemTable()));
    for (const VerificationProblem& p : problems) {
        // An empty newpath or detail is stored as NULL; toString() gives a NULL detail back as an
        // empty text in problems(). Both arms are spelled as Param because the conditional needs
        // one common type.
        insert.run({id, p.path, p.status, p.newPath.isEmpty() ? Param(nullptr) : Param(p.newPath),
                    p.detail.isEmpty() ? Param(nullptr) : Param(p.detail)});
    }
    return id;
}

std::vector<VerificationRecord> Verifications::list(Database& db, const QString& tableName) {
    std::vector<VerificationRecord> out;
    if (!db.tableExists(QString::fromLatin1(kVerificationsTable)))
        return out;
    // Start times are whole seconds, so two runs can share one; the higher id then comes first.
    Statement s = db.query(
        QStringLiteral("SELECT id, tablename, started, duration, files, bytes, contents, ended, "
                       "damaged, modified, missing, new, unreadable, moved FROM %1 WHERE "
                       "tablename = ? ORDER BY started DESC, id DESC")
            .arg(runs()),
        {tableName.toLower()});
    // Fields are read by position, so these numbers must follow the SELECT list, from 0 for id to
    // 13 for moved. A column put in the middle shifts all those after it.
    for (; !s.atEnd(); s.next()) {
        VerificationRecord r;
        r.id = s.toInt64(0);
        r.tableName = s.toString(1);
        r.started = s.toInt64(2);
        r.durationMs = s.toInt64(3);
        r.files = s.toInt64(4);
        r.bytes = s.toInt64(5);
        r.contentsChecked = s.toInt64(6) != 0;
        r.ended = s.toString(7);
        r.damaged = s.toInt64(8);
        r.modified = s.toInt64(9);
        r.missing = s.toInt64(10);
        r.added = s.toInt64(11);
        r.unreadable = s.toInt64(12);
        r.moved = s.toInt64(13);
        out.push_back(std::move(r));
    }
    return out;
}

std::vector<VerificationProblem> Verifications::problems(Database& db, std::int64_t id) {
    std::vector<VerificationProblem> out;
    if (!db.tableExists(QString::fromLatin1(kVerificationProblemsTable)))
        return out;
    // The table declares no key of its own; the implicit rowid, which grows as add() inserts,
    // carries the order of the problems.
    Statement s = db.query(QStringLiteral("SELECT path, status, newpath, detail FROM %1 WHERE "
                                          "verification = ? ORDER BY rowid")
                               .arg(problemTable()),
                           {id});
    for (; !s.atEnd(); s.next())
        out.push_back({s.toBytes(0), s.toString(1), s.toBytes(2), s.toString(3)});
    return out;
}

void Verifications::forgetVolume(Database& db, const QString& tableName) {
    if (!db.tableExists(QString::fromLatin1(kVerificationsTable)))
        return;
    // The problems go first because they are found through the run rows; with the runs gone the
    // subselect would match nothing. The id column has no AUTOINCREMENT, so a freed id can be
    // given again, and leftover problems would then appear under a new run.
    db.execute(QStringLiteral("DELETE FROM %1 WHERE verification IN (SELECT id FROM %2 WHERE "
                              "tablename = ?)")
                   .arg(problemTable(), runs()),
               {tableName.toLower()});
    db.execute(QStringLiteral("DELETE FROM %1 WHERE tablename = ?").arg(runs()),
               {tableName.toLower()});
}

}  // namespace kadrix
