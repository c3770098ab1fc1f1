/*
 * Turns rows of a volume table into the nodes the contents tree shows, and finds single entries by
 * key or by path. The loaders get their rows through table(), which throws DbError for a reserved
 * name, and pass each one to nodeOf, which works out the listed extension, node text and images.
 * Text is built from the raw stored bytes through exportText, while the node's separate fields are
 * plainly decoded from UTF-8. findEntryByPath starts from loadEntry on key 1 and descends one
 * folder per name.
 */
#include "contents/ContentsTree.h"

#include "contents/EntryPaths.h"
#include "contents/VolumeExport.h"
#include "shell/TextHelpers.h"
#include "store/CatalogSchema.h"
#include "store/IndexRow.h"
#include "store/VolumeTable.h"

#include <QDateTime>
#include <QRegularExpression>

namespace kadrix {

namespace {

// The sort modes in the store's order; another value counts as 0.
EntryOrder orderOf(int sortMode) {
    // The range check comes before the cast, so 8 or -1 falls back to name order instead of
    // becoming an enum value outside the known modes.
    return sortMode >= 0 && sortMode < kSortModeCount ? EntryOrder(sortMode)
                                                      : EntryOrder::NameAscending;
}

bool isAscii(QByteArrayView bytes) {
    for (char c : bytes) {
        // The cast matters where plain char is signed: a byte such as 0xC3 would be negative there
        // and never reach 0x80.
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    }
    return true;
}

// As the import folds an extension: valid UTF-8 by its letters, anything
// else byte by byte in ASCII.
QByteArray folded(QByteArrayView bytes) {
    if (!isAscii(bytes)) {
        const QString text = QString::fromUtf8(bytes);
        // Decoding replaces invalid bytes with U+FFFD, so the round trip differs from the input
        // and the bytewise fold below is used. A lone byte 0xC9 comes back as the three bytes EF
        // BF BD, for instance.
        if (text.toUtf8() == bytes)
            return text.toLower().toUtf8();
    }
    return bytes.toByteArray().toLower();
}

void appendShown(QString& out, QByteArrayView bytes) {
    out += QString::fromUtf8(exportText(bytes));
}

VolumeTable table(Database& db, const QString& tableName) {
    if (isReservedTableName(tableName)) {
        throw DbError("\"" + tableName.toStdString() + "\" is not a volume table", 1);
    }
    return VolumeTable(db, tableName);
}

// isRoot is the caller's word, not read from the row: it fixes the key as "m1", drops the
// extension from the text and picks the root's images.
ContentsNode nodeOf(const VolumeEntryRow& row, bool isRoot) {
    ContentsNode n;
    n.indexKey = row.indexKey;
    n.parent = row.parent;
    n.isDir = row.isDir;
    n.hasChildren = row.hasChildren;
    const QByteArray& name = row.name;
    const QByteArray& extension = row.extension;
    const QByteArray& description = row.description;
    // Shown and written as the medium spelled it; the folded copy only sorts.
    const QByteArray listed = extension.isEmpty()
                                  ? extension
                                  : listedExtension(name, extension, row.path).value_or(extension);
    n.name = QString::fromUtf8(name);
    n.extension = QString::fromUtf8(extension);
    n.listedExtension = QString::fromUtf8(listed);
    n.description = QString::fromUtf8(description);
    n.fileSize = row.fileSize;
    n.mtime = row.mtime;
    n.key = isRoot ? QStringLiteral("m1") : contentsNodeKey(n.indexKey);
    // Takes the undecoded bytes, because exportText has to see them as stored; the QString fields
    // above may already have lost invalid ones.
    n.text = contentsNodeText(name, listed, description, n.fileSize, !isRoot);
    n.image = contentsNodeImage(n.isDir, n.hasChildren, isRoot);
    n.expandedImage = contentsNodeExpandedImage(n.isDir || isRoot);
    return n;
}

}  // namespace

QString entryDateText(const std::optional<std::int64_t>& mtime, const QLocale& locale) {
    if (!mtime)
        return {};
    return locale.toString(QDateTime::fromSecsSinceEpoch(*mtime).toLocalTime(),
                           QLocale::ShortFormat);
}

QString contentsNodeKey(std::int64_t indexKey) {
    return QStringLiteral("m") + QString::number(indexKey);
}

std::optional<std::int64_t> indexKeyFromNodeKey(const QString& key) {
    if (key.size() < 2)
        return std::nullopt;
    for (qsizetype i = 1; i < key.size(); ++i) {
        // Checked digit by digit because toLongLong alone would also take a sign or surrounding
        // white space, as in "m-5" or "m 5".
        if (key[i] < QLatin1Char('0') || key[i] > QLatin1Char('9'))
            return std::nullopt;
    }
    bool ok = false;
    // With digits alone left, this fails only on overflow: "m9223372036854775808" is one past the
    // largest 64-bit value and gives nothing.
    const std::int64_t k = key.mid(1).toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return k;
}

// Name "a", extension "txt" and description "note" give "a.txt -- note -- (size)", with the
// formatted size in the brackets. An empty part takes its separator with it, so without a
// description the result is "a.txt -- (size)".
QString contentsNodeText(QByteArrayView name, QByteArrayView extension, QByteArrayView description,
                         std::int64_t fileSize, bool withExtension, const QLocale& locale) {
    QString text;
    appendShown(text, name);
    if (withExtension && !extension.isEmpty()) {
        text += QLatin1Char('.');
        appendShown(text, extension);
    }
    if (!description.isEmpty()) {
        text += QStringLiteral(" -- ");
        appendShown(text, description);
    }
    text += QStringLiteral(" -- (") + FormatEntrySize(fileSize, locale) + QLatin1Char(')');
    return text;
}

std::optional<QByteArray> listedExtension(QByteArrayView name, QByteArrayView extension,
                                          QByteArrayView path) {
    const StoredPath stored = parseStoredPath(path);
    if (!stored.hasSizeText)
        return std::nullopt;
    const QByteArray last = stored.lastName();
    // The length test must come first, since it keeps the index of the dot within last. For name
    // "report" and extension "pdf", "report.PDF" has 6 + 1 + 3 = 10 bytes and passes; its tail
    // "PDF" then folds to the stored "pdf" and is returned as spelled.
    if (last.size() != name.size() + 1 + extension.size() || !last.startsWith(name) ||
        last[name.size()] != '.')
        return std::nullopt;
    QByteArray tail = last.sliced(name.size() + 1);
    if (folded(tail) != extension)
        return std::nullopt;
    return tail;
}

QString contentsNodeImage(bool isDir, bool hasChildren, bool isRoot) {
    // Tested before the folder cases, so a root without sub-folders still shows "parent" rather
    // than "closed".
    if (isRoot)
        return QStringLiteral("parent");
    // A file holding rows is an archive whose members were catalogued.
    if (!isDir)
        return hasChildren ? QStringLiteral("archive") : QStringLiteral("leaf");
    return hasChildren ? QStringLiteral("parent") : QStringLiteral("closed");
}

QString contentsNodeExpandedImage(bool isDir) {
    return isDir ? QStringLiteral("open") : QString();
}

std::vector<ContentsNode> loadTopLevel(Database& db, const QString& tableName, int sortMode) {
    std::vector<ContentsNode> out;
    for (const VolumeEntryRow& row : table(db, tableName).topLevel(orderOf(sortMode)))
        out.push_back(nodeOf(row, out.empty()));
    return out;
}

std::vector<ContentsNode> loadChildren(Database& db, const QString& tableName,
                                       std::int64_t parentKey, int sortMode) {
    std::vector<ContentsNode> out;
    for (const VolumeEntryRow& row : table(db, tableName).children(parentKey, orderOf(sortMode)))
        out.push_back(nodeOf(row, false));
    return out;
}

std::optional<ContentsNode> loadEntry(Database& db, const QString& tableName,
                                      std::int64_t indexKey) {
    const std::optional<VolumeEntryRow> row = table(db, tableName).entry(indexKey);
    if (!row)
        return std::nullopt;
    ContentsNode n = nodeOf(*row, false);
    // The root keeps its own image; its text has the extension step here too.
    if (n.parent == 0)
        n.image = contentsNodeImage(true, true, true);
    return n;
}

// Walks down from the root, one path part per level. The table() call is made only for its check
// of the name, since the lookup is constructed from the name directly.
std::optional<ContentsNode> findEntryByPath(Database& db, const QString& tableName,
                                            const QString& path) {
    (void)table(db, tableName);
    VolumeChildrenLookup children(db, tableName);
    std::optional<ContentsNode> current = loadEntry(db, tableName, 1);
    if (!current)
        return std::nullopt;
    static const QRegularExpression separators(QStringLiteral("[\\\\/]"));
    // Empty parts are skipped, so leading, trailing and doubled separators do not matter, and a
    // path of separators alone leaves the loop unentered and returns the root.
    const QStringList parts = path.contains(QLatin1Char('/'))
                                  ? path.split(QLatin1Char('/'), Qt::SkipEmptyParts)
                                  : path.split(separators, Qt::SkipEmptyParts);
    for (const QString& part : parts) {
        std::optional<ContentsNode> exact;
        // Hides the function folded() inside this loop; it gathers the entries that match this
        // part except for case.
        std::vector<ContentsNode> folded;
        for (const VolumeEntryRow& row : children.of(current->indexKey)) {
            ContentsNode n = nodeOf(row, false);
            const QString full = n.listedExtension.isEmpty()
                                     ? n.name
                                     : n.name + QLatin1Char('.') + n.listedExtension;
            // Compared with the extension as listed, not the lower-case copy, so the exact match
            // follows the medium's spelling. It ends the scan and wins over case-blind matches
            // already gathered.
            if (full == part) {
                exact = std::move(n);
                break;
            }
            if (full.compare(part, Qt::CaseInsensitive) == 0)
                folded.push_back(std::move(n));
        }
        if (exact) {
            current = std::move(exact);
        } else if (folded.size() == 1) {
            // With "Readme" and "README" in one folder, "readme" fits both, so neither is picked
            // and the path finds nothing.
            current = std::move(folded.front());
        } else {
            return std::nullopt;
        }
    }
    return current;
}

// Reads the volume's index row rather than its own table, so the name does not pass through
// table() here.
std::optional<QString> loadShownVolumeName(Database& db, const QString& tableName) {
    const std::optional<IndexRow> row = readIndexRow(db, tableName);
    if (!row)
        return std::nullopt;
    return row->name;
}

}  // namespace kadrix
