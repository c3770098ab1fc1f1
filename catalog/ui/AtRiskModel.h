#pragma once

#include "catalog/ContentIdentity.h"

#include <QAbstractItemModel>
#include <QString>

#include <memory>
#include <vector>

namespace kadrix {

// What one at-risk run found, as the window shows it.
struct AtRiskShown {
    std::shared_ptr<const CatalogContents> contents;
    std::vector<QString> volumeNames;  // by position in contents->tables
    RiskReport report;
    std::vector<RiskGroup> groups;
};

// The at-risk report as a tree: a row per volume with files at risk or
// unknown, its files at risk below it, then a row "Unknown, never hashed"
// with the files never hashed below that, apart from the ones at risk. Rows
// are made from the report when asked for, so a report of millions of
// files costs no item per file.
class AtRiskModel : public QAbstractItemModel {
    Q_OBJECT
public:
    enum Column { PathColumn, SizeColumn, CopiesColumn, BasisColumn, ColumnCount };
    enum class Kind { None, Volume, File, UnknownHeading, UnknownFile };

    explicit AtRiskModel(QObject* parent = nullptr);

    void show(std::shared_ptr<const AtRiskShown> shown);
    [[nodiscard]] const AtRiskShown* shown() const { return m_shown.get(); }

    [[nodiscard]] Kind kindOf(const QModelIndex& index) const;
    // The file of a file row (at risk or unknown); null for the other rows.
    [[nodiscard]] const RiskFile* riskFileAt(const QModelIndex& index) const;

    [[nodiscard]] QModelIndex index(int row, int column,
                                    const QModelIndex& parent = {}) const override;
    [[nodiscard]] QModelIndex parent(const QModelIndex& child) const override;
    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] int columnCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
    [[nodiscard]] QVariant headerData(int section, Qt::Orientation orientation,
                                      int role) const override;

private:
    [[nodiscard]] QVariant fileData(const RiskFile& file, int column, int role) const;
    [[nodiscard]] const RiskGroup* groupAt(std::size_t group) const;

    std::shared_ptr<const AtRiskShown> m_shown;
};

// "3 files" / "1 file".
[[nodiscard]] QString filesText(std::int64_t files);
// "Photos: 3 files, 1.2 MB at risk"
[[nodiscard]] QString volumeRowText(const QString& volumeName, const RiskTotal& total);
// "Unknown, never hashed: 2 files, 12 KB"
[[nodiscard]] QString unknownRowText(const RiskTotal& total);

}  // namespace kadrix
