/*
 * Decides whether a catalog's schema holds only objects this program makes, and restricts what SQL
 * on its connection may do. checkCatalogSchema() reads each schema row's CREATE text with a small
 * tokenizer, compares it with the row's other columns, and sorts tables, views and indexes into
 * known ones and strangers. vetCatalogSchema() turns that report into a DbError, a warning about a
 * newer format, or an empty text. Names are compared after folded(), so a set of names here holds
 * folded ones, while messages carry the name as stored.
 */
#include "store/SchemaCheck.h"

#include "store/CatalogSchema.h"
#include "store/Version.h"

#include <sqlite3.h>

#include <QSet>

#include <optional>

namespace kadrix {

void detail::guardConnection(sqlite3* db) noexcept {
    if (!db)
        return;
    // Defensive mode refuses SQL that could damage the file directly, such as writing to the
    // schema table through writable_schema.
    sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    // The program makes no triggers: one that slipped past the check still
    // never fires.
    sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr);
    // With this off, views and other schema expressions cannot call SQL functions unless these are
    // marked innocuous.
    sqlite3_exec(db, "PRAGMA trusted_schema = OFF", nullptr, nullptr, nullptr);
    sqlite3_limit(db, SQLITE_LIMIT_LENGTH, kMaxValueBytes);
    sqlite3_limit(db, SQLITE_LIMIT_SQL_LENGTH, kMaxStatementBytes);
}

namespace {

// A name for a message: control characters as \xHH, a long one cut.
QString shown(const QString& name) {
    // The name comes from the file and may hold anything; a line feed, for one, is shown as \x0A
    // and so cannot break the message into lines.
    QString out;
    for (QChar c : name) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f) {
            out += QStringLiteral("\\x") +
                   QString::number(c.unicode(), 16).rightJustified(2, QLatin1Char('0')).toUpper();
        } else {
            out += c;
        }
        // Tested after a whole character or escape was added, so the cut never falls inside a
        // \xHH.
        if (out.size() > 120) {
            out += QStringLiteral("...");
            break;
        }
    }
    return out;
}

