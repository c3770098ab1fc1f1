#include "contents/ContentsTree.h"

#include "catalog/ListingFormat.h"
#include "contents/VolumeExport.h"
#include "store/CatalogSchema.h"
#include "store/IndexRow.h"
#include "store/TextHelpers.h"

#include <QRegularExpression>

#include <array>

namespace kadrix {

namespace {

// ORDER BY of the two loading queries, per sort mode: folders first, then the
// mode's keys. NULL sorts lowest in SQLite, so an entry without extension
// comes before every extension ascending and after every one descending.
// INDEXKEY last only settles ties the mode leaves open (listing order), so a
// folder reads the same way every time.
struct SortOrder {
    const char* topLevel;
    const char* folder;
};

constexpr std::array<SortOrder, kSortModeCount> kOrders{{
    {"isdir DESC, INDENTLEVEL ASC, NAME ASC", "isdir DESC, NAME ASC"},
    {"isdir DESC, INDENTLEVEL ASC, NAME DESC", "isdir DESC, NAME DESC"},
    {"isdir DESC, INDENTLEVEL ASC, filesize ASC, NAME ASC", "isdir DESC, filesize ASC, NAME ASC"},
    {"isdir DESC, INDENTLEVEL ASC, filesize DESC, NAME ASC", "isdir DESC, filesize DESC, NAME ASC"},
    {"isdir DESC, INDENTLEVEL ASC, EXTENSION ASC, NAME ASC", "isdir DESC, EXTENSION ASC, NAME ASC"},
    {"isdir DESC, INDENTLEVEL ASC, EXTENSION DESC, NAME ASC",
     "isdir DESC, EXTENSION DESC, NAME ASC"},
}};

const SortOrder& orderOf(int sortMode) {
    return kOrders[sortMode >= 0 && sortMode < kSortModeCount ? sortMode : 0];
}

const QString kColumns = QStringLiteral(
    "SELECT INDEXKEY, PARENT, ISDIR, HASCHILDREN, NAME, EXTENSION, DESCRIPTION, FILESIZE, PATH "
    "FROM ");

// The size text follows the path after this; no size text holds it, so the
// last one ends the path whatever the names hold.
constexpr QByteArrayView kSizeLead = " . . . (";

bool isAscii(QByteArrayView bytes) {
    for (char c : bytes) {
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
        if (text.toUtf8() == bytes)
            return text.toLower().toUtf8();
    }
    return bytes.toByteArray().toLower();
}

void appendShown(QString& out, QByteArrayView bytes) {
    out += QString::fromUtf8(exportText(bytes));
}

QString table(const QString& tableName) {
    if (isReservedTableName(tableName)) {
        throw DbError("\"" + tableName.toStdString() + "\" is not a volume table", 1);
    }
    return quoteIdentifier(tableName);
}

ContentsNode nodeOf(const Statement& st, bool isRoot) {
    ContentsNode n;
    n.indexKey = st.toInt64(0);
    n.parent = st.toInt64(1);
    n.isDir = st.toInt64(2) != 0;
    n.hasChildren = !st.isNull(3) && st.toInt64(3) == 1;
    const QByteArray name = st.toBytes(4);
    const QByteArray extension = st.toBytes(5);
    const QByteArray description = st.toBytes(6);
    // Shown and written as the medium spelled it; the folded copy only sorts.
    const QByteArray listed =
        extension.isEmpty() ? extension
                            : listedExtension(name, extension, st.toBytes(8)).value_or(extension);
    n.name = QString::fromUtf8(name);
    n.extension = QString::fromUtf8(extension);
    n.listedExtension = QString::fromUtf8(listed);
    n.description = QString::fromUtf8(description);
    n.fileSize = st.toInt64(7);
    n.key = isRoot ? QStringLiteral("m1") : contentsNodeKey(n.indexKey);
    n.text = contentsNodeText(name, listed, description, n.fileSize, !isRoot);
    n.image = contentsNodeImage(n.isDir, n.hasChildren, isRoot);
    n.expandedImage = contentsNodeExpandedImage(n.isDir || isRoot);
    return n;
}

}  // namespace

QString contentsNodeKey(std::int64_t indexKey) {
    return QStringLiteral("m") + QString::number(indexKey);
}

std::optional<std::int64_t> indexKeyFromNodeKey(const QString& key) {
    if (key.size() < 2)
        return std::nullopt;
    for (qsizetype i = 1; i < key.size(); ++i) {
        if (key[i] < QLatin1Char('0') || key[i] > QLatin1Char('9'))
            return std::nullopt;
    }
    bool ok = false;
    const std::int64_t k = key.mid(1).toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return k;
}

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
    const qsizetype end = path.lastIndexOf(kSizeLead);
    if (end < 0)
        return std::nullopt;
    // Every backslash of PATH separates names: one inside a name is escaped.
    const QByteArrayView listed = path.first(end);
    const QByteArray last = listing::unescaped(listed.sliced(listed.lastIndexOf('\\') + 1));
    if (last.size() != name.size() + 1 + extension.size() || !last.startsWith(name) ||
        last[name.size()] != '.')
        return std::nullopt;
    QByteArray tail = last.sliced(name.size() + 1);
    if (folded(tail) != extension)
        return std::nullopt;
    return tail;
}

