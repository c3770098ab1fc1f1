/*
 * Presents one finished at-risk report to a Qt view as a tree of volumes, their at-risk files and,
 * under a last heading row, the files never hashed. No row is stored: an index carries a number
 * that names its group and level, which kindOf decodes for rowCount, index and data, and the file
 * is then looked up in the shared report. show swaps the whole report inside a model reset, so
 * indexes and file pointers taken earlier must not be used after it.
 */
#include "catalog/ui/AtRiskModel.h"

#include "contents/EntryPaths.h"
#include "shell/TextHelpers.h"

namespace kadrix {

namespace {

// A row's internal id names its parent: 0 for a volume row (the root's
// child); 2g + 1 for a row below volume g; 2g + 2 for a row below volume
// g's unknown heading.
constexpr quintptr kTop = 0;
// Odd, so it cannot meet kTop or an id from belowUnknown: g = 3 gives 7.
quintptr belowVolume(std::size_t g) {
    return quintptr(2 * g + 1);
}
// Even and at least 2, which leaves 0 to the volume rows: g = 3 gives 8. Whole-number (id - 1) / 2
// recovers g from both forms: 7 and 8 both give 3.
quintptr belowUnknown(std::size_t g) {
    return quintptr(2 * g + 2);
}

}  // namespace

QString filesText(std::int64_t files) {
    return files == 1 ? QStringLiteral("1 file") : QStringLiteral("%1 files").arg(files);
}

// A single arg call fills all three places in one pass, so a volume name that contains "%2" is
// shown as it stands.
QString volumeRowText(const QString& volumeName, const RiskTotal& total) {
    return QStringLiteral("%1: %2, %3 at risk")
        .arg(volumeName, filesText(total.files), FormatSize(total.bytes));
}

QString unknownRowText(const RiskTotal& total) {
    return QStringLiteral("Unknown, never hashed: %1, %2")
        .arg(filesText(total.unknownFiles), FormatSize(total.unknownBytes));
}

AtRiskModel::AtRiskModel(QObject* parent) : QAbstractItemModel(parent) {}

// A null report is allowed and leaves the tree empty.
void AtRiskModel::show(std::shared_ptr<const AtRiskShown> shown) {
    beginResetModel();
    m_shown = std::move(shown);
    endResetModel();
}

const RiskGroup* AtRiskModel::groupAt(std::size_t group) const {
    if (!m_shown || group >= m_shown->groups.size())
        return nullptr;
    return &m_shown->groups[group];
}

AtRiskModel::Kind AtRiskModel::kindOf(const QModelIndex& index) const {
    if (!index.isValid() || !m_shown)
        return Kind::None;
    const quintptr id = index.internalId();
    if (id == kTop)
        return Kind::Volume;
    if (id % 2 == 0)
        return Kind::UnknownFile;
    const RiskGroup* g = groupAt((id - 1) / 2);
    if (g == nullptr)
        return Kind::None;
    // The heading follows the at-risk files: with 3 of them, rows 0 to 2 are files and row 3 is
    // the heading.
    return std::size_t(index.row()) < g->atRiskCount() ? Kind::File : Kind::UnknownHeading;
}

const RiskFile* AtRiskModel::riskFileAt(const QModelIndex& index) const {
    const Kind kind = kindOf(index);
    if (kind != Kind::File && kind != Kind::UnknownFile)
        return nullptr;
    const quintptr id = index.internalId();
    const RiskGroup* g = groupAt((id - 1) / 2);
    if (g == nullptr)
        return nullptr;
    const auto row = std::size_t(index.row());
    // A group is a stretch of the report's lists and the row an offset into it: with atRiskBegin
    // 10, row 2 is atRisk[12].
    if (kind == Kind::File)
        return &m_shown->report.atRisk[g->atRiskBegin + row];
    return row < g->unknownCount() ? &m_shown->report.unknown[g->unknownBegin + row] : nullptr;
}

QModelIndex AtRiskModel::index(int row, int column, const QModelIndex& parent) const {
    // rowCount gives 0 without a report and for parents that hold no rows, so this test turns
    // those away too.
    if (row < 0 || column < 0 || column >= ColumnCount || row >= rowCount(parent))
        return {};
    if (!parent.isValid())
        return createIndex(row, column, kTop);
    switch (kindOf(parent)) {
        case Kind::Volume:
            return createIndex(row, column, belowVolume(std::size_t(parent.row())));
        case Kind::UnknownHeading:
            return createIndex(row, column, belowUnknown((parent.internalId() - 1) / 2));
        default:
            return {};
    }
}

QModelIndex AtRiskModel::parent(const QModelIndex& child) const {
    if (!child.isValid() || child.internalId() == kTop)
        return {};
    const quintptr id = child.internalId();
    if (id % 2 == 1)
        return createIndex(int((id - 1) / 2), 0, kTop);
    // The parent is the heading, whose row is worked out again as atRiskCount() and whose id is
    // the odd one of the same group: a file with id 8 has a parent with id 7.
    const std::size_t g = (id - 2) / 2;
    const RiskGroup* group = groupAt(g);
    return group == nullptr ? QModelIndex()
                            : createIndex(int(group->atRiskCount()), 0, belowVolume(g));
}

int AtRiskModel::rowCount(const QModelIndex& parent) const {
    if (!m_shown)
        return 0;
    if (!parent.isValid())
        return int(m_shown->groups.size());
    // Qt's views look for children under column 0 only; parent() accordingly returns column 0
    // indexes.
    if (parent.column() != 0)
        return 0;
    switch (kindOf(parent)) {
        case Kind::Volume: {
            const RiskGroup& g = m_shown->groups[std::size_t(parent.row())];
            return int(g.atRiskCount() + (g.unknownCount() > 0 ? 1 : 0));
        }
        case Kind::UnknownHeading:
            // groupAt cannot give null here, since kindOf found the group before answering
            // UnknownHeading.
            return int(groupAt((parent.internalId() - 1) / 2)->unknownCount());
        default:
            return 0;
    }
}

int AtRiskModel::columnCount(const QModelIndex&) const {
    return ColumnCount;
}

QVariant AtRiskModel::fileData(const RiskFile& risk, int column, int role) const {
    const IdentifiedFile& f = m_shown->contents->files[risk.file];
    if (role == Qt::TextAlignmentRole) {
        return column == SizeColumn || column == CopiesColumn
                   ? QVariant(Qt::AlignRight | Qt::AlignVCenter)
                   : QVariant();
    }
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole)
        return {};
    switch (column) {
        case PathColumn:
            return nameForDisplay(f.path);
        case SizeColumn:
            return FormatSize(f.size);
        case CopiesColumn:
            return risk.copies;
        case BasisColumn:
            return risk.basis == CopyBasis::Content ? QStringLiteral("by content")
                                                    : QStringLiteral("by name and size");
        default:
            return {};
    }
}

QVariant AtRiskModel::data(const QModelIndex& index, int role) const {
    const Kind kind = kindOf(index);
    if (kind == Kind::File || kind == Kind::UnknownFile) {
        const RiskFile* risk = riskFileAt(index);
        return risk == nullptr ? QVariant() : fileData(*risk, index.column(), role);
    }
    // Headings have text in the path column alone. An invalid index also ends here, as its column
    // is -1.
    if (index.column() != PathColumn || (role != Qt::DisplayRole && role != Qt::ToolTipRole))
        return {};
    if (kind == Kind::Volume) {
        const RiskGroup& g = m_shown->groups[std::size_t(index.row())];
        return volumeRowText(m_shown->volumeNames[g.total.volume], g.total);
    }
    if (kind == Kind::UnknownHeading)
        return unknownRowText(groupAt((index.internalId() - 1) / 2)->total);
    return {};
}

QVariant AtRiskModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
        case PathColumn:
            return QStringLiteral("Path");
        case SizeColumn:
            return QStringLiteral("Size");
        case CopiesColumn:
            return QStringLiteral("Copies");
        case BasisColumn:
            return QStringLiteral("Counted");
        default:
            return {};
    }
}

}  // namespace kadrix