// SQLite compares names without regard to ASCII case.
QString folded(const QString& name) {
    // Only A to Z move, by 32 ('A' 65 becomes 'a' 97). A full toLower() would also merge names
    // such as "É" and "é", which SQLite keeps apart.
    QString out = name;
    for (QChar& c : out) {
        if (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
            c = QChar(c.unicode() + 32);
    }
    return out;
}

// The head of a CREATE statement as the engine reads it: its kind, the
// object's name and, for an index, its table. Comments and quoting are read
// as the engine reads them, so a row cannot say one thing and be another.
struct CreateHead {
    // The words "table", "view" and "index" are spelled as in the schema's type column, because
    // checkCatalogSchema() compares the two directly.
    QString kind;  // "table", "virtual table", "view", "index", "trigger"; empty: unknown
    QString name;
    QString table;  // an index's
};

// A forward-only cursor over a statement. It keeps a pointer to the text, so the QString must
// outlive it, and a copy is a cheap bookmark: readCreateHead() uses one to look a token ahead.
class SqlTokens {
public:
    explicit SqlTokens(const QString& sql) : m_text(&sql) {}

    // The next token: a word or identifier (unquoted), or one character.
    // quoted tells whether it was quoted (then it is never a keyword).
    std::optional<QString> next(bool* quoted = nullptr) {
        skipSpace();
        if (quoted)
            *quoted = false;
        if (m_at >= m_text->size())
            return std::nullopt;
        const QChar c = (*m_text)[m_at];
        QChar close;
        if (c == QLatin1Char('"') || c == QLatin1Char('\'') || c == QLatin1Char('`'))
            close = c;
        else if (c == QLatin1Char('['))
            close = QLatin1Char(']');
        if (!close.isNull()) {
            if (quoted)
                *quoted = true;
            QString text;
            ++m_at;
            while (m_at < m_text->size()) {
                if ((*m_text)[m_at] == close) {
                    // A doubled quote stands for one quote inside the name: "a""b" reads as a"b.
                    // Brackets have no such escape, so the first ] ends the name.
                    if (close != QLatin1Char(']') && m_at + 1 < m_text->size() &&
                        (*m_text)[m_at + 1] == close) {
                        text += close;
                        m_at += 2;
                        continue;
                    }
                    ++m_at;
                    return text;
                }
                text += (*m_text)[m_at++];
            }
            return std::nullopt;  // unclosed
        }
        if (isWordChar(c)) {
            const qsizetype start = m_at;
            while (m_at < m_text->size() && isWordChar((*m_text)[m_at]))
                ++m_at;
            return m_text->mid(start, m_at - start);
        }
        ++m_at;
        return QString(c);
    }

private:
    // Everything from 0x80 up counts as part of a word, which also keeps the two halves of a
    // surrogate pair in one token.
    static bool isWordChar(QChar c) {
        return c.unicode() >= 0x80 || c.isLetterOrNumber() || c == QLatin1Char('_') ||
               c == QLatin1Char('$');
    }
    void skipSpace() {
        while (m_at < m_text->size()) {
            const QChar c = (*m_text)[m_at];
            if (c.isSpace()) {
                ++m_at;
            } else if (m_text->mid(m_at, 2) == QLatin1String("--")) {
                while (m_at < m_text->size() && (*m_text)[m_at] != QLatin1Char('\n'))
                    ++m_at;
            } else if (m_text->mid(m_at, 2) == QLatin1String("/*")) {
                const qsizetype end = m_text->indexOf(QLatin1String("*/"), m_at + 2);
                m_at = end < 0 ? m_text->size() : end + 2;
            } else {
                return;
            }
        }
    }

    const QString* m_text;
    qsizetype m_at = 0;
};

// A missing token matches nothing, and neither does a quoted one: "TRIGGER" in quotes is a name,
// not the keyword.
bool isWord(const std::optional<QString>& token, bool quoted, const char* word) {
    return token && !quoted && token->compare(QLatin1String(word), Qt::CaseInsensitive) == 0;
}

// A name, possibly with its schema before a ".": the name.
std::optional<QString> readName(SqlTokens& tokens, std::optional<QString>* after) {
    // For main.T the first token is only the schema, so the name is read again after the dot.
    // Finding the dot takes one token more than the name; it is handed back in after, since the
    // cursor has already passed it.
    std::optional<QString> name = tokens.next();
    std::optional<QString> next = tokens.next();
    if (next && *next == QLatin1String(".")) {
        name = tokens.next();
        next = tokens.next();
    }
    *after = next;
    return name;
}

// Reads no further than the name, or an index's table. An empty kind means the text could not be
// followed, which checkCatalogSchema() reports as a stranger.
CreateHead readCreateHead(const QString& sql) {
    CreateHead head;
    SqlTokens tokens(sql);
    bool quoted = false;
    std::optional<QString> t = tokens.next(&quoted);
    if (!isWord(t, quoted, "CREATE"))
        return head;
    t = tokens.next(&quoted);
    if (isWord(t, quoted, "TEMP") || isWord(t, quoted, "TEMPORARY"))
        return head;  // never stored in a file's own schema
    QString kind;
    if (isWord(t, quoted, "TABLE")) {
        kind = QStringLiteral("table");
    } else if (isWord(t, quoted, "VIEW")) {
        kind = QStringLiteral("view");
    } else if (isWord(t, quoted, "TRIGGER")) {
        kind = QStringLiteral("trigger");
    } else if (isWord(t, quoted, "INDEX")) {
        kind = QStringLiteral("index");
    } else if (isWord(t, quoted, "UNIQUE")) {
        t = tokens.next(&quoted);
        if (!isWord(t, quoted, "INDEX"))
            return head;
        kind = QStringLiteral("index");
    } else if (isWord(t, quoted, "VIRTUAL")) {
        t = tokens.next(&quoted);
        if (!isWord(t, quoted, "TABLE"))
            return head;
        kind = QStringLiteral("virtual table");
    } else {
        return head;
    }
    // Whatever comes after the kind, a trigger is one.
    head.kind = kind;
    // The kind alone condemns a trigger, so its name is not read and stays empty.
    if (kind == QLatin1String("trigger"))
        return head;
    // The token after the kind is either IF or the name itself. It is read on a copy, so that when
    // it is the name, readName() still finds it.
    SqlTokens probe = tokens;
    std::optional<QString> w = probe.next(&quoted);
    if (isWord(w, quoted, "IF")) {
        tokens = probe;
        if (!isWord(tokens.next(&quoted), quoted, "NOT") ||
            !isWord(tokens.next(&quoted), quoted, "EXISTS")) {
            head.kind.clear();
            return head;
        }
    }
    std::optional<QString> after;
    const std::optional<QString> name = readName(tokens, &after);
    if (!name) {
        head.kind.clear();
        return head;
    }
    head.name = *name;
    if (kind == QLatin1String("index")) {
        // For CREATE INDEX a ON b (c), after holds ON and the next name read is b. Without ON the
        // table is unknown, and the kind is cleared.
        if (!after || after->compare(QLatin1String("ON"), Qt::CaseInsensitive) != 0) {
            head.kind.clear();
            return head;
        }
        const std::optional<QString> table = readName(tokens, &after);
        if (!table) {
            head.kind.clear();
            return head;
        }
        head.table = *table;
    }
    return head;
}

// The argument must be folded already; only the constants are folded here.
bool isAuxiliaryTable(const QString& foldedName) {
    for (const char* name : kAuxiliaryTables) {
        if (folded(QString::fromUtf8(name)) == foldedName)
            return true;
    }
    return false;
}

bool isEngineTable(const QString& foldedName) {
    // The engine's own: AUTOINCREMENT's counters and ANALYZE's statistics.
    return foldedName == QLatin1String("sqlite_sequence") ||
           foldedName == QLatin1String("sqlite_stat1") ||
           foldedName == QLatin1String("sqlite_stat4");
}

// The transient view exactly as MarkHasChildren makes it; an older run could
// leave it in the file.
QString hasChildrenSql(const QString& tableName) {
    // The result is compared with the stored text as a whole, so one different blank makes the
    // view a stranger. It must change together with the statement that creates the view.
    const QString t = quoteIdentifier(tableName);
    return QStringLiteral(
               "CREATE VIEW HasChildren AS SELECT DISTINCT %1.ISDIR, %1.PARENT FROM %1 "
               "WHERE ((%1.ISDIR = 1) AND (%1.PARENT > 1))")
        .arg(t);
}

struct SchemaRow {
    QString type;
    QString name;
    QString table;
    QString sql;
    // Tells a null sql column from an empty text; toString() alone would not.
    bool hasSql = false;
};

SchemaFinding finding(const QString& kind, const QString& name) {
    // Picks the article by the first letter: "an index", "an object", but "a view" and "a
    // trigger".
    const QString article = kind.startsWith(QLatin1Char('a')) ||
                                    kind.startsWith(QLatin1Char('i')) ||
                                    kind.startsWith(QLatin1Char('o'))
                                ? QStringLiteral("an")
                                : QStringLiteral("a");
    return {kind, name,
            QStringLiteral("%1 %2 \"%3\" that this program does not make")
                .arg(article, kind, shown(name))};
}

}  // namespace