QString contentsNodeImage(bool isDir, bool hasChildren, bool isRoot) {
    if (isRoot)
        return QStringLiteral("parent");
    if (!isDir)
        return QStringLiteral("leaf");
    return hasChildren ? QStringLiteral("parent") : QStringLiteral("closed");
}

QString contentsNodeExpandedImage(bool isDir) {
    return isDir ? QStringLiteral("open") : QString();
}

std::vector<ContentsNode> loadTopLevel(Database& db, const QString& tableName, int sortMode) {
    const QString sql = kColumns + table(tableName) + QStringLiteral(" WHERE PARENT<2 ORDER BY ") +
                        QLatin1String(orderOf(sortMode).topLevel) +
                        QStringLiteral(", INDEXKEY ASC");
    std::vector<ContentsNode> out;
    for (Statement st = db.query(sql); !st.atEnd(); st.next()) {
        out.push_back(nodeOf(st, out.empty()));
    }
    return out;
}

std::vector<ContentsNode> loadChildren(Database& db, const QString& tableName,
                                       std::int64_t parentKey, int sortMode) {
    const QString sql = kColumns + table(tableName) + QStringLiteral(" WHERE PARENT=? ORDER BY ") +
                        QLatin1String(orderOf(sortMode).folder) + QStringLiteral(", INDEXKEY ASC");
    std::vector<ContentsNode> out;
    for (Statement st = db.query(sql, {parentKey}); !st.atEnd(); st.next()) {
        out.push_back(nodeOf(st, false));
    }
    return out;
}

std::optional<ContentsNode> loadEntry(Database& db, const QString& tableName,
                                      std::int64_t indexKey) {
    Statement st =
        db.query(kColumns + table(tableName) + QStringLiteral(" WHERE INDEXKEY=?"), {indexKey});
    if (st.atEnd())
        return std::nullopt;
    ContentsNode n = nodeOf(st, false);
    // The root keeps its own image; its text has the extension step here too.
    if (n.parent == 0)
        n.image = contentsNodeImage(true, true, true);
    return n;
}

std::optional<ContentsNode> findEntryByPath(Database& db, const QString& tableName,
                                            const QString& path) {
    const QString t = table(tableName);
    Statement children =
        db.prepare(kColumns + t + QStringLiteral(" WHERE PARENT=? ORDER BY INDEXKEY"));
    std::optional<ContentsNode> current = loadEntry(db, tableName, 1);
    if (!current)
        return std::nullopt;
    static const QRegularExpression separators(QStringLiteral("[\\\\/]"));
    const QStringList parts = path.contains(QLatin1Char('/'))
                                  ? path.split(QLatin1Char('/'), Qt::SkipEmptyParts)
                                  : path.split(separators, Qt::SkipEmptyParts);
    for (const QString& part : parts) {
        std::optional<ContentsNode> exact;
        std::vector<ContentsNode> folded;
        children.reset();
        children.bind(1, current->indexKey);
        for (children.step(); !children.atEnd(); children.next()) {
            ContentsNode n = nodeOf(children, false);
            const QString full = n.listedExtension.isEmpty()
                                     ? n.name
                                     : n.name + QLatin1Char('.') + n.listedExtension;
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
            current = std::move(folded.front());
        } else {
            return std::nullopt;
        }
    }
    return current;
}

std::optional<QString> loadShownVolumeName(Database& db, const QString& tableName) {
    const std::optional<IndexRow> row = readIndexRow(db, tableName);
    if (!row)
        return std::nullopt;
    return row->name;
}

}  // namespace kadrix
