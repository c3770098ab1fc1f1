/*
 * Turns the descriptions that OrphanDescriptions holds for a volume into values that can be
 * matched by path, then either moves one onto a current entry or deletes them. Attaching and
 * discarding share one route: list the rows, narrow them by old path, act on the ids found. Both
 * do their look-ups inside the same transaction as their changes, so what was checked is what gets
 * changed. Paths are compared as lists of names, not as text.
 */
#include "contents/OrphanCommands.h"

#include "catalog/ListingFormat.h"
#include "contents/EntryPaths.h"
#include "store/CatalogSchema.h"
#include "store/VolumeRows.h"

#include <QRegularExpression>

namespace kadrix {

namespace {

// The names of a path as the user wrote it, split as findEntryByPath splits.
QStringList namesOf(const QString& path) {
    // Once a "/" is present only "/" separates, so a backslash stays part of its name: "/a\b/c"
    // gives "a\b" and "c", while "\a\b" gives "a" and "b". Empty parts are dropped, so leading,
    // doubled and closing separators don't count, and "/" gives no names at all.
    static const QRegularExpression separators(QStringLiteral("[\\\\/]"));
    return path.contains(QLatin1Char('/')) ? path.split(QLatin1Char('/'), Qt::SkipEmptyParts)
                                           : path.split(separators, Qt::SkipEmptyParts);
}

bool sameNames(const QStringList& a, const QStringList& b, Qt::CaseSensitivity cs) {
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (a[i].compare(b[i], cs) != 0)
            return false;
    }
    return true;
}

template <class Result>
Result refused(const QString& error) {
    Result r;
    r.error = error;
    return r;
}

}  // namespace

// Splits before undoing the escapes, so an escaped backslash inside a name can't be taken for a
// separator. "\odd\percent%2520.txt . . . (3 bytes)" becomes "/odd/percent%20.txt".
QString realPathOf(QByteArrayView storedPath) {
    QStringList names;
    for (const QByteArrayView name : parseStoredPath(storedPath).names()) {
        // The root's empty name and a folder's closing separator name nothing.
        if (!name.isEmpty())
            names << QString::fromUtf8(listing::unescaped(name));
    }
    return QLatin1Char('/') + names.join(QLatin1Char('/'));
}

std::vector<WaitingDescription> waitingDescriptions(Database& db, const QString& tableName) {
    std::vector<WaitingDescription> out;
    for (const OrphanDescription& o : OrphanDescriptions::list(db, tableName)) {
        WaitingDescription w;
        w.id = o.id;
        w.tableName = o.tableName;
        w.oldPath = realPathOf(o.path);
        w.shownPath = pathForDisplay(o.path);
        w.description = QString::fromUtf8(o.description);
        // The bytes are kept beside the text because fromUtf8 replaces invalid UTF-8, which could
        // not be turned back.
        w.storedDescription = o.description;
        w.since = o.since;
        out.push_back(std::move(w));
    }
    return out;
}

std::vector<WaitingDescription> waitingAt(const std::vector<WaitingDescription>& waiting,
                                          const QString& oldPath) {
    const QStringList wanted = namesOf(oldPath);
    // The second pass runs only when no exact match exists. With "/Docs/a.txt" and "/docs/A.txt"
    // waiting, "/Docs/a.txt" finds just the first, but "/docs/a.txt" finds both.
    for (const Qt::CaseSensitivity cs : {Qt::CaseSensitive, Qt::CaseInsensitive}) {
        std::vector<WaitingDescription> found;
        for (const WaitingDescription& w : waiting) {
            if (sameNames(namesOf(w.oldPath), wanted, cs))
                found.push_back(w);
        }
        if (!found.empty())
            return found;
    }
    return {};
}

AttachOutcome AttachOrphan(Database& db, const AttachRequest& request) {
    const QString& t = request.tableName;
    if (isReservedTableName(t))
        return refused<AttachOutcome>(QStringLiteral("\"%1\" is not a volume table").arg(t));
    return inTransaction(db, [&] {
        const std::vector<WaitingDescription> found =
            waitingAt(waitingDescriptions(db, t), request.oldPath);
        if (found.empty()) {
            return refused<AttachOutcome>(
                QStringLiteral("no description waits for \"%1\"").arg(request.oldPath));
        }
        const std::optional<ContentsNode> entry = findEntryByPath(db, t, request.newPath);
        if (!entry)
            return refused<AttachOutcome>(QStringLiteral("no entry \"%1\"").arg(request.newPath));
        if (!entry->description.isEmpty()) {
            return refused<AttachOutcome>(
                QStringLiteral("\"%1\" has a description of its own; remove it first to attach "
                               "this one")
                    .arg(request.newPath));
        }
        const WaitingDescription& first = found.front();
        VolumeRows::DescriptionWriter(db, t).set(entry->indexKey, first.storedDescription);
        AttachOutcome r;
        // Removal goes by id, so others waiting under the same path stay; any count but 1 is
        // reported as a failure.
        r.ok = OrphanDescriptions::remove(db, {first.id}) == 1;
        if (!r.ok) {
            r.error = QStringLiteral("the waiting description of \"%1\" could not be removed")
                          .arg(request.oldPath);
            return r;
        }
        r.rows = 1;
        r.attached = first;
        // Read again, since the entry found above predates the new description.
        r.node = loadEntry(db, t, entry->indexKey);
        r.stillWaiting = std::int64_t(found.size()) - 1;
        return r;
    });
}

Outcome DiscardOrphans(Database& db, const QString& tableName,
                       const std::optional<QString>& oldPath) {
    return inTransaction(db, [&] {
        const std::vector<WaitingDescription> waiting = waitingDescriptions(db, tableName);
        const std::vector<WaitingDescription> found =
            oldPath ? waitingAt(waiting, *oldPath) : waiting;
        // Only a given path can be refused; without one, an empty list goes on to remove with no
        // ids.
        if (oldPath && found.empty())
            return Outcome::failure(
                QStringLiteral("no description waits for \"%1\"").arg(*oldPath));
        std::vector<std::int64_t> ids;
        for (const WaitingDescription& w : found)
            ids.push_back(w.id);
        return Outcome::success(OrphanDescriptions::remove(db, ids));
    });
}

}  // namespace kadrix