// Works in stages because the later ones need the earlier complete: all rows are classified first,
// then the Index table tells which plain tables are volumes, and only then can views and indexes
// be judged by the table they belong to.
SchemaReport checkCatalogSchema(Database& db) {
    SchemaReport report;
    std::vector<SchemaRow> rows;
    {
        // Naming main keeps the connection's temporary objects out of the check.
        Statement st =
            db.query(QStringLiteral("SELECT type, name, tbl_name, sql FROM main.sqlite_schema"));
        for (; !st.atEnd(); st.next()) {
            rows.push_back(
                {st.toString(0), st.toString(1), st.toString(2), st.toString(3), !st.isNull(3)});
        }
    }
    // First what each row is, read from its own text.
    QSet<QString> plainTables;  // folded names of real tables
    QSet<QString> ownTables;    // Index, Description Temp, the auxiliary tables
    QString indexTable;         // the name as stored
    // These point into rows, which must not grow or be reordered from here on.
    std::vector<const SchemaRow*> views;
    std::vector<const SchemaRow*> indexes;
    for (const SchemaRow& row : rows) {
        const QString name = folded(row.name);
        if (!row.hasSql) {
            // Only the engine's own indexes of UNIQUE and PRIMARY KEY have no text.
            if (row.type == QLatin1String("index") &&
                name.startsWith(QLatin1String("sqlite_autoindex_"))) {
                continue;
            }
            report.strangers.push_back(finding(QStringLiteral("object"), row.name));
            continue;
        }
        const CreateHead head = readCreateHead(row.sql);
        if (head.kind == QLatin1String("trigger")) {
            report.strangers.push_back(finding(head.kind, row.name));
            continue;
        }
        // SQLite gives a virtual table the type "table" as well, so only its text shows the
        // difference.
        if (head.kind == QLatin1String("virtual table")) {
            report.strangers.push_back(finding(head.kind, row.name));
            continue;
        }
        // The columns must agree with the text: a row of type "table" whose text begins CREATE
        // VIEW has the kind "view" and is reported.
        if (head.kind.isEmpty() || head.kind != row.type || folded(head.name) != name ||
            (head.kind == QLatin1String("index") && folded(head.table) != folded(row.table))) {
            report.strangers.push_back(finding(QStringLiteral("object"), row.name));
            continue;
        }
        if (head.kind == QLatin1String("view")) {
            views.push_back(&row);
        } else if (head.kind == QLatin1String("index")) {
            indexes.push_back(&row);
        } else if (name == QLatin1String("index")) {
            indexTable = row.name;
            ownTables.insert(name);
        } else if (name == QLatin1String("description temp") || isAuxiliaryTable(name)) {
            ownTables.insert(name);
        } else if (isEngineTable(name)) {
            // The engine's known tables are accepted but not recorded, so they never count as
            // volume tables; any other name starting with sqlite_ is a stranger.
            continue;
        } else if (name.startsWith(QLatin1String("sqlite_"))) {
            report.strangers.push_back(finding(QStringLiteral("table"), row.name));
        } else {
            plainTables.insert(name);
        }
    }

    // The volume tables are those the Index names; it is read only when it
    // is a plain table (reading one runs nothing).
    QSet<QString> volumeTables;
    QSet<QString> indexColumns;
    if (!indexTable.isEmpty()) {
        // The columns are looked up first, because a query naming a column that is not there would
        // fail. Without a tablename column no table counts as a volume's.
        Statement columns = db.query(QStringLiteral("SELECT name FROM pragma_table_info('Index')"));
        for (; !columns.atEnd(); columns.next())
            indexColumns.insert(folded(columns.toString(0)));
    }
    if (indexColumns.contains(QStringLiteral("tablename"))) {
        Statement st = db.query(QStringLiteral("SELECT tablename FROM \"Index\" ORDER BY rowid"));
        QSet<QString> seen;
        for (; !st.atEnd(); st.next()) {
            const QString name = st.toString(0);
            const QString key = folded(name.toLower());
            // "Fotos" and "FOTOS" give the same key, so a volume named by several rows is judged
            // once, under the spelling of its first row.
            if (seen.contains(key))
                continue;
            seen.insert(key);
            // A row that names a reserved table is listed as one without a table, even if a plain
            // table of that name exists.
            if (plainTables.contains(key) && !isReservedTableName(name)) {
                volumeTables.insert(key);
            } else {
                report.indexRowsWithoutTable.push_back(name);
            }
        }
    }
    if (indexColumns.contains(QStringLiteral("version"))) {
        // SQLite orders text above every number, so a single text value would win max(); the
        // typeof filter leaves it out. With no numeric version the result is null and the report
        // keeps its default.
        Statement version =
            db.query(QStringLiteral("SELECT max(version) FROM \"Index\" WHERE typeof(version) IN "
                                    "('real', 'integer')"));
        if (!version.atEnd() && !version.isNull(0))
            report.newestVersion = version.toDouble(0);
        // Printed with four decimals: a tiny excess of a rounded number is no newer format.
        report.newerVersion = report.newestVersion > kVersionNumber + 1e-9;
    }
    for (const SchemaRow& row : rows) {
        const QString name = folded(row.name);
        // Such a table is only listed in the report; it is not a stranger.
        if (row.type == QLatin1String("table") && plainTables.contains(name) &&
            !volumeTables.contains(name)) {
            report.tablesWithoutIndexRow.push_back(row.name);
        }
    }

    for (const SchemaRow* view : views) {
        bool ours = false;
        if (folded(view->name) == QLatin1String("haschildren")) {
            // The view is accepted when its text fits any one of the volume tables.
            for (const QString& t : volumeTables)
                ours = ours || view->sql == hasChildrenSql(t);
        }
        if (!ours)
            report.strangers.push_back(finding(QStringLiteral("view"), view->name));
    }
    for (const SchemaRow* index : indexes) {
        const QString name = folded(index->name);
        const QString table = folded(index->table);
        bool ours = false;
        // Index and Description Temp are in ownTables too, so they must be tested before it: each
        // allows one index name, while the auxiliary tables allow any name beginning with '#'. An
        // index on a table in none of these groups stays a stranger.
        if (table == QLatin1String("index")) {
            ours = name == QLatin1String("#indextablename");
        } else if (table == QLatin1String("description temp")) {
            ours = name == QLatin1String("#descriptionpath");
        } else if (ownTables.contains(table)) {
            ours = name.startsWith(QLatin1Char('#'));
        } else if (plainTables.contains(table)) {
            // A volume table's two, also on one whose Index row is gone.
            ours = name == folded(keyIndexName(index->table)) ||
                   name == folded(parentIndexName(index->table));
        }
        if (!ours)
            report.strangers.push_back(finding(QStringLiteral("index"), index->name));
    }
    return report;
}

// Works from the CREATE texts alone and does not consult the Index table. Tables whose text
// disagrees with their name are left out, as are the program's own and the engine's; names come
// back as stored, not folded.
std::vector<QString> volumeTableCandidates(Database& db) {
    std::vector<QString> out;
    Statement st =
        db.query(QStringLiteral("SELECT type, name, sql FROM main.sqlite_schema WHERE sql IS NOT "
                                "NULL AND type = 'table'"));
    for (; !st.atEnd(); st.next()) {
        const QString name = st.toString(1);
        const QString key = folded(name);
        const CreateHead head = readCreateHead(st.toString(2));
        if (head.kind != QLatin1String("table") || folded(head.name) != key)
            continue;
        if (key == QLatin1String("index") || key == QLatin1String("description temp") ||
            isAuxiliaryTable(key) || key.startsWith(QLatin1String("sqlite_")))
            continue;
        out.push_back(name);
    }
    return out;
}

bool isPlainTable(Database& db, const QString& name) {
    // NOCASE ignores case for ASCII letters only, the same rule as folded(). The text is still
    // read, since a virtual table would pass the type condition.
    Statement st = db.query(QStringLiteral("SELECT type, name, sql FROM main.sqlite_schema WHERE "
                                           "type = 'table' AND name = ? COLLATE NOCASE"),
                            {name});
    for (; !st.atEnd(); st.next()) {
        const CreateHead head = readCreateHead(st.toString(2));
        if (head.kind == QLatin1String("table") && folded(head.name) == folded(name))
            return true;
    }
    return false;
}

QString schemaRefusal(const QString& path, const SchemaReport& report) {
    if (report.strangers.empty())
        return {};
    QString text =
        QStringLiteral("The catalog \"%1\" holds %2").arg(path, report.strangers.front().text);
    // The first stranger is named and the rest are counted: with three of them more is 2, giving
    // "(and 2 more objects it does not make)".
    const auto more = report.strangers.size() - 1;
    if (more == 1)
        text += QStringLiteral(" (and one more object it does not make)");
    else if (more > 1)
        text += QStringLiteral(" (and %1 more objects it does not make)").arg(more);
    return text + QStringLiteral("; it was not opened.");
}

QString newerVersionWarning(const QString& path, double version) {
    return QStringLiteral(
               "The catalog \"%1\" was written by a newer version of this program "
               "(catalog format %2; this version knows %3 and older); it is opened "
               "read-only.")
        .arg(path, QString::number(version, 'f', 4), QString::number(kVersionNumber, 'f', 4));
}

// Throws when the report is not accepted, with the refusal as the message and SQLITE_AUTH as the
// code. Otherwise the text returned is the newer-format warning, or empty when there is nothing to
// say.
QString detail::vetCatalogSchema(Database& db) {
    const SchemaReport report = checkCatalogSchema(db);
    if (!report.accepted()) {
        const QString text = schemaRefusal(db.path(), report);
        throw DbError(text.toStdString(), SQLITE_AUTH, text);
    }
    return report.newerVersion ? newerVersionWarning(db.path(), report.newestVersion) : QString();
}

QString catalogOpenWarning(const QString& path) noexcept {
    try {
        return Database::openForReading(path).warning();
    } catch (...) {
        // A catalog that cannot be opened gives the same empty text as one without a warning, so
        // an empty result does not prove that it opens.
        return {};
    }
}

}  // namespace kadrix
